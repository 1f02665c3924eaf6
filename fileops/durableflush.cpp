#include "durableflush.h"

#include "filesystemtype.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

namespace DurableFlush {

namespace {

int result(int r)
{
    return r == 0 ? 0 : errno;
}

#ifdef Q_OS_MACOS
// A file system that cannot pass the request on to the drive says so at once; the plain flush then
// is the most it offers.
bool fullFlushRefused(int e)
{
    return e == ENOTSUP || e == EINVAL || e == ENOTTY || e == ENODEV;
}

// fsync with the drive's cache written out too.
int fullFlush(int fd)
{
    for (;;) {
        if (::fcntl(fd, F_FULLFSYNC) == 0)
            return 0;
        const int e = errno;
        if (e == EINTR)
            continue;
        if (!fullFlushRefused(e))
            return e;
        return result(::fsync(fd));
    }
}
#endif

// The flush that hands `fd`'s writes to the drive and waits for it.
int plainFlush(int fd, What what)
{
    for (;;) {
#ifdef Q_OS_LINUX
        const int r = what == Data ? ::fdatasync(fd) : ::fsync(fd);
#else
        // macOS has no fdatasync in its headers; fsync is what it offers.
        Q_UNUSED(what)
        const int r = ::fsync(fd);
#endif
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

#ifdef Q_OS_LINUX
// Whether one sync of the volume and one file's flush put every file of it on the medium.
bool volumeFlushCoversFiles(int folderFd)
{
    struct stat st;
    struct statfs fs;
    if (::fstat(folderFd, &st) != 0 || ::fstatfs(folderFd, &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (FileSystemType::isNetworkShare(type))
        return false;
    if (!FileSystemType::isFuse(type))
        return true;
    // A FUSE volume: only one of a block device ("fuseblk") has its process write the device,
    // which the volume's sync writes out. Asked of the mount table once per volume.
    static QMutex lock;
    static QHash<quint64, bool> known;
    const QMutexLocker locked(&lock);
    const quint64 device = quint64(st.st_dev);
    const auto found = known.constFind(device);
    if (found != known.constEnd())
        return found.value();
    bool blockDevice = false;
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::ReadOnly)) {
        const QByteArray numbers
                = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
        // Fields: id parent major:minor root mount-point options [optional...] - type source ...
        for (const QByteArray &line : mounts.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            const int dash = f.indexOf("-");
            if (f.size() > 2 && f.at(2) == numbers && dash > 0 && dash + 1 < f.size())
                blockDevice = f.at(dash + 1) == "fuseblk";
        }
    }
    known.insert(device, blockDevice);
    return blockDevice;
}
#endif

} // namespace

int flush(int fd, What what)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(what)
    return fullFlush(fd);
#else
    return plainFlush(fd, what);
#endif
}

void flushAll(const std::vector<int> &fds, What what, std::vector<int> *errors)
{
    errors->assign(fds.size(), 0);
#ifdef Q_OS_MACOS
    // Each handed to the drive, then the drive's cache to the medium once: a full flush on the
    // last descriptor also writes what the drive took for the others. Where it is refused, each
    // was already flushed as far as the file system allows.
    size_t last = fds.size();
    for (size_t i = 0; i < fds.size(); ++i) {
        (*errors)[i] = plainFlush(fds[i], what);
        if ((*errors)[i] == 0)
            last = i;
    }
    if (last < fds.size()) {
        const int e = fullFlush(fds[last]);
        if (e != 0)
            for (size_t i = 0; i < fds.size(); ++i)
                if ((*errors)[i] == 0)
                    (*errors)[i] = e;
    }
#else
    for (size_t i = 0; i < fds.size(); ++i)
        (*errors)[i] = flush(fds[i], what);
#endif
}

void flushBatch(const std::vector<int> &files, int folderFd, std::vector<int> *errors)
{
#ifdef Q_OS_LINUX
    if (files.size() > 1 && volumeFlushCoversFiles(folderFd)) {
        errors->assign(files.size(), 0);
        if (result(::syncfs(folderFd)) == 0 && flush(files.back(), Data) == 0)
            return;
    }
#else
    Q_UNUSED(folderFd)
#endif
    flushAll(files, Data, errors);
}

int flushVolume(int fd)
{
#ifdef Q_OS_LINUX
    if (const int e = result(::syncfs(fd)))
        return e;
    // The kernel's sync of a FUSE volume ends with what it hands the file system's process; the
    // process writes out what it holds itself only when it is asked to flush a file or a folder
    // (mount.exfat-fuse then writes its whole device), and only that flush tells whether the
    // device took it.
    struct statfs fs;
    if (::fstatfs(fd, &fs) == 0 && FileSystemType::isFuse(static_cast<unsigned long>(fs.f_type))) {
        const int e = plainFlush(fd, Entry);
        if (e != EINVAL && e != ENOSYS)
            return e;
    }
    return 0;
#elif defined(Q_OS_MACOS)
    // The volume's writes, waited for and written out of the drive's cache.
    if (::fsync_volume_np(fd, SYNC_VOLUME_FULLSYNC | SYNC_VOLUME_WAIT) == 0)
        return 0;
    ::sync();
    return fullFlush(fd);
#else
    ::sync();
    return plainFlush(fd, Entry);
#endif
}

} // namespace DurableFlush
