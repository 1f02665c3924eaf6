#include "archiveoptimizer.h"

#include "playlisttext.h"

#include "device/atomicfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QString RootPrefix = QStringLiteral("\\sdmemory\\");
const QString SongsFolder = QStringLiteral("My Songs");
const QString ImagesFolder = QStringLiteral("Images");
const QString VideosFolder = QStringLiteral("Videos");
// Companions follow their song in this order.
const char *const CompanionOrder[] = {".dat", ".cdg", ".bak"};
// The user is shown this many of the files that could not be handled; the log has them all.
const int ProblemFilesShown = 20;
const int NameLimit = 255; // UTF-16 units on the player's disk, bytes of UTF-8 on the computer

int utf8Length(const QString &s)
{
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        const ushort u = s.at(i).unicode();
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            n += 4;
            ++i;
        } else {
            n += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
    }
    return n;
}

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
// the text, so "Systematic" is skipped like "System". "travoxdev" is a protected root entry: when
// it is a folder, nothing below it is touched either.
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

// "name(k).suffix" (or "name(k)" without a suffix, and for dot files) for the k-th free name.
QString numberedName(const QString &name, int k)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString n = QStringLiteral("(%1)").arg(k);
    if (dot <= 0)
        return ArchiveOptimizer::fitName(name, n);
    return ArchiveOptimizer::fitName(name.left(dot), n + name.mid(dot));
}

// Lets the window repaint and the STOP button through between files. Events are taken at most
// every few milliseconds: polling the event loop for each of 50,000 files costs more than the
// walk itself, and a few milliseconds are nothing to the user.
void keepAlive()
{
    static QElapsedTimer last;
    if (!last.isValid() || last.elapsed() >= 8) {
        QCoreApplication::processEvents();
        last.start();
    }
}

// Write access of the files of one folder, asked relative to the open folder: the walk asks it
// for every file, and resolving the whole path each time costs more than the rest of the walk.
class WriteCheck
{
public:
    ~WriteCheck() { close(); }
    void setFolder(const QString &folder)
    {
        close();
#ifdef Q_OS_UNIX
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
        m_folder = folder;
    }
    bool writable(const QString &name) const
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            return ::faccessat(m_fd, QFile::encodeName(name).constData(), W_OK, 0) == 0;
#endif
        return QFileInfo(m_folder + QLatin1Char('/') + name).isWritable();
    }

private:
    void close()
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
        m_fd = -1;
    }
    int m_fd = -1;
    QString m_folder;
};

} // namespace

void FolderNames::load(const QString &folder)
{
    m_names.clear();
    const QStringList names = QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    m_names.reserve(names.size());
    for (const QString &n : names)
        add(n);
}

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

QString ArchiveOptimizer::toPlayerPath(const QString &drive, const QString &path)
{
    QString p = path;
    p.replace(drive, RootPrefix);
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p;
}

bool ArchiveOptimizer::renameEntry(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    const QFileInfo source(from);
    if (!source.exists() && !source.isSymLink())
        return false;
    // On exFAT this also sees a case twin of the target.
    const QFileInfo target(to);
    if (target.exists() || target.isSymLink())
        return false;
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString ArchiveOptimizer::fitName(const QString &base, const QString &tail)
{
    QString b = base;
    while (!b.isEmpty()
           && (b.size() + tail.size() > NameLimit
               || utf8Length(b) + utf8Length(tail) > NameLimit)) {
        b.chop(1);
        if (!b.isEmpty() && b.at(b.size() - 1).isHighSurrogate())
            b.chop(1);
    }
    return b + tail;
}

QString ArchiveOptimizer::holdingFolderFor(const QString &folder)
{
    const QFileInfo fi(folder);
    const FolderNames names(fi.absolutePath());
    QString name = fi.fileName() + QStringLiteral(".old");
    for (int k = 1; names.contains(name); ++k)
        name += QString::number(k);
    return fi.absolutePath() + QLatin1Char('/') + name;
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
    workDir.setPath(drivePath + QStringLiteral("System/Playlist"));
    workDir.setNameFilters({QStringLiteral("*.pls")});
    workDir.setFilter(QDir::Files);
    workDir.setSorting(QDir::Name | QDir::IgnoreCase);
    qInfo() << "scan_directories :"
            << "Mappatura dei files presenti nelle playlist";

    m_playlistsRead = true;
    const QFileInfoList playlists = workDir.entryInfoList();
    for (const QFileInfo &playlist : playlists) {
        keepAlive();
        const QString playlistPath = playlist.absoluteFilePath();
        qInfo() << "scan_directories :"
                << "Playlist :" << playlistPath;
        QFile file(playlistPath);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning() << "scan_directories :"
                       << "cannot read" << playlistPath << file.errorString();
            continue;
        }
        const QStringList songs = PlaylistText::songPaths(file.readAll(), drivePath);
        for (const QString &song : songs)
            playlistLinks.insert(FolderNames::key(song), playlistPath);
    }
    qInfo() << "scan_directories :"
            << "N. FileInPlayList :" << playlistLinks.size();
}

