#include "archiveoptimizer.h"

#include "foldersplit.h"
#include "playlisttext.h"

#include "device/playerfacts.h"
#include "fileops/filesystemtype.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#endif
#ifdef Q_OS_MACOS
#include <sys/mount.h>
#endif

namespace {

const QString SongsFolder = QStringLiteral("My Songs");
const QString ImagesFolder = QStringLiteral("Images");
const QString VideosFolder = QStringLiteral("Videos");
// The user is shown this many of the files that could not be handled; the log has them all.
const int ProblemFilesShown = 20;

// Root files the optimizer never moves, counts or deletes.
bool isProtectedRootName(const QString &relativePath)
{
    return relativePath.compare(QLatin1String("travoxdev"), Qt::CaseInsensitive) == 0
            || relativePath.compare(QLatin1String("LiranoImportDB.sql"), Qt::CaseInsensitive) == 0
            || relativePath.compare(QLatin1String("AUTOEXEC.BAT"), Qt::CaseInsensitive) == 0;
}

// Folders (relative to the drive) whose files are not inventoried. The tests are prefix tests on
// the text, so "Systematic" is skipped like "System", and everything below a skipped folder is
// skipped too. "travoxdev" is a protected root entry: when it is a folder, nothing below it is
// touched either.
bool isSkippedFolder(const QString &relativeFolder)
{
    return relativeFolder.startsWith(QLatin1String("System"), Qt::CaseInsensitive)
            || relativeFolder.startsWith(QLatin1String("LiranoUpdate"), Qt::CaseInsensitive)
            || relativeFolder.startsWith(QLatin1String("InvalidFiles"), Qt::CaseInsensitive)
            || relativeFolder.compare(QLatin1String("travoxdev"), Qt::CaseInsensitive) == 0
            || relativeFolder.startsWith(QLatin1String("travoxdev/"), Qt::CaseInsensitive);
}

// What the walk makes of a file, by its suffix.
enum FileKind { Song, Image, Video, Companion };

// Suffix -> FileKind; a suffix of two kinds is of the first one.
QHash<QString, int> fileKinds(const QStringList &songs, const QStringList &images,
                              const QStringList &videos, const QStringList &companions)
{
    QHash<QString, int> kinds;
    const QStringList *lists[] = {&songs, &images, &videos, &companions};
    const FileKind listKinds[] = {Song, Image, Video, Companion};
    for (int k = 0; k < 4; ++k)
        for (const QString &e : *lists[k])
            if (!kinds.contains(e))
                kinds.insert(e, listKinds[k]);
    return kinds;
}

// The suffix of `name` in lower case, in a buffer kept from file to file; one with other than
// ASCII letters goes through the full case mapping (the Kelvin sign is a k).
void lowerSuffix(const QString &name, QString *suffix)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    suffix->resize(dot > 0 ? name.size() - dot - 1 : 0);
    const QChar *from = name.constData() + dot + 1;
    QChar *to = suffix->data();
    for (int i = 0; i < suffix->size(); ++i) {
        const ushort u = from[i].unicode();
        if (u >= 0x80) {
            *suffix = name.mid(dot + 1).toLower();
            return;
        }
        to[i] = QChar(u >= 'A' && u <= 'Z' ? u + 32 : u);
    }
}

bool isAlphanumeric(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80)
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    return c.isLetterOrNumber();
}

