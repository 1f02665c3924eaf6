#ifndef FILEROOT_H
#define FILEROOT_H

#include "foldernames.h"
#include "workhooks.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QString>
#include <QStringList>

struct stat;
class DiskPlan;

// The one place that changes files. A FileRoot is a folder that an operation must stay in (the
// player's volume, the backup folder, the private download folder); every path handed to it is
// checked against it before anything changes:
//  - a path that leaves it, by ".." (with "/" or "\"), by an absolute name elsewhere, or through
//    a symbolic link at any component below the root, is refused with a reason;
//  - links met inside the tree are never followed: they are removed, replaced or moved as links.
// The root folder itself is opened once, without following a link at its last component, and
// every operation works relative to that open folder. When the disk goes away the operations fail;
// they never land on whatever folder now has the root's name.
//
// Copies are durable before they are reported: the bytes go in chunks of at most 1 MB to a hidden
// temporary beside the target, are pushed to the device while the copy runs (so progress counts
// bytes on the device and the last flush is short), the file is synced, renamed over the final
// name and the folder synced. A write through AtomicWriter does the same with bytes in memory.
//
// Paths are given either relative to the root ("System/Playlist/a.lst") or absolute below it
// ("/media/me/LIRANO4/System/..."); the empty path is the root itself.
//
// A root that plans (startPlanning) changes nothing on the disk: moves, removals, new folders and
// written files go into a DiskPlan shared by its copies, and every read (stat, listing, opening a
// file) answers from the disk as the plan would have left it; each folder of the disk is read
// once, and what its listing tells is not asked again. Copies, trees removed and the opening of a
// parent folder for writing are refused while planning.
class FileRoot
{
    struct State;

public:
    enum Error {
        NoError,
        Refused, // the path leaves the root or goes through a link
        NotFound,
        Exists, // the target name is taken (in the volume's own terms: exFAT ignores case)
        NotRegular, // a pipe, a device, a socket, or a folder where a file was wanted
        Stopped, // the stop hook said so; nothing was left behind
        Failed // the system refused (errno in systemError())
    };
    enum CopyMode { NewFile, ReplaceFile };

    FileRoot() = default;
    explicit FileRoot(const QString &folder);
    ~FileRoot();
    FileRoot(const FileRoot &) = default;
    FileRoot &operator=(const FileRoot &) = default;

    bool isValid() const;
    // The root folder, absolute and without a trailing "/".
    QString path() const { return m_path; }

    // The last failure, in words (with the path), as a code, and its errno when the system said no.
    QString errorString() const;
    Error error() const;
    int systemError() const;

    // The path relative to the root ("" for the root), or a null string when it leaves the root;
    // only the spelling is looked at here (links are checked when the path is used).
    QString relative(const QString &path, QString *why = nullptr) const;
    QString absolute(const QString &path) const;
    // True when `path` is inside the root by its spelling and no component below the root is a
    // link (the last component may be one when allowLinkAtEnd).
    bool contains(const QString &path, bool allowLinkAtEnd = false) const;

    // What is at `path`, not following a link at its end. False when nothing is there or the
    // path is refused.
    bool stat(const QString &path, struct stat *st) const;
    bool exists(const QString &path) const;
    bool isFolder(const QString &path) const;
    bool isFile(const QString &path) const;
    // The names in a folder (not "." and ".."), as the disk spells them; false when refused.
    bool list(const QString &folder, QList<QByteArray> *names) const;

    // The entries of the folder at `path` (FolderNames::readEntries), as the plan has them while
    // planning; names that cannot be decoded go to *undecodable.
    // With `folderFd`, the folder's descriptor is kept open there for the caller (who closes it),
    // or -1 while planning.
    bool readFolder(const QString &path, QVector<FolderEntry> *entries,
                    QList<QByteArray> *undecodable = nullptr, int *folderFd = nullptr) const;

    // A descriptor of the folder at `path` (O_DIRECTORY), reached without any link. -1 on refusal.
    // While planning, the folder where it really is (its entries through readFolder only), -1 for
    // a folder only the plan has.
    int openFolder(const QString &path) const;
    // The folder holding `path`, opened the same way, and the last component in *leaf.
    int openParent(const QString &path, QByteArray *leaf) const;
    // A read-only descriptor of the regular file at `path`, reached without any link, opened
    // without blocking. -1 for anything else.
    int openForReading(const QString &path) const;
    // The whole of that file; false (the reason in errorString()) when it cannot be read.
    bool readFile(const QString &path, QByteArray *bytes) const;

