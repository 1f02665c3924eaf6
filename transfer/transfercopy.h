#ifndef TRANSFERCOPY_H
#define TRANSFERCOPY_H

#include "device/driveidentity.h"

#include <functional>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

// Copies dropped files and folders into a folder of the player, folder by folder, asking before an
// existing file is replaced. No widgets: the transfer page and the command-line tool drive it
// through the hooks below.
//
// A file is always written under a temporary name in its destination folder and gets its final
// name only once it is complete, so a failed copy (disk full, player unplugged, unreadable source)
// never leaves a partial file under the final name, and a replaced file is given up only once its
// successor is safely on the disk.
class TransferCopy
{
public:
    // Answers to the overwrite prompt; the "all" answers hold for the rest of one drop.
    enum OverwriteAnswer { AnswerNone, AnswerYes, AnswerYesToAll, AnswerNo, AnswerNoToAll };
    enum FileResult { Copied, Replaced, Skipped, Failed, Stopped };

    // Polled between files; a true result makes every loop return.
    std::function<bool()> stopRequested;
    // Keeps the window alive (called between entries and between blocks of a big file).
    std::function<void()> processEvents;
    // Called once per file handled, before it is copied (copied or skipped, every file counts).
    std::function<void()> fileStarted;
    // Asked when the destination file exists and no "all" answer has been given yet.
    std::function<OverwriteAnswer(const QString &destination)> askOverwrite;

    // The last answer to the prompt within one drop; reset it to AnswerNone for every drop.
    OverwriteAnswer overwriteAnswer = AnswerNone;
    // The player's volume when the drop began. Once it is gone (pulled out), the copy ends:
    // its mount folder may be an empty folder of the computer by then, and nothing is written
    // there.
    DriveIdentity drive;
    bool driveLost = false;

    // Files below `path` (1 for a file, 0 when nothing is there): symbolic links and hidden
    // entries are not counted. 0 as soon as a stop is requested.
    int countFiles(const QString &path);

    // Copies one dropped item into `intoFolder`: a file as intoFolder/name, a folder as
    // intoFolder/its own name with everything below it.
    void copyItem(const QString &droppedPath, const QString &intoFolder);
    // Subfolders first (depth first), then the folder's own files; hidden entries are left out,
    // symbolic links are followed (but never into a folder that is already being copied).
    void copyPath(const QString &sourceFolder, const QString &destinationFolder);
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

    // Copies `source` to a new file `destination` (which must not exist) through a temporary
    // name in the destination folder. False, with nothing left behind, when anything fails.
    static bool copyToNewFile(const QString &source, const QString &destination,
                              const std::function<void()> &processEvents = {});
    // Replaces the existing file `destination` by a copy of `source`; the old file stays as it
    // was unless the new copy is complete.
    static bool replaceFile(const QString &source, const QString &destination,
                            const std::function<void()> &processEvents = {});
    // A name that is free in `folder` (the check is made by the file system, so a volume that
    // ignores case is asked in its own terms). Hidden, so nobody browses into a half-copied file.
    static QString temporaryNameIn(const QString &folder);
    static bool isTemporaryName(const QString &fileName);

private:
    bool stopped() const { return driveLost || (stopRequested && stopRequested()); }
    // False (and driveLost set) once the player has gone.
    bool driveThere();
    // Copies left half done in `folder` by a copy that died (player pulled out, program
    // killed) are removed the first time this drop writes there.
    void removeDeadCopies(const QString &folder);
    QSet<QString> m_cleanedFolders;
    void pump() const
    {
        if (processEvents)
            processEvents();
    }
    void copyPathGuarded(const QString &sourceFolder, const QString &destinationFolder,
                         QStringList &chain);
    void noteFailure(const QString &source);
    // copyFile with the source already looked at (from a folder listing).
    FileResult copyOne(const QFileInfo &source, const QString &destination);
};

#endif // TRANSFERCOPY_H
