#include "runundo.h"

#include "playlistlinks.h"
#include "runjournal.h"
#include "runrecord.h"

#include "songdb/databaseimportstep.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString parentOf(const QString &relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

} // namespace

RunUndo::RunUndo(const QString &drivePath) : m_drivePath(QDir::cleanPath(drivePath) + '/')
{ }

void RunUndo::setChangeObserver(DriveChanges::Observer observer)
{
    m_observer = std::move(observer);
}

void RunUndo::leave(Result *result, const QString &sentence)
{
    qInfo().noquote() << "undo :" << sentence; // the caller tells the user
    result->left << sentence;
}

RunUndo::Result RunUndo::run()
{
    Result result;
    FileRoot root(m_drivePath);
    if (!root.isValid()) {
        result.driveError = root.errorString();
        return result;
    }
    if (m_dryRun)
        root.startPlanning();
    m_changes.setRoot(root);
    m_changes.setObserver(m_observer);
    m_accounted.clear();

    // Halves of writes (playlists, the import file, the record's own) a killed run or undo left.
    m_changes.removeStaleTemporaries(PlaylistLinks::folder());
    m_changes.removeStaleTemporaries(QString());
    m_changes.removeStaleTemporaries(RunRecord::folder());
    QVector<Line> &lines = m_lines;
    lines.clear();
    if (!readRecord(&lines, &result)) {
        result.noRecord = true;
        m_changes.setRoot(FileRoot());
        return result;
    }
    // Last change first: each one finds the disk as the run left it after that change.
    QVector<const Line *> playlists;
    bool database = false;
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (m_progress)
            m_progress(lines.size() - 1 - i, lines.size());
        m_at = i;
        const Line &l = lines.at(i);
        switch (l.kind) {
        case 'M':
            moveBack(l.a, l.b, &result);
            break;
        case 'F':
            removeMadeFolder(l.a);
            break;
        case 'D':
            // A deletion recorded but not made left the file where it was.
            if (!m_changes.root().exists(l.a) && !m_accounted.contains(l.a)) {
                m_accounted.insert(l.a, result.deleted.size());
                result.deleted.append(l.a);
            }
            break;
        case 'P':
            playlists.prepend(&l);
            break;
        case 'I':
            database = true;
            break;
        }
    }
    std::reverse(result.deleted.begin(), result.deleted.end()); // in the run's order
    QSet<QString> restored;
    for (const Line *l : qAsConst(playlists)) {
        // The first bytes kept are those from before the run.
        if (!restored.contains(l->a)) {
            restored.insert(l->a);
            restorePlaylist(l->a, l->b, &result);
        }
    }
    if (database)
        rewriteImportFile(&result);
    // What was taken back is on the device before the record that would redo it goes.
    const bool synced = m_changes.syncDisk();
    if (synced && result.left.isEmpty()) {
        // Nothing left to take back: the record goes, and the journal of a run that died, whose
        // work has just been taken back.
        if (m_beforeRecordGoes && !m_dryRun)
            m_beforeRecordGoes(result);
        m_changes.dropRecord();
        if (m_changes.root().exists(RunJournal::fileName()))
            m_changes.removeOwnFile(RunJournal::fileName());
    }
    // The record's own removal syncs its folder.
    if (!synced)
        leave(&result,
              QStringLiteral("the disk could not be synced: %1")
                      .arg(m_changes.root().errorString()));
    m_changes.setRoot(FileRoot());
    return result;
}

bool RunUndo::readRecord(QVector<Line> *lines, Result *result)
{
    const FileRoot &root = m_changes.root();
    struct stat st;
    // A link or a file in the record's place is not a record of ours.
    if (!root.stat(RunRecord::folder(), &st) || !S_ISDIR(st.st_mode))
        return false;
    QByteArray content;
    if (!root.readFile(RunRecord::file(), &content) || !content.startsWith(RunRecord::header()))
        return false;
    const QList<QByteArray> all = content.mid(RunRecord::header().size()).split('\n');
    for (const QByteArray &bytes : all) {
        if (bytes.isEmpty())
            continue;
        const QList<QByteArray> f = bytes.split('\t');
        const QByteArray kind = f.first();
        const int fields = kind == "M" || kind == "P" ? 3 : kind == "D" || kind == "F" ? 2 : 1;
        Line line;
        QString why;
        if (kind.size() != 1 || !QByteArray("MDFPI").contains(kind) || f.size() != fields)
            why = QStringLiteral("not a line of the record");
        else if (fields > 1 && !RunRecord::place(root, f.at(1), &line.a, &why))
            line.a.clear();
        else if (kind == "M" && !RunRecord::place(root, f.at(2), &line.b, &why))
            line.b.clear();
        if (why.isEmpty() && kind == "P"
            && (FolderNames::key(parentOf(line.a)) != FolderNames::key(PlaylistLinks::folder())
                || !line.a.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive)))
            // Only a playlist is ever rewritten: a line naming a song there would overwrite it.
            why = QStringLiteral("not a playlist");
        if (why.isEmpty() && kind == "P") {
            // A file of the record's own folder, by its bare name.
            const QByteArray name = QByteArray::fromPercentEncoding(f.at(2));
            line.b = QString::fromUtf8(name);
            if (name.isEmpty() || name.contains('/') || name.contains('\\') || name == "."
                || name == ".." || name.contains('\0'))
                why = QStringLiteral("not a file of the record");
        }
        if (!why.isEmpty()) {
            // Never acted on: the record is a file on the player, and anyone may have written it.
            leave(result,
                  QStringLiteral("a line of the record refused (%1): %2")
                          .arg(why, FolderNames::readable(bytes)));
            continue;
        }
        line.kind = kind.at(0);
        lines->append(line);
    }
    return true;
}