    // SyncLater: the caller makes many changes and syncs once before it reports done (syncFolder,
    // syncDisk, or a CopyBatch's flush of the volume).
    enum FolderSync { SyncNow, SyncLater };
    // Folders, created with their parents inside the root; each new one is synced into its parent
    // (SyncNow). `mode` is for the folders made here (0700 for a private one), less the umask.
    bool makeFolders(const QString &path, unsigned mode = 0777, FolderSync sync = SyncNow) const;
    // One new folder; false (Exists) when the name is taken.
    bool makeFolder(const QString &path, unsigned mode = 0777) const;
    // A file or a link (never what it points to); the folder is synced.
    bool remove(const QString &path) const;
    // An empty folder.
    bool removeFolder(const QString &path) const;
    // A folder and all below it, or a file or link. Links are removed as links. Events are
    // processed and the stop flag read between entries. keepTop empties the folder only.
    bool removeTree(const QString &path, const WorkHooks &hooks = {}, bool keepTop = false) const;
    // Renames `from` to `to`. Without `replace` an existing `to` (in the volume's own terms) is
    // never replaced: Exists. Both folders are synced, unless the caller moves many entries and
    // syncs once before it reports done (SyncLater).
    bool rename(const QString &from, const QString &to, bool replace = false,
                FolderSync sync = SyncNow) const;

    // Copies a file into the root at `destination`, durably (see above). NewFile refuses a taken
    // name (Exists); ReplaceFile puts the complete copy in the old file's place in one rename, the
    // old file staying untouched until then. Stopped or failed copies leave nothing behind.
    bool copyFile(int sourceFd, const QString &destination, CopyMode mode,
                  const WorkHooks &hooks = {}) const;
    // The source read from anywhere, regular files only (links followed: dropped files are the
    // user's own).
    bool copyFrom(const QString &sourcePath, const QString &destination, CopyMode mode,
                  const WorkHooks &hooks = {}) const;
    // The source read from inside another root, without links.
    bool copyFrom(const FileRoot &sourceRoot, const QString &sourcePath, const QString &destination,
                  CopyMode mode, const WorkHooks &hooks = {}) const;

    // The same operations for a path spelled as the disk spells it: "/"-separated bytes relative
    // to the root. A name that is not valid in the file-name encoding (not UTF-8) can be named
    // only so. Each component must be a plain name (not empty, "." or ".."); links are refused as
    // above. Refused while planning.
    bool statAt(const QByteArray &relative, struct stat *st) const;
    int openFolderAt(const QByteArray &relative) const;
    int openForReadingAt(const QByteArray &relative) const;
    bool makeFoldersAt(const QByteArray &relative, unsigned mode = 0777) const;
    bool copyFromAt(const FileRoot &sourceRoot, const QByteArray &sourcePath,
                    const QByteArray &destination, CopyMode mode,
                    const WorkHooks &hooks = {}) const;
    // The path for the user and the log: the root, then the name with its undecodable bytes as
    // "\xFF".
    QString shownAt(const QByteArray &relative) const;

    // Flushes a folder's entries (new names, renames) to the device.
    bool syncFolder(const QString &path = QString()) const;
    // Everything still in memory for the whole disk of the root.
    bool syncDisk() const;

    // The hidden temporaries of this program: one naming for every write that publishes a file
    // by a rename. A temporary can only be left behind by a run that died.
    static bool isTemporaryName(const QString &fileName);
    static QByteArray newTemporaryName();
    // Removes the dead temporaries in one folder; returns how many. None is dead while another
    // process holds the drive's lock (DriveLock) on the folder or one above it.
    int removeStaleTemporaries(const QString &folder) const;

    // From now on this root and its copies plan instead of changing the disk (see above).
    void startPlanning();
    bool isPlanning() const { return bool(m_plan); }
    // The absolute path where the entry at `path` really is: itself, unless planning has moved
    // it. For reads that open files by path.
    QString placeOnDisk(const QString &path) const;

