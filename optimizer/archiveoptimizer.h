#ifndef ARCHIVEOPTIMIZER_H
#define ARCHIVEOPTIMIZER_H

#include "device/driveidentity.h"
#include "device/filemanagerlirano.h"

#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

// Case-insensitive view of the names in one folder, read with one listing. The player's disk is
// exFAT, where "Song.MP3" and "song.mp3" are the same name; every free-name decision goes
// through this so a case twin is treated as a collision on any file system.
class FolderNames
{
public:
    FolderNames() = default;
    explicit FolderNames(const QString &folder) { load(folder); }
    void load(const QString &folder);

    bool contains(const QString &name) const { return m_names.contains(key(name)); }
    // The entry's name as it is on disk, or empty when there is none.
    QString actual(const QString &name) const { return m_names.value(key(name)); }
    void add(const QString &name) { m_names.insert(key(name), name); }
    void remove(const QString &name) { m_names.remove(key(name)); }

    static QString key(const QString &name) { return name.toCaseFolded(); }

private:
    QHash<QString, QString> m_names; // folded name -> name on disk
};

// One entry of a folder being split: its title (one NUL character for a subfolder, so subfolders
// sort first) and the entry itself.
struct TitleEntry
{
    QString title;
    QFileInfo entry;
    QString sortKey; // the upper-cased title
};

// The optimizer's archive operations on the player's disk: inventory scan, unsupported-file
// deletion, image and video relocation, folder split and the run sequence. No widgets: the
// Ottimizza page and the `lirano4 optimize` command both drive this class and show its signals.
//
// Every move is a rename that never replaces an existing entry, and its result is checked; a file
// that cannot be moved stays where it is. The only files removed are the unsupported ones of the
// deletion step and empty holding folders.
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
        DriveReadOnly // nothing could be changed; no step ran
    };

    explicit ArchiveOptimizer(QObject *parent = nullptr);

    // Where the run finds the player: the fixed drive when one is set (lirano4 optimize DRIVE),
    // else discovery. Empty when the player is not there.
    QString findDrive();
    // A drive folder to use instead of discovery (with or without the trailing "/"); empty
    // restores discovery.
    void setDriveOverride(const QString &folder);

    // The steps.
    void scan_directories();
    // Rewrites the lines of one playlist that name oldPath (computer form, any letter case) so
    // they name newPath; the numeric fields and line ends stay. Returns false when the playlist
    // could not be read or written; it is then left exactly as it was.
    bool changeLinkInPlayList(const QString &playlist, const QString &oldPath,
                              const QString &newPath);
    // The same for many songs at once: moves maps playlistKey(old player path) to the new player
    // path. One read and one write of the playlist whatever the number of songs.
    bool changeLinksInPlayList(const QString &playlist, const QHash<QString, QString> &moves);
    void delete_files();
    void move_files();
    void move_videos();
    void lirano_optimizer();
    void createDiffDatabaseImportFile();
    // The whole run. Returns true when it ends on the result page (code in failCode), false when
    // it was stopped with nothing failed.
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
    // Renames without ever replacing an existing entry (files and folders). False when the
    // target exists or the rename failed; the source is then untouched.
    static bool renameEntry(const QString &from, const QString &to);
    // `base` shortened (whole characters only) so that base + tail is a name the player's disk
    // takes: at most 255 UTF-16 units and 255 bytes of UTF-8.
    static QString fitName(const QString &base, const QString &tail);
    // The run's journal at the root of the drive (hidden).
    static QString journalName() { return QStringLiteral(".l4optimizer.journal"); }

    // Moves one file of the drive and has the playlists that name it follow at the next
    // flushPlaylists(); what the playlists need survives a run that dies in between (journal).
    bool moveEntry(const QString &from, const QString &to);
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
    QStringList problemFiles; // the first few, for the user; the log has every one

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
    // A file has moved: the playlists that name it are rewritten at the next flushPlaylists(),
    // and later steps find them under its new path.
    void recordMove(const QString &from, const QString &to);
    void undoPendingMoves();
    // A file operation failed: counted for the user; when the drive has gone, the run stops.
    void noteProblem(const QString &path);
    bool checkDrive();
    bool isLinked(const QString &path) const;
    void readPlaylists();
    void moveRootFiles();
    void walkDisk();
    void splitFolder(const QString &folder, const QString &prefix);
    // Moves whatever is still in the holding folder into the rebuilt folder under free names.
    void emptyHoldingFolder(const QString &holding, const QString &folder, FolderNames *names);

    // The run's journal, at the root of the drive while moves are in flight: the moves of files
    // that playlists name and the folder being split. A run that dies leaves it for the next
    // run, which finishes the job (recoverInterruptedRun).
    void journal(char kind, const QString &a, const QString &b);
    void clearJournal();
    void recoverInterruptedRun();
    QString relativeToDrive(const QString &path) const;

    QString m_driveOverride;
    DriveIdentity m_drive;
    QHash<QString, QHash<QString, QString>> m_pendingLinks; // playlist -> moves
    QVector<QPair<QString, QString>> m_pendingMoves; // from, to: what an undo puts back
    QFile m_journal;
    bool m_keepJournal = false;
    bool m_playlistsRead = false;
    QString m_splitHolding; // the holding folder of the split in hand
    QStringList m_forcedSplits; // folders a dead run left half split
};

#endif // ARCHIVEOPTIMIZER_H
