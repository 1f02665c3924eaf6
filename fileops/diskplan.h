#ifndef DISKPLAN_H
#define DISKPLAN_H

#include "foldernames.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

// The disk as a planned run would have left it, kept as the differences from the disk as it is:
// the entries moved (with the place where each really is), removed, made (folders) and written
// (whole files). A FileRoot that plans (FileRoot::startPlanning) changes nothing on the disk and
// answers every read through this view, so the later steps of a planned run see the changes of
// the earlier ones, and reads of content reach the file where it really is.
//
// Paths are relative to the root, with "/", as FileRoot::relative() gives them; names are
// compared as the disk spells them.
class DiskPlan
{
public:
    enum Kind {
        Unchanged, // on the disk as it is, at `real`
        Gone, // removed or moved away
        NewFolder, // a folder the plan made (it holds only what the plan put there)
        Written // a file of bytes the plan wrote (`real` is the file it replaces, if any)
    };
    struct Place
    {
        Kind kind = Unchanged;
        QString real; // Unchanged: where it is on the disk; Written: the file it replaces
        QByteArray bytes; // Written
    };

    // What the planned path holds: Unchanged with the real place (which may not exist), Gone,
    // NewFolder or Written.
    Place resolve(const QString &relative) const;

    void moved(const QString &from, const QString &to);
    void removed(const QString &relative);
    void madeFolder(const QString &relative);
    void wrote(const QString &relative, const QByteArray &bytes);

    // The names the plan has set in the folder (planned path): each with what it holds now.
    // Names not listed are as the disk's folder at the folder's real place holds them.
    QHash<QString, Place> changedIn(const QString &folder) const;

    // The entries of a folder of the disk (its real place) as a listing of the planned run found
    // them, the names that cannot be decoded too. Nothing changes the disk while a run is only
    // planned, so the folder is not read again, and what is at a path of a listed folder is
    // told from the listing instead of being asked of the disk again.
    void listed(const QString &realFolder, const QVector<FolderEntry> &entries,
                const QList<QByteArray> &undecodable);
    // The listing of the real folder, in the disk's order, as readFolder gives it; false when
    // the folder was not listed.
    bool entriesOf(const QString &realFolder, QVector<FolderEntry> *entries,
                   QList<QByteArray> *undecodable) const;
    enum Listed {
        NotListed, // only the disk can tell
        Found, // *kind says what it is
        Missing // no entry of that name, in any letter case
    };
    // What the listings say of the entry at `realPath` (a real place). A name that matches a
    // listed one only without regard to letter case is NotListed: whether it is the same entry
    // is the disk's to say (exFAT ignores case, other disks do not).
    Listed listedKind(const QString &realPath, FolderEntry::Kind *kind) const;

private:
    struct Node
    {
        Kind kind = Unchanged;
        // The real place is `real` + "/" + the node's own name (`real` alone when empty).
        bool keepsName = false;
        QString real;
        QByteArray bytes;
    };
    // Where the node's entry really is (`relative` is its planned path).
    static QString realOf(const QString &relative, const Node &node);
    void set(const QString &relative, const Node &node);
    // Drops the nodes below `relative` (not its own).
    void dropBelow(const QString &relative);

    QMap<QString, Node> m_nodes; // planned path -> what is there
    QSet<QString> m_realFolders; // the folders named by keepsName nodes, each string once
    // Kept compact: a big archive has a listing of every folder here.
    static constexpr char Undecodable = 'u'; // the kind of a name that cannot be decoded
    struct Listing
    {
        QByteArray names; // each name's bytes and a NUL, in the disk's order
        QVector<int> starts; // where each name begins in `names`
        QByteArray kinds; // FolderEntry::Kind of each name, or Undecodable
        QVector<int> byName; // the decodable names' indexes, in byte order
        QVector<uint> folded; // hashes of those names without regard to letter case, sorted
    };
    QHash<QString, Listing> m_listings; // real folder -> its entries
};

#endif // DISKPLAN_H
