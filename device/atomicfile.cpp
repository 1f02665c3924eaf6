/*
 * Collects the bytes in a hidden sibling of the target and renames it into place. The order is
 * open(), write() as often as needed, then commit(), which runs finish() itself if the caller has
 * not. A failure sticks in m_failed, so later writes and the commit are refused until open()
 * resets the state. Unless the commit succeeded, the destructor removes the temporary.
 */
#include "atomicfile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
const QString Suffix = QStringLiteral(".l4tmp");
}

AtomicFile::AtomicFile(const QString &path) : m_path(path), m_temp(temporaryPathFor(path))
{ }

AtomicFile::~AtomicFile()
{
    if (!m_committed)
        discard();
}

QString AtomicFile::temporaryPathFor(const QString &path)
{
    const QFileInfo fi(path);
    // "/a/b.mid" gives "/a/.b.mid.l4tmp". It stays in the target's folder because rename() cannot
    // cross file systems.
    return fi.path() + QStringLiteral("/.") + fi.fileName() + Suffix;
}

bool AtomicFile::isTemporaryName(const QString &fileName)
{
    // Something must stand between the dot and the suffix: "..l4tmp" has 7 characters and fails,
    // ".x.l4tmp" has 8 and passes.
    return fileName.size() > Suffix.size() + 1 && fileName.startsWith(QLatin1Char('.'))
            && fileName.endsWith(Suffix);
}

int AtomicFile::removeStale(const QString &folder)
{
    int removed = 0;
    // Hidden is needed because the names start with a dot.
    const QStringList names = QDir(folder).entryList({QStringLiteral(".*") + Suffix},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (isTemporaryName(name) && QFile::remove(folder + QLatin1Char('/') + name))
            ++removed;
    return removed;
}

bool AtomicFile::open()
{
    m_failed = m_finished = m_committed = false;
    m_error.clear();
    // A temporary of the same name can only be left by a write that died.
    if (QFileInfo::exists(m_temp.fileName()) || QFileInfo(m_temp.fileName()).isSymLink())
        QFile::remove(m_temp.fileName());
    // NewOnly refuses an existing name, so a leftover that could not be removed makes the open
    // fail instead of being written into.
    if (!m_temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_error = m_temp.errorString();
        m_failed = true;
        return false;
    }
    return true;
}

bool AtomicFile::write(const QByteArray &bytes)
{
    if (m_failed || !m_temp.isOpen())
        return false;
    // A short count is a failure too, as on a full disk.
    if (m_temp.write(bytes) != bytes.size()) {
        m_error = m_temp.errorString();
        m_failed = true;
        return false;
    }
    return true;
}

bool AtomicFile::finish()
{
    // A repeated call returns the first result; otherwise the file closed by that call would count
    // as a failure when commit() follows.
    if (m_finished)
        return !m_failed;
    m_finished = true;
    if (m_failed || !m_temp.isOpen()) {
        m_failed = true;
        return false;
    }
    // QFile's own buffer must reach the system first, as fsync() covers only what the system has
    // been given.
    bool ok = m_temp.flush();
#ifdef Q_OS_UNIX
    // On the disk before the rename publishes it: a pulled plug must not leave an empty file
    // under the final name.
    ok = ok && ::fsync(m_temp.handle()) == 0;
#endif
    if (!ok)
        m_error = m_temp.errorString();
    m_temp.close();
    if (ok && m_temp.error() != QFileDevice::NoError) {
        m_error = m_temp.errorString();
        ok = false;
    }
    m_failed = !ok;
    return ok;
}

bool AtomicFile::commit()
{
    if (!finish()) {
        discard();
        return false;
    }
    // rename() replaces the old file in one step; on failure the old file is untouched.
    if (std::rename(QFile::encodeName(m_temp.fileName()).constData(),
                    QFile::encodeName(m_path).constData())
        != 0) {
        m_error = QStringLiteral("cannot rename %1 to %2").arg(m_temp.fileName(), m_path);
        discard();
        return false;
    }
    m_committed = true;
    return true;
}

void AtomicFile::discard()
{
    if (m_temp.isOpen())
        m_temp.close();
    // After a commit the temporary's name is no longer this object's to remove.
    if (!m_committed)
        QFile::remove(m_temp.fileName());
    m_failed = true;
}
