#include "transferdelete.h"

#include "device/filemanagerlirano.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TransferDelete::TransferDelete(FileManagerLirano *fileManager) : fileManager(fileManager)
{ }

bool TransferDelete::isLocked(const QFileInfo &info)
{
#ifdef Q_OS_MACOS
    return !info.isWritable();
#else
    // The write permission stands for the locked flag here; isWritable() would say yes to root.
    return !info.permission(QFileDevice::WriteOwner);
#endif
}

bool TransferDelete::deleteItem(const QString &path)
{
    const QFileInfo info(path);
    // Only the item itself is unlocked; a locked file inside a folder stays where it is.
    if (!info.isSymLink() && info.exists() && isLocked(info) && fileManager)
        fileManager->removeReadOnlyFlag(path);

    bool ok;
    if (info.isSymLink() || !info.isDir())
        ok = QFile::remove(path);
    else
        ok = QDir(path).removeRecursively();
    qInfo() << "Delete [" << ok << "] :" << path;
    return ok;
}
