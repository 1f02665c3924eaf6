#include "transferdelete.h"

#include "device/filemanagerlirano.h"

#include <QDebug>
#include <QFileInfo>

namespace {

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

TransferDelete::TransferDelete(FileManagerLirano *fileManager, const QString &drivePath,
                               const WorkHooks &hooks)
    : fileManager(fileManager)
    , m_root(withoutTrailingSlash(drivePath))
    , m_drivePath(withoutTrailingSlash(drivePath))
    , m_hooks(hooks)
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
    m_stopped = false;
    // The page spells paths from the drive path it was given; the root has cleaned its own.
    QString onDrive = path;
    if (m_drivePath != m_root.path() && path.startsWith(m_drivePath + QLatin1Char('/')))
        onDrive = m_root.path() + path.mid(m_drivePath.size());

    bool ok = false;
    // Inside the drive and reached without a link (the item itself may be one).
    if (!m_root.contains(onDrive, true)) {
        qWarning() << "Transfer : not deleted" << m_root.errorString();
    } else {
        const QFileInfo info(path);
        // Only the item itself is unlocked; a locked file inside a folder stays where it is.
        if (!info.isSymLink() && info.exists() && isLocked(info) && fileManager)
            fileManager->removeReadOnlyFlag(path);
        ok = m_root.isFolder(onDrive) ? m_root.removeTree(onDrive, m_hooks)
                                      : m_root.remove(onDrive);
        m_stopped = !ok && m_root.error() == FileRoot::Stopped;
        if (!ok && !m_stopped)
            qWarning() << "Transfer : not deleted" << m_root.errorString();
    }
    qInfo() << "Delete [" << ok << "] :" << path;
    return ok;
}

bool TransferDelete::finish()
{
    if (m_root.syncDisk())
        return true;
    qWarning() << "Transfer : writing to Lirano4 not completed" << m_root.errorString();
    return false;
}