// Listing order: by name, optionally ignoring case (ties by the name itself).
void sortByName(QVector<FolderEntry> *entries, bool ignoreCase)
{
    if (!ignoreCase) {
        std::sort(entries->begin(), entries->end(),
                  [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
        return;
    }
    std::sort(entries->begin(), entries->end(), [](const FolderEntry &a, const FolderEntry &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

#ifdef Q_OS_LINUX
// A process of root's own (real and effective user 0, in the first user namespace, with the
// capability to override permissions): where the kernel alone decides, every permission bit
// gives way to it. Asked once: none of it changes while the program runs.
bool overridesPermissions()
{
    static const bool overrides = [] {
        if (::getuid() != 0 || ::geteuid() != 0)
            return false;
        struct __user_cap_header_struct header;
        struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
        std::memset(&header, 0, sizeof header);
        std::memset(data, 0, sizeof data);
        header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const quint32 bit = 1u << (CAP_DAC_OVERRIDE % 32);
        const int word = CAP_DAC_OVERRIDE / 32;
        if (!(data[word].effective & bit) || !(data[word].permitted & bit))
            return false;
        // In another user namespace a file's owner may be unknown there, and then root's
        // override does not apply to it.
        for (const char *map : {"/proc/self/uid_map", "/proc/self/gid_map"}) {
            const int fd = ::open(map, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            char text[128];
            const ssize_t n = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            if (n <= 0)
                return false;
            text[n] = '\0';
            unsigned long inside = 1, outside = 1, count = 0;
            char rest[2];
            if (std::sscanf(text, "%lu %lu %lu %1s", &inside, &outside, &count, rest) != 3
                || inside != 0 || outside != 0 || count != 4294967295UL)
                return false;
        }
        return true;
    }();
    return overrides;
}

// File systems whose permissions the kernel decides on its own (no server or user-space daemon
// has a say): the player's disks and the computer's usual ones.
bool kernelDecidesPermissions(long type)
{
    switch (quint32(type)) {
    case 0x2011BAB0: // exFAT
    case 0x4d44: // FAT
    case 0xEF53: // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0x794c7630: // overlay
        return true;
    default:
        return false;
    }
}
#endif

// Whether the scan's user can write the files of one folder, as access(W_OK) tells: the scan
// clears the lock of every file that cannot be written. Asking the kernel file by file costs
// more than the rest of the walk, so the answer for the whole folder is taken from what is
// known of its mount when that settles it: a read-only mount refuses every file; root on a
// file system the kernel decides for (also a FUSE volume that leaves it to the kernel, as
// exFAT's does) writes every file. The kernel still refuses root an
// immutable or append-only file, but the lock of such a file cannot be cleared either (its
// permissions cannot be changed), so not asking changes nothing.
class WriteCheck
{
public:
    explicit WriteCheck(int folderFd)
    {
#ifdef Q_OS_LINUX
        const long flagsValid = 0x0020; // ST_VALID: the kernel has filled in f_flags
        struct statfs fs;
        if (::fstatfs(folderFd, &fs) != 0 || !(fs.f_flags & flagsValid))
            return;
        if (fs.f_flags & ST_RDONLY)
            m_answer = NoFile;
        else if (overridesPermissions()
                 && (kernelDecidesPermissions(fs.f_type)
                     || (FileSystemType::isFuse(fs.f_type)
                         && FileSystemType::fuseLeavesPermissionsToKernel(folderFd))))
            m_answer = EveryFile;
#elif defined(Q_OS_MACOS)
        // A read-only mount refuses every file; root's override is not taken for granted here
        // (macOS keeps a say for itself on some volumes), so each file is asked.
        struct statfs fs;
        if (::fstatfs(folderFd, &fs) == 0 && (fs.f_flags & MNT_RDONLY))
            m_answer = NoFile;
#else
        Q_UNUSED(folderFd);
#endif
    }
    bool writable(int folderFd, const QByteArray &name) const
    {
        switch (m_answer) {
        case EveryFile:
            return true;
        case NoFile:
            return false;
        case Ask:
            break;
        }
        return ::faccessat(folderFd, name.constData(), W_OK, 0) == 0;
    }

private:
    enum Answer { Ask, EveryFile, NoFile };
    Answer m_answer = Ask;
};

} // namespace

ArchiveOptimizer::ArchiveOptimizer(QObject *parent) : QObject(parent)
{
    const auto list = [](const auto &extensions) {
        QStringList names;
        for (const char *e : extensions)
            names << QLatin1String(e);
        return names;
    };
    songExtensions = list(PlayerFacts::SongExtensions);
    for (int i = 0; i < songExtensions.size(); ++i) {
        songFilters.append(QStringLiteral("*.") + songExtensions.at(i));
        songTypeIndex.insert(songExtensions.at(i), i);
    }
    imageExtensions = list(PlayerFacts::ImageExtensions);
    videoExtensions = list(PlayerFacts::VideoExtensions);
    companionExtensions = QStringList {"cdg", "dat", "bak"};
    // The window repaints and STOP gets through between files, at the core's pace: polling the
    // event loop for each of 50,000 files would cost more than the walk itself.
    m_hooks = WorkHooks::forEventLoop([this] { return stopRequested; });
}

void ArchiveOptimizer::setChangeObserver(DriveChanges::Observer observer)
{
    m_changes.setObserver(std::move(observer));
}

void ArchiveOptimizer::importFileWritten(int inserts, int deletes)
{
    m_changes.importFileWritten(inserts, deletes);
}

void ArchiveOptimizer::on_stopActionPressed()
{
    stopRequested = true;
}

void ArchiveOptimizer::setDriveOverride(const QString &folder)
{
    m_driveOverride = folder;
    while (m_driveOverride.size() > 1 && m_driveOverride.endsWith(QLatin1Char('/')))
        m_driveOverride.chop(1);
}

QString ArchiveOptimizer::findDrive()
{
    if (m_driveOverride.isEmpty())
        return fileManager.FindLiranoDrive();
    if (!QFileInfo(m_driveOverride).isDir())
        return QString();
    return m_driveOverride + QLatin1Char('/');
}

const FileRoot &ArchiveOptimizer::driveRoot()
{
    if (!m_drive.isValid() && m_rootPath != drivePath) {
        m_changes.setRoot(drivePath.isEmpty() ? FileRoot() : FileRoot(drivePath));
        m_rootPath = drivePath;
    }
    return m_changes.root();
}

DriveChanges &ArchiveOptimizer::changes()
{
    driveRoot();
    return m_changes;
}

QString ArchiveOptimizer::toPlayerPath(const QString &drive, const QString &path)
{
    QString p = path;
    p.replace(drive, PlaylistText::rootPrefix());
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p;
}

QString ArchiveOptimizer::holdingFolderFor(const QString &folder)
{
    const QFileInfo fi(folder);
    const FolderNames names(FileRoot(fi.absolutePath()), QString());
    return fi.absolutePath() + QLatin1Char('/') + FolderSplit::holdingName(names, fi.fileName());
}

QString ArchiveOptimizer::titleLetter(const QString &title)
{
    const QString hash = QStringLiteral("#");
    if (title.isEmpty())
        return hash;
    QChar c = title.at(0).toUpper();
    if (!isAlphanumeric(c)) {
        const QChar first = title.at(0);
        const bool opener = first == QLatin1Char('"') || first == QLatin1Char('\'')
                || first == QLatin1Char('(');
        if (!opener || title.size() < 2)
            return hash;
        c = title.at(1).toUpper();
        if (!isAlphanumeric(c))
            return hash;
    }
    const QString decomposed = QString(c).normalized(QString::NormalizationForm_KD);
    // Upper-cased again: a compatibility form may be lower case ("ª" gives "a"), and "a0" and
    // "A0" are one folder on the player.
    const QChar letter = decomposed.isEmpty() ? c : decomposed.at(0).toUpper();
    return isAlphanumeric(letter) ? QString(letter) : hash;
}

// ---------------------------------------------------------------- reading the drive

bool ArchiveOptimizer::readFolder(const QString &folder, QVector<FolderEntry> *entries,
                                  QList<QByteArray> *undecodable, EntryOrder order)
{
    if (!driveRoot().readFolder(folder, entries, undecodable))
        return false;
    if (order != AsListed)
        sortByName(entries, order == ByNameIgnoringCase);
    return true;
}

bool ArchiveOptimizer::readDriveFile(const QString &path, QByteArray *bytes, QString *why)
{
    const FileRoot &root = driveRoot();
    if (root.readFile(path, bytes))
        return true;
    *why = root.errorString();
    return false;
}

// ---------------------------------------------------------------- inventory scan

void ArchiveOptimizer::scan_directories()
{
    if (stopRequested)
        return;
    if (drivePath.isEmpty()) {
        qWarning() << "scan_directories :"
                   << "no drive";
        return;
    }
    emit updateLabelAction(
            QCoreApplication::translate("Ottimizza", "Scansione cartelle in corso..."));
    if (!checkDrive())
        return;
    qInfo() << "scan_directories :"
            << "START";
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(0);
    playlistLinks.clear();
    imageFiles.clear();
    videoFiles.clear();
    unsupportedFiles.clear();
    bigFolders.clear();

    m_playlists.read();
    if (checkDrive())
        moveRootFiles();
    if (stopRequested || !checkDrive())
        return;
    walkDisk();
}

void ArchiveOptimizer::moveRootFiles()
{
    const FileRoot &root = driveRoot();
    QString songsDir = drivePath + SongsFolder;
    // Refused when "My Songs" is a file or a link: the root files then stay where they are.
    const bool canMove = changes().makeFolders(songsDir);
    // Named as the disk spells it ("MY SONGS" on exFAT): so the plan, the record and the later
    // steps name each file where it lands.
    songsDir = drivePath + FolderNames::spelledOnDisk(root, QString(), SongsFolder);
    qInfo() << "scan_directories :"
            << "Scan Root Dir : move to " << SongsFolder;
    if (!canMove)
        qWarning() << "scan_directories :"
                   << "cannot create" << songsDir;
    FolderNames taken(root, songsDir);

    // Names at the root that cannot be read are reported by the walk.
    QVector<FolderEntry> entries;
    readFolder(QString(), &entries, nullptr, ByName);
    QVector<const FolderEntry *> files;
    for (const FolderEntry &e : qAsConst(entries))
        if (e.kind == FolderEntry::File && !e.hidden() && !isProtectedRootName(e.name))
            files << &e;
    if (!canMove) {
        for (const FolderEntry *e : qAsConst(files))
            noteProblem(drivePath + e->name);
        files.clear();
    }
    // For the locks of the files that cannot be written; a planned run clears none, so it asks
    // nothing of the disk about them.
    const Fd rootFd(m_changes.isPlanning() ? -1 : root.openFolder(QString()));
    const WriteCheck rootWrites(rootFd.get());
    int count = 0;
    QVector<QString> targetNames(files.size());
    BatchedMoves moves;
    moves.plan = [&](int i, QString *from, QString *to) {
        const QString &name = files.at(i)->name;
        const QFileInfo fi(name);
        QString targetName = name;
        for (int n = 1; taken.contains(targetName); ++n)
            targetName = FolderNames::fitName(fi.completeBaseName(),
                                              QStringLiteral("_%1.").arg(n) + fi.suffix());
        taken.add(targetName);
        targetNames[i] = targetName;
        *from = drivePath + name;
        *to = songsDir + QLatin1Char('/') + targetName;
        return true;
    };
    moves.release = [&](int i) { taken.remove(targetNames.at(i)); };
    moves.prepare = [&](int i) {
        if (rootFd.get() >= 0 && !rootWrites.writable(rootFd.get(), files.at(i)->bytes))
            m_changes.clearLock(drivePath + files.at(i)->name);
    };
    moves.done = [&](int i, bool moved) {
        if (moved) {
            ++count;
            return;
        }
        const QString source = drivePath + files.at(i)->name;
        qWarning() << "scan_directories :"
                   << "Scan Root Dir : cannot move" << source;
        noteProblem(source);
    };
    if (!moveInBatches(files.size(), moves)) {
        flushPlaylists();
        return;
    }
    flushPlaylists();
    qInfo() << "scan_directories :"
            << "Scan Root Dir : file count " << count;
}

// The walk's state from folder to folder.
struct ArchiveOptimizer::DiskWalk
{
    QHash<QString, int> kinds; // lower-case suffix -> FileKind
    QString root; // the drive, without the trailing "/"
    QString scanning; // the label, shown with the count now and then
    QHash<QString, int> folderCounts; // songs and companions by folder
    int counter = 0; // files looked at
    // Kept from folder to folder and file to file, so the walk allocates little.
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    QString suffix;
    // The folder in hand: what of it is listed, and what its files count for.
    QStringList images, videos, unsupported;
    bool atRoot = false, countsSongs = true, listsImages = true, listsVideos = true;
    int counted = 0;
};

void ArchiveOptimizer::walkDisk()
{
    qInfo() << "scan_directories :"
            << "Scan All Lirano Dirs : START";
    DiskWalk walk;
    walk.kinds = fileKinds(songExtensions, imageExtensions, videoExtensions, companionExtensions);
    walk.root = drivePath;
    if (walk.root.endsWith(QLatin1Char('/')))
        walk.root.chop(1);
    walk.scanning = QCoreApplication::translate("Ottimizza", "Scansione cartelle in corso...");

    // Folders still to read, relative to the drive; depth first. Links are neither listed nor
    // followed.
    QStringList pending {QString()};
    QStringList subfolders;
    while (!pending.isEmpty()) {
        const QString relativeFolder = pending.takeLast();
        if (isSkippedFolder(relativeFolder))
            continue;
        if (stopRequested)
            return;
        m_hooks.pump();
        subfolders.clear();
        if (!walkFolder(&walk, relativeFolder, &subfolders))
            return;
        // Reversed, so the subfolders are read in listing order.
        for (int i = subfolders.size() - 1; i >= 0; --i)
            pending << subfolders.at(i);
    }
    chooseBigFolders(walk.folderCounts);
}

bool ArchiveOptimizer::walkFolder(DiskWalk *walk, const QString &relativeFolder,
                                  QStringList *subfolders)
{
    // The folder is opened once and its files are looked at relative to it: resolving every
    // file's whole path would cost more than the rest of the walk.
    const QString folderPath = relativeFolder.isEmpty()
            ? walk->root
            : walk->root + QLatin1Char('/') + relativeFolder;
    const FileRoot &fileRoot = driveRoot();
    // The folder's descriptor stays for the locks (none while planning: no lock is cleared).
    int folderFd = -1;
    const bool read
            = fileRoot.readFolder(relativeFolder, &walk->entries, &walk->undecodable, &folderFd);
    const Fd fd(folderFd);
    if (!read) {
        qWarning() << "scan_directories :"
                   << "cannot read" << folderPath << fileRoot.errorString();
        noteProblem(folderPath);
        return true;
    }
    for (const QByteArray &name : qAsConst(walk->undecodable))
        if (!name.startsWith('.'))
            noteUndecodable(folderPath, name);
    walk->atRoot = relativeFolder.isEmpty();
    walk->countsSongs = !relativeFolder.startsWith(QLatin1String("Bridges"), Qt::CaseInsensitive)
            && !relativeFolder.startsWith(QLatin1String("Effects"), Qt::CaseInsensitive);
    walk->listsImages = !relativeFolder.startsWith(ImagesFolder, Qt::CaseInsensitive);
    walk->listsVideos = !relativeFolder.startsWith(VideosFolder, Qt::CaseInsensitive);
    walk->counted = 0;
    walk->images.clear();
    walk->videos.clear();
    walk->unsupported.clear();
    const QString folderPrefix = folderPath + QLatin1Char('/');
    const QString relativePrefix
            = relativeFolder.isEmpty() ? QString() : relativeFolder + QLatin1Char('/');
    const WriteCheck writes(fd.get());
    for (const FolderEntry &e : qAsConst(walk->entries)) {
        if (e.hidden())
            continue;
        if (e.kind == FolderEntry::Folder) {
            *subfolders << relativePrefix + e.name;
            continue;
        }
        if (e.kind != FolderEntry::File)
            continue;
        if (stopRequested)
            return false;
        // The event loop's clock is read now and then, not for every file.
        if ((walk->counter & 15) == 0)
            m_hooks.pump();
        if (fd.get() >= 0 && !writes.writable(fd.get(), e.bytes))
            m_changes.clearLock(folderPrefix + e.name);
        if (!sortWalkedFile(walk, e.name))
            continue; // a file of the player's own at the root
        ++walk->counter;
        if (walk->counter % 250 == 0)
            emit updateLabelAction(walk->scanning + QStringLiteral(" [")
                                   + QString::number(walk->counter) + QLatin1Char(']'));
    }
    if (walk->counted > 0)
        walk->folderCounts[folderPath] += walk->counted;
    listWalkedFolder(walk, folderPrefix);
    std::sort(subfolders->begin(), subfolders->end());
    return true;
}

bool ArchiveOptimizer::sortWalkedFile(DiskWalk *walk, const QString &name)
{
    lowerSuffix(name, &walk->suffix);
    switch (walk->kinds.value(walk->suffix, -1)) {
    case Song:
        if (walk->countsSongs)
            ++walk->counted;
        break;
    case Image:
        if (walk->listsImages)
            walk->images << name;
        break;
    case Video:
        if (walk->listsVideos)
            walk->videos << name;
        break;
    case Companion:
        ++walk->counted;
        break;
    default:
        if (walk->atRoot && isProtectedRootName(name))
            return false;
        walk->unsupported << name;
        break;
    }
    return true;
}

void ArchiveOptimizer::listWalkedFolder(DiskWalk *walk, const QString &folderPrefix)
{
    // Listed in name order, so a run and its plan meet them in one order whatever order the disk
    // lists a changed folder in (it decides the free names of the images and videos). Only what
    // is listed is sorted: the songs, most of a folder, are only counted.
    const auto append = [&folderPrefix](QStringList *names, QFileInfoList *to) {
        std::sort(names->begin(), names->end());
        for (const QString &name : qAsConst(*names))
            to->append(QFileInfo(folderPrefix + name));
    };
    append(&walk->images, &imageFiles);
    append(&walk->videos, &videoFiles);
    append(&walk->unsupported, &unsupportedFiles);
}

void ArchiveOptimizer::chooseBigFolders(const QHash<QString, int> &folderCounts)
{
    QStringList folders = folderCounts.keys();
    std::sort(folders.begin(), folders.end());
    for (const QString &folder : qAsConst(folders)) {
        const int count = folderCounts.value(folder);
        qInfo().noquote() << QStringLiteral("[%1]").arg(count, 6) << folder;
        if (count > bigFolderThreshold)
            bigFolders.append(QFileInfo(folder));
    }
    // A folder a dead run left half split is finished whatever its count.
    for (const QString &forced : qAsConst(m_forcedSplits)) {
        const QFileInfo fi(forced);
        const bool listed
                = std::any_of(bigFolders.cbegin(), bigFolders.cend(), [&](const QFileInfo &b) {
                      return FolderNames::key(b.absoluteFilePath())
                              == FolderNames::key(fi.absoluteFilePath());
                  });
        if (driveRoot().isFolder(forced) && !listed)
            bigFolders.append(fi);
    }
    m_forcedSplits.clear();
    // Deepest paths first, so a big folder inside another big folder is split before it moves.
    std::stable_sort(bigFolders.begin(), bigFolders.end(),
                     [](const QFileInfo &a, const QFileInfo &b) {
                         return a.absoluteFilePath().size() > b.absoluteFilePath().size();
                     });
    qInfo() << "scan_directories :"
            << "Scan All Lirano Dirs : Big Folder :" << bigFolders.size();
    emit setProgressBarMaxVal(100);
}

// ---------------------------------------------------------------- playlists

QString ArchiveOptimizer::playlistKey(const QString &playerPath)
{
    return PlaylistText::key(playerPath);
}

bool ArchiveOptimizer::changeLinkInPlayList(const QString &playlist, const QString &oldPath,
                                            const QString &newPath)
{
    QHash<QString, QString> moves;
    moves.insert(playlistKey(toPlayerPath(drivePath, oldPath)), toPlayerPath(drivePath, newPath));
    return changeLinksInPlayList(playlist, moves);
}

bool ArchiveOptimizer::changeLinksInPlayList(const QString &playlist,
                                             const QHash<QString, QString> &moves,
                                             const QHash<QString, QString> &exactMoves)
{
    return m_playlists.changeLinks(playlist, moves, exactMoves);
}

bool ArchiveOptimizer::moveEntry(const QString &from, const QString &to)
{
    // What is read at either place is no longer known.
    if (!m_songValues.isEmpty()) {
        m_songValues.remove(songValuesKey(from));
        m_songValues.remove(songValuesKey(to));
    }
    return m_playlists.move(from, to);
}

QByteArray ArchiveOptimizer::songValuesKey(const QString &path) const
{
    // Absolute paths outside the drive keep their "/": never the key of one inside it.
    return path.startsWith(drivePath) ? path.midRef(drivePath.size()).toUtf8() : path.toUtf8();
}

void ArchiveOptimizer::keepSongValues(const QString &path, const QByteArray &values)
{
    m_songValues.insert(songValuesKey(path), values);
}

QByteArray ArchiveOptimizer::songValuesAt(const QString &path) const
{
    return m_songValues.isEmpty() ? QByteArray() : m_songValues.value(songValuesKey(path));
}

bool ArchiveOptimizer::flushPlaylists()
{
    return m_playlists.flush();
}

void ArchiveOptimizer::followPlaylists()
{
    m_playlists.follow();
}

// ---------------------------------------------------------------- deletion and relocation

void ArchiveOptimizer::delete_files()
{
    if (stopRequested)
        return;
    emit updateLabelAction(
            QCoreApplication::translate("Ottimizza", "Cancellazione file non supportati..."));
    if (unsupportedFiles.isEmpty()) {
        emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Operazione completata"));
        return;
    }
    if (!checkDrive())
        return;
    qInfo() << "delete_files : START";
    const DriveChanges &changes = this->changes();
    const int count = unsupportedFiles.size();
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(count);
    emit updateProgressBarVal(0);
    for (int i = 0; i < count; ++i) {
        if (stopRequested)
            return;
        m_hooks.pump();
        const QString path = unsupportedFiles.at(i).absoluteFilePath();
        if (!changes.remove(path)) {
            qWarning() << "delete_files :"
                       << "cannot delete" << path;
            noteProblem(path);
        }
        qInfo() << "Delete :" << path;
        emit updateProgressBarVal(i + 1);
    }
    qInfo() << "delete_files : N. files " << count;
    emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Operazione completata"));
}

void ArchiveOptimizer::move_files()
{
    relocate({&imageFiles, QCoreApplication::translate("Ottimizza", "Spostamento immagini..."),
              ImagesFolder, QStringLiteral("move_images : START"),
              QStringLiteral("move_images : N. files ")});
}

void ArchiveOptimizer::move_videos()
{
    relocate({&videoFiles, QCoreApplication::translate("Ottimizza", "Spostamento video..."),
              VideosFolder, QStringLiteral("move_videos : START"),
              QStringLiteral("move_videos : N. files ")});
}

void ArchiveOptimizer::relocate(const Relocation &r)
{
    if (stopRequested)
        return;
    emit updateLabelAction(r.label);
    const QFileInfoList &list = *r.list;
    if (list.isEmpty()) {
        emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Operazione completata"));
        return;
    }
    if (drivePath.isEmpty())
        return;
    if (!checkDrive())
        return;
    qInfo().noquote() << r.startLog;
    const FileRoot &root = driveRoot();
    QString targetDir = drivePath + r.folder;
    // A file or a link in its place: every move below is refused and the files stay.
    if (!m_changes.makeFolders(targetDir))
        qWarning() << "Move :"
                   << "cannot create" << targetDir << root.errorString();
    targetDir = drivePath + FolderNames::spelledOnDisk(root, QString(), r.folder);
    const QString prefix = targetDir + QLatin1Char('/');
    FolderNames taken(root, targetDir);
    const int count = list.size();
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(count);
    emit updateProgressBarVal(0);

    QVector<QString> finalNames(count);
    BatchedMoves moves;
    moves.plan = [&](int i, QString *from, QString *to) {
        const QString name = list.at(i).fileName();
        QString finalName = name;
        if (taken.contains(name)) {
            // Collision: the first dot splits the name, so "a.b.jpg" becomes "a_1.b.jpg".
            const QString base = name.section(QLatin1Char('.'), 0, 0);
            const QString suffix = name.section(QLatin1Char('.'), 1);
            for (int n = 1; taken.contains(finalName); ++n)
                finalName = FolderNames::fitName(
                        base, QLatin1Char('_') + QString::number(n) + QLatin1Char('.') + suffix);
        }
        taken.add(finalName);
        finalNames[i] = finalName;
        *from = list.at(i).absoluteFilePath();
        // One rename straight to the free name: a run that dies in the middle leaves the file
        // under its old name or its new one, never under a temporary one.
        *to = prefix + finalName;
        return true;
    };
    moves.release = [&](int i) { taken.remove(finalNames.at(i)); };
    moves.prepare = [&](int i) { qInfo() << "Move :" << list.at(i).absoluteFilePath(); };
    moves.done = [&](int i, bool moved) {
        if (!moved) {
            qWarning() << "Move :"
                       << "cannot move" << list.at(i).absoluteFilePath();
            noteProblem(list.at(i).absoluteFilePath());
        }
        emit updateProgressBarVal(i + 1);
    };
    if (!moveInBatches(count, moves)) {
        flushPlaylists();
        return;
    }
    flushPlaylists();
    qInfo().noquote() << r.endLog << count;
    emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Operazione completata"));
}

bool ArchiveOptimizer::moveInBatches(int count, const BatchedMoves &moves)
{
    // One sync of the record for this many moves; a batch is planned in one go, so it is kept
    // small enough for the window's events between batches.
    constexpr int Batch = 256;
    QVector<QPair<QString, QString>> batch;
    QVector<int> items;
    int next = 0;
    while (next < count) {
        batch.clear();
        items.clear();
        for (int i = next; i < count && batch.size() < Batch; ++i) {
            QString from, to;
            if (moves.plan(i, &from, &to)) {
                batch.append({from, to});
                items.append(i);
            }
        }
        // On the device before the first of them is made: a move the record does not name
        // could not be taken back. A noted move that is then not made is harmless.
        m_changes.recordAhead({}, batch);
        int made = 0;
        bool failed = false;
        for (; made < batch.size() && !failed; ++made) {
            if (stopRequested)
                break;
            m_hooks.pump();
            const int item = items.at(made);
            moves.prepare(item);
            const bool moved = moveEntry(batch.at(made).first, batch.at(made).second);
            if (!moved) {
                moves.release(item);
                failed = true;
            }
            moves.done(item, moved);
        }
        // The names planned for the moves not made go back: the next batch names them anew.
        for (int k = made; k < batch.size(); ++k)
            moves.release(items.at(k));
        if (made < batch.size() && !failed)
            return false; // stopped
        next = made < items.size() ? items.at(made) : (items.isEmpty() ? count : items.last() + 1);
    }
    return true;
}

// ---------------------------------------------------------------- split

void ArchiveOptimizer::lirano_optimizer()
{
    emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Caricamento risorse..."));
    if (bigFolders.isEmpty()) {
        emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Operazione completata"));
        return;
    }
    qInfo() << "lirano_optimizer : START";
    const int n = bigFolders.size();
    for (int i = 1; i <= n; ++i) {
        if (stopRequested)
            break;
        const QString prefix = QCoreApplication::translate("Ottimizza", "Ottimizzazione cartelle ")
                + QStringLiteral("(%1/%2) ").arg(i).arg(n);
        emit setProgressBarMinVal(0);
        emit setProgressBarMaxVal(0);
        const QString folder = bigFolders.at(i - 1).absoluteFilePath();
        emit updateLabelAction(prefix + QLatin1Char('\n') + folder);
        qInfo() << "lirano_optimizer : Start Open Dir " << folder;
        FolderSplit(*this).split(folder, prefix);
    }
    if (!stopRequested) {
        qInfo() << "lirano_optimizer : END";
        emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Operazione completata"));
    } else if (trouble != DriveLost) {
        stopRequested = false;
    }
}

// ---------------------------------------------------------------- run

void ArchiveOptimizer::createDiffDatabaseImportFile()
{
    if (databaseStep) {
        changes().recordDatabaseStep();
        databaseStep(*this);
    }
    m_songValues = {};
}

bool ArchiveOptimizer::start_procedure()
{
    failCode = 0;
    trouble = NoTrouble;
    driveRefusal.clear();
    problemCount = 0;
    problemFiles.clear();
    undecodableFiles.clear();
    m_problemPaths.clear();
    m_journal.reset();
    m_playlists.reset();
    m_forcedSplits.clear();
    m_songValues = {};
    drivePath = findDrive();
    if (!drivePath.isEmpty())
        drivePath = QDir::cleanPath(drivePath) + QLatin1Char('/');
    // Opened once: everything the run changes goes through this folder, so a player pulled out
    // and a folder mounted in its place are never confused.
    FileRoot runRoot = drivePath.isEmpty() ? FileRoot() : FileRoot(drivePath);
    if (m_dryRun)
        runRoot.startPlanning();
    m_changes.setRoot(runRoot);
    // The run's changes fall in few folders: each is resolved once, not for every change.
    auto held = std::make_unique<FileRoot::HeldFolders>(runRoot);
    m_rootPath = drivePath;
    m_drive = DriveIdentity(drivePath);
    const FileRoot &root = m_changes.root();
    if (!drivePath.isEmpty() && !root.isValid())
        qWarning() << "start_procedure :" << root.errorString();
    if (drivePath.isEmpty() || !m_drive.isValid() || !root.isValid()) {
        stopRequested = true;
        failCode = 1;
    } else if (DriveIdentity::isReadOnly(drivePath)) {
        // Nothing can be changed: no step starts, so nothing is left half done.
        qWarning() << "start_procedure : the drive is read-only" << drivePath;
        trouble = DriveReadOnly;
        stopRequested = true;
        failCode = FailIncomplete;
    } else if (!m_dryRun && !(m_claim = PlayerClaim::take(drivePath)).isOk()) {
        // Not the player's volume, or another run on it: no step starts.
        trouble = DriveRefused;
        driveRefusal = m_claim.reason();
        m_refusalText = m_claim.text();
        stopRequested = true;
        failCode = FailIncomplete;
    }
    const bool changesDrive = failCode == 0;
    emit setProgressBarVisible(true);
    emit setProgressBarFormat(QStringLiteral("%p%"));
    if (!stopRequested) {
        // The undo's record: a new one, or the dead run's own when this run finishes it.
        m_changes.startRecord(root.exists(journalName()));
        m_journal.recoverInterruptedRun();
    }
    if (doDelete || doMove || doSplit) {
        if (!stopRequested)
            scan_directories();
        if (doDelete && !stopRequested)
            delete_files();
    }
    if (doMove && !stopRequested) {
        move_files();
        if (!stopRequested)
            move_videos();
    }
    if (doSplit && !stopRequested)
        lirano_optimizer();
    if (doDatabase && !stopRequested && checkDrive())
        createDiffDatabaseImportFile();
    m_songValues = {};
    if (failCode != 1 && trouble != DriveReadOnly && trouble != DriveRefused)
        checkDrive();
    m_journal.close();
    m_changes.endRecord();
    // The result page tells the user the player may be unplugged: nothing may still be only in
    // the computer's memory by then.
    if (changesDrive && trouble != DriveLost && !m_changes.syncDisk()) {
        qWarning() << "start_procedure : the disk could not be synced"
                   << m_changes.root().errorString();
        noteProblem(drivePath);
    }
    m_drive = DriveIdentity();
    // The drive's folder is not held open after the run: a player unplugged now must leave
    // nothing of it in use.
    held.reset();
    m_changes.setRoot(FileRoot());
    m_rootPath.clear();
    m_claim = PlayerClaim();
    if (trouble == NoTrouble && problemCount > 0)
        trouble = FilesNotHandled;
    if (trouble != NoTrouble && failCode == 0)
        failCode = FailIncomplete;
    if (trouble != NoTrouble)
        qWarning().noquote() << "start_procedure :" << troubleText();
    emit setProgressBarVisible(false);
    // A stop the user asked for keeps the page open, also when some files could not be handled
    // before it (told by the page's own box); the stops the run makes itself end on the result.
    const bool stoppedByUser = stopRequested && failCode != 1 && failCode != 2
            && trouble != DriveLost && trouble != DriveReadOnly && trouble != DriveRefused;
    return !stoppedByUser;
}

// ---------------------------------------------------------------- trouble and the journal

QString ArchiveOptimizer::runDrive()
{
    if (!m_drive.isValid())
        return findDrive(); // a step called on its own
    return m_drive.stillThere() ? drivePath : QString();
}

bool ArchiveOptimizer::checkDrive()
{
    if (!m_drive.isValid())
        return !drivePath.isEmpty(); // a step called on its own
    if (m_drive.stillThere())
        return true;
    if (trouble != DriveLost)
        qWarning() << "start_procedure : Lirano4 disconnected" << drivePath;
    trouble = DriveLost;
    stopRequested = true;
    return false;
}

void ArchiveOptimizer::noteProblem(const QString &path)
{
    if (!m_problemPaths.contains(path)) {
        m_problemPaths.insert(path);
        ++problemCount;
        if (problemFiles.size() < ProblemFilesShown)
            problemFiles << path;
    }
    checkDrive();
}

bool ArchiveOptimizer::moveProblem(const QString &from, const QString &to)
{
    if (!m_problemPaths.remove(from))
        return false;
    m_problemPaths.insert(to);
    const int at = problemFiles.indexOf(from);
    if (at >= 0)
        problemFiles[at] = to;
    return true;
}

void ArchiveOptimizer::noteUndecodable(const QString &folder, const QByteArray &name)
{
    QString shown = folder;
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    shown += QLatin1Char('/') + FolderNames::readable(name);
    if (!m_problemPaths.contains(shown)) {
        qWarning() << "start_procedure : a name that cannot be read, left as it is:" << shown;
        if (undecodableFiles.size() < ProblemFilesShown)
            undecodableFiles << shown;
    }
    noteProblem(shown);
}

QString ArchiveOptimizer::troubleText() const
{
    switch (trouble) {
    case NoTrouble:
        return QString();
    case DriveReadOnly:
        return QCoreApplication::translate("Ottimizza",
                                           "Il disco del Lirano4 è in sola lettura: nessun file "
                                           "è stato modificato.");
    case DriveRefused:
        return m_refusalText;
    case DriveLost:
        return QCoreApplication::translate("Ottimizza",
                                           "Il Lirano4 è stato scollegato durante "
                                           "l'ottimizzazione. Ricollegalo e riesegui la "
                                           "procedura: il lavoro interrotto viene completato.");
    case FilesNotHandled:
        break;
    }
    QString text = QCoreApplication::translate("Ottimizza",
                                               "File non spostati o non cancellati: %1 (spazio "
                                               "esaurito o file bloccati)")
                           .arg(problemCount);
    for (const QString &f : problemFiles)
        text += QLatin1Char('\n') + f;
    if (problemCount > problemFiles.size())
        text += QStringLiteral("\n...");
    return text;
}
