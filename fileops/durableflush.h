#ifndef DURABLEFLUSH_H
#define DURABLEFLUSH_H

#include <vector>

// Every flush that stands behind a "done": the player is pulled out right after that message, so
// what the flush covers must be on the medium, not in the computer's memory nor in the drive's.
//
// Linux: fdatasync for a file's data, fsync for a file with its metadata or a folder's entries,
// syncfs for a whole disk; each waits for the device.
// macOS: fsync there hands the data to the drive, which may keep it in its own cache and write it
// later, or never when the cable goes; fcntl(F_FULLFSYNC) also makes the drive write its cache to
// the medium. Every flush is a full one there, falling back to fsync where the file system refuses
// F_FULLFSYNC (some network and FUSE file systems).
namespace DurableFlush {

enum What {
    Data, // a file's bytes and its size, not its times
    Entry // a file with all its metadata, or a folder's entries
};

// Flushes `fd`. 0, or the errno of the failure.
int flush(int fd, What what);

// Flushes several descriptors of one volume; (*errors)[i] is 0 or the errno for fds[i]. On macOS
// the drive's cache is written to the medium once, after all of them have been handed to it: one
// full flush covers every write the drive took before it.
void flushAll(const std::vector<int> &fds, What what, std::vector<int> *errors);

// The data of several files of one volume, written to their temporaries and about to be renamed
// to their names, with one flush of the volume where one flush covers them all: a kernel file
// system's sync of the whole volume (syncfs), waited for, then one file's flush, which has the
// file system send the device its cache flush; on a FUSE volume of a block device (exFAT,
// NTFS), the kernel's writes to the file system's process go out with the volume's sync, and the
// process's flush of one file writes out its whole device. Elsewhere (a FUSE file system of a
// server, a network share), or when the volume's flush fails, each file is flushed by itself, so
// (*errors)[i] names each failure. `folderFd` is a folder of the volume holding all of them.
void flushBatch(const std::vector<int> &files, int folderFd, std::vector<int> *errors);

// Everything still in memory for the volume that `fd` (any file or folder on it) belongs to,
// on a FUSE volume also what its file system's process holds. 0, or the errno of the failure.
int flushVolume(int fd);

} // namespace DurableFlush

#endif // DURABLEFLUSH_H
