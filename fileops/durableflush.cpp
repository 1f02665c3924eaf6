#include "durableflush.h"

#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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

int flushVolume(int fd)
{
#ifdef Q_OS_LINUX
    return result(::syncfs(fd));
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
