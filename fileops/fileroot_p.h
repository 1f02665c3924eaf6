#ifndef FILEROOT_P_H
#define FILEROOT_P_H

// What fileroot.cpp, the copy engine (copyengine.cpp) and AtomicWriter (atomicwriter.cpp) share
// inside fileops: the root's state, the descriptor holder, the sizes of chunks and flush windows,
// and the temporaries still being written. Not for use outside fileops.
#include "fileroot.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

namespace FileRootInternal {

// At most this much is read and written between two calls of the hooks.
constexpr qint64 ChunkSize = 1024 * 1024;
// While a file is copied, its bytes are pushed to the device in windows sized so that one flush
// takes about this long, and never more than MaxFlushWindow are in memory only: the last flush
// is short, progress follows the device, and the window stays live on the slowest player.
constexpr qint64 FlushTargetMs = 50;
constexpr qint64 MinFlushWindow = 256 * 1024;
constexpr qint64 MaxFlushWindow = 8 * 1024 * 1024;

// The temporaries of this process that are still being written: never taken for dead ones.
QSet<QByteArray> &liveTemporaries();

QString systemText(int errnum);

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) { }
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace FileRootInternal

// What the copies into one root have shown of the disks on both sides (copyChunks).
struct CopyHistory
{
    // The chunk calls in a row of each kind that were quick (ChunkCalls).
    int quickReads = 0;
    int quickWrites = 0;
    int quickFlushes = 0;
    // The device of a source that the kernel would not copy from into this root by itself
    // (another file system): its next files go by read and write at once.
    bool kernelCopyRefused = false;
    dev_t kernelCopyRefusedFrom = 0;
};

struct FileRoot::State
{
    int fd = -1;
    dev_t device = 0;
    mutable QString error;
    mutable Error code = NoError;
    mutable int errnum = 0;
    // The flush window that suits this disk, learnt from the copies so far.
    qint64 flushWindow = FileRootInternal::ChunkSize;
    // The file system cannot refuse a taken name by itself in a rename (FUSE volumes).
    bool noReplaceUnsupported = false;
    // What the copies into this root have shown (copyChunks).
    CopyHistory copies;
    // HeldFolders alive, the folders they hold (relative path -> descriptor), since when.
    int holders = 0;
    QHash<QByteArray, int> held;
    QElapsedTimer heldSince;
    void releaseHeld()
    {
        for (const int f : qAsConst(held))
            ::close(f);
        held.clear();
        heldSince.invalidate();
    }
    ~State()
    {
        releaseHeld();
        if (fd >= 0)
            ::close(fd);
    }
};

#endif // FILEROOT_P_H
