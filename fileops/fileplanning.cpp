// The planned forms of FileRoot's operations: nothing here changes the disk. Reads answer from
// the disk as the plan would have left it; changes are checked as the disk would check them and
// go into the plan.
#include "diskplan.h"
#include "fileroot.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

// Empty but not null for an entry of the root: a null relative path means failure here (see
// relativeTo).
QString parentOf(const QString &relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString(QLatin1String("")) : relative.left(slash);
}

// A readable descriptor holding `bytes`, belonging to no file of any disk.
int descriptorOf(const QByteArray &bytes)
{
#ifdef Q_OS_LINUX
    int fd = ::memfd_create("l4plan", MFD_CLOEXEC);
#else
    // The name is removed as soon as the file is open, so the bytes go when the descriptor is
    // closed.
    char name[] = "/tmp/l4plan-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0)
        ::unlink(name);
#endif
    if (fd < 0)
        return -1;
    // write() may take only part of the bytes, so each turn goes on from what is done. Empty
    // content writes nothing and still gives a valid descriptor.
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += n;
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// The mode for an entry known only by its kind. The planning functions look at its type bits
// alone; the permissions are just usual ones. Other has no type to give and yields 0.
unsigned modeOf(FolderEntry::Kind kind)
{
    switch (kind) {
    case FolderEntry::File:
        return S_IFREG | 0644;
    case FolderEntry::Folder:
        return S_IFDIR | 0755;
    case FolderEntry::Link:
        return S_IFLNK | 0777;
    case FolderEntry::Other:
        break;
    }
    return 0;
}

// The path relative to the root, or false (the root's failure set) when it leaves the root.
bool relativeTo(const FileRoot &root, const QString &path, QString *relative)
{
    QString why;
    *relative = root.relative(path, &why);
    return !relative->isNull() || root.fail(FileRoot::Refused, path, 0, why);
}

} // namespace

void FileRoot::startPlanning()
{
    // A second call keeps the plan and the changes already in it.
    if (!m_plan)
        m_plan = std::make_shared<DiskPlan>();
}

// A copy of this root without the plan, through which the planning functions reach the real disk.
// Only the copy's pointer is reset; this root goes on planning.
FileRoot FileRoot::disk() const
{
    FileRoot r(*this);
    r.m_plan.reset();
    return r;
}

QString FileRoot::placeOnDisk(const QString &path) const
{
    if (!m_plan)
        return absolute(path);
    const QString rel = relative(path);
    if (rel.isNull())
        return absolute(path);
    const DiskPlan::Place p = m_plan->resolve(rel);
    // `real` is empty for what the plan removed or made and for a new file written where nothing
    // was left; the planned path itself is the answer then.
    return absolute(p.real.isEmpty() ? rel : p.real);
}

// True means refused, with the failure already set, while the other functions here return false
// when they fail.
bool FileRoot::refusedWhilePlanning(const QString &path) const
{
    fail(Failed, path, 0, QStringLiteral("not while a run is only planned"));
    return true;
}

bool FileRoot::planStat(const QString &path, struct stat *st) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return false;
    const DiskPlan::Place p = m_plan->resolve(rel);
    switch (p.kind) {
    case DiskPlan::Gone:
        return fail(NotFound, path, ENOENT);
    case DiskPlan::Unchanged:
        // The failure is set again with the caller's path, since p.real may be a place the caller
        // never named.
        if (!disk().stat(p.real, st))
            return fail(error(), path, systemError());
        return ok();
    case DiskPlan::NewFolder:
        // A planned folder has no entry on the disk to ask, so it takes the values of the root
        // folder.
        if (!disk().stat(QString(), st))
            return false;
        return ok();
    case DiskPlan::Written:
        // A replaced file lends its mode and times. `real` may also name a file that never
        // existed, so a failed stat is normal for a new file; the root's values then serve, turned
        // into those of a regular file. The size is in both cases that of the planned bytes.
        if (p.real.isEmpty() || !disk().stat(p.real, st)) {
            if (!disk().stat(QString(), st))
                return false;
            st->st_mode = S_IFREG | 0644;
            st->st_nlink = 1;
        }
        st->st_size = p.bytes.size();
        return ok();
    }
    return false;
}

// Tells what is at a path, from the plan and the listings where they know it, and else through
// planStat(). Callers may rely on the type only: in an answer from a listing the size, times and
// inode are zero.
bool FileRoot::planKindOf(const QString &path, struct stat *st) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return false;
    const DiskPlan::Place p = m_plan->resolve(rel);
    FolderEntry::Kind kind;
    if (p.kind == DiskPlan::NewFolder) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = modeOf(FolderEntry::Folder);
        st->st_nlink = 1;
        return ok();
    }
    if (p.kind == DiskPlan::Unchanged) {
        switch (m_plan->listedKind(p.real, &kind)) {
        case DiskPlan::Found:
            std::memset(st, 0, sizeof *st);
            st->st_mode = modeOf(kind);
            st->st_nlink = 1;
            return ok();
        case DiskPlan::Missing:
            return fail(NotFound, path, ENOENT);
        case DiskPlan::NotListed:
            break;
        }
    }
    return planStat(rel, st);
}

