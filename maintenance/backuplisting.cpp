/*
 * Walks a disk or backup folder depth first and sorts what it finds into entries to copy and three
 * lists of what is left out. The walk asks reasonFor about each path, which it judges from the
 * path and the folder flag alone, without touching the disk. The results pile up in the object's
 * public fields through the recursion, so they are whole only when list returns true.
 */
#include "backuplisting.h"

#include "fileops/foldernames.h"

#include <QFile>

#include <unistd.h>

namespace {

bool named(const QByteArray &name, const char *what)
{
    // Letter case is ignored, so "SYSTEM" and "System" count as the same area.
    return qstricmp(name.constData(), what) == 0;
}

QString readable(const QByteArray &relative)
{
    return FolderNames::readable(relative);
}

} // namespace

BackupListing::Reason BackupListing::reasonFor(const QByteArray &relative, bool isFolder)
{
    const int slash = relative.lastIndexOf('/');
    // At the root there is no slash: lastIndexOf gives -1 and mid(0) takes the whole path.
    const QByteArray name = relative.mid(slash + 1);
    // What macOS, Windows and Linux desktops leave on any removable disk, in every folder.
    if (name.startsWith("._") || name == ".DS_Store")
        return ComputerFile;
    if (FileRoot::isTemporaryName(QFile::decodeName(name)))
        return ComputerFile;
    if (slash >= 0) {
        // From the system folder only the playlists are the user's.
        const QByteArray top = relative.left(relative.indexOf('/'));
        // Only direct children of System are decided here. For "System/playlist" the slash is at
        // 6, the length of "System"; for "System/playlist/a.txt" it is at 15, so the entry is
        // kept.
        if (named(top, "System") && slash == top.size()) {
            return isFolder && named(name, "playlist") ? Kept : SystemArea;
        }
        return Kept;
    }
    for (const char *litter :
         {".Spotlight-V100", ".fseventsd", ".Trashes", ".TemporaryItems",
          "System Volume Information", ".l4optimizer.undo", ".l4optimizer.journal"})
        if (name == litter)
            return ComputerFile;
    for (const char *area :
         {"BRIDGES", "EFFECTS", "AUTOEXEC.BAT", "LiranoUpdate", "LiranoImportDB.sql"})
        if (named(name, area))
            return SystemArea;
    // A link or file named System is no folder to look into, so it is left out whole.
    if (named(name, "System"))
        return isFolder ? PlaylistsOnly : SystemArea;
    return Kept;
}

bool BackupListing::list(const FileRoot &root, const WorkHooks &hooks)
{
    entries.clear();
    files = 0;
    systemAreas.clear();
    computerFiles.clear();
    notFiles.clear();
    error.clear();
    return listFolder(root, QByteArray(), hooks);
}

bool BackupListing::listFolder(const FileRoot &root, const QByteArray &folder,
                               const WorkHooks &hooks)
{
    // The descriptor is closed before any subfolder is entered, so a deep tree does not pile up
    // open folders.
    const int fd = root.openFolderAt(folder);
    QVector<FolderEntry> found;
    const bool read = fd >= 0 && FolderNames::readEveryEntry(fd, &found);
    if (fd >= 0)
        ::close(fd);
    if (!read) {
        error = fd < 0 ? root.errorString()
                       : root.shownAt(folder) + QStringLiteral(": cannot be read");
        return false;
    }
    // The disk's own order would differ from one listing to the next on some file systems.
    std::sort(found.begin(), found.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.bytes < b.bytes; });
    for (const FolderEntry &e : qAsConst(found)) {
        hooks.pump();
        if (hooks.stopped())
            return false;
        // Paths stay raw bytes, so a name that does not decode can still be opened later.
        const QByteArray path = folder.isEmpty() ? e.bytes : folder + '/' + e.bytes;
        const bool isFolder = e.kind == FolderEntry::Folder;
        switch (reasonFor(path, isFolder)) {
        case SystemArea:
            systemAreas << readable(path);
            continue;
        case ComputerFile:
            computerFiles << readable(path);
            continue;
        case PlaylistsOnly:
            // System itself does not become an entry; only what is kept below it does.
            if (!listFolder(root, path, hooks))
                return false;
            continue;
        case Kept:
            break;
        }
        if (e.kind != FolderEntry::File && !isFolder) {
            // A link would bring what it points to, a pipe would block, a device never ends.
            notFiles << readable(path);
            continue;
        }
        // Added before the descent, so a folder precedes its contents.
        entries << path;
        if (!isFolder)
            ++files;
        if (isFolder && !listFolder(root, path, hooks))
            return false;
    }
    // A stop asked for after the last entry still makes the listing fail, with error left empty.
    return !hooks.stopped();
}
