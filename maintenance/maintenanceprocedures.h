#ifndef MAINTENANCEPROCEDURES_H
#define MAINTENANCEPROCEDURES_H

#include "device/osprograms.h"
#include "device/playerclaim.h"
#include "fileops/fileroot.h"
#include "fileops/workhooks.h"
#include "ui/dialogs.h"

#include <QObject>
#include <QString>
#include <QStringList>

class BackupListing;
class ProcedureHost;
class ProgressView;

// The six maintenance procedures and their steps. The main window owns one and its slots of the
// same names forward here. Every step runs on the GUI thread, keeps the window alive by
// processing events and reads the host's stop flag at its checkpoints, also between the chunks
// of one file. Files change only inside their root: the player's volume, the backup folder, the
// private download folder.
class MaintenanceProcedures : public QObject
{
    Q_OBJECT
public:
    explicit MaintenanceProcedures(ProcedureHost *host, QObject *parent = nullptr);
    ~MaintenanceProcedures() override;

    // True while one of the procedures runs (a second one is refused meanwhile).
    bool isRunning() const { return running; }
    // True when the last procedure ran to its end with its closing box ("Fatto", "Fine
    // operazioni"); false after a failure, a declined question, a cancelled chooser or STOP.
    bool procedureDone() const { return done; }

    // The player's folder to work on instead of the one discovery finds (a front end given it);
    // an empty string goes back to discovery. A folder that is gone counts as no player.
    void setDriveOverride(const QString &folder);

    // Set by reinstallOpSysOnly, cleared when a folder cannot be created during a copy, the backup
    // folder cannot be emptied, or a download or unpack fails; tested by Install_All.
    bool procedureValid = false;
    // Result of FormatLiranoDisk and CopySysOpToLirano3 while they run.
    bool stepResult = false;
    // The full archive last downloaded by Install_All.
    QString archivePath;

    // Base address of the download server: setting "Network/DownloadBaseUrl".
    static QString downloadBaseUrl();
    static QString updatePackageUrl();
    static QString fullArchiveUrl();

    // Downloads
    QString Download(ProgressView *progress, QString url, bool cleanTarget);
    QString DownloadLiranoUpdate();
    QString DownloadLiranoFullDir(ProgressView *progress);

    // Backup and restore
    bool SaveContents(QString drivePath, QString destination);
    bool RestoreContents(QString backupFolder, QString drivePath);
    // Reads the backup in `backupFolder` back from its disk and compares it with the player, file
    // by file (size, then bytes). False, the first file that differs kept for the box, when one
    // differs or is missing; false after STOP.
    bool VerifyBackup(QString drivePath, QString backupFolder);
    // The backup procedure checks its backup too (VerifyBackup) before it says "Fatto".
    bool verifyBackups = false;
    // Copies `entries` (below sourcePrefix) to the same places below destinationPrefix, each side
    // kept inside the folder of its prefix.
    bool CopyList(QStringList entries, QString destinationPrefix, QString sourcePrefix,
                  ProgressView *progress);
    // Removes a folder (a file, a link) of the player or of the download folder: on the player
    // inside its volume and never the volume's root folder itself (only emptied), a download
    // inside the private download folder, or that folder whole. A link is removed as a link.
    // Anything else is refused.
    bool RemoveDir(const QString &path, ProgressView *progress);
    // Empties the folder at `path` (made when missing), with the same roots as RemoveDir.
    bool ClearDir(QString path);

    // Installation
    bool FormatLiranoDisk(QString drivePath);
    bool DecompressLiranoSysOp(QString archive, ProgressView *progress);
    bool DecompressLiranoUpdate(QString archive, ProgressView *progress);
    bool CopySysOpToLirano3(QString sourceFolder, QString drivePath, ProgressView *progress);
    bool CopyFilesToLirano3(QString sourceFolder, QString drivePath);
    bool InstallSwUpdate(bool showEndMessage);
    void Install_All(ProgressView *progress);

