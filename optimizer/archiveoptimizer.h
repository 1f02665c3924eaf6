#ifndef ARCHIVEOPTIMIZER_H
#define ARCHIVEOPTIMIZER_H

#include "device/driveidentity.h"
#include "device/filemanagerlirano.h"
#include "device/playerclaim.h"
#include "drivechanges.h"
#include "fileops/fileroot.h"
#include "fileops/foldernames.h"
#include "fileops/workhooks.h"
#include "foldersplit.h"
#include "playlistlinks.h"
#include "runjournal.h"

#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// The optimizer's archive operations on the player's disk: inventory scan, unsupported-file
// deletion, image and video relocation, folder split and the run sequence. No widgets: the
// Ottimizza page and the `lirano4 optimize` command both drive this class and show its signals.
//
// Every change goes through the run's DriveChanges, on a FileRoot of the drive: a move is a
// rename that never replaces an existing entry, and its result is checked; a file that cannot be
// moved stays where it is, and nothing outside the drive or through a link is ever changed. The
// only files removed are the unsupported ones of the deletion step and empty holding folders.
// The journal and the recovery of a dead run (RunJournal), the playlists that follow the moves
// (PlaylistLinks) and the split of one folder (FolderSplit) each have a class of their own.
class ArchiveOptimizer : public QObject
{
    Q_OBJECT
public:
    // The song-database step (run after the split when doDatabase is set). It reads and updates
    // drivePath, songFilters, stopRequested and failCode (2 when the import file cannot be
    // created), may emit the page signals, and asks findDrive() for the drive. Empty: the step
    // is skipped and the rest of the run is unaffected.
    using DatabaseStep = std::function<void(ArchiveOptimizer &)>;

    // failCode of a run that could not do all it should: some files were not moved or deleted,
    // the player was pulled out, or its disk is read-only (see trouble).
    static const int FailIncomplete = 3;
    enum Trouble {
        NoTrouble,
        FilesNotHandled, // problemCount files could not be moved, deleted or followed
        DriveLost, // the player went away during the run
        DriveReadOnly, // nothing could be changed; no step ran
        // Not the player's own volume, or another run holds it (driveRefusal); no step ran.
        DriveRefused
    };

    explicit ArchiveOptimizer(QObject *parent = nullptr);

    // Where the run finds the player: the fixed drive when one is set (lirano4 optimize DRIVE),
    // else discovery. Empty when the player is not there.
    QString findDrive();
    // A drive folder to use instead of discovery (with or without the trailing "/"); empty
    // restores discovery.
    void setDriveOverride(const QString &folder);

    // A run that only plans: start_procedure() changes nothing on the disk, and the observer is
    // told each change the run would make, in its order, the later steps seeing the disk as the
    // earlier ones would have left it.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    bool isDryRun() const { return m_dryRun; }
    // Told every change of the archive the run makes (or plans): moves, deletions, playlists
    // written, the import file.
    void setChangeObserver(DriveChanges::Observer observer);
    // The song-database step has written (or planned) the import file.
    void importFileWritten(int inserts, int deletes);

    // The steps.
    void scan_directories();
    // Rewrites the lines of one playlist that name oldPath (computer form, any letter case) so
    // they name newPath; the numeric fields and line ends stay. Returns false when the playlist
    // could not be read or written; it is then left exactly as it was.
    bool changeLinkInPlayList(const QString &playlist, const QString &oldPath,
                              const QString &newPath);
    // The same for many songs at once: moves maps playlistKey(old player path) to the new player
    // path, exactMoves the old player path with its letter case kept (looked up first: two songs
    // whose names differ only in case each keep their own lines). One read and one write of the
    // playlist whatever the number of songs.
    bool changeLinksInPlayList(const QString &playlist, const QHash<QString, QString> &moves,
                               const QHash<QString, QString> &exactMoves = {});
    void delete_files();
    void move_files();
    void move_videos();
    void lirano_optimizer();
    void createDiffDatabaseImportFile();
    // The whole run. Returns true when it ends on the result page (code in failCode), false when
    // the user stopped it (failCode then says whether some files could not be handled before).
    bool start_procedure();

