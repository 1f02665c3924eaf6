/*
 * Hides the player's system folders in a file table by passing each row's name and parent path to
 * Lirano4DriveFilter's test; other rows stay.
 */
#include "folderfilesfilter.h"

#include "lirano4drivefilter.h"

#include <QFileSystemModel>

bool FolderFilesFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const auto *fs = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!fs)
        return true;
    const QModelIndex index = fs->index(sourceRow, 0, sourceParent);
    return !Lirano4DriveFilter::isPlayerSystemFolder(fs->fileName(index),
                                                     fs->filePath(sourceParent), drivePath);
}
