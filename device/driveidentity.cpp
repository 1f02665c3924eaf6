/*
 * Remembers the device number of a folder and later compares it with what stat() reports for a
 * path. Every check asks the file system anew, so its answer holds only for that moment.
 */
#include "driveidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>

namespace {
bool deviceOf(const QString &path, quint64 *device)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    return true;
}
} // namespace

DriveIdentity::DriveIdentity(const QString &drivePath) : m_path(drivePath)
{
    m_valid = deviceOf(drivePath, &m_device);
}

DriveIdentity DriveIdentity::ofNearestFolder(const QString &path)
{
    QString p = QDir::cleanPath(path);
    while (!p.isEmpty()) {
        if (QFileInfo(p).isDir())
            return DriveIdentity(p);
        const QString up = QFileInfo(p).path();
        // The path above "/" is "/" again, which would otherwise loop forever.
        if (up == p)
            break;
        // For "/mnt/x/a/b" with only "/mnt/x" present, the climb passes "b" and "a" and stops at
        // "x".
        p = up;
    }
    return DriveIdentity();
}

bool DriveIdentity::stillThere() const
{
    return holds(m_path);
}

bool DriveIdentity::holds(const QString &path) const
{
    quint64 device = 0;
    // Without m_valid, the default device 0 would be compared as if it were real.
    return m_valid && deviceOf(path, &device) && device == m_device;
}

bool DriveIdentity::isReadOnly(const QString &path)
{
    const QStorageInfo storage(path);
    return storage.isValid() && storage.isReadOnly();
}