    // The critical box of a failed update step (code 1 download, 2 unpack, 3 copy).
    void showDownloadError(int code);

    // How long FormatLiranoDisk waits for the volume to come back after erasing.
    int driveWaitMs = 120000;

public slots:
    void updateLiranoWithLastRelease();
    void makeSecurityCopyOfSongs();
    void restoreSecurityCopyOfSongs();
    void reinstallOpSysOnly();
    void reinstallOpSysAndCleanSongs();
    void reinstallOpSysAndRestoreSongs();

private:
    bool aborted() const;
    // Repaints the bar of `progress` and handles pending events, at most every 30 ms (the hooks'
    // one policy).
    void keepAlive(ProgressView *progress);
    // Flushes what is still in memory for the disk of `root` before a step reports success.
    bool settle(const FileRoot &root, const char *who);
    struct CopyRules
    {
        // The "ERRORE" box when a folder cannot be made (a caller with its own box says no).
        bool tellFolderFailure = true;
        // A full destination ends the copy at once instead of asking about every later file.
        bool endWhenFull = false;
        // What the user is told then (empty: the backup's disk is full).
        QString fullReason;
    };
    // CopyList with its two roots: `from` is read and `to` written, each without a link. The
    // entries are paths relative to `from`, spelled in bytes; they go below `targetFolder` of
    // `to`.
    bool copyList(const FileRoot &from, const FileRoot &to, const QList<QByteArray> &entries,
                  const QByteArray &targetFolder, ProgressView *progress, CopyRules rules);
    // Paths below `root` as copyList takes them (a path outside it is left out, in the log).
    static QList<QByteArray> relativeEntries(const FileRoot &root, const QStringList &entries);
    struct CopyRun;
    struct CopyFailure
    {
        bool stopped = false; // by STOP
        bool full = false; // the destination disk is full
    };
    // One entry of copyList; false when the copy ends here.
    bool copyEntry(CopyRun &run, const QByteArray &entry);
    // Makes the folder an entry goes to; false (its box shown, where one is told) when the copy
    // ends.
    bool prepareTargetFolder(CopyRun &run, const QString &entry, const QByteArray &targetFolder);
    // Puts one entry in its place: a folder made, a regular file copied, a file already there
    // replaced only when the user says so. False when the entry could not be placed.
    bool placeEntry(CopyRun &run, const QByteArray &entry, const QByteArray &target,
                    CopyFailure *failure);
    void noteFullDisk(const CopyRun &run, const QString &entry);
    // The copies of the published batches that could not be put in place, each answered as a
    // file that could not be copied; false when the copy ends here.
    bool answerUnplaced(CopyRun &run);
    // "Il File <target><question>" with Si (default), No and a Si,Tutti answered by
    // `allButton`; Escape and closing the box answer No.
    Dialogs::Button askAboutFile(const QString &title, const QString &target,
                                 const QString &question, Dialogs::Button allButton);
    // Whether to replace an existing file (Si,Tutti: every later one too).
    bool askToReplace(CopyRun &run, const QString &target);
    // Whether the copy goes on after a file that could not be copied.
    bool askToGoOn(CopyRun &run, const QString &target);
    // The root RemoveDir and ClearDir work in for `path`; false (said in the log) for a path in
    // none of them.
    bool removalRoot(const QString &path, FileRoot *root, QString *relative,
                     bool *isDownloadFolder);
    bool removeInside(const FileRoot &root, const QString &relative, bool keepTop);
    // Removes a folder whole, from the folder that holds it.
    bool removeWholeFolder(const QString &folder, ProgressView *progress);
    void setLabel(ProgressView *progress, const QString &text);
    void setLabel(const QString &text);
    void SetProgressVisible(bool visible, ProgressView *progress);
    void endProcedure();
    bool beginProcedure(const char *name);
    QString findDrive();
    // Downloads the full system archive and unpacks it beside itself. Returns that folder, or an
    // empty string when the procedure must end (its box already shown, or STOP pressed).
    QString downloadAndUnpackSystem(ProgressView *progress);

