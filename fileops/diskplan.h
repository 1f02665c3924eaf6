#ifndef DISKPLAN_H
#define DISKPLAN_H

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

private:
    struct Node
    {
        Kind kind = Unchanged;
        QString real;
        QByteArray bytes;
    };
    void set(const QString &relative, const Node &node);
    // Drops the nodes below `relative` (not its own).
    void dropBelow(const QString &relative);

    QMap<QString, Node> m_nodes; // planned path -> what is there
    QHash<QString, QSet<QString>> m_children; // folder -> names of its nodes
};

#endif // DISKPLAN_H
