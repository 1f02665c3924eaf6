#ifndef FOLDERSPLIT_H
#define FOLDERSPLIT_H

#include "fileops/foldernames.h"

#include <functional>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

class ArchiveOptimizer;

// One entry of a folder being split: its title (one NUL character for a subfolder, so subfolders
// sort first) and the entry itself.
struct TitleEntry
{
    QString title;
    QString name; // in the holding folder
    bool folder = false;
    QString sortKey; // the upper-cased title
    // The song's INSERT values, read with its title for the database step to come (empty: none).
    QByteArray values;
};

// The split of one big folder F into subfolders by the first letter of each song's title (A0,
// A1, ... of at most subfolderCapacity files each), companions (.dat, .cdg, .bak) beside their
// song. F is first set aside as its holding folder (F.old, ...) and rebuilt empty; what does not
// take part (links, hidden entries, other files, what cannot be moved) goes back into F under a
// free name at the end, and the holding folder is removed once empty. The journal names the
// split while it is in flight, so a run that dies in between leaves the next run a note to put
// the songs back.
class FolderSplit
{
public:
    explicit FolderSplit(ArchiveOptimizer &run) : m_run(run) { }

    // Splits `folder` (a folder of the drive, never the drive itself); `prefix` begins the
    // labels shown.
    void split(const QString &folder, const QString &prefix);

    // How the entries left in a holding folder are put back.
    struct PutBack
    {
        // Moves one entry to `to` in the folder; `logical` is its place as the playlists know
        // it (the folder, under its own name).
        std::function<bool(const QString &from, const QString &to, const QString &logical)> move;
        // After each entry: where it is now (in the holding folder when it could not be moved).
        std::function<void(const FolderEntry &e, const QString &logical, const QString &now,
                           bool moved)>
                placed;
        // The holding folder stays (it is not empty).
        std::function<void()> kept;
    };
    // Moves whatever is still in the holding folder into `folder` under free names (`names`: the
    // names taken there) and removes the holding folder. False when it stays; the user is told
    // why.
    bool emptyHoldingFolder(const QString &holding, const QString &folder, FolderNames *names,
                            const PutBack &how);

    // The holding folder's name for `fileName` among `names`: F.old, F.old1, F.old12, ...
    static QString holdingName(const FolderNames &names, const QString &fileName);
    // A split sets a folder aside beside itself as F.old, F.old1, F.old12, ... and as nothing
    // else.
    static bool isHoldingOf(const QString &holding, const QString &folder);

private:
    struct Subfolder
    {
        QString path;
        FolderNames names;
        int files = 0;
        bool usable = true;
    };

    // The folder renamed to its holding folder and made again, empty. False: left as it was.
    bool setAside();
    // The holding folder's entries that take part: song files and real subfolders.
    QVector<const FolderEntry *> listHolding();
    QVector<TitleEntry> readTitles(const QVector<const FolderEntry *> &entries);
    void moveIntoSubfolders(const QVector<TitleEntry> &titles);
    // The moves moveIntoSubfolders() will make if each succeeds, noted for the undo at once
    // (one sync for the folder, not one a song).
    void noteMovesAhead(const QVector<TitleEntry> &titles);
    // A move of the placement: made, or only collected while deciding.
    bool place(const QString &from, const QString &to, const QString &namedAs);
    void moveFolderBack(const QString &name);
    // The first subfolder letter + j that exists as a folder (or can be made) with room left,
    // by folded name; empty when none can be made.
    QString chooseSubfolder(const QString &letter);
    bool openSubfolder(const QString &name, Subfolder *s);
    // The song and its companions under one free base name in `sub`.
    void moveSong(const TitleEntry &entry, Subfolder *sub);
    void putBackRest();
    void showStage(const QString &what, int count);

    ArchiveOptimizer &m_run;
    QString m_folder;
    QString m_holding;
    QString m_folderPrefix;
    QString m_holdingPrefix;
    QString m_prefix;
    QVector<FolderEntry> m_listing; // the holding folder's entries
    FolderNames m_held; // what is still in the holding folder
    QSet<QString> m_heldFiles; // folded names of its plain files
    FolderNames m_rebuilt; // the new folder, empty at first
    QHash<QString, Subfolder> m_subfolders; // by folded name
    bool m_deciding = false; // noteMovesAhead(): nothing is changed
    QVector<QPair<QString, QString>> m_decided;
    QStringList m_decidedFolders;
};

#endif // FOLDERSPLIT_H
