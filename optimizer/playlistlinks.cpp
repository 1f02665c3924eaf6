#include "playlistlinks.h"

#include "archiveoptimizer.h"
#include "playlisttext.h"
#include "runjournal.h"

#include <QDebug>

#include <algorithm>
#include <memory>
#include <vector>

void PlaylistLinks::read()
{
    const QString &drive = m_run.drivePath;
    m_run.workDir.setPath(drive + folder());
    qInfo() << "scan_directories :"
            << "Mappatura dei files presenti nelle playlist";

    m_read = true;
    const QStringList playlists = files();
    for (const QString &playlistPath : playlists) {
        m_run.m_hooks.pump();
        qInfo() << "scan_directories :"
                << "Playlist :" << playlistPath;
        QByteArray content;
        QString why;
        if (!m_run.readDriveFile(playlistPath, &content, &why)) {
            qWarning() << "scan_directories :"
                       << "cannot read" << playlistPath << why;
            continue;
        }
        const QStringList songs = PlaylistText::songPaths(content, drive);
        for (const QString &song : songs)
            m_links.insert(FolderNames::key(song), playlistPath);
    }
    qInfo() << "scan_directories :"
            << "N. FileInPlayList :" << m_links.size();
}

void PlaylistLinks::follow()
{
    if (!m_read && !m_run.drivePath.isEmpty()) {
        m_links.clear();
        read();
    }
}

bool PlaylistLinks::isLinked(const QString &path) const
{
    return m_links.contains(FolderNames::key(path));
}

QStringList PlaylistLinks::files()
{
    const QString playlists = m_run.drivePath + folder();
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    QStringList out;
    if (!m_run.readFolder(playlists, &entries, &undecodable, ArchiveOptimizer::ByNameIgnoringCase))
        return out;
    // A playlist whose name cannot be read cannot follow the songs it names.
    for (const QByteArray &name : qAsConst(undecodable))
        if (!name.startsWith('.') && name.toLower().endsWith(".pls"))
            m_run.noteUndecodable(playlists, name);
    for (const FolderEntry &e : qAsConst(entries))
        if (e.kind == FolderEntry::File && !e.hidden()
            && e.name.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive))
            out << playlists + QLatin1Char('/') + e.name;
    return out;
}

bool PlaylistLinks::changeLinks(const QString &playlist, const QHash<QString, QString> &moves,
                                const QHash<QString, QString> &exactMoves)
{
    QByteArray original;
    QString why;
    if (!m_run.readDriveFile(playlist, &original, &why)) {
        qWarning() << "changeLinkInPlayList :"
                   << "cannot read" << playlist << why << "- left unchanged";
        return false;
    }

    // Only the path of a line naming a moved song changes; every other byte stays as it was.
    QByteArray rewritten;
    if (!PlaylistText::rewrite(original, moves, &rewritten, exactMoves))
        return true;

    // The new content replaces the playlist in one rename, so it is never left half written.
    if (!m_run.changes().writeFile(playlist, rewritten, &why)) {
        qWarning() << "changeLinkInPlayList :"
                   << "cannot write" << playlist << why << "- left unchanged";
        return false;
    }
    return true;
}

bool PlaylistLinks::move(const QString &from, const QString &to, const QString &namedAs)
{
    const QString &named = namedAs.isEmpty() ? from : namedAs;
    if (isLinked(named))
        m_journal.noteMove(named, to);
    if (!m_run.changes().move(from, to))
        return false;
    recordMove(named, to);
    return true;
}

