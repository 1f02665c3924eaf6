#ifndef DATABASEIMPORTSTEP_H
#define DATABASEIMPORTSTEP_H

#include "device/driveidentity.h"
#include "fileops/fileroot.h"
#include "fileops/foldernames.h"
#include "fileops/workhooks.h"

#include <functional>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// The optimizer's song-database step: writes "LiranoImportDB.sql" at the root of the player's
// disk as the difference between the songs the player knows (its fast database) and the songs on
// the disk, bringing file names into a form the player accepts on the way. Widget-free: progress
// goes out through the page signals, the stop flag is polled between files, and a failure is
// returned to the caller, which tells the user. Every change goes through a FileRoot of the drive,
// so nothing outside it or through a link is touched, and the step reports nothing as written
// while its writes are still in the computer's memory.
class DatabaseImportStep : public QObject
{
    Q_OBJECT
public:
    enum Status {
        Written, // the import file holds at least one line
        NothingToWrite, // player and disk agree; no import file is left
        Stopped, // stopped by the user; no import file is left
        NoPlayer, // no player found when the step started; nothing was touched
        NotCreated // the import file could not be written
    };

    struct Result
    {
        Status status = NotCreated;
        // 0, or 2 when the song database was not created (NoPlayer, NotCreated).
        int failCode = 0;
        QString drivePath;
        QString importFilePath;
        bool fullRebuild = false; // the three clearing DELETE lines were written
        int insertLines = 0;
        int deleteLines = 0; // every DELETE line, the three clearing ones included
        QStringList invalidFiles; // where unreadable songs were moved to
        // Songs left where they are: unreadable ones that InvalidFiles could not take, and songs
        // or folders whose names the program cannot read (shown readably).
        QStringList notHandled;
        QString error; // why the import file was not created, for the user
    };

    explicit DatabaseImportStep(QObject *parent = nullptr);

    // The flag the stop button sets; cleared when the step starts and polled between files.
    void setStopFlag(bool *stopRequested);
    // Use this drive path (with its trailing "/") instead of discovering the player.
    void setDrivePath(const QString &drivePath);
    // Ask this for the drive path when the step starts (empty: no player) instead of discovery.
    void setDriveFinder(std::function<QString()> findDrive);
    // The drive folder as already opened by the caller (used when it is the drive path's
    // folder); otherwise the step opens the drive path itself.
    void setDriveRoot(const FileRoot &root);
    // Name filters of song files (the optimizer's songFilters).
    void setSongFilters(const QStringList &filters);
    // Does every rename of a song or companion (never replacing an existing entry); the
    // optimizer's run has the playlists follow. Default: a rename through the drive's FileRoot.
    void setRenamer(std::function<bool(const QString &from, const QString &to)> rename);
    // Makes the InvalidFiles folder (with its parents); the optimizer's run notes the folders it
    // makes. Default: through the drive's FileRoot.
    void setFolderMaker(std::function<bool(const QString &folder)> makeFolders);

    // Names are kept as they are: no song is renamed or moved to InvalidFiles (an unreadable
    // song, or one under a name the player cannot use, gets no INSERT, stays where it is and is
    // listed in notHandled). For the import file of an archive the optimizer
    // has put back as it was.
    void setKeepNames(bool keep) { m_keepNames = keep; }

    // The INSERT of a song at `path` (absolute) as already built for it before, or an empty
    // string: the song is then read. For songs whose bytes the caller knows have not changed.
    void setKnownInsert(std::function<QString(const QString &path)> known)
    {
        m_knownInsert = std::move(known);
    }

    Result createDiffDatabaseImportFile();

    static QStringList defaultSongFilters();
    static QString importFileName() { return QStringLiteral("LiranoImportDB.sql"); }
    static QString invalidFolderName() { return QStringLiteral("InvalidFiles"); }

signals:
    void setProgressBarVisible(bool visible);
    void setProgressBarMinVal(int val);
    void setProgressBarMaxVal(int val);
    void updateProgressBarVal(int step);
    void updateLabelAction(QString text);

private:
    bool stopped() const { return *m_stop; }
    QStringList readKnownPaths(const QString &drivePath);
    // Song files in walk order; false when stopped.
    // The steps of createDiffDatabaseImportFile, in their order. Each false ends the step, the
    // reason in *result.
    bool openDrive(Result *result);
    bool listDiskSongs(QStringList *diskPaths, Result *result);
    bool openImportFile(AtomicWriter *out, Result *result);
    // False when the stop flag ended the writing.
    bool writeStatements(AtomicWriter *out, const QStringList &knownPaths,
                         const QStringList &diskPaths, Result *result);
    void publishImportFile(AtomicWriter *out, Result *result);
    // Syncs what was renamed and lets the drive go.
    Result endStep(Result *result);
    bool collectSongFiles(const QString &drivePath, QStringList *files, Result *result);
    // Whether the player takes the song's name as it is (normalizeSongFile leaves it).
    static bool takesName(const QString &path);
    // Renames a song into a form the player accepts and returns the path it has afterwards.
    QString normalizeSongFile(const QString &path);
    void moveToInvalidFiles(const QString &drivePath, const QString &path, Result *result);
    // The free-name rule of the folders the step renames in, one listing per folder.
    FolderNames &namesIn(const QString &folder);
    QString freePath(const QString &folder, const QString &base, const QString &suffix);
    bool renameFile(const QString &from, const QString &to);
    void renameCompanions(const QString &folder, const QString &oldBase, const QString &newBase);

    bool m_ownStop = false;
    bool *m_stop = &m_ownStop;
    std::function<QString()> m_findDrive;
    DriveIdentity m_drive; // the volume of the step's drive
    FileRoot m_givenRoot;
    FileRoot m_root; // the step's drive
    WorkHooks m_hooks;
    QHash<QString, FolderNames> m_names;
    std::function<bool(const QString &, const QString &)> m_rename;
    std::function<bool(const QString &)> m_makeFolders;
    std::function<QString(const QString &)> m_knownInsert;
    QStringList m_songFilters;
    bool m_keepNames = false;
};

#endif // DATABASEIMPORTSTEP_H
