#ifndef TRANSFERDELETE_H
#define TRANSFERDELETE_H

#include "fileops/fileroot.h"
#include "fileops/workhooks.h"

#include <QString>

class FileManagerLirano;
class QFileInfo;

// Deletes one item on the player: unlocks it first when it is locked, then removes a file, or a
// folder with all its content. No widgets: used by the transfer page and the command-line tool.
// Only items of the player's drive are touched, never through a link: a link is removed itself
// and what it points to is left alone.
class TransferDelete
{
public:
    // `drivePath` is the player's drive folder; `hooks` are called between the entries of a
    // folder (events, stop).
    TransferDelete(FileManagerLirano *fileManager, const QString &drivePath,
                   const WorkHooks &hooks = {});

    // Logs "Delete [ true|false ] :" with the path and returns whether the item is gone.
    bool deleteItem(const QString &path);
    // Whether the last deleteItem ended because a stop was requested (a folder may then be
    // emptied in part).
    bool wasStopped() const { return m_stopped; }
    // Pushes the removals to the device. False when that failed.
    bool finish();

    // Whether the user-locked flag of the entry is set (on Linux: the owner may not write it).
    static bool isLocked(const QFileInfo &info);

private:
    FileManagerLirano *fileManager;
    FileRoot m_root;
    // The drive folder as the caller spells it (without the trailing "/").
    QString m_drivePath;
    WorkHooks m_hooks;
    bool m_stopped = false;
};

#endif // TRANSFERDELETE_H
