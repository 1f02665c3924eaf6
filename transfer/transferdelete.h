#ifndef TRANSFERDELETE_H
#define TRANSFERDELETE_H

#include <QString>

class FileManagerLirano;
class QFileInfo;

// Deletes one item on the player: unlocks it first when it is locked, then removes a file, or a
// folder with all its content. No widgets: used by the transfer page and the command-line tool.
class TransferDelete
{
public:
    explicit TransferDelete(FileManagerLirano *fileManager);

    // Logs "Delete [ true|false ] :" with the path and returns whether the item is gone.
    // A symbolic link is removed itself; what it points to is left alone.
    bool deleteItem(const QString &path);

    // Whether the user-locked flag of the entry is set (on Linux: the owner may not write it).
    static bool isLocked(const QFileInfo &info);

private:
    FileManagerLirano *fileManager;
};

#endif // TRANSFERDELETE_H