    // While one is alive, the root keeps the folders it opens to reach paths and reuses them
    // for the next paths in the same folders, instead of resolving each folder again for every
    // change (a FUSE volume answers each component of each path by a call to its process). For
    // batches of many changes in few folders: a run of the optimizer, an undo. A folder renamed
    // or removed through the root is let go at once; none is kept longer than a second, so a
    // folder renamed behind the program's back is still reached where it went for a second at
    // most, as a batch of copies holds its folders.
    class HeldFolders
    {
    public:
        explicit HeldFolders(const FileRoot &root);
        ~HeldFolders();
        HeldFolders(const HeldFolders &) = delete;
        HeldFolders &operator=(const HeldFolders &) = delete;

    private:
        std::shared_ptr<State> m_state;
    };

    // Internal, for AtomicWriter: marks a failure.
    bool fail(Error code, const QString &path, int errnum = 0,
              const QString &why = QString()) const;

private:
    friend class AtomicWriter;
    friend class CopyBatch;
    // One copy on its way to its name (fileroot.cpp).
    struct Pending;
    // The copy into a temporary beside `destination`, checked as copyFile checks it (unless
    // `looked`). With `flushAll` its bytes are all on the device at the end; without, the last
    // window's worth may still be in memory (Pending::inMemory), to be flushed by the caller
    // before endCopy.
    bool beginCopy(int sourceFd, const QString &destination, CopyMode mode, const WorkHooks &hooks,
                   bool flushAll, Pending *copy, bool looked = false) const;
    // The temporary closed and renamed over its name (the folder is not synced); on failure it
    // is removed and the reason kept.
    bool endCopy(Pending *copy) const;
    std::shared_ptr<State> m_state;
    std::shared_ptr<DiskPlan> m_plan;
    // The same root without the plan: the disk as it is.
    FileRoot disk() const;
    // The planned forms of the operations (fileplanning.cpp).
    bool planStat(const QString &path, struct stat *st) const;
    // planStat for the plan's own checks, which need only the kind of what is there (the type
    // bits of st_mode): from the listings the planned run has read, where they tell it.
    bool planKindOf(const QString &path, struct stat *st) const;
    bool planReadFolder(const QString &path, QVector<FolderEntry> *entries,
                        QList<QByteArray> *undecodable) const;
    int planOpenFolder(const QString &path) const;
    int planOpenForReading(const QString &path) const;
    bool planContains(const QString &path, bool allowLinkAtEnd) const;
    bool planMakeFolder(const QString &path) const;
    bool planMakeFolders(const QString &path) const;
    bool planRemove(const QString &path, bool folder) const;
    bool planRename(const QString &from, const QString &to, bool replace) const;
    bool planWrite(const QString &path, const QByteArray &bytes) const;
    bool refusedWhilePlanning(const QString &path) const;
    // The checks of the byte-spelled operations: false (Refused) for a component that is not a
    // plain name, or while planning.
    bool plainPath(const QByteArray &relative) const;
    bool makeFolderChain(const QByteArray &relative, unsigned mode, const QString &shown,
                         FolderSync sync) const;
    int openRegularIn(int parentFd, const QByteArray &leaf, const QString &shown) const;
    QString m_path;
    QString m_openError;
    int walk(const QByteArray &relative, bool wantParent, QByteArray *leaf,
             const QString &shown) const;
    // The folder `relative` below the root, a held one when HeldFolders is alive.
    int openBeneath(const QByteArray &relative) const;
    // The held folders let go (a folder was renamed or removed).
    void releaseHeld() const;
    // `type` is the listing's d_type (DT_UNKNOWN when not known); `parent` spells the folder.
    bool removeTreeAt(int parentFd, const QByteArray &name, unsigned char type,
                      const QString &parent, const WorkHooks &hooks, bool keepTop) const;
    bool renameAt(int fromFd, const QByteArray &fromLeaf, int toFd, const QByteArray &toLeaf,
                  bool replace, const QString &shownTo) const;
    bool ok() const;
};

// Writes one file of bytes in memory whole or not at all: to a hidden temporary beside the target,
// synced, renamed over the target (a link at the target name is replaced, never followed) and the
// folder synced. Uncommitted, the temporary is removed. A temporary replacing a file has that
// file's owner and mode from before its first byte.
class AtomicWriter
{
public:
    // Gathered: small writes are gathered in memory and handed to the system in chunks (a file
    // of many short lines costs a few calls, not one a line); a failure may then show only at
    // the next chunk or at finish(). Direct: each write goes to the temporary as it comes (a
    // download's bytes are on the disk as they arrive).
    enum Writes { Direct, Gathered };
    AtomicWriter(const FileRoot &root, const QString &path, Writes writes = Direct);
    ~AtomicWriter();
    AtomicWriter(const AtomicWriter &) = delete;
    AtomicWriter &operator=(const AtomicWriter &) = delete;

