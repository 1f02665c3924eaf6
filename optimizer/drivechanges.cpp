#include "drivechanges.h"

#include "device/filemanagerlirano.h"
#include "runrecord.h"

#include <sys/stat.h>
#include <QDebug>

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
    recordMove(from, to);
    if (!m_root.rename(from, to, false, sync))
        return false;
    tell(PlannedChange::move(shown(from), shown(to)));
    return true;
}

bool DriveChanges::remove(const QString &path) const
{
    if (isRecording())
        record("D\t" + RunRecord::field(shown(path)) + '\n', true);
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
    m_root.readFile(path, &before);
    return PlannedChange::playlist(shown(path), changedLines(before, bytes));
}

bool DriveChanges::makeFolder(const QString &path) const
{
    // Noted first, as a move is: a folder made by a run that dies at once is the run's too. A
    // folder that is there already is not the run's.
    if (isRecording() && !m_root.exists(path)) {
        const QByteArray line = "F\t" + RunRecord::field(shown(path)) + '\n';
        if (!m_ahead.remove(line))
            record(line, true);
    }
    return m_root.makeFolder(path);
}

bool DriveChanges::makeFolders(const QString &path) const
{
    // The folders that are not there yet are the run's own.
    QStringList made;
    if (isRecording()) {
        QString at;
        for (const QString &part : shown(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            at = at.isEmpty() ? part : at + QLatin1Char('/') + part;
            if (!m_root.exists(at))
                made << at;
        }
    }
    for (const QString &folder : qAsConst(made))
        record("F\t" + RunRecord::field(folder) + '\n', folder == made.last());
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

bool DriveChanges::writeFile(const QString &path, const QByteArray &bytes, QString *why)
{
    savePlaylist(path);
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
    savePlaylist(path);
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

bool DriveChanges::openAppending(const QString &path, QFile *file, QString *why) const
{
    QByteArray leaf;
    int fd = -1;
    const int folder = m_root.openParent(path, &leaf);
    if (folder < 0) {
        *why = m_root.errorString();
        return false;
    }
    // Only a regular file of our own, never blocking on the open: a pipe in its place would hang
    // the run for ever, a device would take the lines, a second link would write them elsewhere.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat st;
    if (::fstatat(folder, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(st.st_mode) && st.st_nlink == 1)
            fd = ::openat(folder, leaf.constData(), flags);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            qWarning() << "start_procedure :" << shown(path)
                       << "is not a regular file of its own, removed";
            if (::unlinkat(folder, leaf.constData(), 0) != 0 && errno != ENOENT)
                *why = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (fd < 0 && why->isEmpty()) {
        fd = ::openat(folder, leaf.constData(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0)
            *why = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(folder);
    if (fd >= 0 && ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0
        && !file->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
        *why = file->errorString();
        ::close(fd);
        fd = -1;
    }
    return fd >= 0;
}

bool DriveChanges::append(const QString &path, const QByteArray &bytes, QString *openError)
{
    if (isPlanning())
        return true; // a planned run leaves nothing to recover
    if (!m_appended.isOpen() && !openAppending(path, &m_appended, openError))
        return false;
    m_appended.write(bytes);
    return true;
}

void DriveChanges::closeAppended()
{
    if (m_appended.isOpen())
        m_appended.close();
}

void DriveChanges::startRecord(bool continueLast)
{
    endRecord();
    if (isPlanning() || !m_root.isValid())
        return;
    // Opened with the first change: a run that changes nothing leaves the last record as it is
    // (what it speaks of is still so) and costs no sync.
    m_recordWanted = true;
    m_continueLast = continueLast;
}

bool DriveChanges::openRecord() const
{
    if (m_record.isOpen())
        return true;
    if (!m_recordWanted)
        return false;
    m_recordWanted = false; // tried once
    m_savedPlaylists.clear();
    m_savedCount = 0;
    const QString folder = RunRecord::folder();
    struct stat st;
    if (m_root.stat(folder, &st) && !S_ISDIR(st.st_mode))
        m_root.remove(folder); // not ours: a link or a file in its place
    QByteArray old;
    if (m_continueLast)
        m_root.readFile(RunRecord::file(), &old);
    if (!old.startsWith(RunRecord::header())) {
        // A new run: the last one's record goes, playlists' bytes and all.
        m_root.removeTree(folder);
        old.clear();
    }
    if (!m_root.makeFolders(folder)) {
        qWarning() << "start_procedure : no record for the undo" << m_root.errorString();
        return false;
    }
    // The playlists the dead run has kept already keep those bytes: they are the ones from before.
    for (const QByteArray &line : old.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3 && f.at(0) == "P") {
            m_savedPlaylists.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(f.at(1))));
            ++m_savedCount;
        }
    }
    QString why;
    if (!openAppending(RunRecord::file(), &m_record, &why)) {
        qWarning() << "start_procedure : no record for the undo" << why;
        return false;
    }
    if (old.isEmpty())
        m_record.write(RunRecord::header());
    return true;
}

void DriveChanges::endRecord()
{
    m_ahead.clear();
    m_recordWanted = false;
    if (m_record.isOpen()) {
        ::fdatasync(m_record.handle());
        m_record.close();
    }
}

bool DriveChanges::dropRecord()
{
    endRecord();
    return !m_root.exists(RunRecord::folder()) || m_root.removeTree(RunRecord::folder());
}

void DriveChanges::recordDatabaseStep()
{
    if (isRecording())
        record("I\n", true);
}

void DriveChanges::record(const QByteArray &line, bool sync) const
{
    const bool wanted = isRecording();
    if (!wanted)
        return;
    if (!openRecord() || m_record.write(line) != line.size()
        || (sync && ::fdatasync(m_record.handle()) != 0))
        giveUpRecord();
}

void DriveChanges::giveUpRecord() const
{
    // A record with a change missing would let an undo say all was taken back when it was not:
    // the run keeps none, and the undo says there is nothing it can take back.
    qWarning() << "start_procedure : the record for the undo cannot be written, the run keeps none"
               << m_record.errorString();
    if (m_record.isOpen())
        m_record.close();
    m_recordWanted = false;
    m_ahead.clear();
    if (m_root.exists(RunRecord::folder()))
        m_root.removeTree(RunRecord::folder());
}

void DriveChanges::recordMove(const QString &from, const QString &to) const
{
    if (!isRecording())
        return;
    const QByteArray line
            = "M\t" + RunRecord::field(shown(from)) + '\t' + RunRecord::field(shown(to)) + '\n';
    if (!m_ahead.remove(line))
        record(line, true);
}

void DriveChanges::recordAhead(const QStringList &folders,
                               const QVector<QPair<QString, QString>> &moves)
{
    if (!isRecording() || (moves.isEmpty() && folders.isEmpty()))
        return;
    QByteArray lines;
    for (const QString &folder : folders) {
        const QByteArray line = "F\t" + RunRecord::field(shown(folder)) + '\n';
        lines += line;
        m_ahead.insert(line);
    }
    for (const auto &m : moves) {
        const QByteArray line = "M\t" + RunRecord::field(shown(m.first)) + '\t'
                + RunRecord::field(shown(m.second)) + '\n';
        lines += line;
        m_ahead.insert(line);
    }
    record(lines, true);
}

void DriveChanges::savePlaylist(const QString &path)
{
    if (!isRecording())
        return;
    if (!openRecord()) {
        giveUpRecord();
        return;
    }
    const QString rel = shown(path);
    if (m_savedPlaylists.contains(rel))
        return;
    QByteArray bytes;
    if (!m_root.readFile(path, &bytes))
        return; // a new file: nothing to restore
    QString name;
    for (int n = m_savedCount + 1; name.isEmpty() || m_root.exists(name); ++n)
        name = RunRecord::folder() + QStringLiteral("/%1.pls").arg(n);
    // On the device before the playlist can change.
    AtomicWriter out(m_root, name);
    if (!out.open() || !out.write(bytes) || !out.commit()) {
        qWarning() << "start_procedure : the undo cannot keep" << rel << out.errorString();
        giveUpRecord();
        return;
    }
    ++m_savedCount;
    m_savedPlaylists.insert(rel);
    record("P\t" + RunRecord::field(rel) + '\t' + RunRecord::field(name.section('/', -1)) + '\n',
           true);
}
