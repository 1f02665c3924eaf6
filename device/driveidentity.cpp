#include "driveidentity.h"

#include <QFile>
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

bool DriveIdentity::stillThere() const
{
    return holds(m_path);
}

bool DriveIdentity::holds(const QString &path) const
{
    quint64 device = 0;
    return m_valid && deviceOf(path, &device) && device == m_device;
}

bool DriveIdentity::isReadOnly(const QString &path)
{
    const QStorageInfo storage(path);
    return storage.isValid() && storage.isReadOnly();
}
