#include "drivechanges.h"

#include "device/filemanagerlirano.h"
#include "fileops/durableflush.h"
#include "runrecord.h"

#include <sys/stat.h>
#include <QCryptographicHash>
#include <QDateTime>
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
    // The note goes first, so a run cut off between the two steps leaves a line for a move that
    // may not have happened, rather than a move without a line. A rename that fails leaves its
    // line in the record too.
    recordMove(from, to);
    if (!m_root.rename(from, to, false, sync))
        return false;
    tell(PlannedChange::move(shown(from), shown(to)));
    return true;
}

bool DriveChanges::remove(const QString &path) const
{
    // Only the path is noted. Unlike a playlist's, the bytes of a removed file are not kept.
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

// Lines are compared by position, not matched up: "a, b" becoming "x, a, b" gives 1 for the extra
// line plus 2 for the shifted ones, so 3.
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

// Has to run before the new content takes the file's place, because it compares with what the disk
// holds now. Where nothing can be read, the comparison is with one empty line.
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
        // A line found in m_ahead is already in the record and synced. Taking it out means that
        // making the same folder again later is noted afresh.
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
            // Builds each parent in turn, outermost first: for A/B/C with only A there, `made`
            // becomes A/B and A/B/C.
            at = at.isEmpty() ? part : at + QLatin1Char('/') + part;
            if (!m_root.exists(at))
                made << at;
        }
    }
    // Only the last line asks for a sync, which also carries the earlier lines to the device, as
    // they are in the same file.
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
    // The flag is cleared through the file manager and not through m_root, so the root's plan
    // cannot hold this change back; the check has to.
    if (isPlanning())
        return;
    m_fileManager->removeReadOnlyFlag(path);
}

