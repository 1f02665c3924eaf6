#ifndef TRANSFERCOPY_H
#define TRANSFERCOPY_H

#include "device/driveidentity.h"
#include "fileops/fileroot.h"
#include "fileops/workhooks.h"

#include <functional>
#include <memory>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// Copies dropped files and folders into a folder of the player, folder by folder, asking before an
// existing file is replaced. No widgets: the transfer page and the command-line tool drive it
// through the hooks below.
//
// Everything is written through the player's volume as a FileRoot: a destination that leaves it
// (by "..", or through a folder of the player that is a link to elsewhere) is refused, and every
// file reaches its final name only once it is complete and on the device, so a failed or stopped
// copy never leaves a partial file, and a replaced file is given up only once its successor is
// safely on the disk. The copies of a drop reach their names in batches (CopyBatch), the last
// one at finishDrop(): a copy reported Copied or Replaced is complete in its temporary, and a
// batch that then fails to reach the disk turns its copies into failures (counts and lists).
class TransferCopy
{
public:
    // Answers to the overwrite prompt; the "all" answers hold for the rest of one drop.
    enum OverwriteAnswer { AnswerNone, AnswerYes, AnswerYesToAll, AnswerNo, AnswerNoToAll };
    enum FileResult { Copied, Replaced, Skipped, Failed, Stopped };

    // Read between files and between the chunks of a file; a true result makes every loop return
    // and abandons the file in hand (nothing of it stays).
    std::function<bool()> stopRequested;
    // Keeps the window alive; called at most every WorkHooks::pumpIntervalMs, also within a big
    // file.
    std::function<void()> processEvents;
    // Called once per file handled, before it is copied (copied or skipped, every file counts).
    std::function<void()> fileStarted;
    // Asked when the destination file exists and no "all" answer has been given yet.
    std::function<OverwriteAnswer(const QString &destination)> askOverwrite;

    // The last answer to the prompt within one drop; reset it to AnswerNone for every drop.
    OverwriteAnswer overwriteAnswer = AnswerNone;

    // The player (its drive folder) the drop goes to; every destination must lie inside it.
    void setDrive(const QString &drivePath);
    bool hasDrive() const { return m_root.isValid(); }
    // Everything the drop wrote is pushed to the device, then the drive is let go (the counters
    // and driveLost stay). False when the flush failed or there was no drive.
    bool finishDrop();
    // The copies made so far reach their names now.
    void publish();

    // The player's volume when the drop began. Once it is gone (pulled out), the copy ends:
    // its mount folder may be an empty folder of the computer by then, and nothing is written
    // there.
    DriveIdentity drive;
    bool driveLost = false;

    // The files a drop of `path` copies (1 for a file, 0 when nothing is there): hidden entries,
    // links that lead out of the dropped folder and anything that is not a file or a folder are
    // not counted; links inside it are, as they are copied. 0 as soon as a stop is requested.
    int countFiles(const QString &path);

    // Where one dropped item goes in `intoFolder`: a file as intoFolder/name, a folder as
    // intoFolder/its own name. Nothing for an item that is not there or a folder dropped into
    // itself (refused, and noted in refusedFolders).
    struct DropTarget
    {
        enum Kind { Nothing, File, Folder } kind = Nothing;
        QString source;
        QString destination;
    };
    DropTarget dropTarget(const QString &droppedPath, const QString &intoFolder);
    // Copies one dropped item: a file with copyFile; a folder's destination is made, then
    // copyPath fills it.
    void copyItem(const QString &droppedPath, const QString &intoFolder);
    // Makes `folder` with its missing parents on the drive; a folder that cannot be made shows
    // in its files, which then fail and are counted.
    void makeFolder(const QString &folder);
    // Subfolders first (depth first), then the folder's own files; hidden entries are left out.
    // A symbolic link is followed only when its target lies inside `sourceFolder` (never into a
    // folder that is already being copied); any other link, and anything that is neither a file
    // nor a folder (a device, a pipe, a socket), is skipped unopened and noted in skippedEntries.
    void copyPath(const QString &sourceFolder, const QString &destinationFolder);
    // Copied and Replaced: complete, and at its name once its batch is published.
    FileResult copyFile(const QString &source, const QString &destination);

    // What happened during this object's life.
    int copiedCount = 0;
    int replacedCount = 0;
    int skippedCount = 0;
    int failedCount = 0;
    // Sources that could not be copied (the first few, for the user) and dropped folders refused
    // because the destination lies inside them.
    QStringList failedFiles;
    QStringList refusedFolders;
    // Entries of dropped folders left out: links leading out of the dropped folder (or nowhere),
    // devices, pipes, sockets. The first few, for the user; the log has them all.
    int skippedEntryCount = 0;
    QStringList skippedEntries;

private:
    bool stopped() const { return driveLost || (stopRequested && stopRequested()); }
    // False (and driveLost set) once the player has gone. The drive is looked at again only
    // after a while (it costs a system call per file otherwise), or at once when `now`.
    bool driveThere(bool now = false);
    // Copies left half done in `folder` by a copy that died (player pulled out, program
    // killed) are removed the first time this drop writes there. The names the folder holds
    // then, and those this drop writes there, letter case folded; null when it cannot be read.
    const QSet<QString> *namesOf(const QString &folder);
    // `path` spelled below the root as the root spells itself.
    QString onDrive(const QString &path) const;
    const WorkHooks &hooks();
    void pump() { hooks().pump(); }
    // What an entry of a dropped folder is for the copy; `within` is the dropped folder's
    // canonical path, `canonical` receives the entry's.
    enum EntryKind { CopiedFolder, CopiedFile, LinkOutside, NotAFile };
    static EntryKind kindOf(const QFileInfo &entry, const QString &within, QString *canonical);
    int countGuarded(const QString &folder, const QString &within, QStringList &chain);
    void copyPathGuarded(const QString &sourceFolder, const QString &destinationFolder,
                         const QString &within, QStringList &chain);
    void noteSkipped(const QFileInfo &entry, EntryKind kind);
    void noteFailure(const QString &source, const QString &destination, const QString &why);
    // A batched copy that did not reach its name after all.
    void published(const CopyBatch::Outcome &outcome);
    // copyFile with the source already looked at (from a folder listing).
    FileResult copyOne(const QFileInfo &source, const QString &destination);

    FileRoot m_root;
    std::unique_ptr<CopyBatch> m_batch;
    // The drive folder as the caller spells it (without the trailing "/").
    QString m_drivePath;
    WorkHooks m_hooks;
    QElapsedTimer m_sinceDriveCheck;
    // The folders written to, each with its names (namesOf): a name none of them
    // matches, in any letter case, is free without asking the disk, which on a FUSE volume costs
    // a round trip per file. A file someone else puts there meanwhile is still never replaced:
    // the rename refuses a taken name.
    QHash<QString, QSet<QString>> m_folderNames;
};

#endif // TRANSFERCOPY_H
