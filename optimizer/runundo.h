#ifndef RUNUNDO_H
#define RUNUNDO_H

#include "device/filemanagerlirano.h"
#include "drivechanges.h"
#include "runrecord.h"

#include <functional>
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Takes back an optimizer run on a drive from its record (RunRecord): the newest run that
// changed files (newer runs that only wrote the import file go with it, older ones stay for the
// next undo). Every file moved goes back to its old path, split folders are merged back, the
// folders the run made go once empty, the playlists get their old bytes back, and when the run
// wrote an import file, the database step writes it anew for the archive as it is now (its
// names kept). Deleted files cannot come back; they are listed. Files added since the run stay
// where they are; a moved file that is gone, changed, or whose old place is taken now, is
// reported and left, and so is a playlist changed since the run.
//
// The record's lines are taken back last first, each by looking where its file is, and each one
// taken back is noted in the record, so an undo that was interrupted takes up where it stopped
// when it runs again. The record goes once all is taken back. Every change goes through
// DriveChanges: an undo that plans (setDryRun) changes nothing and tells the observer what it
// would do.
class RunUndo
{
public:
    struct Result
    {
        bool noRecord = false; // nothing to take back
        bool stopped = false; // the stop flag ended it; the record stays for the next undo
        QString driveError; // the drive could not be opened
        int movedBack = 0;
        QStringList
                deleted; // where the files the run deleted were before it: they cannot come back
        QStringList left; // sentences: what could not be taken back, and why
        // Songs the import file leaves out: the player cannot use them under the names the undo
        // gave back to them.
        QStringList notInImportFile;
        bool importFileRewritten = false;
        bool allTakenBack() const
        {
            return !noRecord && !stopped && driveError.isEmpty() && left.isEmpty();
        }
    };

    // `drivePath`: the player's folder.
    explicit RunUndo(const QString &drivePath);

    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    void setChangeObserver(DriveChanges::Observer observer);
    // Told after each line of the record is taken back: how many of how many.
    void setProgress(std::function<void(int done, int total)> progress)
    {
        m_progress = std::move(progress);
    }
    // Read between lines of the record: when set, the undo stops there (all it did is on the
    // disk and noted) and Result::stopped is set.
    void setStopFlag(const bool *stop) { m_stop = stop; }

    // Told the result once everything is taken back and on the disk, just before the record
    // goes: what the user must hear of the run (the files that cannot come back) is then told
    // while the record still holds it, so an undo killed at its end loses none of it.
    void setBeforeRecordGoes(std::function<void(const Result &)> tell)
    {
        m_beforeRecordGoes = std::move(tell);
    }

    Result run();

    // The records on the drive, oldest first (for `undo --list`); false when it cannot be read.
    static bool records(const QString &drivePath, QVector<RunRecord::Info> *records, QString *why);

private:
    struct Line
    {
        char kind = 0;
        int index = 0; // in the record, the header left out
        QString a, b; // relative to the drive (b: a saved playlist's file name for P)
        bool hasIdentity = false;
        qint64 size = 0, mtime = 0;
        QString origin; // M, D: where the file was before the run
    };
    bool readRecord(const QString &file, QVector<Line> *lines, Result *result);
    // The place before the run of each move and deletion, in one pass over the record.
    void findOrigins(QVector<Line> *lines);
    // True when the line needs nothing more (taken back, or nothing to take back).
    bool moveBack(const QString &from, const QString &to, const Line *line, Result *result);
    // The entries of `to` into the folder `from`, where their names are free.
    bool mergeBack(const QString &from, const QString &to, Result *result);
    // One move back of the entry `st` describes; false, the reason in the root, when not made.
    bool moveTo(const QString &to, const QString &back, const struct stat &st, Result *result);
    // The folder is there (made when it is not); false, the reason in the root, when it cannot be.
    bool haveFolder(const QString &folder);
    void removeMadeFolder(const QString &folder);
    // True when done with (restored, or the user's version kept and said so).
    bool restorePlaylist(const QString &playlist, const QString &saved, Result *result);
    void rewriteImportFile(Result *result);
    // Where the entry at `path` was before the run (the path itself when the run left it).
    QString runOrigin(const QString &path) const;
    // Where the entry the run left at `path` is now that the undo has moved back what it could.
    QString movedBackTo(const QString &path) const;
    // The moves back that were made, for movedBackTo().
    void noteMovedBack(const QString &to, const QString &back);
    void leave(Result *result, const QString &sentence);

    QString m_drivePath; // with the trailing "/"
    bool m_dryRun = false;
    const bool *m_stop = nullptr;
    FileManagerLirano m_fileManager;
    DriveChanges m_changes {&m_fileManager};
    DriveChanges::Observer m_observer;
    std::function<void(int, int)> m_progress;
    std::function<void(const Result &)> m_beforeRecordGoes;
    QSet<int> m_undone; // lines an earlier undo took back
    // playlist -> SHA-1 (hex) of every state the run left it in (a run may write one twice)
    QHash<QString, QSet<QByteArray>> m_leftAs;
    QSet<QString> m_deletedOrigins; // origins of files the run deleted
    QHash<QString, QVector<int>> m_chains; // origin (folded) -> the lines that moved that file
    QHash<QString, QString> m_originAt; // place after the run (folded) -> place before it
    struct MovedBack
    {
        QString back;
        int order = 0;
    };
    QHash<QString, MovedBack> m_movedBack; // place after the run (folded) -> where it went back
    int m_movesBack = 0; // the order of the last one
    QSet<QString> m_folders; // folders known to be there, as spelled when seen
    QHash<int, QString> m_movedFrom; // line -> the place a move line took its file from
};

#endif // RUNUNDO_H