bool FileRoot::planReadFolder(const QString &path, QVector<FolderEntry> *entries,
                              QList<QByteArray> *undecodable) const
{
    entries->clear();
    if (undecodable)
        undecodable->clear();
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return false;
    const DiskPlan::Place place = m_plan->resolve(rel);
    if (place.kind == DiskPlan::Gone)
        return fail(NotFound, path, ENOENT);
    if (place.kind == DiskPlan::Written)
        return fail(NotRegular, path, ENOTDIR, QStringLiteral("is not a folder"));
    if (place.kind == DiskPlan::Unchanged && !m_plan->entriesOf(place.real, entries, undecodable)) {
        QList<QByteArray> names; // kept whether or not the caller wants them
        if (!disk().readFolder(place.real, entries, &names))
            return fail(error(), path, systemError());
        // Recorded before the plan's changes are worked in below: a listing must hold what the
        // disk has, as later changes are laid over it anew each time.
        m_plan->listed(place.real, *entries, names);
        if (undecodable)
            *undecodable = std::move(names);
    }
    const QHash<QString, DiskPlan::Place> changed = m_plan->changedIn(rel);
    if (changed.isEmpty())
        return ok();
    QVector<FolderEntry> kept;
    kept.reserve(entries->size() + changed.size());
    // Each name the plan has set is taken out here and, unless Gone, put back below with its new
    // kind. With a and b on the disk, b moved away and c written, a stays and c is added. The
    // added names come in no fixed order.
    for (FolderEntry &e : *entries)
        if (!changed.contains(e.name))
            kept.append(std::move(e));
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        FolderEntry e;
        e.name = it.key();
        e.bytes = QFile::encodeName(it.key());
        switch (it->kind) {
        case DiskPlan::Gone:
            continue;
        case DiskPlan::NewFolder:
            e.kind = FolderEntry::Folder;
            break;
        case DiskPlan::Written:
            e.kind = FolderEntry::File;
            break;
        case DiskPlan::Unchanged: {
            // The listing of the folder it came from often knows the kind already, which saves a
            // stat.
            if (m_plan->listedKind(it->real, &e.kind) == DiskPlan::Found)
                break;
            struct stat st;
            if (!disk().stat(it->real, &st))
                continue; // a planned move of something that has gone since
            e.kind = FolderEntry::kindOf(st.st_mode);
            break;
        }
        }
        kept.append(std::move(e));
    }
    *entries = std::move(kept);
    return ok();
}

int FileRoot::planOpenFolder(const QString &path) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return -1;
    const DiskPlan::Place p = m_plan->resolve(rel);
    // What exists only in the plan has no folder on the disk that could be opened, so even a
    // planned folder fails here.
    if (p.kind != DiskPlan::Unchanged) {
        fail(NotFound, path, ENOENT, QStringLiteral("only in the planned run"));
        return -1;
    }
    return disk().openFolder(p.real);
}

int FileRoot::planOpenForReading(const QString &path) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return -1;
    const DiskPlan::Place p = m_plan->resolve(rel);
    switch (p.kind) {
    case DiskPlan::Unchanged:
        return disk().openForReading(p.real);
    case DiskPlan::Written: {
        const int fd = descriptorOf(p.bytes);
        if (fd < 0)
            fail(Failed, path, errno);
        else
            ok();
        return fd;
    }
    case DiskPlan::NewFolder:
        fail(NotRegular, path, EISDIR, QStringLiteral("is a folder, not a regular file"));
        return -1;
    case DiskPlan::Gone:
        break;
    }
    fail(NotFound, path, ENOENT);
    return -1;
}

bool FileRoot::planContains(const QString &path, bool allowLinkAtEnd) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return false;
    const DiskPlan::Place p = m_plan->resolve(rel);
    if (p.kind == DiskPlan::Unchanged)
        return disk().contains(p.real, allowLinkAtEnd);
    // Below a planned folder (a gone one included) nothing can be a link of the disk's; the
    // folder it is in must still be reached through none.
    const QString parent = parentOf(rel);
    // For a new file Music/n.mp3, Music is checked at its real place, which differs from its
    // planned path if it was moved. A parent the plan made needs no check.
    if (!parent.isEmpty() && m_plan->resolve(parent).kind == DiskPlan::Unchanged)
        return disk().contains(m_plan->resolve(parent).real);
    return ok();
}