void RunUndo::moveBack(const QString &from, const QString &to, Result *result)
{
    const FileRoot &root = m_changes.root();
    struct stat now, old;
    const bool there = root.stat(to, &now);
    const bool taken = root.stat(from, &old);
    if (!there) {
        // Back already (an undo that was interrupted, maybe further back than this line), or the
        // move never happened.
        if (taken || root.exists(placeBefore(from)))
            return;
        const int deleted = m_accounted.value(to, -2);
        if (deleted >= 0)
            result->deleted[deleted] = from;
        else if (deleted == -2)
            leave(result, QStringLiteral("%1 is gone since the run (it was %2)").arg(to, from));
        m_accounted.insert(from, std::max(deleted, -1));
        return;
    }
    const bool sameEntry = taken && now.st_dev == old.st_dev && now.st_ino == old.st_ino;
    if (taken && !sameEntry) {
        if (S_ISDIR(now.st_mode) && S_ISDIR(old.st_mode))
            mergeBack(from, to, result);
        else
            leave(result, QStringLiteral("%1 is taken now: %2 stays where it is").arg(from, to));
        return;
    }
    if (sameEntry && from == to)
        return;
    const QString parent = parentOf(from);
    if (!parent.isEmpty() && !root.isFolder(parent) && !m_changes.makeFolders(parent)) {
        leave(result,
              QStringLiteral("%1 cannot go back to %2: %3").arg(to, from, root.errorString()));
        return;
    }
    if (m_changes.move(to, from, FileRoot::SyncLater))
        ++result->movedBack;
    else
        leave(result,
              QStringLiteral("%1 cannot go back to %2: %3").arg(to, from, root.errorString()));
}

QString RunUndo::placeBefore(const QString &path) const
{
    QString p = path;
    for (int j = m_at - 1; j >= 0; --j) {
        const Line &l = m_lines.at(j);
        if (l.kind == 'M' && (p == l.b || p.startsWith(l.b + QLatin1Char('/'))))
            p = l.a + p.mid(l.b.size());
    }
    return p;
}

void RunUndo::mergeBack(const QString &from, const QString &to, Result *result)
{
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    const FileRoot &root = m_changes.root();
    if (!root.readFolder(to, &entries, &undecodable)) {
        leave(result, QStringLiteral("%1 cannot be read: %2").arg(to, root.errorString()));
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    for (const FolderEntry &e : qAsConst(entries))
        moveBack(from + QLatin1Char('/') + e.name, to + QLatin1Char('/') + e.name, result);
    for (const QByteArray &name : qAsConst(undecodable))
        leave(result,
              QStringLiteral("a name that cannot be read stays in %1: %2")
                      .arg(to, FolderNames::readable(name)));
    removeMadeFolder(to);
}

void RunUndo::removeMadeFolder(const QString &folder)
{
    // A folder with files added since the run stays, with them.
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    if (m_changes.root().readFolder(folder, &entries, &undecodable) && entries.isEmpty()
        && undecodable.isEmpty())
        m_changes.removeFolder(folder);
}

void RunUndo::restorePlaylist(const QString &playlist, const QString &saved, Result *result)
{
    const FileRoot &root = m_changes.root();
    QByteArray before, now;
    if (!root.readFile(RunRecord::folder() + QLatin1Char('/') + saved, &before)) {
        leave(result, QStringLiteral("the old bytes of %1 are missing").arg(playlist));
        return;
    }
    if (root.readFile(playlist, &now) && now == before)
        return;
    const QString parent = parentOf(playlist);
    QString why;
    if ((!parent.isEmpty() && !root.isFolder(parent) && !m_changes.makeFolders(parent))
        || !m_changes.writeFile(playlist, before, &why))
        leave(result,
              QStringLiteral("%1 cannot be restored: %2")
                      .arg(playlist, why.isEmpty() ? root.errorString() : why));
}

void RunUndo::rewriteImportFile(Result *result)
{
    DatabaseImportStep step;
    step.setDrivePath(m_drivePath);
    step.setDriveRoot(m_changes.root());
    // The names are the ones the undo has just put back.
    step.setKeepNames(true);
    const DatabaseImportStep::Result r = step.createDiffDatabaseImportFile();
    switch (r.status) {
    case DatabaseImportStep::Written:
        result->importFileRewritten = true;
        m_changes.importFileWritten(r.insertLines, r.deleteLines);
        break;
    case DatabaseImportStep::NothingToWrite:
        result->importFileRewritten = true;
        break;
    default:
        leave(result, QStringLiteral("the import file could not be written: %1").arg(r.error));
        break;
    }
}
