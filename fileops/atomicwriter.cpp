// AtomicWriter: one file written whole or not at all, through a temporary beside it.
#include "fileroot.h"

#include "durableflush.h"
#include "fileroot_p.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileRootInternal;

namespace {

// AtomicWriter gathers this much before it hands the bytes to the system.
constexpr int WriterBuffer = 256 * 1024;

} // namespace

AtomicWriter::AtomicWriter(const FileRoot &root, const QString &path, Writes writes)
    : m_root(root), m_path(path), m_gathered(writes == Gathered)
{ }

AtomicWriter::~AtomicWriter()
{
    if (!m_committed)
        discard();
}

bool AtomicWriter::failWith(const QString &what, int errnum)
{
    m_error = QStringLiteral("%1: %2").arg(path(), what.isEmpty() ? systemText(errnum) : what);
    discard();
    return false;
}

bool AtomicWriter::open()
{
    discard();
    m_failed = m_finished = m_committed = false;
    m_error.clear();
    m_planned.clear();
    if (m_root.isPlanning())
        return true; // the bytes stay here until commit() hands them to the plan
    m_dirFd = m_root.openParent(m_path, &m_leaf);
    if (m_dirFd < 0) {
        m_error = m_root.errorString();
        m_failed = true;
        return false;
    }
    struct stat st;
    const bool exists = ::fstatat(m_dirFd, m_leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return failWith(QStringLiteral("is a folder"), 0);
    const bool replacesFile = exists && S_ISREG(st.st_mode);
    for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
        m_temp = FileRoot::newTemporaryName();
        // The file it replaces may be private: nobody else may read its successor either.
        m_fd = ::openat(m_dirFd, m_temp.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        replacesFile ? 0600 : 0666);
        if (m_fd < 0 && errno != EEXIST)
            return failWith(QString(), errno);
    }
    if (m_fd < 0)
        return failWith(QString(), EEXIST);
    liveTemporaries().insert(m_temp);
    if (replacesFile) {
        // Owner first: a change of owner clears the set-id bits the mode then puts back. Only
        // root may give a file away; for anyone else it is theirs already.
        // A volume without permissions (exFAT) may refuse either: its files have none to keep,
        // and the temporary stays private at worst.
        const bool owned = (st.st_uid == ::geteuid() && st.st_gid == ::getegid())
                || ::fchown(m_fd, st.st_uid, st.st_gid) == 0;
        if (::fchmod(m_fd, st.st_mode & 07777) != 0 || !owned)
            errno = 0;
    }
    return true;
}

bool AtomicWriter::write(const QByteArray &bytes)
{
    if (!m_failed && m_root.isPlanning()) {
        m_planned += bytes;
        return true;
    }
    if (m_failed || m_fd < 0)
        return false;
    // Big writes go straight through, after what is gathered; small ones are gathered.
    if (m_gathered && m_buffer.size() + bytes.size() <= WriterBuffer) {
        m_buffer += bytes;
        return true;
    }
    return flushBuffer() && writeOut(bytes.constData(), bytes.size());
}

bool AtomicWriter::writeOut(const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failWith(QString(), n < 0 ? errno : EIO);
        done += n;
    }
    return true;
}

bool AtomicWriter::flushBuffer()
{
    if (m_buffer.isEmpty())
        return true;
    const bool written = writeOut(m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
    return written;
}

bool AtomicWriter::finish()
{
    if (m_finished)
        return !m_failed;
    m_finished = true;
    if (!m_failed && m_root.isPlanning())
        return true;
    if (m_failed || m_fd < 0) {
        m_failed = true;
        return false;
    }
    if (!flushBuffer())
        return false;
    // On the disk before the rename publishes it: a pulled plug must not leave an empty file
    // under the final name.
    if (const int e = DurableFlush::flush(m_fd, DurableFlush::Entry))
        return failWith(QString(), e);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failWith(QString(), errno);
    return true;
}

bool AtomicWriter::commit()
{
    if (!finish()) {
        discard();
        return false;
    }
    if (m_root.isPlanning()) {
        if (!m_root.planWrite(m_path, m_planned))
            return failWith(m_root.errorString(), 0);
        m_committed = true;
        return true;
    }
    // rename() replaces the old file in one step; on failure the old file is untouched.
    if (::renameat(m_dirFd, m_temp.constData(), m_dirFd, m_leaf.constData()) != 0)
        return failWith(QString(), errno);
    liveTemporaries().remove(m_temp);
    m_committed = true;
    DurableFlush::flush(m_dirFd, DurableFlush::Entry);
    ::close(m_dirFd);
    m_dirFd = -1;
    return true;
}

void AtomicWriter::discard()
{
    m_buffer.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_dirFd >= 0) {
        if (!m_committed && !m_temp.isEmpty())
            ::unlinkat(m_dirFd, m_temp.constData(), 0);
        ::close(m_dirFd);
        m_dirFd = -1;
    }
    if (!m_temp.isEmpty())
        liveTemporaries().remove(m_temp);
    m_failed = true;
}
