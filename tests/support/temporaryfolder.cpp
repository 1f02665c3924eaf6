/*
 * Removes a path by name through a FileRoot on its parent folder, a missing path counting as done.
 */
#include "temporaryfolder.h"

#include "fileops/fileroot.h"

#include <QFileInfo>

bool removeTemporaryTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    const FileRoot parent(info.absolutePath());
    return parent.isValid() && parent.removeTree(info.fileName());
}