void ArchiveOptimizer::moveRootFiles()
{
    const QString songsDir = drivePath + SongsFolder;
    QDir().mkpath(songsDir);
    qInfo() << "scan_directories :"
            << "Scan Root Dir : move to " << SongsFolder;
    const bool canMove = QFileInfo(songsDir).isDir();
    if (!canMove)
        qWarning() << "scan_directories :"
                   << "cannot create" << songsDir;
    FolderNames taken(songsDir);

    const QFileInfoList files
            = QDir(drivePath).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    int count = 0;
    for (const QFileInfo &fi : files) {
        if (stopRequested) {
            flushPlaylists();
            return;
        }
        keepAlive();
        const QString name = fi.fileName();
        if (isProtectedRootName(name))
            continue;
        const QString source = drivePath + name;
        if (!canMove) {
            noteProblem(source);
            continue;
        }
        if (!fi.isWritable())
            fileManager.removeReadOnlyFlag(source);
        QString targetName = name;
        for (int n = 1; taken.contains(targetName); ++n)
            targetName
                    = fitName(fi.completeBaseName(), QStringLiteral("_%1.").arg(n) + fi.suffix());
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
    const int rootLength = root.size() + 1;
    const QString scanning
            = QCoreApplication::translate("Ottimizza", "Scansione cartelle in corso...");

    QHash<QString, int> folderCounts;
    // What the prefix tests say about the folder in hand; files of one folder come together.
    struct Folder
    {
        QString path;
        bool skipped = false;
        bool countsSongs = true;
        bool listsImages = true;
        bool listsVideos = true;
        int counted = 0;
    } current;
    auto flushCount = [&] {
        if (current.counted > 0)
            folderCounts[current.path] += current.counted;
        current.counted = 0;
    };

    WriteCheck writeCheck;
    int counter = 0;
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (stopRequested) {
            flushCount();
            return;
        }
        keepAlive();
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (current.path.isNull() || QStringRef(&path, 0, slash) != current.path) {
            flushCount();
            current.path = path.left(slash);
            const QString relativeFolder = current.path.mid(rootLength);
            current.skipped = isSkippedFolder(relativeFolder);
            current.countsSongs
                    = !relativeFolder.startsWith(QLatin1String("Bridges"), Qt::CaseInsensitive)
                    && !relativeFolder.startsWith(QLatin1String("Effects"), Qt::CaseInsensitive);
            current.listsImages = !relativeFolder.startsWith(ImagesFolder, Qt::CaseInsensitive);
            current.listsVideos = !relativeFolder.startsWith(VideosFolder, Qt::CaseInsensitive);
            if (!current.skipped)
                writeCheck.setFolder(current.path);
        }
        if (current.skipped)
            continue;
        if (!writeCheck.writable(path.mid(slash + 1)))
            fileManager.removeReadOnlyFlag(path);
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot > slash + 1 ? path.mid(dot + 1).toLower() : QString();
        switch (kinds.value(suffix, -1)) {
        case Song:
            if (current.countsSongs)
                ++current.counted;
            break;
        case Image:
            if (current.listsImages)
                imageFiles.append(it.fileInfo());
            break;
        case Video:
            if (current.listsVideos)
                videoFiles.append(it.fileInfo());
            break;
        case Companion:
            ++current.counted;
            break;
        default:
            if (isProtectedRootName(path.mid(rootLength)))
                continue;
            unsupportedFiles.append(it.fileInfo());
            break;
        }
        ++counter;
        if (counter % 250 == 0)
            emit updateLabelAction(scanning + QStringLiteral(" [") + QString::number(counter)
                                   + QLatin1Char(']'));
    }
    flushCount();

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
        if (fi.isDir() && !fi.isSymLink() && !listed)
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
                                             const QHash<QString, QString> &moves)
{
    QFile in(playlist);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning() << "changeLinkInPlayList :"
                   << "cannot read" << playlist << in.errorString() << "- left unchanged";
        return false;
    }
    const QByteArray original = in.readAll();
    const bool readFailed = in.error() != QFileDevice::NoError;
    in.close();
    if (readFailed) {
        qWarning() << "changeLinkInPlayList :"
                   << "cannot read" << playlist << in.errorString() << "- left unchanged";
        return false;
    }

    // Only the path of a line naming a moved song changes; every other byte stays as it was.
    QByteArray rewritten;
    if (!PlaylistText::rewrite(original, moves, &rewritten))
        return true;

    // The new content replaces the playlist in one rename, so it is never left half written.
    AtomicFile out(playlist);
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
    const QString fromKey = playlistKey(toPlayerPath(drivePath, from));
    const QString toPlayer = toPlayerPath(drivePath, to);
    const QString toKey = FolderNames::key(to);
    for (const QString &playlist : qAsConst(playlists)) {
        m_pendingLinks[playlist].insert(fromKey, toPlayer);
        playlistLinks.insert(toKey, playlist);
    }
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
    if (!renameEntry(from, to))
        return false;
    recordMove(from, to);
    return true;
}

