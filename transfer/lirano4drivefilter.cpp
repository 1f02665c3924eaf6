#include "lirano4drivefilter.h"

#include <QFileSystemModel>

bool Lirano4DriveFilter::isPlayerSystemFolder(const QString &name, const QString &parentPath,
                                              const QString &drivePath)
{
    // Only at the drive's root: a folder named System deeper down is the user's. The parent is
    // compared by path, not by its name, so a volume found as "Lirano4" hides them as well.
    if (name != QLatin1String("System") && name != QLatin1String("LiranoUpdate"))
        return false;
    return !drivePath.isEmpty() && parentPath == drivePath.left(drivePath.size() - 1);
}

bool Lirano4DriveFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const auto *fs = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!fs || drivePath.isEmpty())
        return false;
    const QModelIndex index = fs->index(sourceRow, 0, sourceParent);
    const QString path = fs->filePath(index);
    if (isPlayerSystemFolder(fs->fileName(index), fs->filePath(sourceParent), drivePath))
        return false;
    const QString driveFolder = drivePath.left(drivePath.size() - 1);
    if (path == driveFolder || path.startsWith(drivePath))
        return true;
    // A folder on the way to the drive: whole components only, so a volume named LIRANO does
    // not pass for an ancestor of LIRANO4.
    return path == QLatin1String("/") || drivePath.startsWith(path + QLatin1Char('/'));
}
