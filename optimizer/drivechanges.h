#ifndef DRIVECHANGES_H
#define DRIVECHANGES_H

#include "fileops/fileroot.h"
#include "plannedchange.h"
#include "runrecord.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

class FileManagerLirano;

// Every change the optimizer makes on the player's disk goes through here: moves, removals,
// folders made and removed, locks cleared, whole files written (playlists) and the journal's
// lines. Reads go to root() directly. Keeping the changes in one narrow place lets a run be
// planned by the same code without it touching the disk: on a root that plans
// (FileRoot::startPlanning) every change goes into the root's plan, locks are not cleared and no
// journal line is written, and the reads through root() see the disk as the plan has it.
//
// Each change of the archive that is made (or planned) is told to the observer: the moves, the
// removals of files, the playlists written and the import file. Folders made and removed and the
// run's own files (its journal) are not.
class DriveChanges
{
public:
    using Observer = std::function<void(const PlannedChange &)>;

    explicit DriveChanges(FileManagerLirano *fileManager) : m_fileManager(fileManager) { }

    void setRoot(const FileRoot &root) { m_root = root; }
    const FileRoot &root() const { return m_root; }
    bool isPlanning() const { return m_root.isPlanning(); }
    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // A rename that never replaces an existing entry.
    bool move(const QString &from, const QString &to,
              FileRoot::FolderSync sync = FileRoot::SyncLater) const;
    bool remove(const QString &path) const;
    bool makeFolder(const QString &path) const;
    bool makeFolders(const QString &path) const;
    bool removeFolder(const QString &path) const;
    // A file of the run's own (its journal), not of the archive: not told to the observer.
    bool removeOwnFile(const QString &path) const;
    // Clears the user lock of a file the scan cannot write.
    void clearLock(const QString &path) const;
    int removeStaleTemporaries(const QString &folder) const;
    bool syncDisk() const;

    // A whole file replaced in one rename; on failure it is left as it was and *why says why.
    bool writeFile(const QString &path, const QByteArray &bytes, QString *why);
    // The first half of writeFile: the new content complete on the disk under a temporary name,
    // to be committed (or dropped, leaving the file as it was). Null on failure, with *why.
    std::unique_ptr<AtomicWriter> stageFile(const QString &path, const QByteArray &bytes,
                                            QString *why);
    bool commitFile(AtomicWriter *staged, QString *why);
    // The song-database step has written (or planned) the import file.
    void importFileWritten(int inserts, int deletes) const;

    // Appends to a file kept open until closeAppended(); opened on the first call without
    // following a link (a link in its place must not take the lines out of the drive), and
    // unbuffered, so each line is with the system as soon as it is written. False, with
    // *openError, when it cannot be opened; a line that cannot be written is not reported.
    bool append(const QString &path, const QByteArray &bytes, QString *openError);
    void closeAppended();

    // The record an undo reads (RunRecord): started by a run before its first change, either
    // anew (the newest of the records kept) or, when the run finishes a dead one, continuing that
    // run's record. From then on each move and deletion is noted and synced before it is made,
    // the folders made are noted, each playlist's bytes are saved before its first rewrite and
    // its bytes after each rewrite noted. Nothing while planning.
    void startRecord(bool continueLast);
    void endRecord();
    bool isRecording() const { return m_recordWanted || m_record.isOpen(); }
    // Folders about to be made and moves about to be made (in that order), noted with one sync;
    // each is then made without a note of its own.
    void recordAhead(const QStringList &folders, const QVector<QPair<QString, QString>> &moves);
    // The database step is about to write the import file.
    void recordDatabaseStep();
    // Records taken back: each goes, with the playlists' bytes it kept; the folder goes once
    // nothing else is in it. Files in the folder that are no record's are left.
    bool dropRecords(const QVector<RunRecord::Info> &records);
    // Playlists' bytes kept by a record that is gone (a drop cut short): they go, and the
    // records' folder with them once it is empty.
    void removeUnclaimedSaves() const;

    // An undo of the record `file` notes each line it has taken back (RunRecord "U"), so an undo
    // that is interrupted goes on where it stopped. A note is held until writeUndoNotes(), called
    // once the changes noted are on the disk; endUndoNotes() drops the notes not written. Nothing
    // while planning.
    void startUndoNotes(const QString &file);
    void noteUndone(int line);
    bool writeUndoNotes();
    void endUndoNotes();

    // The lines of `after` that differ from those of `before` (lines added or dropped count).
    static int changedLines(const QByteArray &before, const QByteArray &after);

private:
    // Opens `path` (relative to the drive) for appending, without following a link.
    bool openAppending(const QString &path, QFile *file, QString *why) const;
    // The record opened (made anew, or the dead run's continued) on the first change.
    bool openRecord() const;
    // One line of the record; `sync`: on the device before this returns.
    void record(const QByteArray &line, bool sync) const;
    // A note that did not reach the disk: the record goes whole.
    void giveUpRecord() const;
    void recordMove(const QString &from, const QString &to) const;
    QByteArray moveLine(const QString &from, const QString &to) const;
    // The playlist's bytes kept for the undo, unless this run has kept them already.
    void savePlaylist(const QString &path);
    // The playlist as this run has left it.
    void recordWritten(const QString &path, const QByteArray &bytes) const;
    // The files of one record: the record, synced, then the playlists' bytes it kept.
    void removeRecordFiles(const RunRecord::Info &record) const;
    // Records beyond the ones kept, oldest first, never `keep`.
    void pruneRecords(const QString &keep) const;
    void tell(const PlannedChange &change) const;
    QString shown(const QString &path) const;
    // The playlist change of writing `bytes` over the file at `path`.
    PlannedChange fileChange(const QString &path, const QByteArray &bytes) const;

    FileManagerLirano *m_fileManager;
    FileRoot m_root;
    QFile m_appended;
    Observer m_observer;
    mutable QFile m_record;
    mutable QString m_recordFile; // relative to the drive, while open
    QFile m_notes;
    QByteArray m_pendingNotes; // notes of changes not yet known to be on the disk
    mutable bool m_recordWanted = false; // startRecord() was called, no change made yet
    bool m_continueLast = false;
    mutable QSet<QString> m_savedPlaylists; // relative paths
    mutable QSet<QByteArray> m_ahead; // lines noted by recordAhead() and not yet made
    mutable int m_savedCount = 0;
    QHash<const AtomicWriter *, PlannedChange> m_staged;
    QHash<const AtomicWriter *, QPair<QString, QByteArray>> m_stagedBytes;
};

#endif // DRIVECHANGES_H