void ArchiveOptimizer::undoPendingMoves()
{
    for (int i = m_pendingMoves.size() - 1; i >= 0; --i) {
        const auto &m = m_pendingMoves.at(i);
        if (renameEntry(m.second, m.first)) {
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
        std::vector<std::unique_ptr<AtomicFile>> prepared;
        for (auto it = m_pendingLinks.cbegin(); ok && it != m_pendingLinks.cend(); ++it) {
            QFile in(it.key());
            QByteArray original;
            if (in.open(QIODevice::ReadOnly))
                original = in.readAll();
            if (!in.isOpen() || in.error() != QFileDevice::NoError) {
                qWarning() << "changeLinkInPlayList :"
                           << "cannot read" << it.key() << in.errorString();
                ok = false;
                break;
            }
            QByteArray rewritten;
            if (!PlaylistText::rewrite(original, it.value(), &rewritten))
                continue;
            auto out = std::make_unique<AtomicFile>(it.key());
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
    const int count = unsupportedFiles.size();
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(count);
    emit updateProgressBarVal(0);
    for (int i = 0; i < count; ++i) {
        if (stopRequested)
            return;
        keepAlive();
        const QString path = unsupportedFiles.at(i).absoluteFilePath();
        if (!QFile::remove(path)) {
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
    const QString targetDir = drivePath + r.folder;
    QDir().mkpath(targetDir);
    const QString prefix = targetDir + QLatin1Char('/');
    FolderNames taken(targetDir);
    const int count = list.size();
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(count);
    emit updateProgressBarVal(0);

    for (int i = 0; i < count; ++i) {
        if (stopRequested) {
            flushPlaylists();
            return;
        }
        keepAlive();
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
                finalName = fitName(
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
    // Never the drive itself nor anything outside it.
    if (drivePath.isEmpty() || !folder.startsWith(drivePath) || folder.size() <= drivePath.size()) {
        qWarning() << "lirano_optimizer :"
                   << "not a folder of the drive, skipped" << folder;
        return;
    }

    if (!checkDrive())
        return;
    const QString holding = holdingFolderFor(folder);
    // Noted first: a run that dies while the songs are in the holding folder leaves the next
    // run a note to put them back.
    journal('S', folder, holding);
    m_splitHolding = holding;
    if (!renameEntry(folder, holding)) {
        qWarning() << "lirano_optimizer :"
                   << "cannot set aside" << folder << "- left as it is";
        noteProblem(folder);
        m_splitHolding.clear();
        flushPlaylists();
        return;
    }
    if (!QDir().mkdir(folder)) {
        qWarning() << "lirano_optimizer :"
                   << "cannot create" << folder << "- left as it is";
        noteProblem(folder);
        if (renameEntry(holding, folder))
            m_splitHolding.clear();
        flushPlaylists();
        return;
    }

    workDir.setPath(holding);
    workDir.setNameFilters(songFilters);
    workDir.setFilter(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
    workDir.setSorting(QDir::Name | QDir::IgnoreCase);
    const QFileInfoList entries = workDir.entryInfoList();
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
        keepAlive();
        QFileInfo entry = entries.at(k);
        TitleEntry t;
        t.entry = entry;
        if (entry.isDir())
            t.title = QString(QChar(0));
        else
            t.title = fileManager.getSongTitle(songTypeIndex.value(entry.suffix().toLower(), -1),
                                               &entry);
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

    const QString holdingPrefix = holding + QLatin1Char('/');
    const QString folderPrefix = folder + QLatin1Char('/');
    FolderNames held(holding);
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
                    s.path = folder + QLatin1Char('/') + name;
                    if (!QDir().mkdir(s.path)) {
                        qWarning() << "lirano_optimizer :"
                                   << "cannot create" << s.path;
                        noteProblem(s.path);
                        return QString();
                    }
                    qInfo() << "lirano_optimizer : SubDir " << s.path;
                    rebuilt.add(name);
                } else {
                    // A subfolder left by an earlier run: go on filling it.
                    s.path = folder + QLatin1Char('/') + existing;
                    const QFileInfo fi(s.path);
                    s.usable = fi.isDir() && !fi.isSymLink();
                    if (s.usable) {
                        s.names.load(s.path);
                        s.files = QDir(s.path).entryList(QDir::Files, QDir::Unsorted).size();
                    }
                }
                it = subfolders.insert(key, s);
            }
            if (it->usable && it->files < subfolderCapacity)
                return key;
        }
    };

    for (int k = 0; k < titles.size(); ++k) {
        keepAlive();
        emit updateProgressBarVal(k + 1);
        const QFileInfo &entry = titles.at(k).entry;
        const QString name = entry.fileName();
        if (stopRequested && trouble == DriveLost)
            break;
        if (entry.isDir()) {
            if (renameEntry(holdingPrefix + name, folder + QLatin1Char('/') + name)) {
                held.remove(name);
                rebuilt.add(name);
            } else {
                // Left in the holding folder; moved under a free name at the end.
                qWarning() << "lirano_optimizer :"
                           << "cannot move" << holdingPrefix + name;
            }
            continue;
        }

        const QString letter = titleLetter(titles.at(k).title);
        if (current.isEmpty() || letter != currentLetter
            || subfolders.value(current).files >= subfolderCapacity) {
            current = choose(letter);
            currentLetter = letter;
            if (current.isEmpty())
                continue; // stays in the holding folder, moved back below
        }
        Subfolder &sub = subfolders[current];

        const QString base = entry.completeBaseName();
        const QString suffix = QLatin1Char('.') + entry.suffix();
        QList<QPair<QString, QString>> companions; // extension, name in the holding folder
        for (const char *ext : CompanionOrder) {
            const QString e = QLatin1String(ext);
            const QString actual = held.actual(base + e);
            if (!actual.isEmpty() && actual != name && QFileInfo(holdingPrefix + actual).isFile())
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
            return fitName(base, tail + longestSuffix).chopped(longestSuffix.size());
        };
        QString newBase = fitted(QString());
        for (int m = 1; taken(newBase); ++m)
            newBase = fitted(QStringLiteral("(%1)").arg(m));
        const QString target = sub.path + QLatin1Char('/') + newBase;
        // Playlists know the song under the folder's own name; it is in the holding folder.
        if (isLinked(folderPrefix + name))
            journal('M', folderPrefix + name, target + suffix);
        if (!renameEntry(holdingPrefix + name, target + suffix)) {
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
            if (renameEntry(holdingPrefix + c.second, target + c.first)) {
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
    if (!QFileInfo::exists(holding))
        m_splitHolding.clear();
    flushPlaylists();
    emit updateProgressBarVal(count);
}

void ArchiveOptimizer::emptyHoldingFolder(const QString &holding, const QString &folder,
                                          FolderNames *names)
{
    const QFileInfoList rest = QDir(holding).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : rest) {
        const QString name = fi.fileName();
        QString target = name;
        for (int k = 1; names->contains(target); ++k)
            target = numberedName(name, k);
        const QString logical = folder + QLatin1Char('/') + name;
        if (target != name && isLinked(logical))
            journal('M', logical, folder + QLatin1Char('/') + target);
        if (renameEntry(fi.absoluteFilePath(), folder + QLatin1Char('/') + target)) {
            names->add(target);
            if (target != name)
                recordMove(logical, folder + QLatin1Char('/') + target);
            qInfo() << "lirano_optimizer :"
                    << "kept" << folder + QLatin1Char('/') + target;
        } else {
            qWarning() << "lirano_optimizer :"
                       << "cannot move" << fi.absoluteFilePath();
            noteProblem(fi.absoluteFilePath());
            // It stays in the holding folder: the playlists name it there.
            if (fi.isFile())
                recordMove(logical, fi.absoluteFilePath());
        }
    }
    if (!QDir().rmdir(holding))
        qWarning() << "lirano_optimizer :"
                   << "holding folder kept, it is not empty:" << holding;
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
    m_keepJournal = false;
    m_playlistsRead = false;
    m_forcedSplits.clear();
    m_splitHolding.clear();
    drivePath = findDrive();
    m_drive = DriveIdentity(drivePath);
    if (drivePath.isEmpty() || !m_drive.isValid()) {
        stopRequested = true;
        failCode = 1;
    } else if (DriveIdentity::isReadOnly(drivePath)) {
        // Nothing can be changed: no step starts, so nothing is left half done.
        qWarning() << "start_procedure : the drive is read-only" << drivePath;
        trouble = DriveReadOnly;
        stopRequested = true;
        failCode = FailIncomplete;
    }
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
    m_drive = DriveIdentity();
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
    ++problemCount;
    if (problemFiles.size() < ProblemFilesShown)
        problemFiles << path;
    checkDrive();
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
        m_journal.setFileName(drivePath + journalName());
        // Unbuffered: each line is with the system as soon as it is written, so a killed run
        // leaves every line it wrote.
        if (!m_journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            qWarning() << "start_procedure : no journal" << m_journal.fileName()
                       << m_journal.errorString();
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
    if (!drivePath.isEmpty() && QFileInfo::exists(drivePath + journalName()))
        QFile::remove(drivePath + journalName());
}

void ArchiveOptimizer::recoverInterruptedRun()
{
    // Playlists whose rewrite died before its rename.
    AtomicFile::removeStale(drivePath + QStringLiteral("System/Playlist"));
    QFile file(drivePath + journalName());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "start_procedure : cannot read" << file.fileName();
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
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
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 3 || f.at(0).size() != 1)
            continue;
        const QString a = drivePath + QString::fromUtf8(QByteArray::fromPercentEncoding(f.at(1)));
        const QString b = drivePath + QString::fromUtf8(QByteArray::fromPercentEncoding(f.at(2)));
        if (f.at(0) == "M")
            moved(a, b);
        else if (f.at(0) == "S")
            halfSplit << a << b;
    }

    bool ok = true;
    for (int i = 0; i + 1 < halfSplit.size(); i += 2) {
        const QString folder = halfSplit.at(i);
        const QString holding = halfSplit.at(i + 1);
        if (!QFileInfo(holding).isDir())
            continue;
        qInfo() << "start_procedure : songs put back from" << holding << "into" << folder;
        if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
            noteProblem(folder);
            ok = false;
            continue;
        }
        FolderNames names(folder);
        const QFileInfoList rest = QDir(holding).entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &fi : rest) {
            const QString name = fi.fileName();
            QString target = name;
            for (int k = 1; names.contains(target); ++k)
                target = numberedName(name, k);
            if (renameEntry(fi.absoluteFilePath(), folder + QLatin1Char('/') + target)) {
                names.add(target);
                if (target != name)
                    moved(folder + QLatin1Char('/') + name, folder + QLatin1Char('/') + target);
            } else {
                noteProblem(fi.absoluteFilePath());
                moved(folder + QLatin1Char('/') + name, fi.absoluteFilePath()); // named there
            }
        }
        if (QDir().rmdir(holding))
            m_forcedSplits << folder; // this run finishes the split
        else
            ok = false;
    }

    // Each file is named where it is now: the last of its places that exists.
    QHash<QString, QString> links;
    for (const QStringList &chain : qAsConst(chains)) {
        for (int k = chain.size() - 1; k > 0; --k) {
            const QFileInfo at(chain.at(k));
            if (at.exists() && !at.isDir()) {
                links.insert(playlistKey(toPlayerPath(drivePath, chain.first())),
                             toPlayerPath(drivePath, chain.at(k)));
                break;
            }
        }
    }
    if (!links.isEmpty()) {
        const QFileInfoList playlists
                = QDir(drivePath + QStringLiteral("System/Playlist"))
                          .entryInfoList({QStringLiteral("*.pls")}, QDir::Files, QDir::Name);
        for (const QFileInfo &p : playlists) {
            if (!changeLinksInPlayList(p.absoluteFilePath(), links)) {
                noteProblem(p.absoluteFilePath());
                ok = false;
            }
        }
    }
    if (ok)
        QFile::remove(file.fileName());
    else
        m_keepJournal = true; // a holding folder could not be emptied: tried again next run
}
