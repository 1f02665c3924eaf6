#include "folderpaths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace FolderPaths {

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString canonical(const QString &path)
{
    return withoutTrailingSlash(QFileInfo(withoutTrailingSlash(path)).canonicalFilePath());
}

bool isInside(const QString &inner, const QString &folder)
{
    // The added "/" keeps "/a/bc" from counting as inside "/a/b".
    return inner == folder || folder == QLatin1String("/")
            || inner.startsWith(folder + QLatin1Char('/'));
}

bool holdsOrIs(const QString &folder, const QString &inner)
{
    const QString f = canonical(folder);
    const QString i = canonical(inner);
    if (f.isEmpty() || i.isEmpty())
        return false;
    if (isInside(i, f))
        return true;
    // A second mount of a folder (a bind mount) shows it under another name: the disk's own
    // identity of the folder is looked for among `inner` and the folders above it.
    struct stat held;
    if (::stat(QFile::encodeName(f).constData(), &held) != 0)
        return false;
    for (QString p = i;; p = QFileInfo(p).path()) {
        struct stat st;
        if (::stat(QFile::encodeName(p).constData(), &st) == 0 && st.st_dev == held.st_dev
            && st.st_ino == held.st_ino)
            return true;
        if (p == QLatin1String("/") || QFileInfo(p).path() == p)
            return false;
    }
}

bool overlap(const QString &a, const QString &b)
{
    return holdsOrIs(a, b) || holdsOrIs(b, a);
}

} // namespace FolderPaths