bool FileRoot::planMakeFolder(const QString &path) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return false;
    if (rel.isEmpty())
        return fail(Exists, path, EEXIST);
    struct stat st;
    if (!planKindOf(parentOf(rel), &st))
        return false;
    if (!S_ISDIR(st.st_mode))
        return fail(S_ISLNK(st.st_mode) ? Refused : Failed, path, ENOTDIR);
    // Failing is the wanted outcome here: nothing may have the name yet.
    if (planKindOf(rel, &st))
        return fail(Exists, path, EEXIST);
    if (error() == Refused)
        return false;
    m_plan->madeFolder(rel);
    return ok();
}

bool FileRoot::planMakeFolders(const QString &path) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return false;
    QString at;
    // Works from the top down and passes over folders that exist. For A/B/C with only A there, B
    // is not found and is made; C, below a made folder, then resolves to Gone and is made too. An
    // empty path has no parts and succeeds.
    for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at = at.isEmpty() ? part : at + QLatin1Char('/') + part;
        struct stat st;
        if (planKindOf(at, &st)) {
            if (S_ISLNK(st.st_mode))
                return fail(Refused, path, ELOOP,
                            QStringLiteral("goes through a symbolic link, refused"));
            if (!S_ISDIR(st.st_mode))
                return fail(Exists, path, ENOTDIR);
            continue;
        }
        if (error() != NotFound)
            return false;
        m_plan->madeFolder(at);
    }
    return ok();
}

bool FileRoot::planRemove(const QString &path, bool folder) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return false;
    if (rel.isEmpty())
        return fail(Refused, path, 0, QStringLiteral("the root itself cannot be used here"));
    struct stat st;
    if (!planKindOf(rel, &st))
        return false;
    // A link is not a folder, so it is removed as a file is.
    if (folder != S_ISDIR(st.st_mode))
        return fail(Failed, path, folder ? ENOTDIR : EISDIR);
    if (folder) {
        QVector<FolderEntry> entries;
        QList<QByteArray> undecodable;
        // Emptiness is judged by the plan: a folder whose only song was moved away earlier in the
        // run can go. Undecodable names count too, as they would keep the disk from removing it.
        if (!planReadFolder(rel, &entries, &undecodable))
            return false;
        if (!entries.isEmpty() || !undecodable.isEmpty())
            return fail(Failed, path, ENOTEMPTY);
    }
    m_plan->removed(rel);
    return ok();
}

bool FileRoot::planRename(const QString &from, const QString &to, bool replace) const
{
    QString fromRel, toRel;
    if (!relativeTo(*this, from, &fromRel) || !relativeTo(*this, to, &toRel))
        return false;
    if (fromRel.isEmpty() || toRel.isEmpty())
        return fail(Refused, from, 0, QStringLiteral("the root itself cannot be used here"));
    struct stat st;
    if (!planKindOf(fromRel, &st))
        return false;
    // A folder cannot go into itself. DiskPlan::moved() also depends on this, as it ends by
    // dropping everything below `from`.
    if (toRel.startsWith(fromRel + QLatin1Char('/')))
        return fail(Failed, to, EINVAL);
    struct stat parent;
    if (!planKindOf(parentOf(toRel), &parent))
        return fail(error() == Refused ? Refused : NotFound, to, ENOENT);
    if (!S_ISDIR(parent.st_mode))
        return fail(S_ISLNK(parent.st_mode) ? Refused : Failed, to, ENOTDIR);
    struct stat target;
    // A change of letter case only, Song.mp3 to song.mp3, must not fail with Exists: on a disk
    // that ignores case, the entry found at the new name is the one being renamed.
    const bool sameEntry = fromRel.compare(toRel, Qt::CaseInsensitive) == 0;
    if (!replace && !sameEntry && planKindOf(toRel, &target))
        return fail(Exists, to, EEXIST);
    // Moving an entry onto its own path would end with it marked Gone, so nothing is recorded.
    if (fromRel != toRel)
        m_plan->moved(fromRel, toRel);
    return ok();
}

bool FileRoot::planWrite(const QString &path, const QByteArray &bytes) const
{
    QString rel;
    if (!relativeTo(*this, path, &rel))
        return false;
    struct stat st;
    if (!planKindOf(parentOf(rel), &st) || !S_ISDIR(st.st_mode))
        return fail(NotFound, path, ENOENT);
    // Nothing at the path is fine, the file is then new. The root is refused here as well, being a
    // folder.
    if (planKindOf(rel, &st) && S_ISDIR(st.st_mode))
        return fail(NotRegular, path, EISDIR, QStringLiteral("is a folder"));
    m_plan->wrote(rel, bytes);
    return ok();
}