int DriveChanges::removeStaleTemporaries(const QString &folder) const
{
    // The halves of writes a dead run left are changes too: the plan shows each.
    const auto temporaries = [this, &folder] {
        QStringList names;
        QVector<FolderEntry> entries;
        if (m_root.isFolder(folder) && m_root.readFolder(folder, &entries))
            for (const FolderEntry &e : qAsConst(entries))
                if (e.kind != FolderEntry::Folder && FileRoot::isTemporaryName(e.name))
                    names << (folder.isEmpty() ? e.name : folder + QLatin1Char('/') + e.name);
        std::sort(names.begin(), names.end());
        return names;
    };
    const QStringList before = temporaries();
    if (before.isEmpty())
        return 0;
    int removed = 0;
    if (isPlanning()) {
        for (const QString &path : before)
            if (m_root.remove(path)) {
                tell(PlannedChange::remove(path));
                ++removed;
            }
        return removed;
    }
    m_root.removeStaleTemporaries(folder);
    const QStringList after = temporaries();
    for (const QString &path : before)
        if (!after.contains(path)) {
            tell(PlannedChange::remove(path));
            ++removed;
        }
    return removed;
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
    if (!out.open() || !out.write(bytes)) {
        *why = out.errorString();
        return false;
    }
    // Noted before the new bytes take the playlist's name: a run killed between the two leaves
    // either state, and the undo knows both as the run's.
    recordWritten(path, bytes);
    if (!out.commit()) {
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
    m_stagedBytes.insert(out.get(), qMakePair(path, bytes));
    return out;
}

bool DriveChanges::commitFile(AtomicWriter *staged, QString *why)
{
    const PlannedChange change = m_staged.take(staged);
    const QPair<QString, QByteArray> written = m_stagedBytes.take(staged);
    recordWritten(written.first, written.second);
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
    // The path counts only while no file is open: until closeAppended(), later calls write to the
    // first file whatever path they give.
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
    const QVector<RunRecord::Info> records = RunRecord::list(m_root);
    QByteArray old;
    if (m_continueLast && !records.isEmpty()) {
        m_recordFile = records.last().file;
        m_root.readFile(m_recordFile, &old);
    }
    if (RunRecord::headerSize(old) == 0) {
        // A new run: a record of its own, after the newest one kept.
        old.clear();
        m_recordFile = RunRecord::fileFor(records.isEmpty() ? 1 : records.last().number + 1);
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
    if (!openAppending(m_recordFile, &m_record, &why)) {
        qWarning() << "start_procedure : no record for the undo" << why;
        return false;
    }
    if (!old.isEmpty() && !old.endsWith('\n'))
        // The dead run's last line was cut short: it stays a line of its own, marked as a write
        // never taken whole (the undo passes over a line holding a NUL byte).
        m_record.write(QByteArray("\0\n", 2));
    if (old.isEmpty()) {
        m_record.write(RunRecord::header() + "T\t"
                       + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() + '\n');
        pruneRecords(m_recordFile);
    }
    return true;
}

void DriveChanges::pruneRecords(const QString &keep) const
{
    QVector<RunRecord::Info> records = RunRecord::list(m_root);
    qint64 bytes = 0;
    int kept = 1; // `keep` itself
    for (int i = records.size() - 1; i >= 0; --i) {
        const RunRecord::Info &r = records.at(i);
        if (r.file == keep)
            continue;
        bytes += r.bytes;
        if (kept < RunRecord::MaxRecords && bytes <= RunRecord::MaxBytes) {
            ++kept;
            continue;
        }
        removeRecordFiles(r);
    }
}

void DriveChanges::removeRecordFiles(const RunRecord::Info &record) const
{
    // The record first, and on the disk before the bytes it names go: a pulled plug among these
    // writes then leaves the record with all it needs, a part of it (the lines an undo finds done
    // already), or none of it and bytes no record names (removeUnclaimedSaves()).
    if (!m_root.remove(record.file) || !m_root.syncDisk())
        return;
    for (const QString &saved : record.savedFiles)
        if (m_root.isFile(saved))
            m_root.remove(saved);
}

void DriveChanges::removeUnclaimedSaves() const
{
    if (isPlanning() || !m_root.isFolder(RunRecord::folder()))
        return;
    QVector<FolderEntry> entries;
    if (!m_root.readFolder(RunRecord::folder(), &entries))
        return;
    for (const FolderEntry &e : qAsConst(entries)) {
        // run-000007-2.pls is kept by run-000007.record; nothing else in the folder is looked at.
        const QString record = RunRecord::folder() + QLatin1Char('/')
                + e.name.section(QLatin1Char('-'), 0, 1) + QStringLiteral(".record");
        if (e.kind == FolderEntry::File && RunRecord::isSavedName(record, e.name)
            && !m_root.exists(record))
            m_root.remove(RunRecord::folder() + QLatin1Char('/') + e.name);
    }
    if (m_root.readFolder(RunRecord::folder(), &entries) && entries.isEmpty())
        m_root.removeFolder(RunRecord::folder());
}

void DriveChanges::endRecord()
{
    m_ahead.clear();
    m_recordWanted = false;
    if (m_record.isOpen()) {
        DurableFlush::flush(m_record.handle(), DurableFlush::Data);
        m_record.close();
    }
    m_recordFile.clear();
}

bool DriveChanges::dropRecords(const QVector<RunRecord::Info> &records)
{
    endRecord();
    endUndoNotes();
    if (isPlanning())
        return true;
    // Newest first: a cut among them leaves the oldest of them, the one an undo takes back
    // again; a newer one left alone would have the next undo reach past it to an older run.
    for (auto r = records.crbegin(); r != records.crend(); ++r)
        removeRecordFiles(*r);
    removeUnclaimedSaves();
    // Anything else in the folder is not the records': it stays, and the folder with it.
    QVector<FolderEntry> entries;
    if (m_root.isFolder(RunRecord::folder()) && m_root.readFolder(RunRecord::folder(), &entries)
        && entries.isEmpty())
        m_root.removeFolder(RunRecord::folder());
    return m_root.syncFolder(RunRecord::folder()) || !m_root.exists(RunRecord::folder());
}

void DriveChanges::startUndoNotes(const QString &file)
{
    endUndoNotes();
    if (isPlanning())
        return;
    QString why;
    if (!openAppending(file, &m_notes, &why))
        qWarning() << "undo : cannot note what is taken back" << why;
}

void DriveChanges::noteUndone(int line)
{
    // Held until the change it speaks of is on the disk (writeUndoNotes): written at once, a
    // note could reach the device before the move it tells of, and a pulled plug between the two
    // would have the next undo skip a file that never went back.
    if (m_notes.isOpen())
        m_pendingNotes += "U\t" + QByteArray::number(line) + '\n';
}

bool DriveChanges::writeUndoNotes()
{
    if (!m_notes.isOpen() || m_pendingNotes.isEmpty())
        return true;
    const bool written = m_notes.write(m_pendingNotes) == m_pendingNotes.size() && m_notes.flush()
            && DurableFlush::flush(m_notes.handle(), DurableFlush::Data) == 0;
    m_pendingNotes.clear();
    return written;
}

void DriveChanges::endUndoNotes()
{
    // Notes not written by now speak of changes that may not be on the disk: an undo run again
    // looks where those files are.
    m_pendingNotes.clear();
    if (m_notes.isOpen())
        m_notes.close();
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
        || (sync && DurableFlush::flush(m_record.handle(), DurableFlush::Data) != 0))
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
    // The older records speak of a disk this run has changed unnoted: none of them can be
    // taken back any more.
    for (const RunRecord::Info &r : RunRecord::list(m_root))
        removeRecordFiles(r);
    m_recordFile.clear();
}

void DriveChanges::recordMove(const QString &from, const QString &to) const
{
    if (!isRecording())
        return;
    const QByteArray line = moveLine(from, to);
    if (!m_ahead.remove(line))
        record(line, true);
}

QByteArray DriveChanges::moveLine(const QString &from, const QString &to) const
{
    struct stat st;
    const QByteArray identity
            = m_root.stat(from, &st) ? RunRecord::identity(st) : QByteArrayLiteral("-\t-");
    return "M\t" + RunRecord::field(shown(from)) + '\t' + RunRecord::field(shown(to)) + '\t'
            + identity + '\n';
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
        const QByteArray line = moveLine(m.first, m.second);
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
    const QString stem = m_recordFile.left(m_recordFile.size() - int(qstrlen(".record")));
    for (int n = m_savedCount + 1; name.isEmpty() || m_root.exists(name); ++n)
        name = stem + QStringLiteral("-%1.pls").arg(n);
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

void DriveChanges::recordWritten(const QString &path, const QByteArray &bytes) const
{
    if (!m_record.isOpen() || isPlanning())
        return;
    // Written before the bytes it speaks of take their name, and synced with the next line that
    // is (or at the run's end): a note lost with a crash makes the undo keep the playlist as it
    // finds it, never lose a change made to it since.
    record("Q\t" + RunRecord::field(shown(path)) + '\t'
                   + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() + '\n',
           false);
}