    bool open();
    bool write(const QByteArray &bytes);
    // Everything written is on the device under the temporary name.
    bool finish();
    // finish(), then the rename over the target.
    bool commit();
    void discard();

    QString path() const { return m_root.absolute(m_path); }
    QString errorString() const { return m_error; }

private:
    FileRoot m_root;
    QString m_path;
    QByteArray m_leaf;
    QByteArray m_temp;
    int m_dirFd = -1;
    int m_fd = -1;
    bool m_failed = false;
    bool m_finished = false;
    bool m_committed = false;
    QByteArray m_planned; // the bytes, while the root plans
    bool m_gathered = false;
    QByteArray m_buffer; // written, not yet handed to the system (Gathered)
    QString m_error;
    bool failWith(const QString &what, int errnum);
    bool writeOut(const char *data, qint64 size);
    bool flushBuffer();
};

// Copies into a root that reach their names together, for drops of many files. Each copy goes
// to a hidden temporary as with FileRoot::copyFile, a big file pushed to the device while it is
// written, but its last flush, its rename and its folder's sync wait: once the copies in hand
// hold a few flush windows of bytes (learnt as a copy learns its own), or MaxFiles copies, or were
// begun a second ago, or when publish() is called, every one is flushed (the hooks called
// while they run), renamed over its name, and each folder synced once. So a file still reaches
// its name only once its bytes are on the device, a replaced file stays whole until its
// successor is there, and a pulled plug leaves temporaries only; the device is waited for about
// once per batch instead of three times per file, and the flushes keep the window alive.
class CopyBatch
{
public:
    static constexpr int MaxFiles = 64;

    // What became of one copy once its batch was published.
    struct Outcome
    {
        QString destination;
        QString source; // the source path given to add()
        bool replaced = false; // it took the place of a file of that name
        bool ok = false; // it is on the device under its name
        QString why; // the failure, in words, when not ok
        int systemError = 0; // the failure's errno, when the system gave one (ENOSPC: disk full)
    };

    explicit CopyBatch(const FileRoot &root);
    // Copies not published are dropped: their temporaries are removed, their names untouched.
    ~CopyBatch();
    CopyBatch(const CopyBatch &) = delete;
    CopyBatch &operator=(const CopyBatch &) = delete;

    // Called once for every copy added, when its batch is published or drop() is called.
    std::function<void(const Outcome &)> published;

    // Copies the regular file at `sourcePath` (read from anywhere, as FileRoot::copyFrom reads
    // it) towards `destination` (ReplaceFile: in the place of the file there). False, with the
    // reason in the root's errorString(), when the copy could not be made or was stopped:
    // nothing of it stays and `published` is not called for it. True when its bytes are
    // written; it reaches its name with its batch, which this call may publish.
    // `destinationLooked`: the caller has just looked at the destination (FileRoot::stat) and
    // chose `mode` from it, so it is not looked at again here; a file that takes a new file's
    // name meanwhile is still kept, its copy failing at the rename.
    bool add(const QString &sourcePath, const QString &destination, FileRoot::CopyMode mode,
             const WorkHooks &hooks = {}, bool destinationLooked = false);
    // The same for a file of `sourceRoot` and a destination spelled by the bytes of their names
    // (a name that is not valid UTF-8 among them), as FileRoot::copyFromAt names them: the source
    // is opened inside its root without following a link.
    bool addAt(const FileRoot &sourceRoot, const QByteArray &sourcePath,
               const QByteArray &destination, FileRoot::CopyMode mode, const WorkHooks &hooks = {},
               bool destinationLooked = false);
    // Whether a copy to `destination` (or a name differing only in letter case) waits here.
    bool holds(const QString &destination) const;
    // The same for a destination spelled by its bytes (addAt).
    bool holdsAt(const QByteArray &destination) const;
    int size() const;
    // Every copy in hand reaches its name, or fails; false when any failed.
    bool publish(const WorkHooks &hooks = {});
    // Every copy in hand is dropped and reported as failed for `why` (the disk has gone).
    void drop(const QString &why);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

#endif // FILEROOT_H
