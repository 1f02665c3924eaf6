#ifndef DRIVECHANGES_H
#define DRIVECHANGES_H

#include "fileops/fileroot.h"
#include "plannedchange.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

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
    bool writeFile(const QString &path, const QByteArray &bytes, QString *why) const;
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

    // The lines of `after` that differ from those of `before` (lines added or dropped count).
    static int changedLines(const QByteArray &before, const QByteArray &after);

private:
    void tell(const PlannedChange &change) const;
    QString shown(const QString &path) const;
    // The playlist change of writing `bytes` over the file at `path`.
    PlannedChange fileChange(const QString &path, const QByteArray &bytes) const;

    FileManagerLirano *m_fileManager;
    FileRoot m_root;
    QFile m_appended;
    Observer m_observer;
    QHash<const AtomicWriter *, PlannedChange> m_staged;
};

#endif // DRIVECHANGES_H
