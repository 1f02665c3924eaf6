#ifndef RUNUNDO_H
#define RUNUNDO_H

#include "device/filemanagerlirano.h"
#include "drivechanges.h"

#include <functional>
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Takes back the last optimizer run on a drive from its record (RunRecord): every file moved
// goes back to its old path, split folders are merged back, the folders the run made go once
// empty, the playlists get their old bytes back, and when the run wrote an import file, the
// database step writes it anew for the archive as it is now (its names kept). Deleted files
// cannot come back; they are listed. Files added since the run stay where they are; a moved
// file that is gone, or whose old place is taken now, is reported and left.
//
// The record's lines are taken back last first, each by looking where its file is, so an undo
// that was interrupted takes up where it stopped when it runs again. The record goes once all
// is taken back. Every change goes through DriveChanges: an undo that plans (setDryRun) changes
// nothing and tells the observer what it would do.
class RunUndo
{
public:
    struct Result
    {
        bool noRecord = false; // nothing to take back
        QString driveError; // the drive could not be opened
        int movedBack = 0;
        QStringList deleted; // relative paths the run deleted: they cannot come back
        QStringList left; // sentences: what could not be taken back, and why
        bool importFileRewritten = false;
        bool allTakenBack() const { return !noRecord && driveError.isEmpty() && left.isEmpty(); }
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

    // Told the result once everything is taken back and on the disk, just before the record
    // goes: what the user must hear of the run (the files that cannot come back) is then told
    // while the record still holds it, so an undo killed at its end loses none of it.
    void setBeforeRecordGoes(std::function<void(const Result &)> tell)
    {
        m_beforeRecordGoes = std::move(tell);
    }

    Result run();

private:
    struct Line
    {
        char kind = 0;
        QString a, b; // relative to the drive (b: a saved playlist's file name for P)
    };
    bool readRecord(QVector<Line> *lines, Result *result);
    void moveBack(const QString &from, const QString &to, Result *result);
    // Where `path` was before the record's lines up to the current one: the moves before it
    // (of the file or of a folder above it) followed back.
    QString placeBefore(const QString &path) const;
    // The entries of `to` into the folder `from`, where their names are free.
    void mergeBack(const QString &from, const QString &to, Result *result);
    void removeMadeFolder(const QString &folder);
    void restorePlaylist(const QString &playlist, const QString &saved, Result *result);
    void rewriteImportFile(Result *result);
    void leave(Result *result, const QString &sentence);

    QVector<Line> m_lines;
    int m_at = -1; // the line being taken back
    QString m_drivePath; // with the trailing "/"
    bool m_dryRun = false;
    FileManagerLirano m_fileManager;
    DriveChanges m_changes {&m_fileManager};
    DriveChanges::Observer m_observer;
    std::function<void(int, int)> m_progress;
    std::function<void(const Result &)> m_beforeRecordGoes;
    // Places of files already told about: the index of the file in Result::deleted, or -1 for
    // one reported gone. A file the run moved and then deleted is listed at its first place.
    QHash<QString, int> m_accounted;
};

#endif // RUNUNDO_H
