/*
 * Answers nesting questions by resolving both paths first and then leaving the decision to
 * isInside, a plain string test.
 */
#include "folderpaths.h"

#include <QFileInfo>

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
    // An empty folder would make isInside look for a leading "/", which every absolute path has,
    // so missing paths are ruled out first.
    return !f.isEmpty() && !i.isEmpty() && isInside(i, f);
}

bool overlap(const QString &a, const QString &b)
{
    const QString ca = canonical(a);
    const QString cb = canonical(b);
    return !ca.isEmpty() && !cb.isEmpty() && (isInside(ca, cb) || isInside(cb, ca));
}

} // namespace FolderPaths
