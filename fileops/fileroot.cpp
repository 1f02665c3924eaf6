#include "fileroot.h"

#include "drivelock.h"
#include "durableflush.h"
#include "regularfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef Q_OS_LINUX
#include <linux/openat2.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#endif
#ifdef Q_OS_MACOS
#include <stdio.h> // renameatx_np
#include <sys/mount.h> // fstatfs
#endif

namespace {

// At most this much is read and written between two calls of the hooks.
constexpr qint64 ChunkSize = 1024 * 1024;
// While a file is copied, its bytes are pushed to the device in windows sized so that one flush
// takes about this long, and never more than MaxFlushWindow are in memory only: the last flush
// is short, progress follows the device, and the window stays live on the slowest player.
constexpr qint64 FlushTargetMs = 50;
constexpr qint64 MinFlushWindow = 256 * 1024;
constexpr qint64 MaxFlushWindow = 8 * 1024 * 1024;

// AtomicWriter gathers this much before it hands the bytes to the system.
constexpr int WriterBuffer = 256 * 1024;

const QByteArray TemporaryPrefix = QByteArrayLiteral(".l4tmp-");

// The temporaries of this process that are still being written: never taken for dead ones.
QSet<QByteArray> &liveTemporaries()
{
    static QSet<QByteArray> live;
    return live;
}

QString systemText(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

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

#ifdef Q_OS_LINUX
// 0 when the kernel resolves beneath a folder by itself, else the errno that said it cannot.
int openat2Support = 0;
#endif

// Opens the folder `relative` below dirFd without following any link and without leaving dirFd.
// The components are already checked for "..".
int openFolderBeneath(int dirFd, const QByteArray &relative)
{
    if (relative.isEmpty())
        return ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
#ifdef Q_OS_LINUX
    if (openat2Support == 0) {
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, dirFd, relative.constData(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG)
            return -1; // ELOOP for a link, EXDEV for an escape, ENOENT, ENOTDIR, ...
        openat2Support = errno;
    }
#endif
    // Component by component, each opened relative to the one before without following a link:
    // the same containment where the kernel cannot resolve beneath a folder by itself (macOS,
    // whose O_NOFOLLOW_ANY would refuse links but not stop at dirFd, and older Linux kernels).
    Fd current(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
        return -1;
    for (const QByteArray &part : relative.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        const int next = ::openat(current.get(), part.constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (next < 0) {
            // O_NOFOLLOW on a link gives ELOOP (Linux) or ENOTDIR (with O_DIRECTORY, some systems).
            struct stat st;
            if (::fstatat(current.get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode))
                errno = ELOOP;
            return -1;
        }
        current.reset(next);
    }
    return current.release();
}

bool isDotDot(const QString &component)
{
    // "\" is a separator to the archives and the player: "..\x" leaves as surely as "../x".
    for (const QString &piece : component.split(QLatin1Char('\\')))
        if (piece == QLatin1String(".."))
            return true;
    return false;
}

} // namespace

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
    qint64 flushWindow = ChunkSize;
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

namespace {
// HeldFolders keeps at most this many folders, none for longer than this.
constexpr int MaxHeldFolders = 64;
constexpr qint64 HeldFoldersMs = 1000;
} // namespace

FileRoot::HeldFolders::HeldFolders(const FileRoot &root) : m_state(root.m_state)
{
    if (m_state)
        ++m_state->holders;
}

FileRoot::HeldFolders::~HeldFolders()
{
    if (m_state && --m_state->holders == 0)
        m_state->releaseHeld();
}

int FileRoot::openBeneath(const QByteArray &relative) const
{
    State &s = *m_state;
    if (s.holders == 0)
        return openFolderBeneath(s.fd, relative);
    if (s.heldSince.isValid() && s.heldSince.hasExpired(HeldFoldersMs))
        s.releaseHeld();
    const auto it = s.held.constFind(relative);
    if (it != s.held.constEnd())
        return ::fcntl(it.value(), F_DUPFD_CLOEXEC, 0);
    const int fd = openFolderBeneath(s.fd, relative);
    if (fd < 0)
        return -1;
    if (s.held.size() >= MaxHeldFolders)
        s.releaseHeld();
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0) {
        if (s.held.isEmpty())
            s.heldSince.start();
        s.held.insert(relative, kept);
    }
    return fd;
}

void FileRoot::releaseHeld() const
{
    if (m_state)
        m_state->releaseHeld();
}

FileRoot::FileRoot(const QString &folder)
{
    QString p = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (!p.isEmpty() && !QDir::isAbsolutePath(p))
        p = QDir::cleanPath(QDir::current().absoluteFilePath(p));
    m_path = p;
    if (p.isEmpty()) {
        m_openError = QStringLiteral("no folder given");
        return;
    }
    // The folders above the root are the user's business; the root's own name must not be a
    // link, or everything would happen wherever it points.
    const int fd = ::open(QFile::encodeName(p).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int e = errno;
        struct stat st;
        if (::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            m_openError = QStringLiteral("%1 is a symbolic link, not a folder").arg(p);
        else
            m_openError = QStringLiteral("%1: %2").arg(p, systemText(e));
        return;
    }
    auto state = std::make_shared<State>();
    state->fd = fd;
    struct stat st;
    if (::fstat(fd, &st) == 0)
        state->device = st.st_dev;
    m_state = std::move(state);
}

FileRoot::~FileRoot() = default;

QString FileRoot::errorString() const
{
    return m_state ? m_state->error : m_openError;
}

FileRoot::Error FileRoot::error() const
{
    return m_state ? m_state->code : Failed;
}

int FileRoot::systemError() const
{
    return m_state ? m_state->errnum : 0;
}

bool FileRoot::isValid() const
{
    return m_state && m_state->fd >= 0;
}

bool FileRoot::ok() const
{
    if (!m_state)
        return false;
    m_state->code = NoError;
    m_state->errnum = 0;
    m_state->error.clear();
    return true;
}

bool FileRoot::fail(Error code, const QString &path, int errnum, const QString &why) const
{
    if (!m_state)
        return false;
    m_state->code = code;
    m_state->errnum = errnum;
    QString text = why;
    if (text.isEmpty()) {
        switch (code) {
        case Refused:
            text = QStringLiteral("outside %1 or through a symbolic link, refused").arg(m_path);
            break;
        case NotFound:
            text = QStringLiteral("not found");
            break;
        case Exists:
            text = QStringLiteral("already exists");
            break;
        case NotRegular:
            text = QStringLiteral("not a regular file");
            break;
        case Stopped:
            text = QStringLiteral("stopped");
            break;
        default:
            text = errnum ? systemText(errnum) : QStringLiteral("failed");
        }
    }
    m_state->error = path.isEmpty() ? text : path + QStringLiteral(": ") + text;
    return false;
}

QString FileRoot::relative(const QString &path, QString *why) const
{
    auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (m_path.isEmpty())
        return refuse(QStringLiteral("no root folder"));
    // The system stops reading a name at a NUL: "..\0x" would pass the checks below as "..\0x"
    // and be used as "..".
    if (path.contains(QChar(0)))
        return refuse(QStringLiteral("%1 holds a NUL character")
                              .arg(QString(path).replace(QChar(0), QLatin1Char('?'))));
    QString p = path;
    if (QDir::isAbsolutePath(p)) {
        const QString prefix = m_path == QLatin1String("/") ? m_path : m_path + QLatin1Char('/');
        if (p == m_path || p + QLatin1Char('/') == prefix)
            return QStringLiteral("");
        if (!p.startsWith(prefix))
            return refuse(QStringLiteral("%1 is not inside %2").arg(path, m_path));
        p = p.mid(prefix.size());
    }
    QStringList parts;
    for (const QString &part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (isDotDot(part))
            return refuse(QStringLiteral("%1 leaves %2 by \"..\"").arg(path, m_path));
        parts << part;
    }
    if (parts.isEmpty())
        return QStringLiteral(""); // the root itself: empty, not null
    return parts.join(QLatin1Char('/'));
}

QString FileRoot::absolute(const QString &path) const
{
    const QString rel = relative(path);
    if (rel.isEmpty())
        return m_path;
    return m_path == QLatin1String("/") ? m_path + rel : m_path + QLatin1Char('/') + rel;
}

int FileRoot::walk(const QByteArray &rel, bool wantParent, QByteArray *leaf,
                   const QString &shown) const
{
    if (!isValid()) {
        fail(Failed, shown, 0, m_openError.isEmpty() ? QStringLiteral("no root") : m_openError);
        return -1;
    }
    QByteArray folder = rel;
    if (wantParent) {
        const int slash = rel.lastIndexOf('/');
        *leaf = slash < 0 ? rel : rel.mid(slash + 1);
        folder = slash < 0 ? QByteArray() : rel.left(slash);
        if (leaf->isEmpty()) {
            fail(Refused, shown, 0, QStringLiteral("the root itself cannot be used here"));
            return -1;
        }
    }
    const int fd = openBeneath(folder);
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP || e == EXDEV)
            fail(Refused, shown, e,
                 QStringLiteral("goes through a symbolic link or leaves %1, refused").arg(m_path));
        else if (e == ENOENT)
            fail(NotFound, shown, e);
        else
            fail(Failed, shown, e);
        return -1;
    }
    return fd;
}

bool FileRoot::contains(const QString &path, bool allowLinkAtEnd) const
{
    if (m_plan)
        return planContains(path, allowLinkAtEnd);
    QString why;
    const QString rel = relative(path, &why);
    if (rel.isNull())
        return fail(Refused, path, 0, why);
    if (rel.isEmpty())
        return isValid();
    QByteArray leaf;
    Fd parent(walk(QFile::encodeName(rel), true, &leaf, path));
    if (parent.get() < 0)
        return false;
    struct stat st;
    if (::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(st.st_mode) && !allowLinkAtEnd)
        return fail(Refused, path, 0, QStringLiteral("is a symbolic link, refused"));
    return ok();
}

int FileRoot::openFolder(const QString &path) const
{
    if (m_plan)
        return planOpenFolder(path);
    QString why;
    const QString rel = relative(path, &why);
    if (rel.isNull()) {
        fail(Refused, path, 0, why);
        return -1;
    }
    const int fd = walk(QFile::encodeName(rel), false, nullptr, path);
    if (fd >= 0)
        ok();
    return fd;
}

int FileRoot::openParent(const QString &path, QByteArray *leaf) const
{
    if (m_plan && refusedWhilePlanning(path))
        return -1;
    QString why;
    const QString rel = relative(path, &why);
    if (rel.isNull()) {
        fail(Refused, path, 0, why);
        return -1;
    }
    const int fd = walk(QFile::encodeName(rel), true, leaf, path);
    if (fd >= 0)
        ok();
    return fd;
}

int FileRoot::openForReading(const QString &path) const
{
    if (m_plan)
        return planOpenForReading(path);
    QByteArray leaf;
    Fd parent(openParent(path, &leaf));
    if (parent.get() < 0)
        return -1;
    return openRegularIn(parent.get(), leaf, path);
}

int FileRoot::openRegularIn(int parentFd, const QByteArray &leaf, const QString &shown) const
{
    const int fd = ::openat(parentFd, leaf.constData(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        struct stat st;
        if (::fstatat(parentFd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(st.st_mode))
            fail(Refused, shown, e, QStringLiteral("is a symbolic link, refused"));
        else
            fail(e == ENOENT ? NotFound : Failed, shown, e);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(NotRegular, shown, 0,
             QStringLiteral("is %1, not a regular file").arg(RegularFile::kindOf(st.st_mode)));
        return -1;
    }
    ok();
    return fd;
}

bool FileRoot::readFile(const QString &path, QByteArray *bytes) const
{
    bytes->clear();
    const int fd = openForReading(path);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(Failed, path, 0, file.errorString());
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(Failed, path, 0, file.errorString());
    return ok();
}

bool FileRoot::stat(const QString &path, struct stat *st) const
{
    if (m_plan)
        return planStat(path, st);
    QString why;
    const QString rel = relative(path, &why);
    if (rel.isNull())
        return fail(Refused, path, 0, why);
    if (rel.isEmpty()) {
        if (!isValid() || ::fstat(m_state->fd, st) != 0)
            return fail(Failed, path, errno);
        return ok();
    }
    QByteArray leaf;
    Fd parent(walk(QFile::encodeName(rel), true, &leaf, path));
    if (parent.get() < 0)
        return false;
    if (::fstatat(parent.get(), leaf.constData(), st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno == ENOENT ? NotFound : Failed, path, errno);
    return ok();
}

bool FileRoot::exists(const QString &path) const
{
    struct stat st;
    return stat(path, &st);
}

bool FileRoot::isFolder(const QString &path) const
{
    struct stat st;
    return stat(path, &st) && S_ISDIR(st.st_mode);
}

bool FileRoot::isFile(const QString &path) const
{
    struct stat st;
    return stat(path, &st) && S_ISREG(st.st_mode);
}

bool FileRoot::list(const QString &folder, QList<QByteArray> *names) const
{
    if (m_plan) {
        names->clear();
        QVector<FolderEntry> entries;
        QList<QByteArray> undecodable;
        if (!planReadFolder(folder, &entries, &undecodable))
            return false;
        for (const FolderEntry &e : qAsConst(entries))
            names->append(e.bytes);
        *names += undecodable;
        return true;
    }
    names->clear();
    Fd fd(openFolder(folder));
    if (fd.get() < 0)
        return false;
    DIR *dir = ::fdopendir(fd.get());
    if (!dir)
        return fail(Failed, folder, errno);
    fd.release();
    // A duplicate of the root's descriptor shares its reading position with every other one.
    ::rewinddir(dir);
    while (struct dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names->append(QByteArray(e->d_name));
    }
    ::closedir(dir);
    return ok();
}

bool FileRoot::readFolder(const QString &path, QVector<FolderEntry> *entries,
                          QList<QByteArray> *undecodable, int *folderFd) const
{
    if (folderFd)
        *folderFd = -1;
    if (m_plan)
        return planReadFolder(path, entries, undecodable);
    entries->clear();
    if (undecodable)
        undecodable->clear();
    Fd fd(openFolder(path));
    if (fd.get() < 0)
        return false;
    if (!FolderNames::readEntries(fd.get(), entries, undecodable))
        return fail(Failed, path, errno);
    if (folderFd)
        *folderFd = fd.release();
    return ok();
}

bool FileRoot::syncFolder(const QString &path) const
{
    if (m_plan)
        return ok();
    Fd fd(openFolder(path));
    if (fd.get() < 0)
        return false;
    // Some file systems (FUSE ones among them) cannot sync a folder by itself; its entries then
    // reach the disk with the next sync of the files or of the whole disk.
    const int e = DurableFlush::flush(fd.get(), DurableFlush::Entry);
    if (e != 0 && e != EINVAL && e != ENOSYS && e != EROFS)
        return fail(Failed, path, e);
    return ok();
}

bool FileRoot::syncDisk() const
{
    if (m_plan)
        return ok();
    if (!isValid())
        return fail(Failed, QString(), 0, m_openError);
    if (const int e = DurableFlush::flushVolume(m_state->fd))
        return fail(Failed, m_path, e);
    return ok();
}

bool FileRoot::makeFolder(const QString &path, unsigned mode) const
{
    if (m_plan)
        return planMakeFolder(path);
    QByteArray leaf;
    Fd parent(openParent(path, &leaf));
    if (parent.get() < 0)
        return false;
    if (::mkdirat(parent.get(), leaf.constData(), mode_t(mode)) != 0)
        return fail(errno == EEXIST ? Exists : Failed, path, errno);
    DurableFlush::flush(parent.get(), DurableFlush::Entry);
    return ok();
}

bool FileRoot::makeFolders(const QString &path, unsigned mode, FolderSync sync) const
{
    if (m_plan)
        return planMakeFolders(path);
    QString why;
    const QString rel = relative(path, &why);
    if (rel.isNull())
        return fail(Refused, path, 0, why);
    return makeFolderChain(QFile::encodeName(rel), mode, path, sync);
}

bool FileRoot::makeFolderChain(const QByteArray &rel, unsigned mode, const QString &path,
                               FolderSync sync) const
{
    if (!isValid())
        return fail(Failed, path, 0, m_openError);
    Fd current(::fcntl(m_state->fd, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray &part : rel.split('/')) {
        if (part.isEmpty())
            continue;
        int next = ::openat(current.get(), part.constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), part.constData(), mode_t(mode)) != 0 && errno != EEXIST)
                return fail(Failed, path, errno);
            if (sync == SyncNow)
                DurableFlush::flush(current.get(), DurableFlush::Entry);
            next = ::openat(current.get(), part.constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (next < 0) {
            const int e = errno;
            struct stat st;
            if (::fstatat(current.get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode))
                return fail(Refused, path, e,
                            QStringLiteral("goes through a symbolic link, refused"));
            return fail(e == ENOTDIR ? Exists : Failed, path, e);
        }
        current.reset(next);
    }
    return ok();
}

bool FileRoot::remove(const QString &path) const
{
    if (m_plan)
        return planRemove(path, false);
    QByteArray leaf;
    Fd parent(openParent(path, &leaf));
    if (parent.get() < 0)
        return false;
    if (::unlinkat(parent.get(), leaf.constData(), 0) != 0)
        return fail(errno == ENOENT ? NotFound : Failed, path, errno);
    DurableFlush::flush(parent.get(), DurableFlush::Entry);
    return ok();
}

bool FileRoot::removeFolder(const QString &path) const
{
    if (m_plan)
        return planRemove(path, true);
    QByteArray leaf;
    Fd parent(openParent(path, &leaf));
    if (parent.get() < 0)
        return false;
    if (::unlinkat(parent.get(), leaf.constData(), AT_REMOVEDIR) != 0)
        return fail(errno == ENOENT ? NotFound : Failed, path, errno);
    releaseHeld();
    DurableFlush::flush(parent.get(), DurableFlush::Entry);
    return ok();
}

namespace {

// A folder's entries to the device, the window's events going on meanwhile: a disk busy writing
// back what other programs left in memory can take long over it.
void syncWhileWaiting(int fd, const WorkHooks &hooks)
{
    hooks.whileWaiting([fd] { return DurableFlush::flush(fd, DurableFlush::Entry); });
}

} // namespace

bool FileRoot::removeTreeAt(int parentFd, const QByteArray &name, unsigned char type,
                            const QString &parent, const WorkHooks &hooks, bool keepTop) const
{
    // The path is spelled out only when something has to be said about it.
    auto shown = [&] { return parent + QLatin1Char('/') + QFile::decodeName(name); };
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? true : fail(Failed, shown(), errno);
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR) {
        // A link goes as a link: what it points to is not ours.
        if (::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT)
            return true;
        if (errno != EISDIR && errno != EPERM)
            return fail(Failed, shown(), errno);
        struct stat st; // the listing's type was out of date
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(st.st_mode))
            return fail(Failed, shown(), EPERM);
    }
    Fd fd(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return fail(Failed, shown(), errno);
    // The names first, then the removals: removing while reading a folder may skip entries.
    QVector<QPair<QByteArray, unsigned char>> children;
    {
        Fd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        DIR *dir = copy.get() < 0 ? nullptr : ::fdopendir(copy.get());
        if (!dir)
            return fail(Failed, shown(), errno);
        copy.release(); // the listing owns it now
        ::rewinddir(dir);
        while (struct dirent *e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                children.append({QByteArray(e->d_name), e->d_type});
        ::closedir(dir);
    }
    const QString self = shown();
    for (const auto &child : qAsConst(children)) {
        hooks.pump();
        if (hooks.stopped())
            return fail(Stopped, self);
        if (!removeTreeAt(fd.get(), child.first, child.second, self, hooks, false))
            return false;
    }
    if (keepTop) {
        syncWhileWaiting(fd.get(), hooks);
        return true;
    }
    fd.reset();
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return fail(Failed, self, errno);
    return true;
}

bool FileRoot::removeTree(const QString &path, const WorkHooks &hooks, bool keepTop) const
{
    if (m_plan)
        return !refusedWhilePlanning(path);
    releaseHeld();
    QString why;
    const QString rel = relative(path, &why);
    if (rel.isNull())
        return fail(Refused, path, 0, why);
    if (rel.isEmpty()) {
        if (!keepTop)
            return fail(Refused, path, 0, QStringLiteral("the root itself is never removed"));
        if (!isValid())
            return fail(Failed, path, 0, m_openError);
        // Empty the root: each of its entries as a tree of its own.
        QList<QByteArray> names;
        if (!list(QString(), &names))
            return false;
        for (const QByteArray &child : qAsConst(names)) {
            hooks.pump();
            if (hooks.stopped())
                return fail(Stopped, path);
            if (!removeTreeAt(m_state->fd, child, DT_UNKNOWN, m_path, hooks, false))
                return false;
        }
        syncWhileWaiting(m_state->fd, hooks);
        return ok();
    }
    QByteArray leaf;
    Fd parent(walk(QFile::encodeName(rel), true, &leaf, path));
    if (parent.get() < 0)
        return false;
    if (!removeTreeAt(parent.get(), leaf, DT_UNKNOWN,
                      absolute(rel).section(QLatin1Char('/'), 0, -2), hooks, keepTop))
        return false;
    syncWhileWaiting(parent.get(), hooks);
    return ok();
}

bool FileRoot::renameAt(int fromFd, const QByteArray &fromLeaf, int toFd, const QByteArray &toLeaf,
                        bool replace, const QString &shownTo) const
{
    if (!replace) {
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
        // The file system refuses by itself to replace an entry, in the same step as the rename.
        if (!m_state->noReplaceUnsupported) {
#ifdef Q_OS_LINUX
            const int renamed = ::renameat2(fromFd, fromLeaf.constData(), toFd, toLeaf.constData(),
                                            RENAME_NOREPLACE);
#else
            const int renamed = ::renameatx_np(fromFd, fromLeaf.constData(), toFd,
                                               toLeaf.constData(), RENAME_EXCL);
#endif
            if (renamed == 0)
                return true;
            if (errno == EEXIST) {
#ifdef Q_OS_LINUX
                return fail(Exists, shownTo, errno);
#else
                // A volume that ignores case (exFAT, APFS by default) may refuse a change of
                // spelling alone: the lookup below tells it from a real twin.
#endif
            } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
                       && errno != ENOTSUP) {
                return fail(errno == ENOENT ? NotFound : Failed, shownTo, errno);
            } else {
                // Not on this disk: asked once, not for every file.
                m_state->noReplaceUnsupported = true;
            }
        }
#endif
        // The file system cannot refuse by itself (FUSE volumes such as exFAT): look first. On a
        // volume that ignores case, a case twin is found by this lookup too.
        struct stat st;
        if (::fstatat(toFd, toLeaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // The same entry under another letter case is a rename of its spelling only.
            struct stat from;
            const bool sameEntry
                    = ::fstatat(fromFd, fromLeaf.constData(), &from, AT_SYMLINK_NOFOLLOW) == 0
                    && from.st_dev == st.st_dev && from.st_ino == st.st_ino && fromFd == toFd
                    && fromLeaf != toLeaf
                    && QString::fromUtf8(fromLeaf).compare(QString::fromUtf8(toLeaf),
                                                           Qt::CaseInsensitive)
                            == 0;
            if (!sameEntry)
                return fail(Exists, shownTo, EEXIST);
        } else if (errno != ENOENT) {
            return fail(Failed, shownTo, errno);
        }
    }
    if (::renameat(fromFd, fromLeaf.constData(), toFd, toLeaf.constData()) != 0)
        return fail(errno == ENOENT ? NotFound : Failed, shownTo, errno);
    return true;
}

bool FileRoot::rename(const QString &from, const QString &to, bool replace, FolderSync sync) const
{
    if (m_plan)
        return planRename(from, to, replace);
    QByteArray fromLeaf, toLeaf;
    Fd fromFd(openParent(from, &fromLeaf));
    if (fromFd.get() < 0)
        return false;
    Fd toFd(openParent(to, &toLeaf));
    if (toFd.get() < 0)
        return false;
    struct stat st;
    if (::fstatat(fromFd.get(), fromLeaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno == ENOENT ? NotFound : Failed, from, errno);
    if (!renameAt(fromFd.get(), fromLeaf, toFd.get(), toLeaf, replace, to))
        return false;
    if (S_ISDIR(st.st_mode))
        releaseHeld(); // the paths below it lead elsewhere now
    if (sync == SyncLater)
        return ok();
    DurableFlush::flush(toFd.get(), DurableFlush::Entry);
    if (absolute(from).section(QLatin1Char('/'), 0, -2)
        != absolute(to).section(QLatin1Char('/'), 0, -2))
        DurableFlush::flush(fromFd.get(), DurableFlush::Entry);
    return ok();
}

bool FileRoot::isTemporaryName(const QString &fileName)
{
    if (fileName.startsWith(QLatin1String(TemporaryPrefix)))
        return fileName.size() > TemporaryPrefix.size();
    // The names earlier versions gave their temporaries, so their leftovers go too.
    return (fileName.startsWith(QLatin1String(".l4part-"))
            && fileName.endsWith(QLatin1String(".tmp")))
            || (fileName.size() > 7 && fileName.startsWith(QLatin1Char('.'))
                && fileName.endsWith(QLatin1String(".l4tmp")));
}

QByteArray FileRoot::newTemporaryName()
{
    const quint64 n = QRandomGenerator::global()->generate64();
    return TemporaryPrefix + QByteArray::number(n, 16);
}

int FileRoot::removeStaleTemporaries(const QString &folder) const
{
    if (m_plan)
        return 0;
    Fd fd(openFolder(folder));
    if (fd.get() < 0)
        return 0;
    QList<QByteArray> dead;
    {
        // A descriptor left open here would keep a pulled-out volume alive.
        Fd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        DIR *dir = copy.get() < 0 ? nullptr : ::fdopendir(copy.get());
        if (!dir)
            return 0;
        copy.release();
        ::rewinddir(dir);
        while (struct dirent *e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (isTemporaryName(QFile::decodeName(name)) && !liveTemporaries().contains(name))
                dead.append(name);
        }
        ::closedir(dir);
    }
    // Another run working on this drive may be writing them right now.
    if (!dead.isEmpty() && DriveLock::heldByAnother(fd.get()))
        return 0;
    int removed = 0;
    for (const QByteArray &name : qAsConst(dead)) {
        struct stat st;
        if (::fstatat(fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !S_ISDIR(st.st_mode) && ::unlinkat(fd.get(), name.constData(), 0) == 0)
            ++removed;
    }
    if (removed)
        DurableFlush::flush(fd.get(), DurableFlush::Entry);
    return removed;
}

namespace {

// The window after a flush of `bytes` that took `ms`: grows at most twofold, shrinks at once, so
// a disk that takes its first megabytes into a fast cache and then slows down never meets a huge
// window.
void learnWindow(qint64 *window, qint64 bytes, qint64 ms)
{
    const qint64 rate = bytes * 1000 / std::max<qint64>(1, ms); // bytes per second
    *window = std::clamp<qint64>(std::min(rate * FlushTargetMs / 1000, *window * 2), MinFlushWindow,
                                 MaxFlushWindow);
}

// A read, a write or a flush of one chunk that took this long shows a slow disk (a player being
// read, or one whose cache is full): the calls of that kind, for this copy and the next ones into
// the same root, run on a thread of their own, the window kept alive meanwhile, until
// QuickCallsToTrust calls in a row have taken less than a quarter of it (one quick call may come
// from a cache). Then they run here, where a thread for every call would cost more than the call
// on a fast disk. A root starts as slow.
//
// Quick calls may all have come from the computer's cache, and the next bytes from a slow device.
// On Linux a read therefore runs here only for bytes the cache holds (copyChunks). Elsewhere (macOS
// has no read that refuses to wait for the device), while
// calls run here, a read or a write moves at most InlinePiece bytes, which such a device takes a
// few milliseconds for, with the events processed between two of them; the first slow piece sends
// the rest to a thread of its own.
constexpr qint64 SlowCallMs = 20;
constexpr int QuickCallsToTrust = 8;
constexpr size_t InlinePiece = 128 * 1024;

class ChunkCalls
{
public:
    // `quickCalls`: the quick calls of this kind in a row, kept by the root.
    ChunkCalls(const WorkHooks &hooks, int *quickCalls) : m_hooks(hooks), m_quick(quickCalls) { }
    // `call` returns what the system call returned (-1 with errno set on failure); a result of
    // at least `telling` says how fast the disk is (a refusal, or the end of a file, comes at
    // once and tells nothing).
    template<typename Call>
    ssize_t run(Call call, ssize_t telling = 1)
    {
        m_clock.start();
        const ssize_t result = *m_quick < QuickCallsToTrust ? runApart(call) : call();
        const int e = errno;
        if (result >= telling) {
            const qint64 ms = m_clock.elapsed();
            if (ms >= SlowCallMs)
                *m_quick = 0;
            else if (ms < SlowCallMs / 4 && *m_quick < QuickCallsToTrust)
                ++*m_quick;
        }
        errno = e;
        return result;
    }
    // `call` on a thread of its own whatever the disk has shown (inline where no events wait).
    template<typename Call>
    ssize_t runApart(Call call)
    {
        if (!m_hooks.processEvents)
            return call();
        ssize_t result = -1;
        const int e = m_hooks.whileWaiting([&] {
            result = call();
            return result < 0 ? errno : 0;
        });
        if (result < 0)
            errno = e;
        return result;
    }
    // How many of `count` bytes the next call may move: all of them on a thread of its own (or
    // where no events wait), InlinePiece here.
    size_t piece(size_t count) const
    {
        return *m_quick >= QuickCallsToTrust && m_hooks.processEvents ? std::min(count, InlinePiece)
                                                                      : count;
    }

private:
    const WorkHooks &m_hooks;
    int *m_quick;
    QElapsedTimer m_clock;
};

// Copies the bytes of `in` to `out` in chunks, pushing them to the device as it goes: whenever
// `*window` bytes are in memory only, they are flushed and waited for. The window adapts so that
// one flush takes about FlushTargetMs on this disk: big on a fast disk (few flushes), small on a
// slow player (the wait between two event batches stays short, and STOP is read after it).
// With `leftInMemory` the last window is not flushed: its size goes there.
// Returns 0, or the errno of the failure, or -1 when stopped.
int copyChunks(int in, int out, const WorkHooks &hooks, qint64 *window, qint64 *leftInMemory,
               CopyHistory *history)
{
    // One buffer serves the copies one after another. A copy begun from the window's events
    // while this one waits for its disk (with the buffer in use) gets one of its own.
    static std::vector<char> shared;
    static bool sharedInUse = false;
    std::vector<char> own;
    const bool usesShared = !sharedInUse;
    std::vector<char> &buffer = usesShared ? shared : own;
    sharedInUse = true;
    const auto release = qScopeGuard([usesShared] {
        if (usesShared)
            sharedInUse = false;
    });
    qint64 written = 0;
    qint64 onDevice = 0;
    QElapsedTimer flushClock;
    ChunkCalls reads(hooks, &history->quickReads);
    ChunkCalls writes(hooks, &history->quickWrites);
    ChunkCalls flushes(hooks, &history->quickFlushes);
    auto flush = [&]() -> int {
        flushClock.start();
        int e = 0;
        flushes.run(
                [out, &e] {
                    e = DurableFlush::flush(out, DurableFlush::Data);
                    errno = e;
                    return ssize_t(e == 0 ? 0 : -1);
                },
                0);
        if (e != 0)
            return e;
        learnWindow(window, written - onDevice, flushClock.elapsed());
        onDevice = written;
        if (hooks.progress)
            hooks.progress(onDevice);
        return 0;
    };
    // macOS has no copy of a file's bytes inside the kernel that writes into a descriptor we
    // hold open (copyfile and clonefile make their own destination, outside the temporary): the
    // bytes go through the buffer below, with the same chunks, windows and flushes.
#ifdef Q_OS_LINUX
    // The kernel copies within a file system, and between some; a refusal is remembered, so that
    // the copies of a drop from another disk do not each ask again (on a thread of its own).
    struct stat source;
    const bool sourceKnown = ::fstat(in, &source) == 0;
    bool kernelCopy = !(sourceKnown && history->kernelCopyRefused
                        && history->kernelCopyRefusedFrom == source.st_dev);
    bool cacheReads = true; // the source's file system can tell a read that would wait
#endif
    for (;;) {
        hooks.pump();
        if (hooks.stopped())
            return -1;
        // Never past the window: a flush then waits for one window, not for a chunk more.
        const qint64 chunk = std::min(
                ChunkSize, std::max<qint64>(*window - (written - onDevice), MinFlushWindow));
        ssize_t n = -1;
#ifdef Q_OS_LINUX
        if (kernelCopy) {
            n = reads.run(
                    [&] { return ::copy_file_range(in, nullptr, out, nullptr, size_t(chunk), 0); });
            if (n < 0 && written == 0
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF)) {
                if (errno == EXDEV && sourceKnown) {
                    history->kernelCopyRefused = true;
                    history->kernelCopyRefusedFrom = source.st_dev;
                }
                kernelCopy = false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
        }
        if (!kernelCopy)
#endif
        {
            if (buffer.size() != size_t(ChunkSize))
                buffer.resize(size_t(ChunkSize));
            n = 0;
            while (n < chunk) {
                if (n > 0)
                    hooks.pump();
                ssize_t r;
#ifdef Q_OS_LINUX
                // With events to process, a read runs here only for bytes the computer holds
                // already: one that would wait for the device, or any read from a file system
                // that cannot tell, goes to a thread of its own.
                const size_t want = size_t(chunk - n);
                const auto blocking = [&] { return ::read(in, buffer.data() + n, want); };
                r = -1;
                if (hooks.processEvents && cacheReads) {
                    struct iovec into = {buffer.data() + n, want};
                    r = ::preadv2(in, &into, 1, -1, RWF_NOWAIT);
                    if (r < 0 && (errno == EOPNOTSUPP || errno == EINVAL))
                        cacheReads = false;
                    if (r < 0 && errno == EINTR)
                        continue;
                }
                if (r < 0)
                    r = reads.runApart(blocking);
#else
                const size_t want = reads.piece(size_t(chunk - n));
                r = reads.run([&] { return ::read(in, buffer.data() + n, want); });
#endif
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0 && n == 0)
                    return errno;
                if (r < 0)
                    break; // what was read goes out; the next read tells the error again
                n += r;
                if (size_t(r) < want)
                    break; // the end of the file, all that a pipe holds, or all that is cached
            }
            for (ssize_t done = 0; done < n;) {
                if (done > 0)
                    hooks.pump();
                const size_t want = writes.piece(size_t(n - done));
                const ssize_t w
                        = writes.run([&] { return ::write(out, buffer.data() + done, want); });
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return w < 0 ? errno : EIO;
                done += w;
            }
        }
        if (n == 0)
            break;
        written += n;
#ifdef Q_OS_LINUX
        // Kernel file systems start writing at once; the flush below then has less to wait for.
        // (macOS cannot be asked to start early; its flush of the window does all the writing.)
        ::sync_file_range(out, written - n, n, SYNC_FILE_RANGE_WRITE);
#endif
        if (written - onDevice >= *window) {
            if (const int e = flush())
                return e;
        }
    }
    if (leftInMemory) {
        *leftInMemory = written - onDevice;
        return 0;
    }
    // The data and the size it needs (an empty file's entry too); its times are not waited for.
    if (written > onDevice || written == 0) {
        hooks.pump();
        if (hooks.stopped())
            return -1;
        if (const int e = flush())
            return e;
    }
    if (hooks.progress)
        hooks.progress(written);
    return 0;
}

} // namespace

struct FileRoot::Pending
{
    Pending() = default;
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;
    ~Pending()
    {
        dropTemporary();
        if (dir >= 0)
            ::close(dir);
    }
    void dropTemporary()
    {
        if (out >= 0)
            ::close(out);
        out = -1;
        if (!temp.isEmpty()) {
            ::unlinkat(dir, temp.constData(), 0);
            liveTemporaries().remove(temp);
            temp.clear();
        }
    }

    int dir = -1; // the destination's folder
    int out = -1; // the temporary, while it is written
    QByteArray leaf; // the destination's name in `dir`
    QByteArray temp; // the temporary's name there, until it is renamed or removed
    QString destination;
    QString source; // for CopyBatch's outcome
    QString folder; // the destination's folder, absolute
    bool replace = false;
    qint64 inMemory = 0; // bytes written but not flushed yet
};

bool FileRoot::beginCopy(int sourceFd, const QString &destination, CopyMode mode,
                         const WorkHooks &hooks, bool flushAll, Pending *copy, bool looked) const
{
    QByteArray leaf;
    if (copy->dir >= 0) {
        // The caller holds the destination's folder open already (checked against the root
        // when it was opened) and has named the destination in it.
        leaf = copy->leaf;
    } else {
        copy->dir = openParent(destination, &leaf);
        if (copy->dir < 0)
            return false;
    }
    struct stat st;
    const bool taken
            = !looked && ::fstatat(copy->dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (taken && mode == NewFile)
        return fail(Exists, destination, EEXIST);
    if (taken && S_ISDIR(st.st_mode))
        return fail(NotRegular, destination, EISDIR, QStringLiteral("is a folder"));

    for (int attempt = 0; attempt < 8 && copy->out < 0; ++attempt) {
        const QByteArray temp = newTemporaryName();
        copy->out = ::openat(copy->dir, temp.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (copy->out >= 0)
            copy->temp = temp;
        else if (errno != EEXIST)
            return fail(Failed, destination, errno);
    }
    if (copy->out < 0)
        return fail(Failed, destination, EEXIST);
    liveTemporaries().insert(copy->temp);

    const int result = copyChunks(sourceFd, copy->out, hooks, &m_state->flushWindow,
                                  flushAll ? nullptr : &copy->inMemory, &m_state->copies);
    if (result != 0) {
        copy->dropTemporary();
        return result < 0 ? fail(Stopped, destination) : fail(Failed, destination, result);
    }
    copy->leaf = leaf;
    copy->destination = destination;
    copy->replace = mode == ReplaceFile;
    return true;
}

bool FileRoot::endCopy(Pending *copy) const
{
    const int out = copy->out;
    copy->out = -1;
    if (::close(out) != 0) {
        const int e = errno;
        copy->dropTemporary();
        return fail(Failed, copy->destination, e);
    }
    // A destination that appeared meanwhile is kept.
    if (!renameAt(copy->dir, copy->temp, copy->dir, copy->leaf, copy->replace, copy->destination)) {
        const Error code = error();
        const int e = systemError();
        const QString text = errorString();
        copy->dropTemporary();
        m_state->code = code;
        m_state->errnum = e;
        m_state->error = text;
        return false;
    }
    liveTemporaries().remove(copy->temp);
    copy->temp.clear();
    return true;
}

bool FileRoot::copyFile(int sourceFd, const QString &destination, CopyMode mode,
                        const WorkHooks &hooks) const
{
    if (m_plan)
        return !refusedWhilePlanning(destination);
    Pending copy;
    if (!beginCopy(sourceFd, destination, mode, hooks, true, &copy) || !endCopy(&copy))
        return false;
    DurableFlush::flush(copy.dir, DurableFlush::Entry);
    return ok();
}

namespace {

// A dropped file, read from anywhere with links followed (the user's own); -1, with the reason
// marked on `root`, for anything but a regular file that can be read.
int openSource(const FileRoot &root, const QString &sourcePath)
{
    QString why;
    const int fd = RegularFile::openForReading(sourcePath, &why);
    if (fd < 0) {
        struct stat st;
        const bool there = ::stat(QFile::encodeName(sourcePath).constData(), &st) == 0;
        root.fail(there && !S_ISREG(st.st_mode) ? FileRoot::NotRegular : FileRoot::Failed,
                  sourcePath, 0, why);
    }
    return fd;
}

} // namespace

namespace {

// Closes a source a copy is done with. On a file system whose close waits for its server (a FUSE
// volume, as a player's may be, whose one thread may still be reading ahead; a network share), the
// window's events go on meanwhile.
void closeSource(Fd &in, const WorkHooks &hooks)
{
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
    struct statfs fs;
    if (hooks.processEvents && ::fstatfs(in.get(), &fs) == 0) {
#ifdef Q_OS_LINUX
        const auto type = static_cast<unsigned long>(fs.f_type);
        constexpr unsigned long Fuse = 0x65735546, Nfs = 0x6969, Smb = 0x517B, Cifs = 0xFF534D42,
                                Smb2 = 0xFE534D42;
        const bool waitsForServer
                = type == Fuse || type == Nfs || type == Smb || type == Cifs || type == Smb2;
#else
        // macOS names the file system instead: FUSE ones (macFUSE, and osxfuse before it), NFS,
        // SMB, AFP and WebDAV shares.
        const QByteArray type(fs.f_fstypename);
        const bool waitsForServer = type.startsWith("macfuse") || type.startsWith("osxfuse")
                || type == "nfs" || type == "smbfs" || type == "afpfs" || type == "webdav";
#endif
        if (waitsForServer) {
            const int fd = in.release();
            hooks.whileWaiting([fd] { return ::close(fd) == 0 ? 0 : errno; });
            return;
        }
    }
#else
    Q_UNUSED(hooks)
#endif
    in.reset();
}

} // namespace

bool FileRoot::copyFrom(const QString &sourcePath, const QString &destination, CopyMode mode,
                        const WorkHooks &hooks) const
{
    Fd in(openSource(*this, sourcePath));
    if (in.get() < 0)
        return false;
    const bool copied = copyFile(in.get(), destination, mode, hooks);
    closeSource(in, hooks);
    return copied;
}

bool FileRoot::copyFrom(const FileRoot &sourceRoot, const QString &sourcePath,
                        const QString &destination, CopyMode mode, const WorkHooks &hooks) const
{
    Fd in(sourceRoot.openForReading(sourcePath));
    if (in.get() < 0)
        return fail(sourceRoot.error(), QString(), sourceRoot.systemError(),
                    sourceRoot.errorString());
    const bool copied = copyFile(in.get(), destination, mode, hooks);
    closeSource(in, hooks);
    return copied;
}

// ---------------------------------------------------------------------------------------------
// Paths spelled in bytes

bool FileRoot::plainPath(const QByteArray &relative) const
{
    if (m_plan)
        return fail(Refused, shownAt(relative), 0, QStringLiteral("refused while planning"));
    if (relative.contains('\0'))
        return fail(Refused, shownAt(relative), 0, QStringLiteral("holds a NUL byte, refused"));
    if (relative.isEmpty())
        return true;
    for (const QByteArray &part : relative.split('/'))
        if (part.isEmpty() || part == "." || part == "..")
            return fail(Refused, shownAt(relative), 0,
                        QStringLiteral("is not a plain path below %1, refused").arg(m_path));
    return true;
}

QString FileRoot::shownAt(const QByteArray &relative) const
{
    return relative.isEmpty() ? m_path
                              : m_path + QLatin1Char('/') + FolderNames::readable(relative);
}

bool FileRoot::statAt(const QByteArray &relative, struct stat *st) const
{
    if (!plainPath(relative))
        return false;
    QByteArray leaf;
    if (relative.isEmpty()) {
        if (!isValid() || ::fstat(m_state->fd, st) != 0)
            return fail(Failed, m_path, errno);
        return ok();
    }
    Fd parent(walk(relative, true, &leaf, shownAt(relative)));
    if (parent.get() < 0)
        return false;
    if (::fstatat(parent.get(), leaf.constData(), st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno == ENOENT ? NotFound : Failed, shownAt(relative), errno);
    return ok();
}

int FileRoot::openFolderAt(const QByteArray &relative) const
{
    if (!plainPath(relative))
        return -1;
    const int fd = walk(relative, false, nullptr, shownAt(relative));
    if (fd >= 0)
        ok();
    return fd;
}

int FileRoot::openForReadingAt(const QByteArray &relative) const
{
    if (!plainPath(relative))
        return -1;
    QByteArray leaf;
    Fd parent(walk(relative, true, &leaf, shownAt(relative)));
    if (parent.get() < 0)
        return -1;
    return openRegularIn(parent.get(), leaf, shownAt(relative));
}

bool FileRoot::makeFoldersAt(const QByteArray &relative, unsigned mode) const
{
    return plainPath(relative) && makeFolderChain(relative, mode, shownAt(relative), SyncNow);
}

bool FileRoot::copyFromAt(const FileRoot &sourceRoot, const QByteArray &sourcePath,
                          const QByteArray &destination, CopyMode mode,
                          const WorkHooks &hooks) const
{
    if (!plainPath(destination))
        return false;
    Fd in(sourceRoot.openForReadingAt(sourcePath));
    if (in.get() < 0)
        return fail(sourceRoot.error(), QString(), sourceRoot.systemError(),
                    sourceRoot.errorString());
    const QString shown = shownAt(destination);
    Pending copy;
    copy.dir = walk(destination, true, &copy.leaf, shown);
    const bool copied = copy.dir >= 0 && beginCopy(in.get(), shown, mode, hooks, true, &copy)
            && endCopy(&copy);
    if (copied)
        DurableFlush::flush(copy.dir, DurableFlush::Entry);
    closeSource(in, hooks);
    return copied && ok();
}

// ---------------------------------------------------------------------------------------------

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

namespace {

// A batch holds at most this many flush windows of bytes in memory only: its copies' last
// windows and the copy in hand together (the window learnt from the copies' flushes and the
// batches'). Its flushes then take about BatchWindows x FlushTargetMs even where the first of
// them flushes the whole disk, as some file systems do: they keep the window alive meanwhile,
// and a STOP waits for no more than that.
constexpr qint64 BatchWindows = 4;
// Or once its first copy is this old, so that a slow source never keeps finished copies away
// from their names for long.
constexpr qint64 MaxBatchAgeMs = 1000;

} // namespace

struct CopyBatch::Impl
{
    FileRoot root;
    std::vector<std::unique_ptr<FileRoot::Pending>> copies;
    QSet<QString> names; // the destinations, absolute and case folded
    qint64 inMemory = 0;
    QElapsedTimer age;

    void report(const std::function<void(const CopyBatch::Outcome &)> &published, size_t i, bool ok,
                const QString &why, int errnum = 0)
    {
        if (!published)
            return;
        CopyBatch::Outcome outcome;
        outcome.destination = copies[i]->destination;
        outcome.source = copies[i]->source;
        outcome.replaced = copies[i]->replace;
        outcome.ok = ok;
        outcome.why = why;
        outcome.systemError = errnum;
        published(outcome);
    }
    void clear()
    {
        copies.clear();
        names.clear();
        inMemory = 0;
    }
};

CopyBatch::CopyBatch(const FileRoot &root) : d(new Impl)
{
    d->root = root;
}

CopyBatch::~CopyBatch() = default;

int CopyBatch::size() const
{
    return int(d->copies.size());
}

bool CopyBatch::holds(const QString &destination) const
{
    return !d->names.isEmpty() && d->names.contains(d->root.absolute(destination).toCaseFolded());
}

bool CopyBatch::holdsAt(const QByteArray &destination) const
{
    return !d->names.isEmpty() && d->names.contains(d->root.shownAt(destination).toCaseFolded());
}

bool CopyBatch::add(const QString &sourcePath, const QString &destination, FileRoot::CopyMode mode,
                    const WorkHooks &hooks, bool destinationLooked)
{
    const FileRoot &root = d->root;
    if (root.isPlanning())
        return !root.refusedWhilePlanning(destination);
    if (!root.isValid())
        return root.fail(FileRoot::Failed, destination, 0, QStringLiteral("no root"));
    const QString where = root.absolute(destination);
    const QString name = where.toCaseFolded();
    // Two copies to one name would meet only at their renames: the first one goes first.
    if (d->names.contains(name))
        publish(hooks);
    Fd in(openSource(root, sourcePath));
    if (in.get() < 0)
        return false;
    const auto closing = qScopeGuard([&] { closeSource(in, hooks); });
    struct stat st;
    const qint64 most = BatchWindows * root.m_state->flushWindow;
    if (::fstat(in.get(), &st) == 0 && d->inMemory + std::min<qint64>(st.st_size, most) > most)
        publish(hooks);
    auto copy = std::make_unique<FileRoot::Pending>();
    const int slash = where.lastIndexOf(QLatin1Char('/'));
    const QString folder = where.left(slash);
    // A drop fills a folder file after file: the folder the copy before opened serves again
    // (on a FUSE volume each opening is a round trip to the file system's process). A path that
    // leaves the root, or the root itself, has the root's path for `where`, and goes the way
    // that refuses it.
    if (!d->copies.empty() && d->copies.back()->folder == folder && where != root.path()) {
        copy->dir = ::fcntl(d->copies.back()->dir, F_DUPFD_CLOEXEC, 0);
        copy->leaf = QFile::encodeName(where.mid(slash + 1));
    }
    if (!root.beginCopy(in.get(), destination, mode, hooks, false, copy.get(), destinationLooked))
        return false;
    copy->source = sourcePath;
    copy->folder = folder;
    if (d->copies.empty())
        d->age.start();
    d->inMemory += copy->inMemory;
    d->copies.push_back(std::move(copy));
    d->names.insert(name);
    if (size() >= MaxFiles || d->inMemory >= BatchWindows * root.m_state->flushWindow
        || d->age.elapsed() >= MaxBatchAgeMs)
        publish(hooks);
    return true;
}

bool CopyBatch::addAt(const FileRoot &sourceRoot, const QByteArray &sourcePath,
                      const QByteArray &destination, FileRoot::CopyMode mode,
                      const WorkHooks &hooks, bool destinationLooked)
{
    const FileRoot &root = d->root;
    if (!root.isValid())
        return root.fail(FileRoot::Failed, root.shownAt(destination), 0, QStringLiteral("no root"));
    if (!root.plainPath(destination))
        return false;
    if (destination.isEmpty())
        return root.fail(FileRoot::Refused, root.path(), 0, QStringLiteral("is the root"));
    const QString shown = root.shownAt(destination);
    const QString name = shown.toCaseFolded();
    if (d->names.contains(name))
        publish(hooks);
    Fd in(sourceRoot.openForReadingAt(sourcePath));
    if (in.get() < 0)
        return root.fail(sourceRoot.error(), QString(), sourceRoot.systemError(),
                         sourceRoot.errorString());
    const auto closing = qScopeGuard([&] { closeSource(in, hooks); });
    struct stat st;
    const qint64 most = BatchWindows * root.m_state->flushWindow;
    if (::fstat(in.get(), &st) == 0 && d->inMemory + std::min<qint64>(st.st_size, most) > most)
        publish(hooks);
    auto copy = std::make_unique<FileRoot::Pending>();
    // The folder by its bytes: two names that read alike are still two folders.
    const int slash = destination.lastIndexOf('/');
    const QString folder
            = QString::fromLatin1(QFile::encodeName(root.path()) + '/'
                                  + (slash < 0 ? QByteArray() : destination.left(slash)));
    if (!d->copies.empty() && d->copies.back()->folder == folder) {
        copy->dir = ::fcntl(d->copies.back()->dir, F_DUPFD_CLOEXEC, 0);
        copy->leaf = destination.mid(slash + 1);
    } else {
        copy->dir = root.walk(destination, true, &copy->leaf, shown);
        if (copy->dir < 0)
            return false;
    }
    if (!root.beginCopy(in.get(), shown, mode, hooks, false, copy.get(), destinationLooked))
        return false;
    copy->source = sourceRoot.shownAt(sourcePath);
    copy->folder = folder;
    if (d->copies.empty())
        d->age.start();
    d->inMemory += copy->inMemory;
    d->copies.push_back(std::move(copy));
    d->names.insert(name);
    if (size() >= MaxFiles || d->inMemory >= BatchWindows * root.m_state->flushWindow
        || d->age.elapsed() >= MaxBatchAgeMs)
        publish(hooks);
    return true;
}

bool CopyBatch::publish(const WorkHooks &hooks)
{
    if (d->copies.empty())
        return true;
    const FileRoot &root = d->root;
    const size_t n = d->copies.size();
    // The flushes first, all of them, before any rename: no copy reaches its name before every
    // byte of it is on the device, so a pulled plug leaves temporaries, never a short song under
    // its name. Where one flush of the volume covers them all it is made once (DurableFlush);
    // the window stays alive meanwhile.
    std::vector<int> errors(n, 0);
    QElapsedTimer clock;
    clock.start();
    std::vector<int> files(n);
    bool oneVolume = true;
    for (size_t i = 0; i < n; ++i) {
        files[i] = d->copies[i]->out;
        struct stat st;
        if (oneVolume && (i == 0 || d->copies[i]->folder != d->copies[i - 1]->folder))
            oneVolume = ::fstat(d->copies[i]->dir, &st) == 0 && st.st_dev == root.m_state->device;
    }
    hooks.whileWaiting([&] {
        if (oneVolume)
            DurableFlush::flushBatch(files, d->copies[0]->dir, &errors);
        else
            DurableFlush::flushAll(files, DurableFlush::Data, &errors);
        return 0;
    });
    learnWindow(&root.m_state->flushWindow, d->inMemory, clock.elapsed());
    // Then the names, and each folder's entries once.
    std::vector<QString> why(n);
    std::vector<int> codes(n, 0);
    for (size_t i = 0; i < n; ++i) {
        FileRoot::Pending &copy = *d->copies[i];
        if (errors[i] != 0) {
            root.fail(FileRoot::Failed, copy.destination, errors[i]);
            why[i] = root.errorString();
            codes[i] = errors[i];
            copy.dropTemporary();
        } else if (!root.endCopy(&copy)) {
            why[i] = root.errorString();
            codes[i] = root.systemError();
        }
    }
    std::vector<int> folders;
    QHash<QString, int> synced; // folder -> its place in `folders`
    for (size_t i = 0; i < n; ++i) {
        const FileRoot::Pending &copy = *d->copies[i];
        if (why[i].isEmpty() && !synced.contains(copy.folder)) {
            synced.insert(copy.folder, int(folders.size()));
            folders.push_back(copy.dir);
        }
    }
    std::vector<int> folderErrors;
    hooks.whileWaiting([&] {
        DurableFlush::flushAll(folders, DurableFlush::Entry, &folderErrors);
        return 0;
    });
    // A folder the device did not take holds names that may not be there after a pulled plug:
    // its copies are not said to be on the device. (Some file systems cannot sync a folder by
    // itself; the drop's sync of the disk carries it there.)
    for (size_t i = 0; i < n; ++i) {
        if (!why[i].isEmpty())
            continue;
        const int e = folderErrors[size_t(synced.value(d->copies[i]->folder))];
        if (e != 0 && e != EINVAL && e != ENOSYS && e != EROFS) {
            root.fail(FileRoot::Failed, d->copies[i]->destination, e);
            why[i] = root.errorString();
            codes[i] = e;
        }
    }
    bool allOk = true;
    for (size_t i = 0; i < n; ++i) {
        allOk = allOk && why[i].isEmpty();
        d->report(published, i, why[i].isEmpty(), why[i], codes[i]);
    }
    d->clear();
    return allOk;
}

void CopyBatch::drop(const QString &why)
{
    for (size_t i = 0; i < d->copies.size(); ++i) {
        d->copies[i]->dropTemporary();
        d->report(published, i, false, d->copies[i]->destination + QStringLiteral(": ") + why);
    }
    d->clear();
}
