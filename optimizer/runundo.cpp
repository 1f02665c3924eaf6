#include "runundo.h"

#include "device/playerclaim.h"

#include "playlistlinks.h"
#include "runjournal.h"
#include "runrecord.h"

#include "songdb/databaseimportstep.h"
#include "songdb/sqlstatementbuilder.h"

#include <QCryptographicHash>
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

qint64 mtimeOf(const struct stat &st)
{
#ifdef Q_OS_MACOS
    const struct timespec &t = st.st_mtimespec;
#else
    const struct timespec &t = st.st_mtim;
#endif
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool parseNumber(const QByteArray &field, qint64 *value)
{
    bool ok = false;
    *value = field.toLongLong(&ok);
    return ok && *value >= 0;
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

bool RunUndo::records(const QString &drivePath, QVector<RunRecord::Info> *records, QString *why)
{
    FileRoot root(QDir::cleanPath(drivePath));
    if (!root.isValid()) {
        *why = root.errorString();
        return false;
    }
    *records = RunRecord::list(root);
    return true;
}

RunUndo::Result RunUndo::run()
{
    Result result;
    FileRoot root(m_drivePath);
    if (!root.isValid()) {
        result.driveError = root.errorString();
        return result;
    }
    // It moves the user's files back: only on the player's own volume, and no other run beside it.
    PlayerClaim claim;
    if (!m_dryRun) {
        claim = PlayerClaim::take(m_drivePath);
        if (!claim.isOk()) {
            result.driveError = claim.reason();
            return result;
        }
    }
    if (m_dryRun)
        root.startPlanning();
    m_changes.setRoot(root);
    // Resolved once a folder, not for every line: the moves back fall in few folders.
    auto held = std::make_unique<FileRoot::HeldFolders>(root);
    m_changes.setObserver(m_observer);
    m_undone.clear();
    m_leftAs.clear();
    m_deletedOrigins.clear();
    m_chains.clear();
    m_movedBack.clear();
    m_movesBack = 0;
    m_folders.clear();
    m_movedFrom.clear();

    // Halves of writes (playlists, the import file, the record's own) a killed run or undo left.
    m_changes.removeStaleTemporaries(PlaylistLinks::folder());
    m_changes.removeStaleTemporaries(QString());
    m_changes.removeStaleTemporaries(RunRecord::folder());
    m_changes.removeUnclaimedSaves();

    // The newest run that changed files; the runs after it wrote only the import file.
    const QVector<RunRecord::Info> all = RunRecord::list(m_changes.root());
    int target = all.size() - 1;
    while (target >= 0 && !all.at(target).changesFiles())
        --target;
    QVector<Line> lines;
    if (target < 0 || !readRecord(all.at(target).file, &lines, &result)) {
        result.noRecord = true;
        held.reset();
        m_changes.setRoot(FileRoot());
        return result;
    }
    const QVector<RunRecord::Info> taken = all.mid(target);
    bool database = false;
    for (const RunRecord::Info &r : taken)
        database = database || r.importFile;
    findOrigins(&lines);
    m_changes.startUndoNotes(all.at(target).file);

    // Last change first: each one finds the disk as the run left it after that change.
    QVector<const Line *> playlists;
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (m_stop && *m_stop) {
            result.stopped = true;
            break;
        }
        if (m_progress)
            m_progress(lines.size() - 1 - i, lines.size());
        const Line &l = lines.at(i);
        if (l.kind == 'D') {
            // A deletion recorded but not made left the file where it was.
            if (!m_changes.root().exists(l.a) && !result.deleted.contains(l.origin))
                result.deleted.append(l.origin);
            continue;
        }
        if (l.kind == 'P') {
            playlists.append(&l);
            continue;
        }
        if (m_undone.contains(l.index))
            continue;
        bool done = true;
        if (l.kind == 'M')
            done = moveBack(l.a, l.b, &l, &result);
        else if (l.kind == 'F')
            removeMadeFolder(l.a);
        if (done)
            m_changes.noteUndone(l.index);
    }
    std::reverse(result.deleted.begin(), result.deleted.end()); // in the run's order
    std::reverse(playlists.begin(), playlists.end());
    QSet<QString> restored;
    for (const Line *l : qAsConst(playlists)) {
        if (result.stopped)
            break;
        // The first bytes kept are those from before the run.
        const QString key = FolderNames::key(l->a);
        if (restored.contains(key))
            continue;
        restored.insert(key);
        if (!m_undone.contains(l->index) && restorePlaylist(l->a, l->b, &result))
            m_changes.noteUndone(l->index);
    }
    if (database && !result.stopped)
        rewriteImportFile(&result);
    // What was taken back is on the device before the record that would redo it goes.
    const bool synced = m_changes.syncDisk();
    if (synced)
        m_changes.writeUndoNotes();
    m_changes.endUndoNotes();
    if (synced && result.left.isEmpty() && !result.stopped) {
        // Nothing left to take back: the record goes (with the newer ones that only wrote the
        // import file), and the journal of a run that died, whose work has just been taken back.
        if (m_beforeRecordGoes && !m_dryRun)
            m_beforeRecordGoes(result);
        m_changes.dropRecords(taken);
        if (m_changes.root().exists(RunJournal::fileName()))
            m_changes.removeOwnFile(RunJournal::fileName());
    }
    if (!synced)
        leave(&result,
              QStringLiteral("the disk could not be synced: %1")
                      .arg(m_changes.root().errorString()));
    held.reset();
    m_changes.setRoot(FileRoot());
    return result;
}

bool RunUndo::readRecord(const QString &file, QVector<Line> *lines, Result *result)
{
    const FileRoot &root = m_changes.root();
    struct stat st;
    // A link or a file in the record's place is not a record of ours.
    if (!root.stat(RunRecord::folder(), &st) || !S_ISDIR(st.st_mode))
        return false;
    QByteArray content;
    const int start = root.readFile(file, &content) ? RunRecord::headerSize(content) : 0;
    if (start == 0)
        return false;
    QList<QByteArray> all = content.mid(start).split('\n');
    // Every line ends in a newline: bytes after the last one are a line cut short (a pulled plug
    // while it was written, or while the record was being removed). Never acted on, as below.
    all.removeLast();
    QSet<QString> missing; // folders found missing, looked for once
    for (int index = 0; index < all.size(); ++index) {
        const QByteArray &bytes = all.at(index);
        // No line holds a NUL byte: one that does is a write the player never took whole (the
        // file grew, its bytes were lost with a pulled plug). A change line is on the disk before
        // its change is made, so such a line's change was never made either; a lost "taken
        // back" note only has its line tried again, which finds it done.
        if (bytes.isEmpty() || bytes.contains('\0'))
            continue;
        const QList<QByteArray> f = bytes.split('\t');
        const QByteArray kind = f.first();
        if (kind == "T")
            continue;
        if (kind == "U" && f.size() == 2) {
            m_undone.insert(f.at(1).toInt());
            continue;
        }
        if (kind == "Q" && f.size() == 3) {
            QString path, why;
            if (RunRecord::place(root, f.at(1), &path, &why, &missing))
                m_leftAs[FolderNames::key(path)].insert(f.at(2));
            continue;
        }
        const bool identified = kind == "M" && f.size() == 5;
        const int fields = kind == "M"       ? (identified ? 5 : 3)
                : kind == "P"                ? 3
                : kind == "D" || kind == "F" ? 2
                                             : 1;
        Line line;
        line.index = index;
        QString why;
        if (kind.size() != 1 || !QByteArray("MDFPI").contains(kind) || f.size() != fields)
            why = QStringLiteral("not a line of the record");
        else if (fields > 1 && !RunRecord::place(root, f.at(1), &line.a, &why, &missing))
            line.a.clear();
        else if (kind == "M" && !RunRecord::place(root, f.at(2), &line.b, &why, &missing))
            line.b.clear();
        if (why.isEmpty() && kind == "P"
            && (FolderNames::key(parentOf(line.a)) != FolderNames::key(PlaylistLinks::folder())
                || !line.a.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive)))
            // Only a playlist is ever rewritten: a line naming a song there would overwrite it.
            why = QStringLiteral("not a playlist");
        else if (why.isEmpty() && kind != "P" && fields > 1
                 && (RunRecord::isReserved(line.a)
                     || (kind == "M" && RunRecord::isReserved(line.b))))
            // No run moves, deletes or makes these: a line naming one is not a run's.
            why = QStringLiteral("a place no run changes");
        if (why.isEmpty() && identified && f.at(3) != "-"
            && (!parseNumber(f.at(3), &line.size) || !parseNumber(f.at(4), &line.mtime)))
            why = QStringLiteral("not a line of the record");
        line.hasIdentity = identified && f.at(3) != "-";
        if (why.isEmpty() && kind == "P") {
            // A file the record kept in its own folder, by its bare name.
            line.b = QString::fromUtf8(QByteArray::fromPercentEncoding(f.at(2)));
            if (!RunRecord::isSavedName(file, line.b))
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

QString RunUndo::runOrigin(const QString &path) const
{
    // A place below a moved folder is found through the nearest folder above it, so each lookup
    // costs the path's depth.
    auto it = m_originAt.constFind(FolderNames::key(path));
    if (it != m_originAt.constEnd())
        return it.value();
    for (int slash = path.lastIndexOf(QLatin1Char('/')); slash > 0;
         slash = path.lastIndexOf(QLatin1Char('/'), slash - 1)) {
        it = m_originAt.constFind(FolderNames::key(path.left(slash)));
        if (it != m_originAt.constEnd())
            return it.value() + path.mid(slash);
    }
    return path;
}

void RunUndo::findOrigins(QVector<Line> *lines)
{
    // Current place (folded) -> where that entry was before the run.
    m_originAt.clear();
    for (Line &l : *lines) {
        if (l.kind == 'M') {
            l.origin = runOrigin(l.a);
            m_chains[FolderNames::key(l.origin)].append(l.index);
            m_movedFrom.insert(l.index, l.a);
            m_originAt.remove(FolderNames::key(l.a));
            m_originAt.insert(FolderNames::key(l.b), l.origin);
        } else if (l.kind == 'D') {
            l.origin = runOrigin(l.a);
            m_deletedOrigins.insert(FolderNames::key(l.origin));
        }
    }
}

void RunUndo::noteMovedBack(const QString &to, const QString &back)
{
    m_movedBack.insert(FolderNames::key(to), {back, ++m_movesBack});
}

QString RunUndo::movedBackTo(const QString &path) const
{
    // Followed move by move, each one made after the one that brought the entry there: a place
    // a later move back took something else to is not where this entry went.
    QString at = path;
    int order = 0;
    for (int hops = 0; hops <= m_movesBack; ++hops) {
        const MovedBack *next = nullptr;
        int slash = at.size();
        for (; slash > 0; slash = at.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            const auto it = m_movedBack.constFind(FolderNames::key(at.left(slash)));
            if (it != m_movedBack.constEnd() && it->order > order) {
                next = &it.value();
                break;
            }
        }
        if (!next)
            break;
        at = next->back + at.mid(slash);
        order = next->order;
    }
    return at;
}

bool RunUndo::moveBack(const QString &from, const QString &to, const Line *line, Result *result)
{
    const FileRoot &root = m_changes.root();
    struct stat now, old;
    if (!root.stat(to, &now)) {
        // Back already, or the move never happened.
        if (root.stat(from, &old))
            return true;
        if (line) {
            // Deleted by the run later on (listed as such), or further back already (an undo
            // that was interrupted before it could note this line).
            if (m_deletedOrigins.contains(FolderNames::key(line->origin)))
                return true;
            if (line->origin != from && root.exists(line->origin))
                return true;
            // At a place it had earlier in the run: an undo that was interrupted took it back
            // past this line (its notes did not reach the disk).
            for (int index : m_chains.value(FolderNames::key(line->origin)))
                if (index < line->index && root.exists(m_movedFrom.value(index)))
                    return true;
        }
        leave(result,
              QStringLiteral("%1 is gone since the run (before the run it was %2)")
                      .arg(to, line ? line->origin : from));
        return false;
    }
    if (from == to)
        return true;
    // Only the file the run moved goes back: one saved under its name since is the user's.
    if (line && line->hasIdentity && !S_ISDIR(now.st_mode)
        && (qint64(now.st_size) != line->size || mtimeOf(now) != line->mtime)) {
        leave(result,
              QStringLiteral("%1 is not the file the run put there (it was changed or replaced "
                             "since): it stays where it is")
                      .arg(to));
        return false;
    }
    // Straight back when its old place is free: the rename refuses a taken name by itself, so
    // the old place is looked at only when it is taken. Its folder is there when it is.
    if (!haveFolder(parentOf(from))) {
        leave(result,
              QStringLiteral("%1 cannot go back to %2: %3").arg(to, from, root.errorString()));
        return false;
    }
    if (moveTo(to, from, now, result))
        return true;
    const QString why = root.errorString();
    const bool taken = root.error() == FileRoot::Exists && root.stat(from, &old);
    if (!taken || (now.st_dev == old.st_dev && now.st_ino == old.st_ino)) {
        leave(result, QStringLiteral("%1 cannot go back to %2: %3").arg(to, from, why));
        return false;
    }
    if (S_ISDIR(now.st_mode) && S_ISDIR(old.st_mode))
        return mergeBack(from, to, result);
    // A place the file only passed through is the user's now: the file goes straight to where
    // it was before the run, when that is free, and its earlier moves are done with.
    if (!line || line->origin == from || root.exists(line->origin)) {
        leave(result, QStringLiteral("%1 is taken now: %2 stays where it is").arg(from, to));
        return false;
    }
    const QString back = line->origin;
    if (haveFolder(parentOf(back)) && moveTo(to, back, now, result)) {
        for (int index : m_chains.value(FolderNames::key(line->origin)))
            if (index < line->index && !m_undone.contains(index)) {
                m_undone.insert(index);
                m_changes.noteUndone(index);
            }
        return true;
    }
    leave(result, QStringLiteral("%1 cannot go back to %2: %3").arg(to, back, root.errorString()));
    return false;
}

bool RunUndo::moveTo(const QString &to, const QString &back, const struct stat &st, Result *result)
{
    if (!m_changes.move(to, back, FileRoot::SyncLater))
        return false;
    ++result->movedBack;
    noteMovedBack(to, back);
    if (S_ISDIR(st.st_mode))
        m_folders.clear(); // the folders below it are elsewhere now
    return true;
}

bool RunUndo::haveFolder(const QString &folder)
{
    // Known once made or seen: the moves back fall in few folders.
    if (folder.isEmpty() || m_folders.contains(folder))
        return true;
    if (!m_changes.root().isFolder(folder) && !m_changes.makeFolders(folder))
        return false;
    m_folders.insert(folder);
    return true;
}

bool RunUndo::mergeBack(const QString &from, const QString &to, Result *result)
{
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    const FileRoot &root = m_changes.root();
    if (!root.readFolder(to, &entries, &undecodable)) {
        leave(result, QStringLiteral("%1 cannot be read: %2").arg(to, root.errorString()));
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    bool all = undecodable.isEmpty();
    for (const FolderEntry &e : qAsConst(entries))
        if (!moveBack(from + QLatin1Char('/') + e.name, to + QLatin1Char('/') + e.name, nullptr,
                      result))
            all = false;
    for (const QByteArray &name : qAsConst(undecodable))
        leave(result,
              QStringLiteral("a name that cannot be read stays in %1: %2")
                      .arg(to, FolderNames::readable(name)));
    removeMadeFolder(to);
    return all;
}

void RunUndo::removeMadeFolder(const QString &folder)
{
    // A folder with files added since the run stays, with them.
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    if (m_changes.root().readFolder(folder, &entries, &undecodable) && entries.isEmpty()
        && undecodable.isEmpty() && m_changes.removeFolder(folder))
        m_folders.remove(folder);
}

bool RunUndo::restorePlaylist(const QString &playlist, const QString &saved, Result *result)
{
    const FileRoot &root = m_changes.root();
    QByteArray before, now;
    if (!root.readFile(RunRecord::folder() + QLatin1Char('/') + saved, &before)) {
        leave(result, QStringLiteral("the old bytes of %1 are missing").arg(playlist));
        return false;
    }
    const bool exists = root.readFile(playlist, &now);
    if (exists && now == before)
        return true;
    // The old bytes go back only over the playlist as the run left it: a playlist edited since
    // (or made anew) is the user's.
    const auto leftAs = m_leftAs.constFind(FolderNames::key(playlist));
    if (leftAs != m_leftAs.constEnd()
        && (!exists
            || !leftAs.value().contains(
                    QCryptographicHash::hash(now, QCryptographicHash::Sha1).toHex()))) {
        leave(result,
              QStringLiteral("%1 was changed since the run: it stays as it is (the links to the "
                             "files moved back may need to be set again)")
                      .arg(playlist));
        return true;
    }
    const QString parent = parentOf(playlist);
    QString why;
    if ((!parent.isEmpty() && !root.isFolder(parent) && !m_changes.makeFolders(parent))
        || !m_changes.writeFile(playlist, before, &why)) {
        leave(result,
              QStringLiteral("%1 cannot be restored: %2")
                      .arg(playlist, why.isEmpty() ? root.errorString() : why));
        return false;
    }
    return true;
}

void RunUndo::rewriteImportFile(Result *result)
{
    DatabaseImportStep step;
    step.setDrivePath(m_drivePath);
    step.setDriveRoot(m_changes.root());
    // The names are the ones the undo has just put back; songs the player cannot use under them
    // get no line, as the step gives none to a song it cannot read.
    step.setKeepNames(true);
    // A song the run listed in the import file is not read again: its title, artist... are
    // those of that line, written for the place it is back at now. Only for a song the run left
    // where it was, or one this undo has just moved back (the file the run moved, where the
    // record tells its identity); any other song, or one whose line cannot be taken as the
    // step's own, is read. A song edited since the run keeps the values the run read, as the
    // player would have had them from the run's import file.
    QHash<QString, QPair<QString, QString>> known; // place (folded) -> file name, metadata
    QSet<QString> twice;
    QByteArray old;
    const SqlStatementBuilder builder(m_drivePath);
    if (m_changes.root().readFile(DatabaseImportStep::importFileName(), &old)) {
        for (const QByteArray &bytes : old.split('\n')) {
            QString path, metadata;
            if (!builder.splitImportQuery(QString::fromUtf8(bytes), &path, &metadata))
                continue;
            const QString left = path.mid(m_drivePath.size());
            const QString now = movedBackTo(left);
            if (now == left && FolderNames::key(runOrigin(left)) != FolderNames::key(left))
                continue; // the run put it there and it is there still: maybe not the same file
            const QString key = FolderNames::key(now);
            if (known.contains(key) || twice.contains(key)) {
                known.remove(key);
                twice.insert(key);
                continue;
            }
            known.insert(key, {left.section(QLatin1Char('/'), -1), metadata});
        }
    }
    const int driveLength = m_drivePath.size();
    step.setKnownInsert([&known, &builder, driveLength](const QString &path) {
        const auto it = known.constFind(FolderNames::key(path.mid(driveLength)));
        // The file name is a value of the line too (and the title of a song without one).
        if (it == known.constEnd() || it->first != path.section(QLatin1Char('/'), -1))
            return QString();
        return builder.importQueryWith(path, it->second);
    });
    const DatabaseImportStep::Result r = step.createDiffDatabaseImportFile();
    result->notInImportFile = r.notHandled;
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