    // The letter of the split's subfolder for a song title: an upper-case letter or digit
    // (accents removed), or "#".
    static QString titleLetter(const QString &title);
    // Holding folder for a folder being split: F.old, F.old1, F.old12, ... the first name not
    // taken (in any letter case) in F's parent.
    static QString holdingFolderFor(const QString &folder);
    // Player form of a computer path below drive: "\sdmemory\" + relative path with backslashes.
    static QString toPlayerPath(const QString &drive, const QString &path);
    // Lookup form of a player path: letter case folded, "/" read as "\\".
    static QString playlistKey(const QString &playerPath);
    // The run's journal at the root of the drive (hidden).
    static QString journalName() { return RunJournal::fileName(); }

    // Folders of the drive, with their parents, made as the run's own.
    bool makeDriveFolders(const QString &path) { return changes().makeFolders(path); }
    // Moves one file of the drive and has the playlists that name it follow at the next
    // flushPlaylists(); what the playlists need survives a run that dies in between (journal).
    bool moveEntry(const QString &from, const QString &to);
    // The INSERT values (SqlStatementBuilder::readSongValues) the split read of the song it
    // placed at `path` (absolute), or empty: the database step builds that song's line from them
    // instead of reading the song again. A move from or to the place (moveEntry) forgets them.
    QByteArray songValuesAt(const QString &path) const;
    // Rewrites the playlists of the moves made since the last flush, all or none: when one
    // cannot be written (full disk, player gone), the moves it names are undone.
    bool flushPlaylists();
    // Reads the playlists for moveEntry() unless this run has read them already.
    void followPlaylists();
    // The drive of the running run while it is still the same volume (else empty); outside a
    // run, findDrive().
    QString runDrive();
    // The user's sentence (Italian source, context Ottimizza) for a run with trouble.
    QString troubleText() const;
    // The drive as a FileRoot: every change of the run goes through it. During a run it is the
    // folder opened when the run began (a player pulled out and another folder mounted under
    // its name is never used); outside a run, drivePath.
    const FileRoot &driveRoot();
    // A file operation failed: counted for the user (each path once); when the drive has gone,
    // the run stops.
    void noteProblem(const QString &path);

