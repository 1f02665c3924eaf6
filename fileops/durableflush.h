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

// Everything still in memory for the volume that `fd` (any file or folder on it) belongs to.
// 0, or the errno of the failure.
int flushVolume(int fd);

} // namespace DurableFlush

#endif // DURABLEFLUSH_H
