#include "drivechanges.h"

#include "device/filemanagerlirano.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

void DriveChanges::tell(const PlannedChange &change) const
{
    if (m_observer)
        m_observer(change);
}

QString DriveChanges::shown(const QString &path) const
{
    const QString rel = m_root.relative(path);
    return rel.isNull() ? path : rel;
}

bool DriveChanges::move(const QString &from, const QString &to, FileRoot::FolderSync sync) const
{
    if (!m_root.rename(from, to, false, sync))
        return false;
    tell(PlannedChange::move(shown(from), shown(to)));
    return true;
}

bool DriveChanges::remove(const QString &path) const
{
    if (!m_root.remove(path))
        return false;
    tell(PlannedChange::remove(shown(path)));
    return true;
}

bool DriveChanges::removeOwnFile(const QString &path) const
{
    return m_root.remove(path);
}

void DriveChanges::importFileWritten(int inserts, int deletes) const
{
    tell(PlannedChange::importFile(inserts, deletes));
}

int DriveChanges::changedLines(const QByteArray &before, const QByteArray &after)
{
    const QList<QByteArray> a = before.split('\n');
    const QList<QByteArray> b = after.split('\n');
    int changed = std::abs(a.size() - b.size());
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a.at(i) != b.at(i))
            ++changed;
    return changed;
}

PlannedChange DriveChanges::fileChange(const QString &path, const QByteArray &bytes) const
{
    QByteArray before;
    const int fd = m_root.openForReading(path);
    if (fd >= 0) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            before = file.readAll();
        else
            ::close(fd);
    }
    return PlannedChange::playlist(shown(path), changedLines(before, bytes));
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
    if (isPlanning())
        return;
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
    const PlannedChange change = fileChange(path, bytes);
    AtomicWriter out(m_root, path);
    if (!out.open() || !out.write(bytes) || !out.commit()) {
        *why = out.errorString();
        return false;
    }
    tell(change);
    return true;
}

std::unique_ptr<AtomicWriter> DriveChanges::stageFile(const QString &path, const QByteArray &bytes,
                                                      QString *why)
{
    const PlannedChange change = fileChange(path, bytes);
    auto out = std::make_unique<AtomicWriter>(m_root, path);
    if (!out->open() || !out->write(bytes) || !out->finish()) {
        *why = out->errorString();
        return nullptr;
    }
    m_staged.insert(out.get(), change);
    return out;
}

bool DriveChanges::commitFile(AtomicWriter *staged, QString *why)
{
    const PlannedChange change = m_staged.take(staged);
    if (staged->commit()) {
        tell(change);
        return true;
    }
    *why = staged->errorString();
    return false;
}

bool DriveChanges::append(const QString &path, const QByteArray &bytes, QString *openError)
{
    if (isPlanning())
        return true; // a planned run leaves nothing to recover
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
