#include "fileroot.h"
#include "fileroot_p.h"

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

namespace FileRootInternal {

// The temporaries of this process that are still being written: never taken for dead ones.
QSet<QByteArray> &liveTemporaries()
{
    // Holds bare names without their folders. A name must be taken out again once its file is
    // renamed or removed, as copyFile() and AtomicWriter do.
    static QSet<QByteArray> live;
    return live;
}

QString systemText(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

} // namespace FileRootInternal

using namespace FileRootInternal;

namespace {

const QByteArray TemporaryPrefix = QByteArrayLiteral(".l4tmp-");

#ifdef Q_OS_LINUX
// 0 when the kernel resolves beneath a folder by itself, else the errno that said it cannot.
int openat2Support = 0;
#endif

// Opens the folder `relative` below dirFd without following any link and without leaving dirFd.
// The components are already checked for "..".
int openFolderBeneath(int dirFd, const QByteArray &relative)
{
    // The root itself is asked for. A duplicate is returned because callers close what they get,
    // and the root's own descriptor must stay open.
    if (relative.isEmpty())
        return ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
#ifdef Q_OS_LINUX
    // Once the kernel has turned openat2 down, the errno kept here sends later calls of this
    // process straight to the walk by components.
    if (openat2Support == 0) {
        struct open_how how;
        // The fields not set below must be zero: the kernel rejects a mode, for one, when no file
        // is being created.
        std::memset(&how, 0, sizeof how);
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, dirFd, relative.constData(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        // These three say that the call itself is not to be had (an old kernel, a sandbox, an
        // unknown structure size), not that the path is bad. Other errors are the answer for this
        // path.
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
            // Brings both spellings of the error down to ELOOP, which walk() reports as a refusal.
            if (::fstatat(current.get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode))
                errno = ELOOP;
            return -1;
        }
        // Closes the folder above, so however deep the path is, at most two folders are open here
        // at a time.
        current.reset(next);
    }
    return current.release();
}

// Looks at one component, already split at "/": "a\..\b" has the piece ".." and gives true, while
// "..x" is an ordinary name and gives false.
bool isDotDot(const QString &component)
{
    // "\" is a separator to the archives and the player: "..\x" leaves as surely as "../x".
    for (const QString &piece : component.split(QLatin1Char('\\')))
        if (piece == QLatin1String(".."))
            return true;
    return false;
}

} // namespace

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

// A relative folder is resolved against the current directory now, so a later change of that
// directory does not matter. On failure there is no State: isValid() is false and errorString()
// gives m_openError.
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
        // Kept before lstat(), which may overwrite errno. The lstat() serves the wording of the
        // message and does not change the outcome.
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

// Without a State nothing could be recorded, so a root that did not open reports Failed.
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

// Clears what an earlier call left behind and returns true, so methods can end with `return ok()`.
// Without it error() would still speak of an old failure.
bool FileRoot::ok() const
{
    if (!m_state)
        return false;
    m_state->code = NoError;
    m_state->errnum = 0;
    m_state->error.clear();
    return true;
}

// Records the failure and returns false, so methods can end with `return fail(...)`. An empty
// `why` takes the text of the code: NotFound for "a/b" gives "a/b: not found". The system's own
// text is used just for codes without a wording here.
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

// Works on the text alone and does not look at the disk; links are left to walk(). Null means
// refused and "" means the root, so callers test isNull() first. With the root /media/p,
// "/media/p/a//./b" gives "a/b".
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
        // The "/" at the end keeps a sibling out: with the root /media/p, "/media/pq/x" does not
        // start with "/media/p/". The root "/" already ends in one.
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
        // A ".." is refused even where it would stay inside, as in "a/../b": the step back is not
        // worked out.
        if (isDotDot(part))
            return refuse(QStringLiteral("%1 leaves %2 by \"..\"").arg(path, m_path));
        parts << part;
    }
    if (parts.isEmpty())
        return QStringLiteral(""); // the root itself: empty, not null
    return parts.join(QLatin1Char('/'));
}

// isEmpty() holds for null too, so a refused path also comes out as the root's path. Where that
// matters, relative() has to be asked first.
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

// Checks that the way to the path passes through no link. The last entry may be missing, so a
// destination can be checked before it is made, but its parent must exist.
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
    // `allowLinkAtEnd` is for callers that act on the link itself; links further up are refused by
    // walk() regardless.
    if (::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(st.st_mode) && !allowLinkAtEnd)
        return fail(Refused, path, 0, QStringLiteral("is a symbolic link, refused"));
    return ok();
}

// The caller owns the descriptor. A last component that is a link is refused here as well, since
// it is opened as part of the folder's path.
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