    // Sets the action label to the search for the player and looks for it; empty when it is not
    // connected.
    QString lookForPlayer(ProgressView *progress);
    // Holds the player at `drive` for the running procedure (PlayerClaim): false, its box shown,
    // when it is not the player's own volume or another run holds it.
    bool claimPlayer(const QString &drive);
    // The chooser of the folder a backup goes to.
    QString chooseBackupFolder();
    // FormatLiranoDisk under its label; its failure box unless STOP ended it.
    bool formatPlayer(const QString &drive);
    // The system is on the player: the unpacked copy goes, the latest update goes on top of it.
    void finishInstallation(const QString &temporary);
    // After an update that could not be placed whole: the package and what was placed of it go.
    void removeHalfPlacedUpdate(const QString &folder, const QString &drive);

    // The program that erases the player at drivePath; not valid (said in the log, the reason
    // kept for the box) when drivePath is not the player's own volume or nothing can erase it.
    ProgramCall eraseCall(const QString &drivePath);
    // Waits for the erased player to come back; false after driveWaitMs or STOP.
    bool waitForPlayer();

    // The folders of the system on the player that a new system replaces (in every spelling
    // the disk has; the usual names when there are none) and in *startFiles its start files.
    static QStringList oldSystem(const QString &drivePath, QStringList *startFiles);
    // Finds out before anything is removed whether everything at `paths` can go: false (the
    // reason kept for the box) on a read-only disk or when one of them holds a locked entry.
    bool canReplace(const QString &drivePath, const QStringList &paths, const char *who);

    // CopySysOpToLirano3 without its box: the caller tells the failure.
    bool copySystem(const QString &sourceFolder, QString drivePath, ProgressView *progress);

    // Sorted recursive listing used by the system and update copies: folders and regular files
    // only, never a link.
    static QStringList sortedListing(const QString &folder);
    // Empties the folder a backup goes to (made when missing), asking first when it holds
    // anything; *backup is its root. False when the backup must not go on: the user said no,
    // STOP, or the folder cannot be emptied (its box shown).
    bool emptyBackupFolder(const QString &destination, FileRoot *backup);
    // The listing of what a backup holds of `root`; false after STOP or when a folder cannot be
    // read (the reason kept for the box).
    bool listForBackup(const FileRoot &root, BackupListing *listing);
    // Why the entry's copy in `backup` differs from the player's, or an empty string.
    QString compareWithBackup(const FileRoot &volume, const FileRoot &backup,
                              const QByteArray &entry);
    // What the listing left out, for the log and the closing box.
    void noteLeftOut(const BackupListing &listing, bool restoring);

    // Keeps the first reason, for the user, why the running step failed; the next failure box
    // adds it to its text.
    void noteReason(const QString &why);
    QString withReason(const QString &text);

    void showNotFound(bool translateOk = false);
    void showError();
    void showBackupFailed();
    void showRestoreFailed();
    void showFormatFailed();
    // The critical box of a system copy that did not complete.
    void showSystemCopyFailed();
    void showDone();
    void showInstalled();

    class ProcedureRun;

    ProcedureHost *host;
    bool running = false;
    bool done = false;
    QString driveOverride;
    // The player held by the running procedure; let go at its end and for the erase.
    PlayerClaim playerClaim;
    QString failureReason;
    // What a backup or restore left out, added to its "Fatto" box.
    QString leftOutNote;
    // The window's events and the STOP flag, for every long step (see keepAlive).
    WorkHooks hooks;
    // The view the hooks repaint (set by every step before it hands the hooks on).
    ProgressView *pumpView = nullptr;
    // The count the bar shows at the next pump (-1: leave it).
    int pumpValue = -1;
};

#endif // MAINTENANCEPROCEDURES_H