void PlaylistLinks::recordMove(const QString &from, const QString &to)
{
    const QString fromKey = FolderNames::key(from);
    // The links of a key follow one file. Another one spelled otherwise, while that one is still
    // there (a disk that tells case apart: "my songs/a.mp3" beside "My Songs/a.mp3"), has links
    // of its own.
    const auto followed = m_followed.constFind(fromKey);
    if (followed != m_followed.constEnd() && followed.value() != from
        && m_run.driveRoot().exists(followed.value()))
        return;
    QStringList playlists = m_links.values(fromKey);
    if (playlists.isEmpty())
        return;
    m_followed.remove(fromKey);
    m_followed.insert(FolderNames::key(to), to);
    playlists.removeDuplicates();
    // Moved again before the playlists were written (a .midi renamed, then shortened): its lines
    // still name the place it had before the first move.
    const QString &drive = m_run.drivePath;
    const QString first = m_pendingOrigin.take(from);
    const QString firstPlayer
            = ArchiveOptimizer::toPlayerPath(drive, first.isEmpty() ? from : first);
    const QString exactKey = PlaylistText::exactKey(firstPlayer);
    const QString foldedKey = PlaylistText::key(firstPlayer);
    const QString toPlayer = ArchiveOptimizer::toPlayerPath(drive, to);
    const QString toKey = FolderNames::key(to);
    for (const QString &playlist : qAsConst(playlists)) {
        PendingLinks &links = m_pending[playlist];
        // Two songs whose names differ only in case (a disk that tells case apart, never the
        // player's) each keep the lines of their own spelling.
        links.exact.insert(exactKey, toPlayer);
        links.folded.insert(foldedKey, exactKey);
        m_links.insert(toKey, playlist);
    }
    m_pendingOrigin.insert(to, first.isEmpty() ? from : first);
    m_pendingMoves.append({from, to});
}

void PlaylistLinks::undoPendingMoves()
{
    const DriveChanges &changes = m_run.changes();
    for (int i = m_pendingMoves.size() - 1; i >= 0; --i) {
        const auto &m = m_pendingMoves.at(i);
        if (changes.move(m.second, m.first)) {
            qWarning() << "changeLinkInPlayList :"
                       << "playlist not written, move undone:" << m.second << "->" << m.first;
            m_run.noteProblem(m.first);
        } else {
            qWarning() << "changeLinkInPlayList :"
                       << "playlist not written and move not undone:" << m.first << "->"
                       << m.second;
            m_run.noteProblem(m.second);
            m_journal.keep(); // the next run fixes the playlists
        }
    }
}

bool PlaylistLinks::rewritePending()
{
    // Every new playlist is complete on the disk before any of them replaces its old one, so a
    // failure (full disk, player gone) leaves all of them as they were.
    std::vector<std::unique_ptr<AtomicWriter>> prepared;
    // In name order: a run and its plan write them in one order.
    QStringList playlists = m_pending.keys();
    std::sort(playlists.begin(), playlists.end());
    for (const QString &playlist : qAsConst(playlists)) {
        QByteArray original;
        QString why;
        if (!m_run.readDriveFile(playlist, &original, &why)) {
            qWarning() << "changeLinkInPlayList :"
                       << "cannot read" << playlist << why;
            return false;
        }
        const PendingLinks &links = m_pending[playlist];
        QHash<QString, QString> folded;
        for (auto f = links.folded.cbegin(); f != links.folded.cend(); ++f)
            folded.insert(f.key(), links.exact.value(f.value()));
        QByteArray rewritten;
        if (!PlaylistText::rewrite(original, folded, &rewritten, links.exact))
            continue;
        std::unique_ptr<AtomicWriter> out = m_run.changes().stageFile(playlist, rewritten, &why);
        if (!out) {
            qWarning() << "changeLinkInPlayList :"
                       << "cannot write" << playlist << why;
            return false;
        }
        prepared.push_back(std::move(out));
    }
    for (const auto &out : prepared) {
        QString why;
        if (!m_run.changes().commitFile(out.get(), &why)) {
            qWarning() << "changeLinkInPlayList :"
                       << "cannot write" << out->path() << why;
            m_run.noteProblem(out->path());
            m_journal.keep();
        }
    }
    return true;
}

bool PlaylistLinks::flush()
{
    bool ok = true;
    if (!m_pending.isEmpty()) {
        ok = rewritePending();
        if (!ok)
            undoPendingMoves();
    }
    m_pending.clear();
    m_pendingOrigin.clear();
    m_pendingMoves.clear();
    m_journal.clearUnlessNeeded();
    return ok;
}