    // Members shared by the steps.
    FileManagerLirano fileManager;
    QString drivePath;
    bool doDelete = true;
    bool doMove = true;
    bool doSplit = true;
    bool doDatabase = true;
    QFileInfoList imageFiles;
    QFileInfoList videoFiles;
    QFileInfoList unsupportedFiles;
    QFileInfoList bigFolders;
    QDir workDir;
    QStringList songFilters;
    QStringList songExtensions;
    QMap<QString, int> songTypeIndex;
    QStringList imageExtensions;
    QStringList videoExtensions;
    QStringList companionExtensions;
    // Song path (computer form, case-folded: names on the player ignore case) -> playlist file.
    QMultiMap<QString, QString> playlistLinks;
    int bigFolderThreshold = 1000;
    int subfolderCapacity = 900;
    bool stopRequested = false;
    int failCode = 0;
    DatabaseStep databaseStep;
    Trouble trouble = NoTrouble;
    int problemCount = 0;
    // Why the drive was refused (DriveRefused), in English with the details, for the tool.
    QString driveRefusal;
    QStringList problemFiles; // the first few, for the user; the log has every one
    // Of those, the names the program cannot read (not valid in the file-name encoding): no
    // full disk or lock is to blame for them.
    QStringList undecodableFiles;

signals:
    void setProgressBarVisible(bool visible);
    void setProgressBarMinVal(int val);
    void setProgressBarMaxVal(int val);
    void setProgressBarFormat(QString format);
    void updateProgressBarVal(int step);
    void updateLabelAction(QString text);

public slots:
    void on_stopActionPressed();

private:
    struct Relocation
    {
        const QFileInfoList *list;
        QString label;
        QString folder;
        QString startLog;
        QString endLog;
    };
    void relocate(const Relocation &r);
    // Moves of `count` files, planned and made a batch at a time: the undo's record notes a
    // batch with one sync before the first of its moves is made. plan(i) names item i's move
    // and takes its target name (false: item i is not moved); release(i) gives the name back
    // when the move is not made after all; prepare(i) comes right before the move, done(i, ok)
    // right after it. A failed move ends its batch there, so the items after it are named as
    // if moved one by one. False when the run was stopped.
    struct BatchedMoves
    {
        std::function<bool(int, QString *, QString *)> plan;
        std::function<void(int)> release;
        std::function<void(int)> prepare;
        std::function<void(int, bool)> done;
    };
    bool moveInBatches(int count, const BatchedMoves &moves);
    // A name the disk holds in `folder` that cannot be decoded: reported, never acted on.
    void noteUndecodable(const QString &folder, const QByteArray &name);
    // A problem already counted is now at another place (counted once, shown where it is).
    // False when `from` was not counted.
    bool moveProblem(const QString &from, const QString &to);
    // The entries of a folder of the drive, through no link; names that cannot be decoded go
    // to *undecodable.
    enum EntryOrder { AsListed, ByName, ByNameIgnoringCase };
    bool readFolder(const QString &folder, QVector<FolderEntry> *entries,
                    QList<QByteArray> *undecodable, EntryOrder order = AsListed);
    // A regular file of the drive, read through no link.
    bool readDriveFile(const QString &path, QByteArray *bytes, QString *why);
    // Where the run's changes go: driveRoot(), changed only through here.
    DriveChanges &changes();
    bool checkDrive();
    void moveRootFiles();
    struct DiskWalk;
    void walkDisk();
    // One folder of the walk: its files classified and counted, its subfolders in *subfolders.
    // False when the run was stopped.
    bool walkFolder(DiskWalk *walk, const QString &relativeFolder, QStringList *subfolders);
    // One file of the folder in hand counted or listed by its kind; false for a file of the
    // player's own at the root, which is neither.
    bool sortWalkedFile(DiskWalk *walk, const QString &name);
    // The folder's images, videos and unsupported files added to the run's lists, in name order.
    void listWalkedFolder(DiskWalk *walk, const QString &folderPrefix);
    // The big folders of the walk's counts, with the folders a dead run left half split.
    void chooseBigFolders(const QHash<QString, int> &folderCounts);

    // The parts of the run; they work on its drive, its problems and its hooks.
    friend class RunJournal;
    friend class PlaylistLinks;
    friend class FolderSplit;

    bool m_dryRun = false;
    QString m_driveOverride;
    DriveIdentity m_drive;
    // The player held for the run (not for a dry run, which changes nothing).
    PlayerClaim m_claim;
    QString m_refusalText; // the claim's refusal for the user's box
    DriveChanges m_changes {&fileManager};
    QString m_rootPath; // the drivePath m_changes's root was opened for
    WorkHooks m_hooks;
    QSet<QString> m_problemPaths;
    RunJournal m_journal {*this};
    PlaylistLinks m_playlists {*this, m_journal, &playlistLinks};
    QStringList m_forcedSplits; // folders a dead run left half split
    // songValuesAt(), kept while a database step is to come: one short UTF-8 string a song, by
    // its place in the drive as UTF-8 (tens of thousands of songs may be split).
    QHash<QByteArray, QByteArray> m_songValues;
    bool keepsSongValues() const { return doDatabase && databaseStep; }
    void keepSongValues(const QString &path, const QByteArray &values);
    QByteArray songValuesKey(const QString &path) const;
};

#endif // ARCHIVEOPTIMIZER_H
