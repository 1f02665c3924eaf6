#ifndef BACKUPLISTING_H
#define BACKUPLISTING_H

#include "fileops/fileroot.h"
#include "fileops/workhooks.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What a backup holds of a tree: the player's disk when it is saved, the backup folder when it
// is restored, so a restore never puts back what a backup leaves out. Every folder and file,
// hidden ones and names without a dot too, named by the bytes of its name (a name that is not
// UTF-8 is a song like any other). Left out, each with its reason: the player's system areas
// (its system and content folders, start file, pending update and import file; from System
// only the playlists), what a computer puts on a removable disk by itself, this program's own
// files, and whatever is no file (links, pipes, devices).
class BackupListing
{
public:
    // Paths relative to the root, "/"-separated bytes, each folder before what it holds.
    QList<QByteArray> entries;
    // How many of them are files.
    int files = 0;
    // Readable paths of what was left out, by reason.
    QStringList systemAreas;
    QStringList computerFiles;
    QStringList notFiles;
    // Why the listing failed (a folder that cannot be read); empty after STOP.
    QString error;

    // Lists `root`, calling the hooks between entries. False after STOP or when a folder cannot
    // be read: a backup without it would not hold everything.
    bool list(const FileRoot &root, const WorkHooks &hooks);

    // The reason of a path (relative bytes) for being left out, or Kept.
    enum Reason { Kept, SystemArea, ComputerFile, PlaylistsOnly };
    static Reason reasonFor(const QByteArray &relative, bool isFolder);

private:
    bool listFolder(const FileRoot &root, const QByteArray &folder, const WorkHooks &hooks);
};

#endif // BACKUPLISTING_H
