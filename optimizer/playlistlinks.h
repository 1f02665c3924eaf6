#ifndef PLAYLISTLINKS_H
#define PLAYLISTLINKS_H

#include <QHash>
#include <QMultiMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class ArchiveOptimizer;
class RunJournal;

// The playlists following the songs the run moves. The songs they name are read once a run
// (`links`: song path, computer form, case-folded -> playlist file); each move of a song they
// name is noted, and at flush() the playlists that name moved songs are rewritten all or none:
// when one cannot be written (full disk, player gone), the moves it names are undone.
class PlaylistLinks
{
public:
    // `links` is the map the run shows as ArchiveOptimizer::playlistLinks.
    PlaylistLinks(ArchiveOptimizer &run, RunJournal &journal, QMultiMap<QString, QString> *links)
        : m_run(run), m_journal(journal), m_links(*links)
    { }

    // The playlists' folder, relative to the drive.
    static QString folder() { return QStringLiteral("System/Playlist"); }

    // A new run: the playlists are read again.
    void reset()
    {
        m_read = false;
        m_followed.clear();
    }
    // Reads the songs every playlist names into the links.
    void read();
    // read() unless this run has read them already.
    void follow();
    bool isLinked(const QString &path) const;

    // Moves one file of the drive, noted in the journal first when a playlist names it under
    // `namedAs` (its place at the last flush as the playlists know it; empty: `from`).
    bool move(const QString &from, const QString &to, const QString &namedAs = QString());
    // A file has moved: the playlists that name it are rewritten at the next flush(), and later
    // steps find them under its new path.
    void recordMove(const QString &from, const QString &to);
    bool flush();

    // The playlists ("*.pls" in the playlists' folder), in name order ignoring case.
    QStringList files();
    // One playlist's lines naming the keys of `moves` (PlaylistText::key) or `exactMoves`
    // (PlaylistText::exactKey, looked up first) rewritten to name their values, in one read and
    // one write; left exactly as it was when it cannot be read or written.
    bool changeLinks(const QString &playlist, const QHash<QString, QString> &moves,
                     const QHash<QString, QString> &exactMoves);

private:
    // What the lines of one playlist follow at the next flush, by the place a song had at the
    // last one: its new player path by PlaylistText::exactKey, and for a line in another letter
    // case, by PlaylistText::key, the exactKey of the first song of that name.
    struct PendingLinks
    {
        QHash<QString, QString> exact;
        QHash<QString, QString> folded;
    };
    void undoPendingMoves();
    // Rewrites the playlists of the pending links: all or none.
    bool rewritePending();

    ArchiveOptimizer &m_run;
    RunJournal &m_journal;
    QMultiMap<QString, QString> &m_links;
    bool m_read = false;
    QHash<QString, PendingLinks> m_pending; // playlist -> moves
    QHash<QString, QString> m_pendingOrigin; // where a moved file is -> where it was at the flush
    QHash<QString, QString> m_followed; // folded place -> the file the links there follow
    QVector<QPair<QString, QString>> m_pendingMoves; // from, to: what an undo puts back
};

#endif // PLAYLISTLINKS_H
