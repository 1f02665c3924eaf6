/*
 * Splits a folder into lettered subfolders by renaming it to a holding folder, making it again
 * empty and moving its songs back grouped by title. split() drives the steps: listHolding() picks
 * the entries, readTitles() gives each a sort key, and moveIntoSubfolders() places them, first as
 * a rehearsal when changes are recorded, then for real. m_held, m_rebuilt and m_subfolders mirror
 * what is on disk and must be updated with every successful move, because name choices rest on
 * them. They are not cleared between splits, so each split needs a new object.
 * emptyHoldingFolder() works from its arguments and the run alone.
 */
#include "foldersplit.h"

#include "archiveoptimizer.h"
#include "playlistlinks.h"
#include "runjournal.h"

#include "songdb/sqlstatementbuilder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <algorithm>

namespace {

// Companions follow their song in this order.
const char *const CompanionOrder[] = {".dat", ".cdg", ".bak"};

} // namespace

QString FolderSplit::holdingName(const FolderNames &names, const QString &fileName)
{
    QString name = fileName + QStringLiteral(".old");
    for (int k = 1; names.contains(name); ++k)
        name += QString::number(k);
    return name;
}

// Accepts the bare .old form, where the loop has nothing to check, and .old followed by digits
// alone: Rock.old and Rock.old12 belong to Rock, Rock.old-1 and Rock.older do not.
bool FolderSplit::isHoldingOf(const QString &holding, const QString &folder)
{
    const QString prefix = folder + QStringLiteral(".old");
    if (!holding.startsWith(prefix))
        return false;
    for (int i = prefix.size(); i < holding.size(); ++i)
        if (holding.at(i) < QLatin1Char('0') || holding.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

void FolderSplit::split(const QString &folder, const QString &prefix)
{
    const QString &drive = m_run.drivePath;
    // Never the drive itself nor anything outside it.
    if (drive.isEmpty() || !folder.startsWith(drive) || folder.size() <= drive.size()
        || m_run.driveRoot().relative(folder).isEmpty()) {
        qWarning() << "lirano_optimizer :"
                   << "not a folder of the drive, skipped" << folder;
        return;
    }
    if (!m_run.checkDrive())
        return;
    m_folder = folder;
    m_prefix = prefix;
    if (!setAside())
        return;

    m_run.workDir.setPath(m_holding);
    // The entries point into m_listing, which must not be changed or read again while they are in
    // use.
    const QVector<const FolderEntry *> entries = listHolding();
    const int count = entries.size();
    qInfo() << "lirano_optimizer : End Open Dir N. Entry " << count;

    QVector<TitleEntry> titles = readTitles(entries);
    qInfo() << "lirano_optimizer : Start Ordinamento";
    // Subfolders have to come before the songs: they are then back in the rebuilt folder, and
    // known to m_rebuilt, when openSubfolder() looks for an existing A0. The sort is stable, so
    // songs with equal titles keep their listing order.
    std::stable_sort(titles.begin(), titles.end(), [](const TitleEntry &a, const TitleEntry &b) {
        return a.sortKey < b.sortKey;
    });
    noteMovesAhead(titles);
    moveIntoSubfolders(titles);

    // With the drive lost no further moves are tried, and what is left stays in the holding
    // folder.
    if (m_run.trouble != ArchiveOptimizer::DriveLost)
        putBackRest();
    // While the holding folder exists the journal must go on naming it, as that note is what lets
    // a later run put the songs back.
    if (!m_run.driveRoot().exists(m_holding))
        m_run.m_journal.splitEnded();
    m_run.flushPlaylists();
    emit m_run.updateProgressBarVal(count);
}

bool FolderSplit::setAside()
{
    const FileRoot &root = m_run.driveRoot();
    const DriveChanges &changes = m_run.changes();
    const QFileInfo folderInfo(m_folder);
    // The name has to be free among the folder's siblings, because the holding folder is made
    // beside it by a rename.
    m_holding = folderInfo.absolutePath() + QLatin1Char('/')
            + holdingName(FolderNames(root, folderInfo.absolutePath()), folderInfo.fileName());
    m_folderPrefix = m_folder + QLatin1Char('/');
    m_holdingPrefix = m_holding + QLatin1Char('/');
    // Noted before the rename, so that a run that dies just after it still leaves a record of
    // where the songs are. Each failure path below closes the note only if the folder is back
    // under its own name.
    m_run.m_journal.noteSplit(m_folder, m_holding);
    if (!changes.move(m_folder, m_holding, FileRoot::SyncNow)) {
        qWarning() << "lirano_optimizer :"
                   << "cannot set aside" << m_folder << "- left as it is";
        m_run.noteProblem(m_folder);
        m_run.m_journal.splitEnded();
        m_run.flushPlaylists();
        return false;
    }
    if (!changes.makeFolder(m_folder)) {
        qWarning() << "lirano_optimizer :"
                   << "cannot create" << m_folder << "- left as it is";
        m_run.noteProblem(m_folder);
        // If the rename back fails too, the songs remain in the holding folder and the note stays
        // open.
        if (changes.move(m_holding, m_folder, FileRoot::SyncNow))
            m_run.m_journal.splitEnded();
        m_run.flushPlaylists();
        return false;
    }
    return true;
}

QVector<const FolderEntry *> FolderSplit::listHolding()
{
    QList<QByteArray> undecodable;
    m_run.readFolder(m_holding, &m_listing, &undecodable, ArchiveOptimizer::ByNameIgnoringCase);
    // A name that cannot be read cannot be moved back either: it keeps the holding folder, and
    // the user is told where it is now.
    for (const QByteArray &name : qAsConst(undecodable)) {
        const QString readable = FolderNames::readable(name);
        if (!m_run.moveProblem(m_folderPrefix + readable, m_holdingPrefix + readable))
            m_run.noteUndecodable(m_holding, name);
    }
    // Song files and real subfolders take part; everything else (links, hidden entries, other
    // files) stays in the holding folder and goes back into the folder at the end.
    QVector<const FolderEntry *> entries;
    // Every entry goes into m_held, even those that take no part, since moveSong() looks up
    // companions there. The loop reads the vector as const so that it does not detach, which would
    // leave the collected pointers dangling.
    for (const FolderEntry &e : qAsConst(m_listing)) {
        m_held.add(e.name);
        // Lets moveSong() tell a companion file from a folder or link that merely has a
        // companion's name.
        if (e.kind == FolderEntry::File)
            m_heldFiles.insert(FolderNames::key(e.name));
        if (e.hidden())
            continue;
        if (e.kind == FolderEntry::Folder
            || (e.kind == FolderEntry::File
                && FolderNames::matchesFilters(e.name, m_run.songFilters)))
            entries.append(&e);
    }
    return entries;
}

void FolderSplit::showStage(const QString &what, int count)
{
    emit m_run.updateLabelAction(m_prefix + QStringLiteral(" : ") + what + QStringLiteral("\n[")
                                 + QString::number(count) + QStringLiteral("] ") + m_folder);
    emit m_run.setProgressBarMaxVal(count);
}

QVector<TitleEntry> FolderSplit::readTitles(const QVector<const FolderEntry *> &entries)
{
    const int count = entries.size();
    showStage(QCoreApplication::translate("Ottimizza", "Ricerca dei titoli nei brani"), count);
    qInfo() << "lirano_optimizer : Start Ricerca Titoli";
    QVector<TitleEntry> titles;
    titles.reserve(count);
    const bool keepValues = m_run.keepsSongValues();
    for (int k = 0; k < count; ++k) {
        m_run.m_hooks.pump();
        const FolderEntry &e = *entries.at(k);
        TitleEntry t;
        t.name = e.name;
        t.folder = e.kind == FolderEntry::Folder;
        if (t.folder) {
            // A NUL character sorts below any letter, which puts subfolders ahead of the songs.
            t.title = QString(QChar(0));
        } else {
            // Read where the song really is (a planned run has moved nothing); a song without a
            // title is known by the name it has here.
            const QFileInfo here(m_holdingPrefix + e.name);
            QFileInfo file(m_run.driveRoot().placeOnDisk(here.filePath()));
            FileManagerLirano &reader = m_run.fileManager;
            // A suffix missing from the index gives -1, and the lower-casing makes .MP3 and .mp3
            // the same type.
            const int kind = m_run.songTypeIndex.value(here.suffix().toLower(), -1);
            if (keepValues) {
                // The database step builds the song's line from these: the song is opened once
                // in the run. Its bytes do not change in between but through the run itself.
                t.title = reader.getSongTitle(kind, &file, [&t, &file](int fd) {
                    // A failed read may leave the values partly filled. They are emptied because
                    // moveSong() takes empty to mean that there is nothing to keep.
                    if (!SqlStatementBuilder::readSongValues(fd, file.filePath(), &t.values))
                        t.values.clear();
                });
            } else {
                t.title = reader.getSongTitle(kind, &file);
            }
            // The complete base name drops just the last suffix: Artist.Song.mp3 gets the title
            // Artist.Song.
            if (!reader.titleFound || reader.songTitle.isEmpty())
                t.title = here.completeBaseName();
        }
        // Computed once here, so the sort does not upper-case both titles at each comparison.
        t.sortKey = t.title.toUpper();
        titles.append(t);
        emit m_run.updateProgressBarVal(k + 1);
    }
    return titles;
}

// Runs in two modes. With m_deciding set it makes the same choices and updates the same name
// tables, but place() only collects the moves, and no progress is shown.
void FolderSplit::moveIntoSubfolders(const QVector<TitleEntry> &titles)
{
    if (!m_deciding) {
        showStage(QCoreApplication::translate("Ottimizza", "Organizzazione in sottocartelle"),
                  titles.size());
        qInfo() << "lirano_optimizer : Start Move in sottocartelle";
    }
    QString current; // folded name of the current subfolder
    QString currentLetter;
    for (int k = 0; k < titles.size(); ++k) {
        if (!m_deciding) {
            m_run.m_hooks.pump();
            emit m_run.updateProgressBarVal(k + 1);
        }
        const TitleEntry &entry = titles.at(k);
        // A stop request alone does not end the loop: the placement is finished so the folder is
        // not left half split. Only a stop together with a lost drive breaks off.
        if (!m_deciding && m_run.stopRequested && m_run.trouble == ArchiveOptimizer::DriveLost)
            break;
        if (entry.folder) {
            moveFolderBack(entry.name);
            continue;
        }
        const QString letter = ArchiveOptimizer::titleLetter(entry.title);
        // A new choice is needed for the first song, at a change of letter and when the subfolder
        // is full. With a capacity of 3 and five A songs without companions, A0 gets three and A1
        // two. After a failed choice current is empty, so the next song tries again.
        if (current.isEmpty() || letter != currentLetter
            || m_subfolders.value(current).files >= m_run.subfolderCapacity) {
            current = chooseSubfolder(letter);
            currentLetter = letter;
            if (current.isEmpty())
                continue; // stays in the holding folder, moved back below
        }
        // chooseSubfolder() has already inserted this key, so the lookup creates nothing, and
        // moveSong() adds no entry to the hash that could invalidate the pointer.
        moveSong(entry, &m_subfolders[current]);
    }
}

void FolderSplit::noteMovesAhead(const QVector<TitleEntry> &titles)
{
    if (!m_run.changes().isRecording())
        return;
    // The placement run once without changing anything, every move taken to succeed; the real
    // one then finds its moves noted (one that goes otherwise is noted on its own).
    const FolderNames held = m_held;
    // The rehearsal updates these tables as if its moves had happened. Without the copies the real
    // pass would find the companions gone and the subfolders already made.
    const FolderNames rebuilt = m_rebuilt;
    const QHash<QString, Subfolder> subfolders = m_subfolders;
    m_deciding = true;
    m_decided.clear();
    m_decidedFolders.clear();
    moveIntoSubfolders(titles);
    m_deciding = false;
    m_held = held;
    m_rebuilt = rebuilt;
    m_subfolders = subfolders;
    // Must come before the real pass, which starts as soon as this method returns.
    m_run.changes().recordAhead(m_decidedFolders, m_decided);
    m_decided.clear();
    m_decidedFolders.clear();
}

// An empty namedAs means a plain move that leaves the playlists alone. Otherwise the playlists are
// told the path under which they know the file, which differs from `from` while the song sits in
// the holding folder.
bool FolderSplit::place(const QString &from, const QString &to, const QString &namedAs)
{
    if (m_deciding) {
        m_decided.append({from, to});
        return true;
    }
    if (namedAs.isEmpty())
        return m_run.changes().move(from, to);
    return m_run.m_playlists.move(from, to, namedAs);
}

// The subfolder returns to the very path it had before the split, so no playlist entry needs
// changing. Adding it to m_rebuilt is what lets openSubfolder() find and fill it.
void FolderSplit::moveFolderBack(const QString &name)
{
    if (place(m_holdingPrefix + name, m_folderPrefix + name, QString())) {
        m_held.remove(name);
        m_rebuilt.add(name);
    } else {
        // Left in the holding folder; moved under a free name at the end.
        qWarning() << "lirano_optimizer :"
                   << "cannot move" << m_holdingPrefix + name;
    }
}

// Counts up from 0 on each call, so a letter met again returns to its first subfolder with room. A
// new subfolder starts with no files, which ends the search as long as the capacity is at least 1.
// A failed creation is not remembered and is tried again for the next song.
QString FolderSplit::chooseSubfolder(const QString &letter)
{
    for (int j = 0;; ++j) {
        const QString name = letter + QString::number(j);
        const QString key = FolderNames::key(name);
        auto it = m_subfolders.find(key);
        if (it == m_subfolders.end()) {
            Subfolder s;
            if (!openSubfolder(name, &s))
                return QString();
            it = m_subfolders.insert(key, s);
        }
        // An existing subfolder that could not be read stays in the hash as unusable, so it is
        // passed over without being read again.
        if (it->usable && it->files < m_run.subfolderCapacity)
            return key;
    }
}

bool FolderSplit::openSubfolder(const QString &name, Subfolder *s)
{
    // Gives the spelling really present, which is then used for the path.
    const QString existing = m_rebuilt.actual(name);
    if (existing.isEmpty()) {
        s->path = m_folderPrefix + name;
        if (m_deciding)
            m_decidedFolders << s->path;
        else if (!m_run.changes().makeFolder(s->path)) {
            qWarning() << "lirano_optimizer :"
                       << "cannot create" << s->path;
            m_run.noteProblem(s->path);
            return false;
        }
        if (!m_deciding)
            qInfo() << "lirano_optimizer : SubDir " << s->path;
        m_rebuilt.add(name);
        return true;
    }
    // A subfolder left by an earlier run: go on filling it.
    s->path = m_folderPrefix + existing;
    QVector<FolderEntry> inside;
    s->usable = m_run.readFolder(s->path, &inside, nullptr);
    // Every name blocks a new file from taking it, hidden ones included, but only visible plain
    // files count towards the capacity.
    for (const FolderEntry &e : qAsConst(inside)) {
        s->names.add(e.name);
        if (e.kind == FolderEntry::File && !e.hidden())
            ++s->files;
    }
    return true;
}

void FolderSplit::moveSong(const TitleEntry &entry, Subfolder *sub)
{
    const QString &name = entry.name;
    const QFileInfo fi(name);
    const QString base = fi.completeBaseName();
    const QString suffix = QLatin1Char('.') + fi.suffix();
    QList<QPair<QString, QString>> companions; // extension, name in the holding folder
    for (const char *ext : CompanionOrder) {
        const QString e = QLatin1String(ext);
        // Looked up among what is still held: when Song.mp3 and Song.avi share Song.cdg, the song
        // placed first takes it along. A song is never its own companion.
        const QString actual = m_held.actual(base + e);
        if (!actual.isEmpty() && actual != name && m_heldFiles.contains(FolderNames::key(actual)))
            companions.append({e, actual});
    }
    // The song and every companion get the same free base name.
    auto taken = [&](const QString &b) {
        if (sub->names.contains(b + suffix))
            return true;
        for (const auto &c : qAsConst(companions))
            if (sub->names.contains(b + c.first))
                return true;
        return false;
    };
    // The longest of the song's and its companions' suffixes bounds the name.
    QString longestSuffix = suffix;
    for (const auto &c : qAsConst(companions))
        if (c.first.size() > longestSuffix.size())
            longestSuffix = c.first;
    // The tail and the longest suffix are passed to fitName() together and the suffix is then cut
    // off again, so the base leaves room for whichever extension is added.
    const auto fitted = [&](const QString &tail) {
        return FolderNames::fitName(base, tail + longestSuffix).chopped(longestSuffix.size());
    };
    QString newBase = fitted(QString());
    // Each try starts from the original base, so the numbers do not pile up: Song, Song(1),
    // Song(2).
    for (int m = 1; taken(newBase); ++m)
        newBase = fitted(QStringLiteral("(%1)").arg(m));
    const QString target = sub->path + QLatin1Char('/') + newBase;
    // Playlists know the song under the folder's own name; it is in the holding folder.
    if (!place(m_holdingPrefix + name, target + suffix, m_folderPrefix + name)) {
        qWarning() << "lirano_optimizer :"
                   << "cannot move" << m_holdingPrefix + name;
        // Returning here leaves the companions in the holding folder with their song, so the group
        // is not torn apart.
        m_run.noteProblem(m_folderPrefix + name);
        return;
    }
    m_held.remove(name);
    sub->names.add(newBase + suffix);
    // Stored under the new path, and only after the move has succeeded; the rehearsal must not
    // store anything.
    if (!m_deciding && !entry.values.isEmpty())
        m_run.keepSongValues(target + suffix, entry.values);
    // A companion that fails to move does not undo the song's move. Those that do move count as
    // files of the subfolder too.
    for (const auto &c : qAsConst(companions)) {
        if (place(m_holdingPrefix + c.second, target + c.first, m_folderPrefix + c.second)) {
            m_held.remove(c.second);
            sub->names.add(newBase + c.first);
            ++sub->files;
        } else {
            // Stays in the holding folder and goes back into the folder at the end.
            qWarning() << "lirano_optimizer :"
                       << "cannot move" << m_holdingPrefix + c.second;
        }
    }
    ++sub->files;
}

void FolderSplit::putBackRest()
{
    PlaylistLinks &playlists = m_run.m_playlists;
    PutBack how;
    how.move = [this, &playlists](const QString &from, const QString &to, const QString &logical) {
        // Under its own name it is where the playlists look for it already.
        return to == logical ? m_run.changes().move(from, to) : playlists.move(from, to, logical);
    };
    how.placed = [&playlists](const FolderEntry &e, const QString &logical, const QString &now,
                              bool moved) {
        if (moved) {
            qInfo() << "lirano_optimizer :"
                    << "kept" << now;
            return;
        }
        qWarning() << "lirano_optimizer :"
                   << "cannot move" << now;
        // It stays in the holding folder: the playlists name it there.
        if (e.kind != FolderEntry::Folder)
            playlists.recordMove(logical, now);
    };
    how.kept = [this] {
        qWarning() << "lirano_optimizer :"
                   << "holding folder kept, it is not empty:" << m_holding;
    };
    emptyHoldingFolder(m_holding, m_folder, &m_rebuilt, how);
}

// Reads the folder afresh instead of relying on m_held, so it handles whatever is really there.
// `move` and `placed` must be set, as they are called without a test; `kept` may be empty.
bool FolderSplit::emptyHoldingFolder(const QString &holding, const QString &folder,
                                     FolderNames *names, const PutBack &how)
{
    QVector<FolderEntry> rest;
    QList<QByteArray> undecodable;
    m_run.readFolder(holding, &rest, &undecodable, ArchiveOptimizer::ByName);
    // Whether the user has been told why the holding folder stays.
    bool told = !undecodable.isEmpty();
    for (const QByteArray &name : qAsConst(undecodable))
        m_run.noteUndecodable(holding, name);
    for (const FolderEntry &e : qAsConst(rest)) {
        const QString &name = e.name;
        const QString target = names->freeName(name);
        const QString logical = folder + QLatin1Char('/') + name;
        const QString from = holding + QLatin1Char('/') + name;
        const QString to = folder + QLatin1Char('/') + target;
        if (how.move(from, to, logical)) {
            // Reserved at once, so that a later entry of the same loop is not given the same free
            // name.
            names->add(target);
            how.placed(e, logical, to, true);
        } else {
            how.placed(e, logical, from, false);
            m_run.noteProblem(from);
            told = true;
        }
    }
    // This fails while anything is left inside, such as an entry whose name could not be decoded.
    if (m_run.changes().removeFolder(holding))
        return true;
    if (how.kept)
        how.kept();
    // Reported only if no single entry has been, so the user always learns of a holding folder
    // that stays, without a second notice for the same cause.
    if (!told)
        m_run.noteProblem(holding);
    return false;
}
