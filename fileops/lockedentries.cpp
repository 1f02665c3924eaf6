/*
 * Looks for the first obstacle to a removal without changing anything: firstLocked tests the path
 * itself, then walks the tree below it, asking blocked about each entry until one is found.
 */
#include "lockedentries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool blocked(const QFileInfo &fi)
{
    if (LockedEntries::hasLockedFlag(fi.absoluteFilePath()))
        return true;
    // Removing an entry writes to the folder that holds it, so the parent's permission is tested,
    // not the entry's own.
    return ::access(QFile::encodeName(fi.absolutePath()).constData(), W_OK) != 0;
}

} // namespace

namespace LockedEntries {

bool hasLockedFlag(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
#if defined(Q_OS_MACOS)
    struct stat st;
    return ::lstat(name.constData(), &st) == 0
            && (st.st_flags & (UF_IMMUTABLE | SF_IMMUTABLE | UF_APPEND | SF_APPEND));
#elif defined(Q_OS_LINUX) && defined(STATX_ATTR_IMMUTABLE)
    struct statx stx;
    return ::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0
            && (stx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND));
#else
    Q_UNUSED(name);
    return false;
#endif
}

QString firstLocked(const QString &path)
{
    const QFileInfo self(path);
    // exists() follows links, so a dangling link needs the second test to be noticed.
    if (!self.exists() && !self.isSymLink())
        return QString();
    if (blocked(self))
        return self.absoluteFilePath();
    if (!self.isDir() || self.isSymLink())
        return QString();
    // System lists dangling links too; without FollowSymlinks the walk stays out of linked
    // folders.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (blocked(it.fileInfo()))
            return it.filePath();
    }
    return QString();
}

} // namespace LockedEntries
