#include "runjournal.h"

#include "archiveoptimizer.h"
#include "foldersplit.h"
#include "playlistlinks.h"
#include "playlisttext.h"
#include "runrecord.h"

#include <QDebug>
#include <QDir>

#include <sys/stat.h>

void RunJournal::reset()
{
    m_keep = false;
    m_splitHolding.clear();
}

void RunJournal::noteSplit(const QString &folder, const QString &holding)
{
    // Noted first: a run that dies while the songs are in the holding folder leaves the next
    // run a note to put them back.
    write('S', folder, holding);
    m_splitHolding = holding;
}

QString RunJournal::relativeToDrive(const QString &path) const
{
    return path.startsWith(m_run.drivePath) ? path.mid(m_run.drivePath.size()) : path;
}

void RunJournal::write(char kind, const QString &a, const QString &b)
{
    if (m_run.drivePath.isEmpty())
        return;
    const QByteArray line = QByteArray(1, kind) + '\t' + RunRecord::field(relativeToDrive(a)) + '\t'
            + RunRecord::field(relativeToDrive(b)) + '\n';
    QString why;
    if (!m_run.changes().append(fileName(), line, &why))
        qWarning() << "start_procedure : no journal" << m_run.drivePath + fileName() << why;
}

void RunJournal::clearUnlessNeeded()
{
    if (m_splitHolding.isEmpty() && !m_keep)
        clear();
}

void RunJournal::clear()
{
    DriveChanges &changes = m_run.changes();
    changes.closeAppended();
    if (!m_run.drivePath.isEmpty() && changes.root().exists(fileName())) {
        // The moves it speaks of reach the disk first: a journal gone before them would leave a
        // half-done split that no later run knows about.
        changes.syncDisk();
        changes.removeOwnFile(fileName());
    }
}

void RunJournal::close()
{
    m_run.changes().closeAppended();
}

bool RunJournal::journalPlace(const QByteArray &field, QString *path, QString *why)
{
    QString relative;
    if (!RunRecord::place(m_run.driveRoot(), field, &relative, why))
        return false;
    *path = m_run.drivePath + relative;
    return true;
}

void RunJournal::Chains::moved(const QString &from, const QString &to)
{
    const int c = m_at.value(FolderNames::key(from), -1);
    if (c < 0) {
        m_chains.append({from, to});
        m_at.insert(FolderNames::key(to), m_chains.size() - 1);
    } else {
        m_chains[c].append(to);
        m_at.insert(FolderNames::key(to), c);
    }
}

void RunJournal::recoverInterruptedRun()
{
    DriveChanges &changes = m_run.changes();
    // Playlists and import files whose writing died before its rename.
    changes.removeStaleTemporaries(PlaylistLinks::folder());
    changes.removeStaleTemporaries(QString());
    QByteArray content;
    if (!readJournal(&content))
        return;
    qInfo() << "start_procedure : finishing the run left open on" << m_run.drivePath;

    Chains chains;
    QStringList halfSplit;
    readLines(content, &chains, &halfSplit);
    bool ok = true;
    for (int i = 0; i + 1 < halfSplit.size(); i += 2)
        if (!putBackHalfSplit(halfSplit.at(i), halfSplit.at(i + 1), &chains))
            ok = false;
    if (!relinkPlaylists(chains))
        ok = false;
    // The recovery's moves reach the disk before the journal that would redo them goes.
    if (ok && changes.syncDisk())
        changes.removeOwnFile(fileName());
    else
        m_keep = true; // a holding folder could not be emptied: tried again next run
}

bool RunJournal::readJournal(QByteArray *content)
{
    const FileRoot &root = m_run.driveRoot();
    struct stat st;
    if (!root.stat(fileName(), &st))
        return false;
    const QString journalPath = m_run.drivePath + fileName();
    if (S_ISLNK(st.st_mode)) {
        // Not a journal of ours: lines written through it would land wherever it points.
        qWarning() << "start_procedure : the journal is a symbolic link, removed" << journalPath;
        m_run.changes().removeOwnFile(fileName());
        return false;
    }
    QString why;
    if (!m_run.readDriveFile(fileName(), content, &why)) {
        qWarning() << "start_procedure : cannot read" << journalPath;
        return false;
    }
    return true;
}

void RunJournal::readLines(const QByteArray &content, Chains *chains, QStringList *halfSplit)
{
    const QList<QByteArray> lines = content.split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        QString a, b, why;
        if (f.size() != 3 || (f.at(0) != "M" && f.at(0) != "S"))
            why = QStringLiteral("not a journal line");
        else if (journalPlace(f.at(1), &a, &why) && journalPlace(f.at(2), &b, &why))
            why.clear();
        if (!why.isEmpty()) {
            // Never acted on: the journal is a file on the player, and anyone may have written it.
            qWarning() << "start_procedure : journal line dropped:" << line << why;
            continue;
        }
        if (f.at(0) == "S" && !FolderSplit::isHoldingOf(b, a)) {
            qWarning() << "start_procedure : journal line dropped:" << line
                       << "not a holding folder of its folder";
            continue;
        }
        if (f.at(0) == "M")
            chains->moved(a, b);
        else
            *halfSplit << a << b;
    }
}

bool RunJournal::putBackHalfSplit(const QString &folder, const QString &holding, Chains *chains)
{
    const FileRoot &root = m_run.driveRoot();
    if (!root.isFolder(holding))
        return true;
    qInfo() << "start_procedure : songs put back from" << holding << "into" << folder;
    DriveChanges &changes = m_run.changes();
    if (!root.isFolder(folder) && !changes.makeFolder(folder)) {
        m_run.noteProblem(folder);
        return false;
    }
    FolderNames names(root, folder);
    FolderSplit::PutBack how;
    how.move = [&changes](const QString &from, const QString &to, const QString &) {
        return changes.move(from, to);
    };
    // A file left in the holding folder is named there.
    how.placed = [chains](const FolderEntry &, const QString &logical, const QString &now,
                          bool moved) {
        if (!moved || now != logical)
            chains->moved(logical, now);
    };
    if (!FolderSplit(m_run).emptyHoldingFolder(holding, folder, &names, how))
        return false;
    m_run.m_forcedSplits << folder; // this run finishes the split
    return true;
}

bool RunJournal::relinkPlaylists(const Chains &chains)
{
    // Each file is named where it is now: the last of its places that exists. A line follows
    // the file of its own spelling first: two names may differ only in case on a disk that
    // tells case apart.
    const FileRoot &root = m_run.driveRoot();
    const QString &drive = m_run.drivePath;
    QHash<QString, QString> links, exactLinks;
    for (const QStringList &chain : chains.all()) {
        for (int k = chain.size() - 1; k > 0; --k) {
            struct stat at;
            if (root.stat(chain.at(k), &at) && !S_ISDIR(at.st_mode)) {
                const QString firstPlayer = ArchiveOptimizer::toPlayerPath(drive, chain.first());
                const QString now = ArchiveOptimizer::toPlayerPath(drive, chain.at(k));
                exactLinks.insert(PlaylistText::exactKey(firstPlayer), now);
                links.insert(PlaylistText::key(firstPlayer), now);
                break;
            }
        }
    }
    if (links.isEmpty())
        return true;
    bool ok = true;
    PlaylistLinks &playlists = m_run.m_playlists;
    const QStringList files = playlists.files();
    for (const QString &p : files) {
        if (!playlists.changeLinks(p, links, exactLinks)) {
            m_run.noteProblem(p);
            ok = false;
        }
    }
    return ok;
}
