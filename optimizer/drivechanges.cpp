#include "drivechanges.h"

#include "device/filemanagerlirano.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

bool DriveChanges::move(const QString &from, const QString &to, FileRoot::FolderSync sync) const
{
    return m_root.rename(from, to, false, sync);
}

bool DriveChanges::remove(const QString &path) const
{
    return m_root.remove(path);
}

bool DriveChanges::makeFolder(const QString &path) const
{
    return m_root.makeFolder(path);
}

bool DriveChanges::makeFolders(const QString &path) const
{
    return m_root.makeFolders(path);
}

bool DriveChanges::removeFolder(const QString &path) const
{
    return m_root.removeFolder(path);
}

void DriveChanges::clearLock(const QString &path) const
{
    m_fileManager->removeReadOnlyFlag(path);
}

int DriveChanges::removeStaleTemporaries(const QString &folder) const
{
    return m_root.removeStaleTemporaries(folder);
}

bool DriveChanges::syncDisk() const
{
    return m_root.syncDisk();
}

bool DriveChanges::writeFile(const QString &path, const QByteArray &bytes, QString *why) const
{
    AtomicWriter out(m_root, path);
    if (!out.open() || !out.write(bytes) || !out.commit()) {
        *why = out.errorString();
        return false;
    }
    return true;
}

std::unique_ptr<AtomicWriter> DriveChanges::stageFile(const QString &path, const QByteArray &bytes,
                                                      QString *why) const
{
    auto out = std::make_unique<AtomicWriter>(m_root, path);
    if (!out->open() || !out->write(bytes) || !out->finish()) {
        *why = out->errorString();
        return nullptr;
    }
    return out;
}

bool DriveChanges::commitFile(AtomicWriter *staged, QString *why) const
{
    if (staged->commit())
        return true;
    *why = staged->errorString();
    return false;
}

bool DriveChanges::append(const QString &path, const QByteArray &bytes, QString *openError)
{
    if (!m_appended.isOpen()) {
        QByteArray leaf;
        int fd = -1;
        const int folder = m_root.openParent(path, &leaf);
        if (folder < 0) {
            *openError = m_root.errorString();
        } else {
            fd = ::openat(folder, leaf.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0)
                *openError = QString::fromLocal8Bit(std::strerror(errno));
            ::close(folder);
        }
        if (fd >= 0
            && !m_appended.open(fd,
                                QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                                QFileDevice::AutoCloseHandle)) {
            *openError = m_appended.errorString();
            ::close(fd);
            fd = -1;
        }
        if (fd < 0)
            return false;
    }
    m_appended.write(bytes);
    return true;
}

void DriveChanges::closeAppended()
{
    if (m_appended.isOpen())
        m_appended.close();
}