// The base of the operations that change an entry: they act on `leaf` relative to the returned
// descriptor, so the folders above are not looked up a second time. While planning it is refused,
// as such a descriptor leads to the real disk.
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
    // With AutoCloseHandle the QFile closes the descriptor when it goes out of scope. If open()
    // fails it has not taken it over, so it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(Failed, path, 0, file.errorString());
    }
    *bytes = file.readAll();
    // readAll() gives what it could read even after an error, so the error is asked for
    // separately; the partial content stays in `bytes`.
    if (file.error() != QFileDevice::NoError)
        return fail(Failed, path, 0, file.errorString());
    return ok();
}

// Describes a link itself and not what it points to. On a planning root the answer comes from the
// plan.
bool FileRoot::stat(const QString &path, struct stat *st) const
{
    if (m_plan)
        return planStat(path, st);
    QString why;
    const QString rel = relative(path, &why);
    if (rel.isNull())
        return fail(Refused, path, 0, why);
    // The root has no parent to look it up in, so its own descriptor is asked.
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

// False also stands for a refusal or a failed lookup; error() tells them apart. A link counts as
// existing even when its target is gone.
bool FileRoot::exists(const QString &path) const
{
    struct stat st;
    return stat(path, &st);
}

// A link to a folder is not a folder here, as stat() does not follow it; isFile() treats links in
// the same way.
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

// Gives the names as the raw bytes of the disk, so that even a name that cannot be decoded can be
// used again unchanged.
bool FileRoot::list(const QString &folder, QList<QByteArray> *names) const
{
    if (m_plan) {
        names->clear();
        QVector<FolderEntry> entries;
        QList<QByteArray> undecodable;
        if (!planReadFolder(folder, &entries, &undecodable))
            return false;
        // Decodable and undecodable names are joined, so a planning root lists both kinds just as
        // the disk does.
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
    // The listing owns the descriptor since fdopendir(), and closedir() closes it; without this it
    // would be closed twice.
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

// With `folderFd` the caller also gets the folder's open descriptor, which it then owns, and can
// go on with the very folder that was listed. It is -1 on failure and while planning.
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

namespace {

// Whether `from` is the only entry of the folder that `to` names on a volume that ignores letter
// case, so that a rename from one to the other changes the spelling alone. Asked where the
// file system gives each spelling an identity of its own (exFAT through FUSE).
bool onlyEntryOfItsSpelling(int folderFd, const QByteArray &from, const QByteArray &to)
{
    Fd listing(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listing.get() < 0 ? nullptr : ::fdopendir(listing.get());
    if (!dir)
        return false;
    listing.release(); // the listing owns it now
    const QString wanted = QString::fromUtf8(to);
    int twins = 0;
    bool fromSeen = false;
    while (struct dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (QString::fromUtf8(name).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        ++twins;
        fromSeen = fromSeen || name == from;
    }
    ::closedir(dir);
    return twins == 1 && fromSeen;
}

} // namespace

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
                // A volume that ignores case (exFAT, APFS by default) refuses a change of
                // spelling alone as well: the lookup below tells it from a real twin.
                if (fromLeaf == toLeaf
                    || QString::fromUtf8(fromLeaf).compare(QString::fromUtf8(toLeaf),
                                                           Qt::CaseInsensitive)
                            != 0)
                    return fail(Exists, shownTo, errno);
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
            // Both folders are told by what they are, not by their descriptors: each side may
            // have opened the same folder for itself. The entry is the same when it has one
            // identity under both spellings, or (where each spelling gets an identity of its
            // own) when both spellings show the same size and time and the folder holds no other
            // entry of that spelling: a volume's own rule of letter case may differ from ours
            // for a few letters, and a twin found by it must never be renamed over.
            struct stat from, fromFolder, toFolder;
            const bool sameFolder = fromFd == toFd
                    || (::fstat(fromFd, &fromFolder) == 0 && ::fstat(toFd, &toFolder) == 0
                        && fromFolder.st_dev == toFolder.st_dev
                        && fromFolder.st_ino == toFolder.st_ino);
            const bool sameEntry = sameFolder && fromLeaf != toLeaf
                    && QString::fromUtf8(fromLeaf).compare(QString::fromUtf8(toLeaf),
                                                           Qt::CaseInsensitive)
                            == 0
                    && ::fstatat(fromFd, fromLeaf.constData(), &from, AT_SYMLINK_NOFOLLOW) == 0
                    && ((from.st_dev == st.st_dev && from.st_ino == st.st_ino)
                        || (from.st_size == st.st_size && from.st_mtime == st.st_mtime
                            && onlyEntryOfItsSpelling(fromFd, fromLeaf, toLeaf)));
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

// Decides by the name alone. ".l4tmp-1a" is a temporary, but the bare prefix is not, as nothing
// follows it.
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

// The prefix and 64 random bits in hexadecimal. A clash is unlikely but not ruled out, so the
// files are created with O_EXCL and the name is drawn again if taken.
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
