#include "archiveoptimizer.h"

#include "playlisttext.h"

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

namespace {

const QString RootPrefix = QStringLiteral("\\sdmemory\\");
const QString SongsFolder = QStringLiteral("My Songs");
const QString ImagesFolder = QStringLiteral("Images");
const QString VideosFolder = QStringLiteral("Videos");
const QString PlaylistFolder = QStringLiteral("System/Playlist");
// Companions follow their song in this order.
const char *const CompanionOrder[] = {".dat", ".cdg", ".bak"};
// The user is shown this many of the files that could not be handled; the log has them all.
const int ProblemFilesShown = 20;

QString journalField(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(" /()[]!,;=+&'#@"));
}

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
// file system the kernel decides for writes every file. The kernel still refuses root an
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
        else if (overridesPermissions() && kernelDecidesPermissions(fs.f_type))
            m_answer = EveryFile;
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

// The holding folder's name for `fileName` among `names`: F.old, F.old1, F.old12, ...
QString holdingName(const FolderNames &names, const QString &fileName)
{
    QString name = fileName + QStringLiteral(".old");
    for (int k = 1; names.contains(name); ++k)
        name += QString::number(k);
    return name;
}

// A split sets a folder aside beside itself as F.old, F.old1, F.old12, ... and as nothing else.
bool isHoldingOf(const QString &holding, const QString &folder)
{
    const QString prefix = folder + QStringLiteral(".old");
    if (!holding.startsWith(prefix))
        return false;
    for (int i = prefix.size(); i < holding.size(); ++i)
        if (holding.at(i) < QLatin1Char('0') || holding.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

ArchiveOptimizer::ArchiveOptimizer(QObject *parent) : QObject(parent)
{
    songExtensions = QStringList {"mp3", "midi", "mid", "mf3", "mf4", "mf5", "kar", "xmp3", "xmid"};
    for (int i = 0; i < songExtensions.size(); ++i) {
        songFilters.append(QStringLiteral("*.") + songExtensions.at(i));
        songTypeIndex.insert(songExtensions.at(i), i);
    }
    imageExtensions = QStringList {"jpg", "jpeg", "png", "bmp"};
    videoExtensions = QStringList {"avi", "mpg", "mpeg", "mp4", "wmv", "mov"};
    companionExtensions = QStringList {"cdg", "dat", "bak"};
    // The window repaints and STOP gets through between files, at the core's pace: polling the
    // event loop for each of 50,000 files would cost more than the walk itself.
    m_hooks = WorkHooks::forEventLoop([this] { return stopRequested; });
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
        m_root = drivePath.isEmpty() ? FileRoot() : FileRoot(drivePath);
        m_rootPath = drivePath;
    }
    return m_root;
}

QString ArchiveOptimizer::toPlayerPath(const QString &drive, const QString &path)
{
    QString p = path;
    p.replace(drive, RootPrefix);
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p;
}

QString ArchiveOptimizer::holdingFolderFor(const QString &folder)
{
    const QFileInfo fi(folder);
    const FolderNames names(FileRoot(fi.absolutePath()), QString());
    return fi.absolutePath() + QLatin1Char('/') + holdingName(names, fi.fileName());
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
                                  QList<QByteArray> *undecodable)
{
    entries->clear();
    if (undecodable)
        undecodable->clear();
    const Fd fd(driveRoot().openFolder(folder));
    return fd.get() >= 0 && FolderNames::readEntries(fd.get(), entries, undecodable);
}

bool ArchiveOptimizer::readDriveFile(const QString &path, QByteArray *bytes, QString *why)
{
    const FileRoot &root = driveRoot();
    const int fd = root.openForReading(path);
    if (fd < 0) {
        *why = root.errorString();
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

QStringList ArchiveOptimizer::playlistFiles()
{
    const QString folder = drivePath + PlaylistFolder;
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    QStringList out;
    if (!readFolder(folder, &entries, &undecodable))
        return out;
    // A playlist whose name cannot be read cannot follow the songs it names.
    for (const QByteArray &name : qAsConst(undecodable))
        if (!name.startsWith('.') && name.toLower().endsWith(".pls"))
            noteUndecodable(folder, name);
    sortByName(&entries, true);
    for (const FolderEntry &e : qAsConst(entries))
        if (e.kind == FolderEntry::File && !e.hidden()
            && e.name.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive))
            out << folder + QLatin1Char('/') + e.name;
    return out;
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

    readPlaylists();
    if (checkDrive())
        moveRootFiles();
    if (stopRequested || !checkDrive())
        return;
    walkDisk();
}

void ArchiveOptimizer::readPlaylists()
{
    workDir.setPath(drivePath + PlaylistFolder);
    qInfo() << "scan_directories :"
            << "Mappatura dei files presenti nelle playlist";

    m_playlistsRead = true;
    const QStringList playlists = playlistFiles();
    for (const QString &playlistPath : playlists) {
        m_hooks.pump();
        qInfo() << "scan_directories :"
                << "Playlist :" << playlistPath;
        QByteArray content;
        QString why;
        if (!readDriveFile(playlistPath, &content, &why)) {
            qWarning() << "scan_directories :"
                       << "cannot read" << playlistPath << why;
            continue;
        }
        const QStringList songs = PlaylistText::songPaths(content, drivePath);
        for (const QString &song : songs)
            playlistLinks.insert(FolderNames::key(song), playlistPath);
    }
    qInfo() << "scan_directories :"
            << "N. FileInPlayList :" << playlistLinks.size();
}

void ArchiveOptimizer::moveRootFiles()
{
    const FileRoot &root = driveRoot();
    const QString songsDir = drivePath + SongsFolder;
    // Refused when "My Songs" is a file or a link: the root files then stay where they are.
    const bool canMove = root.makeFolders(songsDir);
    qInfo() << "scan_directories :"
            << "Scan Root Dir : move to " << SongsFolder;
    if (!canMove)
        qWarning() << "scan_directories :"
                   << "cannot create" << songsDir;
    FolderNames taken(root, songsDir);

    // Names at the root that cannot be read are reported by the walk.
    const Fd rootFd(root.openFolder(QString()));
    QVector<FolderEntry> entries;
    if (rootFd.get() >= 0)
        FolderNames::readEntries(rootFd.get(), &entries);
    sortByName(&entries, false);
    const WriteCheck rootWrites(rootFd.get());
    int count = 0;
    for (const FolderEntry &e : qAsConst(entries)) {
        if (e.kind != FolderEntry::File || e.hidden())
            continue;
        if (stopRequested) {
            flushPlaylists();
            return;
        }
        m_hooks.pump();
        const QString &name = e.name;
        if (isProtectedRootName(name))
            continue;
        const QString source = drivePath + name;
        if (!canMove) {
            noteProblem(source);
            continue;
        }
        if (!rootWrites.writable(rootFd.get(), e.bytes))
            fileManager.removeReadOnlyFlag(source);
        const QFileInfo fi(name);
        QString targetName = name;
        for (int n = 1; taken.contains(targetName); ++n)
            targetName = FolderNames::fitName(fi.completeBaseName(),
                                              QStringLiteral("_%1.").arg(n) + fi.suffix());
        const QString target = songsDir + QLatin1Char('/') + targetName;
        if (!moveEntry(source, target)) {
            qWarning() << "scan_directories :"
                       << "Scan Root Dir : cannot move" << source;
            noteProblem(source);
            continue;
        }
        taken.add(targetName);
        ++count;
    }
    flushPlaylists();
    qInfo() << "scan_directories :"
            << "Scan Root Dir : file count " << count;
}

void ArchiveOptimizer::walkDisk()
{
    qInfo() << "scan_directories :"
            << "Scan All Lirano Dirs : START";
    enum Kind { Song, Image, Video, Companion };
    QHash<QString, int> kinds;
    for (const QString &e : qAsConst(songExtensions))
        kinds.insert(e, Song);
    for (const QString &e : qAsConst(imageExtensions))
        if (!kinds.contains(e))
            kinds.insert(e, Image);
    for (const QString &e : qAsConst(videoExtensions))
        if (!kinds.contains(e))
            kinds.insert(e, Video);
    for (const QString &e : qAsConst(companionExtensions))
        if (!kinds.contains(e))
            kinds.insert(e, Companion);

    QString root = drivePath;
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QString scanning
            = QCoreApplication::translate("Ottimizza", "Scansione cartelle in corso...");
    const FileRoot &fileRoot = driveRoot();

    QHash<QString, int> folderCounts;
    int counter = 0;
    // Folders still to read, relative to the drive; depth first. Each folder is opened once and
    // its files are looked at relative to it: resolving every file's whole path would cost more
    // than the rest of the walk. Links are neither listed nor followed.
    QStringList pending {QString()};
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    QStringList subfolders;
    QString suffix;
    while (!pending.isEmpty()) {
        const QString relativeFolder = pending.takeLast();
        if (isSkippedFolder(relativeFolder))
            continue;
        if (stopRequested)
            return;
        m_hooks.pump();
        const QString folderPath
                = relativeFolder.isEmpty() ? root : root + QLatin1Char('/') + relativeFolder;
        const Fd fd(fileRoot.openFolder(relativeFolder));
        if (fd.get() < 0 || !FolderNames::readEntries(fd.get(), &entries, &undecodable)) {
            qWarning() << "scan_directories :"
                       << "cannot read" << folderPath << fileRoot.errorString();
            noteProblem(folderPath);
            continue;
        }
        for (const QByteArray &name : qAsConst(undecodable))
            if (!name.startsWith('.'))
                noteUndecodable(folderPath, name);
        const bool countsSongs
                = !relativeFolder.startsWith(QLatin1String("Bridges"), Qt::CaseInsensitive)
                && !relativeFolder.startsWith(QLatin1String("Effects"), Qt::CaseInsensitive);
        const bool listsImages = !relativeFolder.startsWith(ImagesFolder, Qt::CaseInsensitive);
        const bool listsVideos = !relativeFolder.startsWith(VideosFolder, Qt::CaseInsensitive);
        const QString folderPrefix = folderPath + QLatin1Char('/');
        const QString relativePrefix
                = relativeFolder.isEmpty() ? QString() : relativeFolder + QLatin1Char('/');
        const WriteCheck writes(fd.get());
        int counted = 0;
        subfolders.clear();
        for (const FolderEntry &e : qAsConst(entries)) {
            if (e.hidden())
                continue;
            if (e.kind == FolderEntry::Folder) {
                subfolders << relativePrefix + e.name;
                continue;
            }
            if (e.kind != FolderEntry::File)
                continue;
            if (stopRequested)
                return;
            // The event loop's clock is read now and then, not for every file.
            if ((counter & 15) == 0)
                m_hooks.pump();
            if (!writes.writable(fd.get(), e.bytes))
                fileManager.removeReadOnlyFlag(folderPrefix + e.name);
            // The suffix in lower case, in a buffer kept from file to file; one with other
            // than ASCII letters goes through the full case mapping (the Kelvin sign is a k).
            const int dot = e.name.lastIndexOf(QLatin1Char('.'));
            suffix.resize(dot > 0 ? e.name.size() - dot - 1 : 0);
            const QChar *from = e.name.constData() + dot + 1;
            QChar *to = suffix.data();
            for (int i = 0; i < suffix.size(); ++i) {
                const ushort u = from[i].unicode();
                if (u >= 0x80) {
                    suffix = e.name.mid(dot + 1).toLower();
                    break;
                }
                to[i] = QChar(u >= 'A' && u <= 'Z' ? u + 32 : u);
            }
            switch (kinds.value(suffix, -1)) {
            case Song:
                if (countsSongs)
                    ++counted;
                break;
            case Image:
                if (listsImages)
                    imageFiles.append(QFileInfo(folderPrefix + e.name));
                break;
            case Video:
                if (listsVideos)
                    videoFiles.append(QFileInfo(folderPrefix + e.name));
                break;
            case Companion:
                ++counted;
                break;
            default:
                if (relativeFolder.isEmpty() && isProtectedRootName(e.name))
                    continue;
                unsupportedFiles.append(QFileInfo(folderPrefix + e.name));
                break;
            }
            ++counter;
            if (counter % 250 == 0)
                emit updateLabelAction(scanning + QStringLiteral(" [") + QString::number(counter)
                                       + QLatin1Char(']'));
        }
        if (counted > 0)
            folderCounts[folderPath] += counted;
        // Reversed, so the subfolders are read in listing order.
        for (int i = subfolders.size() - 1; i >= 0; --i)
            pending << subfolders.at(i);
    }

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
        if (fileRoot.isFolder(forced) && !listed)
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
    QByteArray original;
    QString why;
    if (!readDriveFile(playlist, &original, &why)) {
        qWarning() << "changeLinkInPlayList :"
                   << "cannot read" << playlist << why << "- left unchanged";
        return false;
    }

    // Only the path of a line naming a moved song changes; every other byte stays as it was.
    QByteArray rewritten;
    if (!PlaylistText::rewrite(original, moves, &rewritten, exactMoves))
        return true;

    // The new content replaces the playlist in one rename, so it is never left half written.
    AtomicWriter out(driveRoot(), playlist);
    if (!out.open() || !out.write(rewritten) || !out.commit()) {
        qWarning() << "changeLinkInPlayList :"
                   << "cannot write" << playlist << out.errorString() << "- left unchanged";
        return false;
    }
    return true;
}

void ArchiveOptimizer::recordMove(const QString &from, const QString &to)
{
    QStringList playlists = playlistLinks.values(FolderNames::key(from));
    if (playlists.isEmpty())
        return;
    playlists.removeDuplicates();
    // Moved again before the playlists were written (a .midi renamed, then shortened): its lines
    // still name the place it had before the first move.
    const QString first = m_pendingOrigin.take(from);
    const QString firstPlayer = toPlayerPath(drivePath, first.isEmpty() ? from : first);
    const QString exactKey = PlaylistText::exactKey(firstPlayer);
    const QString foldedKey = playlistKey(firstPlayer);
    const QString toPlayer = toPlayerPath(drivePath, to);
    const QString toKey = FolderNames::key(to);
    for (const QString &playlist : qAsConst(playlists)) {
        PendingLinks &links = m_pendingLinks[playlist];
        // Two songs whose names differ only in case (a disk that tells case apart, never the
        // player's) each keep the lines of their own spelling.
        links.exact.insert(exactKey, toPlayer);
        links.folded.insert(foldedKey, exactKey);
        playlistLinks.insert(toKey, playlist);
    }
    m_pendingOrigin.insert(to, first.isEmpty() ? from : first);
    m_pendingMoves.append({from, to});
}

bool ArchiveOptimizer::isLinked(const QString &path) const
{
    return playlistLinks.contains(FolderNames::key(path));
}

bool ArchiveOptimizer::moveEntry(const QString &from, const QString &to)
{
    // Noted before the rename: a run that dies right after it still knows where the file went.
    if (isLinked(from))
        journal('M', from, to);
    if (!driveRoot().rename(from, to, false, FileRoot::SyncLater))
        return false;
    recordMove(from, to);
    return true;
}

void ArchiveOptimizer::undoPendingMoves()
{
    const FileRoot &root = driveRoot();
    for (int i = m_pendingMoves.size() - 1; i >= 0; --i) {
        const auto &m = m_pendingMoves.at(i);
        if (root.rename(m.second, m.first, false, FileRoot::SyncLater)) {
            qWarning() << "changeLinkInPlayList :"
                       << "playlist not written, move undone:" << m.second << "->" << m.first;
            noteProblem(m.first);
        } else {
            qWarning() << "changeLinkInPlayList :"
                       << "playlist not written and move not undone:" << m.first << "->"
                       << m.second;
            noteProblem(m.second);
            m_keepJournal = true; // the next run fixes the playlists
        }
    }
}

bool ArchiveOptimizer::flushPlaylists()
{
    bool ok = true;
    if (!m_pendingLinks.isEmpty()) {
        // Every new playlist is complete on the disk before any of them replaces its old one,
        // so a failure (full disk, player gone) leaves all of them as they were.
        std::vector<std::unique_ptr<AtomicWriter>> prepared;
        for (auto it = m_pendingLinks.cbegin(); ok && it != m_pendingLinks.cend(); ++it) {
            QByteArray original;
            QString why;
            if (!readDriveFile(it.key(), &original, &why)) {
                qWarning() << "changeLinkInPlayList :"
                           << "cannot read" << it.key() << why;
                ok = false;
                break;
            }
            const PendingLinks &links = it.value();
            QHash<QString, QString> folded;
            for (auto f = links.folded.cbegin(); f != links.folded.cend(); ++f)
                folded.insert(f.key(), links.exact.value(f.value()));
            QByteArray rewritten;
            if (!PlaylistText::rewrite(original, folded, &rewritten, links.exact))
                continue;
            auto out = std::make_unique<AtomicWriter>(driveRoot(), it.key());
            if (!out->open() || !out->write(rewritten) || !out->finish()) {
                qWarning() << "changeLinkInPlayList :"
                           << "cannot write" << it.key() << out->errorString();
                ok = false;
                break;
            }
            prepared.push_back(std::move(out));
        }
        if (ok) {
            for (const auto &out : prepared) {
                if (!out->commit()) {
                    qWarning() << "changeLinkInPlayList :"
                               << "cannot write" << out->path() << out->errorString();
                    noteProblem(out->path());
                    m_keepJournal = true;
                }
            }
        } else {
            prepared.clear();
            undoPendingMoves();
        }
    }
    m_pendingLinks.clear();
    m_pendingOrigin.clear();
    m_pendingMoves.clear();
    if (m_splitHolding.isEmpty() && !m_keepJournal)
        clearJournal();
    return ok;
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
    const FileRoot &root = driveRoot();
    const int count = unsupportedFiles.size();
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(count);
    emit updateProgressBarVal(0);
    for (int i = 0; i < count; ++i) {
        if (stopRequested)
            return;
        m_hooks.pump();
        const QString path = unsupportedFiles.at(i).absoluteFilePath();
        if (!root.remove(path)) {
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
    const QString targetDir = drivePath + r.folder;
    // A file or a link in its place: every move below is refused and the files stay.
    if (!root.makeFolders(targetDir))
        qWarning() << "Move :"
                   << "cannot create" << targetDir << root.errorString();
    const QString prefix = targetDir + QLatin1Char('/');
    FolderNames taken(root, targetDir);
    const int count = list.size();
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(count);
    emit updateProgressBarVal(0);

    for (int i = 0; i < count; ++i) {
        if (stopRequested) {
            flushPlaylists();
            return;
        }
        m_hooks.pump();
        const QFileInfo &fi = list.at(i);
        const QString source = fi.absoluteFilePath();
        const QString name = fi.fileName();
        qInfo() << "Move :" << source;
        QString finalName = name;
        if (taken.contains(name)) {
            // Collision: the first dot splits the name, so "a.b.jpg" becomes "a_1.b.jpg".
            const QString base = name.section(QLatin1Char('.'), 0, 0);
            const QString suffix = name.section(QLatin1Char('.'), 1);
            for (int n = 1; taken.contains(finalName); ++n)
                finalName = FolderNames::fitName(
                        base, QLatin1Char('_') + QString::number(n) + QLatin1Char('.') + suffix);
        }
        // One rename straight to the free name: a run that dies in the middle leaves the file
        // under its old name or its new one, never under a temporary one.
        if (moveEntry(source, prefix + finalName)) {
            taken.add(finalName);
        } else {
            qWarning() << "Move :"
                       << "cannot move" << source;
            noteProblem(source);
        }
        emit updateProgressBarVal(i + 1);
    }
    flushPlaylists();
    qInfo().noquote() << r.endLog << count;
    emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Operazione completata"));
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
        splitFolder(folder, prefix);
    }
    if (!stopRequested) {
        qInfo() << "lirano_optimizer : END";
        emit updateLabelAction(QCoreApplication::translate("Ottimizza", "Operazione completata"));
    } else if (trouble != DriveLost) {
        stopRequested = false;
    }
}

void ArchiveOptimizer::splitFolder(const QString &folder, const QString &prefix)
{
    const FileRoot &root = driveRoot();
    // Never the drive itself nor anything outside it.
    if (drivePath.isEmpty() || !folder.startsWith(drivePath) || folder.size() <= drivePath.size()
        || root.relative(folder).isEmpty()) {
        qWarning() << "lirano_optimizer :"
                   << "not a folder of the drive, skipped" << folder;
        return;
    }

    if (!checkDrive())
        return;
    const QFileInfo folderInfo(folder);
    const QString holding = folderInfo.absolutePath() + QLatin1Char('/')
            + holdingName(FolderNames(root, folderInfo.absolutePath()), folderInfo.fileName());
    // Noted first: a run that dies while the songs are in the holding folder leaves the next
    // run a note to put them back.
    journal('S', folder, holding);
    m_splitHolding = holding;
    if (!root.rename(folder, holding)) {
        qWarning() << "lirano_optimizer :"
                   << "cannot set aside" << folder << "- left as it is";
        noteProblem(folder);
        m_splitHolding.clear();
        flushPlaylists();
        return;
    }
    if (!root.makeFolder(folder)) {
        qWarning() << "lirano_optimizer :"
                   << "cannot create" << folder << "- left as it is";
        noteProblem(folder);
        if (root.rename(holding, folder))
            m_splitHolding.clear();
        flushPlaylists();
        return;
    }

    workDir.setPath(holding);
    const QString holdingPrefix = holding + QLatin1Char('/');
    const QString folderPrefix = folder + QLatin1Char('/');
    QVector<FolderEntry> listing;
    QList<QByteArray> undecodable;
    readFolder(holding, &listing, &undecodable);
    // A name that cannot be read cannot be moved back either: it keeps the holding folder, and
    // the user is told where it is now.
    for (const QByteArray &name : qAsConst(undecodable)) {
        const QString was = folderPrefix + FolderNames::readable(name);
        if (m_problemPaths.contains(was))
            moveProblem(was, holdingPrefix + FolderNames::readable(name));
        else
            noteUndecodable(holding, name);
    }
    sortByName(&listing, true);
    // Song files and real subfolders take part; everything else (links, hidden entries, other
    // files) stays in the holding folder and goes back into the folder at the end.
    QVector<const FolderEntry *> entries;
    FolderNames held;
    QSet<QString> heldFiles; // folded names of the plain files
    for (const FolderEntry &e : qAsConst(listing)) {
        held.add(e.name);
        if (e.kind == FolderEntry::File)
            heldFiles.insert(FolderNames::key(e.name));
        if (e.hidden())
            continue;
        if (e.kind == FolderEntry::Folder
            || (e.kind == FolderEntry::File && FolderNames::matchesFilters(e.name, songFilters)))
            entries.append(&e);
    }
    const int count = entries.size();
    qInfo() << "lirano_optimizer : End Open Dir N. Entry " << count;

    emit updateLabelAction(
            prefix + QStringLiteral(" : ")
            + QCoreApplication::translate("Ottimizza", "Ricerca dei titoli nei brani")
            + QStringLiteral("\n[") + QString::number(count) + QStringLiteral("] ") + folder);
    emit setProgressBarMaxVal(count);
    qInfo() << "lirano_optimizer : Start Ricerca Titoli";
    QVector<TitleEntry> titles;
    titles.reserve(count);
    for (int k = 0; k < count; ++k) {
        m_hooks.pump();
        const FolderEntry &e = *entries.at(k);
        TitleEntry t;
        t.name = e.name;
        t.folder = e.kind == FolderEntry::Folder;
        if (t.folder) {
            t.title = QString(QChar(0));
        } else {
            QFileInfo file(holdingPrefix + e.name);
            t.title = fileManager.getSongTitle(songTypeIndex.value(file.suffix().toLower(), -1),
                                               &file);
        }
        t.sortKey = t.title.toUpper();
        titles.append(t);
        emit updateProgressBarVal(k + 1);
    }

    qInfo() << "lirano_optimizer : Start Ordinamento";
    std::stable_sort(titles.begin(), titles.end(), [](const TitleEntry &a, const TitleEntry &b) {
        return a.sortKey < b.sortKey;
    });

    emit updateLabelAction(
            prefix + QStringLiteral(" : ")
            + QCoreApplication::translate("Ottimizza", "Organizzazione in sottocartelle")
            + QStringLiteral("\n[") + QString::number(count) + QStringLiteral("] ") + folder);
    emit setProgressBarMaxVal(count);
    qInfo() << "lirano_optimizer : Start Move in sottocartelle";

    FolderNames rebuilt; // the new folder starts empty
    struct Subfolder
    {
        QString path;
        FolderNames names;
        int files = 0;
        bool usable = true;
    };
    QHash<QString, Subfolder> subfolders; // by folded name
    QString current; // folded name of the current subfolder
    QString currentLetter;

    // First subfolder letter + j that exists as a folder (or can be made) with room left.
    auto choose = [&](const QString &letter) -> QString {
        for (int j = 0;; ++j) {
            const QString name = letter + QString::number(j);
            const QString key = FolderNames::key(name);
            auto it = subfolders.find(key);
            if (it == subfolders.end()) {
                Subfolder s;
                const QString existing = rebuilt.actual(name);
                if (existing.isEmpty()) {
                    s.path = folderPrefix + name;
                    if (!root.makeFolder(s.path)) {
                        qWarning() << "lirano_optimizer :"
                                   << "cannot create" << s.path;
                        noteProblem(s.path);
                        return QString();
                    }
                    qInfo() << "lirano_optimizer : SubDir " << s.path;
                    rebuilt.add(name);
                } else {
                    // A subfolder left by an earlier run: go on filling it.
                    s.path = folderPrefix + existing;
                    QVector<FolderEntry> inside;
                    s.usable = readFolder(s.path, &inside, nullptr);
                    for (const FolderEntry &e : qAsConst(inside)) {
                        s.names.add(e.name);
                        if (e.kind == FolderEntry::File && !e.hidden())
                            ++s.files;
                    }
                }
                it = subfolders.insert(key, s);
            }
            if (it->usable && it->files < subfolderCapacity)
                return key;
        }
    };

    for (int k = 0; k < titles.size(); ++k) {
        m_hooks.pump();
        emit updateProgressBarVal(k + 1);
        const TitleEntry &entry = titles.at(k);
        const QString &name = entry.name;
        if (stopRequested && trouble == DriveLost)
            break;
        if (entry.folder) {
            if (root.rename(holdingPrefix + name, folderPrefix + name, false,
                            FileRoot::SyncLater)) {
                held.remove(name);
                rebuilt.add(name);
            } else {
                // Left in the holding folder; moved under a free name at the end.
                qWarning() << "lirano_optimizer :"
                           << "cannot move" << holdingPrefix + name;
            }
            continue;
        }

        const QString letter = titleLetter(entry.title);
        if (current.isEmpty() || letter != currentLetter
            || subfolders.value(current).files >= subfolderCapacity) {
            current = choose(letter);
            currentLetter = letter;
            if (current.isEmpty())
                continue; // stays in the holding folder, moved back below
        }
        Subfolder &sub = subfolders[current];

        const QFileInfo fi(name);
        const QString base = fi.completeBaseName();
        const QString suffix = QLatin1Char('.') + fi.suffix();
        QList<QPair<QString, QString>> companions; // extension, name in the holding folder
        for (const char *ext : CompanionOrder) {
            const QString e = QLatin1String(ext);
            const QString actual = held.actual(base + e);
            if (!actual.isEmpty() && actual != name && heldFiles.contains(FolderNames::key(actual)))
                companions.append({e, actual});
        }
        // The song and every companion get the same free base name.
        auto taken = [&](const QString &b) {
            if (sub.names.contains(b + suffix))
                return true;
            for (const auto &c : qAsConst(companions))
                if (sub.names.contains(b + c.first))
                    return true;
            return false;
        };
        // The longest of the song's and its companions' suffixes bounds the name.
        QString longestSuffix = suffix;
        for (const auto &c : qAsConst(companions))
            if (c.first.size() > longestSuffix.size())
                longestSuffix = c.first;
        const auto fitted = [&](const QString &tail) {
            return FolderNames::fitName(base, tail + longestSuffix).chopped(longestSuffix.size());
        };
        QString newBase = fitted(QString());
        for (int m = 1; taken(newBase); ++m)
            newBase = fitted(QStringLiteral("(%1)").arg(m));
        const QString target = sub.path + QLatin1Char('/') + newBase;
        // Playlists know the song under the folder's own name; it is in the holding folder.
        if (isLinked(folderPrefix + name))
            journal('M', folderPrefix + name, target + suffix);
        if (!root.rename(holdingPrefix + name, target + suffix, false, FileRoot::SyncLater)) {
            qWarning() << "lirano_optimizer :"
                       << "cannot move" << holdingPrefix + name;
            noteProblem(folderPrefix + name);
            continue;
        }
        held.remove(name);
        sub.names.add(newBase + suffix);
        recordMove(folderPrefix + name, target + suffix);
        for (const auto &c : qAsConst(companions)) {
            if (isLinked(folderPrefix + c.second))
                journal('M', folderPrefix + c.second, target + c.first);
            if (root.rename(holdingPrefix + c.second, target + c.first, false,
                            FileRoot::SyncLater)) {
                recordMove(folderPrefix + c.second, target + c.first);
                held.remove(c.second);
                sub.names.add(newBase + c.first);
                ++sub.files;
            } else {
                // Stays in the holding folder and goes back into the folder at the end.
                qWarning() << "lirano_optimizer :"
                           << "cannot move" << holdingPrefix + c.second;
            }
        }
        ++sub.files;
    }

    if (trouble != DriveLost)
        emptyHoldingFolder(holding, folder, &rebuilt);
    if (!root.exists(holding))
        m_splitHolding.clear();
    flushPlaylists();
    emit updateProgressBarVal(count);
}

void ArchiveOptimizer::emptyHoldingFolder(const QString &holding, const QString &folder,
                                          FolderNames *names)
{
    const FileRoot &root = driveRoot();
    QVector<FolderEntry> rest;
    QList<QByteArray> undecodable;
    readFolder(holding, &rest, &undecodable);
    sortByName(&rest, false);
    // Whether the user has been told why the holding folder stays.
    bool told = !undecodable.isEmpty();
    for (const QByteArray &name : qAsConst(undecodable))
        noteUndecodable(holding, name);
    for (const FolderEntry &e : qAsConst(rest)) {
        const QString &name = e.name;
        const QString target = names->freeName(name);
        const QString logical = folder + QLatin1Char('/') + name;
        const QString from = holding + QLatin1Char('/') + name;
        if (target != name && isLinked(logical))
            journal('M', logical, folder + QLatin1Char('/') + target);
        if (root.rename(from, folder + QLatin1Char('/') + target, false, FileRoot::SyncLater)) {
            names->add(target);
            if (target != name)
                recordMove(logical, folder + QLatin1Char('/') + target);
            qInfo() << "lirano_optimizer :"
                    << "kept" << folder + QLatin1Char('/') + target;
        } else {
            qWarning() << "lirano_optimizer :"
                       << "cannot move" << from;
            noteProblem(from);
            told = true;
            // It stays in the holding folder: the playlists name it there.
            if (e.kind != FolderEntry::Folder)
                recordMove(logical, from);
        }
    }
    if (!root.removeFolder(holding)) {
        qWarning() << "lirano_optimizer :"
                   << "holding folder kept, it is not empty:" << holding;
        if (!told)
            noteProblem(holding);
    }
}

// ---------------------------------------------------------------- run

void ArchiveOptimizer::createDiffDatabaseImportFile()
{
    if (databaseStep)
        databaseStep(*this);
}

bool ArchiveOptimizer::start_procedure()
{
    failCode = 0;
    trouble = NoTrouble;
    problemCount = 0;
    problemFiles.clear();
    m_problemPaths.clear();
    m_keepJournal = false;
    m_playlistsRead = false;
    m_forcedSplits.clear();
    m_splitHolding.clear();
    drivePath = findDrive();
    if (!drivePath.isEmpty())
        drivePath = QDir::cleanPath(drivePath) + QLatin1Char('/');
    // Opened once: everything the run changes goes through this folder, so a player pulled out
    // and a folder mounted in its place are never confused.
    m_root = drivePath.isEmpty() ? FileRoot() : FileRoot(drivePath);
    m_rootPath = drivePath;
    m_drive = DriveIdentity(drivePath);
    if (!drivePath.isEmpty() && !m_root.isValid())
        qWarning() << "start_procedure :" << m_root.errorString();
    if (drivePath.isEmpty() || !m_drive.isValid() || !m_root.isValid()) {
        stopRequested = true;
        failCode = 1;
    } else if (DriveIdentity::isReadOnly(drivePath)) {
        // Nothing can be changed: no step starts, so nothing is left half done.
        qWarning() << "start_procedure : the drive is read-only" << drivePath;
        trouble = DriveReadOnly;
        stopRequested = true;
        failCode = FailIncomplete;
    }
    const bool changesDrive = failCode == 0;
    emit setProgressBarVisible(true);
    emit setProgressBarFormat(QStringLiteral("%p%"));
    if (!stopRequested)
        recoverInterruptedRun();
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
    if (failCode != 1 && trouble != DriveReadOnly)
        checkDrive();
    if (m_journal.isOpen())
        m_journal.close();
    // The result page tells the user the player may be unplugged: nothing may still be only in
    // the computer's memory by then.
    if (changesDrive && trouble != DriveLost && !m_root.syncDisk()) {
        qWarning() << "start_procedure : the disk could not be synced" << m_root.errorString();
        noteProblem(drivePath);
    }
    m_drive = DriveIdentity();
    // The drive's folder is not held open after the run: a player unplugged now must leave
    // nothing of it in use.
    m_root = FileRoot();
    m_rootPath.clear();
    if (trouble == NoTrouble && problemCount > 0)
        trouble = FilesNotHandled;
    if (trouble != NoTrouble && failCode == 0)
        failCode = FailIncomplete;
    if (trouble != NoTrouble)
        qWarning().noquote() << "start_procedure :" << troubleText();
    emit setProgressBarVisible(false);
    return !(stopRequested && failCode == 0);
}

// ---------------------------------------------------------------- trouble and the journal

void ArchiveOptimizer::followPlaylists()
{
    if (!m_playlistsRead && !drivePath.isEmpty()) {
        playlistLinks.clear();
        readPlaylists();
    }
}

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

void ArchiveOptimizer::moveProblem(const QString &from, const QString &to)
{
    if (!m_problemPaths.remove(from))
        return;
    m_problemPaths.insert(to);
    const int at = problemFiles.indexOf(from);
    if (at >= 0)
        problemFiles[at] = to;
}

void ArchiveOptimizer::noteUndecodable(const QString &folder, const QByteArray &name)
{
    QString shown = folder;
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    shown += QLatin1Char('/') + FolderNames::readable(name);
    if (!m_problemPaths.contains(shown))
        qWarning() << "start_procedure : a name that cannot be read, left as it is:" << shown;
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

QString ArchiveOptimizer::relativeToDrive(const QString &path) const
{
    return path.startsWith(drivePath) ? path.mid(drivePath.size()) : path;
}

void ArchiveOptimizer::journal(char kind, const QString &a, const QString &b)
{
    if (drivePath.isEmpty())
        return;
    if (!m_journal.isOpen()) {
        // Opened without following a link: a link in its place must not take the lines out of
        // the drive.
        const FileRoot &root = driveRoot();
        QByteArray leaf;
        QString why;
        int fd = -1;
        const Fd folder(root.openParent(journalName(), &leaf));
        if (folder.get() < 0) {
            why = root.errorString();
        } else {
            fd = ::openat(folder.get(), leaf.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0)
                why = QString::fromLocal8Bit(std::strerror(errno));
        }
        // Unbuffered: each line is with the system as soon as it is written, so a killed run
        // leaves every line it wrote.
        if (fd >= 0
            && !m_journal.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                               QFileDevice::AutoCloseHandle)) {
            why = m_journal.errorString();
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            qWarning() << "start_procedure : no journal" << drivePath + journalName() << why;
            return;
        }
    }
    const QByteArray line = QByteArray(1, kind) + '\t' + journalField(relativeToDrive(a)).toLatin1()
            + '\t' + journalField(relativeToDrive(b)).toLatin1() + '\n';
    m_journal.write(line);
}

void ArchiveOptimizer::clearJournal()
{
    if (m_journal.isOpen())
        m_journal.close();
    if (!drivePath.isEmpty() && driveRoot().exists(journalName())) {
        // The moves it speaks of reach the disk first: a journal gone before them would leave a
        // half-done split that no later run knows about.
        driveRoot().syncDisk();
        driveRoot().remove(journalName());
    }
}

bool ArchiveOptimizer::journalPlace(const QByteArray &field, QString *path, QString *why)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(field);
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    if (text.isEmpty()) {
        *why = QStringLiteral("no path");
        return false;
    }
    // The file calls would end the name at a NUL, and a ".." could hide behind it.
    if (text.contains(QChar(0))) {
        *why = QStringLiteral("a NUL in the path");
        return false;
    }
    if (QDir::isAbsolutePath(text) || text.startsWith(QLatin1Char('\\'))) {
        *why = QStringLiteral("an absolute path");
        return false;
    }
    const FileRoot &root = driveRoot();
    const QString relative = root.relative(text, why);
    if (relative.isNull())
        return false;
    if (relative.isEmpty()) {
        *why = QStringLiteral("the drive itself");
        return false;
    }
    // A place that does not exist (any more) is harmless; one reached through a link is not.
    if (!root.contains(relative) && root.error() == FileRoot::Refused) {
        *why = root.errorString();
        return false;
    }
    *path = drivePath + relative;
    return true;
}

void ArchiveOptimizer::recoverInterruptedRun()
{
    const FileRoot &root = driveRoot();
    // Playlists and import files whose writing died before its rename.
    root.removeStaleTemporaries(PlaylistFolder);
    root.removeStaleTemporaries(QString());
    struct stat st;
    if (!root.stat(journalName(), &st))
        return;
    const QString journalPath = drivePath + journalName();
    if (S_ISLNK(st.st_mode)) {
        // Not a journal of ours: lines written through it would land wherever it points.
        qWarning() << "start_procedure : the journal is a symbolic link, removed" << journalPath;
        root.remove(journalName());
        return;
    }
    QByteArray content;
    QString why;
    if (!readDriveFile(journalName(), &content, &why)) {
        qWarning() << "start_procedure : cannot read" << journalPath;
        return;
    }
    const QList<QByteArray> lines = content.split('\n');
    qInfo() << "start_procedure : finishing the run left open on" << drivePath;

    // Every file a playlist may name, from its first place to each place it was sent to.
    QVector<QStringList> chains;
    QHash<QString, int> chainAt; // folded current place -> chain
    const auto moved = [&](const QString &from, const QString &to) {
        const int c = chainAt.value(FolderNames::key(from), -1);
        if (c < 0) {
            chains.append({from, to});
            chainAt.insert(FolderNames::key(to), chains.size() - 1);
        } else {
            chains[c].append(to);
            chainAt.insert(FolderNames::key(to), c);
        }
    };
    QStringList halfSplit; // folder, holding, ...
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        QString a, b;
        if (f.size() != 3 || (f.at(0) != "M" && f.at(0) != "S"))
            why = QStringLiteral("not a journal line");
        else if (journalPlace(f.at(1), &a, &why) && journalPlace(f.at(2), &b, &why))
            why.clear();
        if (!why.isEmpty()) {
            // Never acted on: the journal is a file on the player, and anyone may have written it.
            qWarning() << "start_procedure : journal line dropped:" << line << why;
            continue;
        }
        if (f.at(0) == "S" && !isHoldingOf(b, a)) {
            qWarning() << "start_procedure : journal line dropped:" << line
                       << "not a holding folder of its folder";
            continue;
        }
        if (f.at(0) == "M")
            moved(a, b);
        else
            halfSplit << a << b;
    }

    bool ok = true;
    for (int i = 0; i + 1 < halfSplit.size(); i += 2) {
        const QString folder = halfSplit.at(i);
        const QString holding = halfSplit.at(i + 1);
        if (!root.isFolder(holding))
            continue;
        qInfo() << "start_procedure : songs put back from" << holding << "into" << folder;
        if (!root.isFolder(folder) && !root.makeFolder(folder)) {
            noteProblem(folder);
            ok = false;
            continue;
        }
        FolderNames names(root, folder);
        QVector<FolderEntry> rest;
        QList<QByteArray> undecodable;
        readFolder(holding, &rest, &undecodable);
        sortByName(&rest, false);
        bool told = !undecodable.isEmpty();
        for (const QByteArray &name : qAsConst(undecodable))
            noteUndecodable(holding, name);
        for (const FolderEntry &e : qAsConst(rest)) {
            const QString &name = e.name;
            const QString target = names.freeName(name);
            const QString from = holding + QLatin1Char('/') + name;
            if (root.rename(from, folder + QLatin1Char('/') + target, false, FileRoot::SyncLater)) {
                names.add(target);
                if (target != name)
                    moved(folder + QLatin1Char('/') + name, folder + QLatin1Char('/') + target);
            } else {
                noteProblem(from);
                told = true;
                moved(folder + QLatin1Char('/') + name, from); // named there
            }
        }
        if (root.removeFolder(holding)) {
            m_forcedSplits << folder; // this run finishes the split
        } else {
            ok = false;
            if (!told)
                noteProblem(holding);
        }
    }

    // Each file is named where it is now: the last of its places that exists. A line follows
    // the file of its own spelling first: two names may differ only in case on a disk that
    // tells case apart.
    QHash<QString, QString> links, exactLinks;
    for (const QStringList &chain : qAsConst(chains)) {
        for (int k = chain.size() - 1; k > 0; --k) {
            struct stat at;
            if (root.stat(chain.at(k), &at) && !S_ISDIR(at.st_mode)) {
                const QString firstPlayer = toPlayerPath(drivePath, chain.first());
                const QString now = toPlayerPath(drivePath, chain.at(k));
                exactLinks.insert(PlaylistText::exactKey(firstPlayer), now);
                links.insert(playlistKey(firstPlayer), now);
                break;
            }
        }
    }
    if (!links.isEmpty()) {
        const QStringList playlists = playlistFiles();
        for (const QString &p : playlists) {
            if (!changeLinksInPlayList(p, links, exactLinks)) {
                noteProblem(p);
                ok = false;
            }
        }
    }
    if (ok)
        root.remove(journalName());
    else
        m_keepJournal = true; // a holding folder could not be emptied: tried again next run
}
