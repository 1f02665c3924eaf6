#include "drivelock.h"

#include "folderpaths.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPair>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Key = QPair<quint64, quint64>; // device, inode of the locked folder

struct Held
{
    int fd = -1;
    int count = 0;
};

// The folders this process holds locked; flock conflicts between two descriptors of one process
// as between two processes, so each folder is locked once here and counted.
QMutex registryMutex;
QHash<Key, Held> &registry()
{
    static QHash<Key, Held> held;
    return held;
}

Key keyOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

int openFolderFd(int at, const char *name)
{
    int fd;
    do
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

DriveLock::~DriveLock()
{
    release();
}

DriveLock::DriveLock(DriveLock &&other) noexcept
    : m_outcome(other.m_outcome)
    , m_errno(other.m_errno)
    , m_device(other.m_device)
    , m_inode(other.m_inode)
{
    other.m_outcome = NotTaken;
}

DriveLock &DriveLock::operator=(DriveLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_outcome = other.m_outcome;
        m_errno = other.m_errno;
        m_device = other.m_device;
        m_inode = other.m_inode;
        other.m_outcome = NotTaken;
    }
    return *this;
}

DriveLock DriveLock::take(const QString &folder)
{
    DriveLock lock;
    lock.m_outcome = Failed;
    const QByteArray path = QFile::encodeName(FolderPaths::withoutTrailingSlash(folder));
    const int fd = path.isEmpty() ? -1 : openFolderFd(AT_FDCWD, path.constData());
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        lock.m_errno = path.isEmpty() ? ENOENT : errno;
        if (fd >= 0)
            ::close(fd);
        return lock;
    }
    const Key key = keyOf(st);
    lock.m_device = key.first;
    lock.m_inode = key.second;

    QMutexLocker locked(&registryMutex);
    auto it = registry().find(key);
    if (it != registry().end()) {
        ++it->count;
        ::close(fd);
        lock.m_outcome = Taken;
        return lock;
    }
    // Another process's look at whether the lock is held (heldByAnother) holds it for an instant:
    // a few tries ride over that.
    int r = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
        if (r == 0 || (errno != EWOULDBLOCK && errno != EINTR))
            break;
        ::usleep(10000);
    }
    if (r != 0) {
        lock.m_errno = errno;
        lock.m_outcome = errno == EWOULDBLOCK ? InUse : Failed;
        ::close(fd);
        return lock;
    }
    registry().insert(key, {fd, 1});
    lock.m_outcome = Taken;
    return lock;
}

void DriveLock::release()
{
    if (m_outcome != Taken) {
        m_outcome = NotTaken;
        return;
    }
    m_outcome = NotTaken;
    QMutexLocker locked(&registryMutex);
    auto it = registry().find({m_device, m_inode});
    if (it == registry().end() || --it->count > 0)
        return;
    // Closing the last descriptor lets the lock go.
    ::close(it->fd);
    registry().erase(it);
}

bool DriveLock::heldByAnother(int folderFd)
{
    int current = openFolderFd(folderFd, ".");
    if (current < 0)
        return false;
    struct stat st;
    if (::fstat(current, &st) != 0) {
        ::close(current);
        return false;
    }
    const dev_t volume = st.st_dev;
    bool held = false;
    // Up to the top of the volume: the drive may be a folder above the one asked about.
    for (int depth = 0; depth < 256; ++depth) {
        {
            QMutexLocker locked(&registryMutex);
            if (registry().contains(keyOf(st)))
                break; // this process holds it, so no other one can
        }
        if (::flock(current, LOCK_SH | LOCK_NB) != 0) {
            held = errno == EWOULDBLOCK;
            break;
        }
        ::flock(current, LOCK_UN);
        const int parent = openFolderFd(current, "..");
        struct stat up;
        if (parent < 0)
            break;
        if (::fstat(parent, &up) != 0 || up.st_dev != volume
            || (up.st_ino == st.st_ino && up.st_dev == st.st_dev)) {
            ::close(parent);
            break;
        }
        ::close(current);
        current = parent;
        st = up;
    }
    ::close(current);
    return held;
}
