#include "databaseimportstep.h"

#include "device/driveidentity.h"
#include "device/filemanagerlirano.h"
#include "fastdatabase.h"
#include "importdiff.h"
#include "sqlstatementbuilder.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QStringList kCompanionSuffixes {QStringLiteral("cdg"), QStringLiteral("dat"),
                                      QStringLiteral("bak")};
// Entries whose path starts with the drive path and one of these (any case) are not the user's
// songs: content shipped with the system software, the system itself, refused songs.
const QStringList kSkippedPrefixes {QStringLiteral("BRIDGE"), QStringLiteral("EFFECTS"),
                                    QStringLiteral("System"), QStringLiteral("InvalidFiles")};

QString joinName(const QString &base, const QString &suffix)
{
    return suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
}

// Songs between two looks at pending events in the step's loops (the pump itself lets at most
// one batch of them through in its interval).
const int EventsEvery = 8;

bool isSkipped(const QString &path, const QString &drivePath)
{
    for (const QString &prefix : kSkippedPrefixes) {
        if (path.startsWith(drivePath + prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// An ASCII path that the player takes as it is: its bytes in any local encoding are its
// characters, and none of the renaming rules applies to it. Most songs' paths are; the others
// take the rules' own way.
bool plainAsciiName(const QString &path)
{
    const int n = path.size();
    if (n > 245 || path.endsWith(QLatin1String(".midi"), Qt::CaseInsensitive))
        return false;
    const QChar *c = path.constData();
    int nameStart = 0;
    for (int i = 0; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u >= 0x80)
            return false;
        if (u == '/')
            nameStart = i + 1;
    }
    if (n - nameStart > 95)
        return false;
    for (int i = nameStart; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u == '"' || u == '\\' || u == ':')
            return false;
    }
    return true;
}
} // namespace

DatabaseImportStep::DatabaseImportStep(QObject *parent)
    : QObject(parent), m_songFilters(defaultSongFilters())
{
    m_hooks = WorkHooks::forEventLoop();
}

void DatabaseImportStep::setRenamer(std::function<bool(const QString &, const QString &)> rename)
{
    m_rename = std::move(rename);
}

void DatabaseImportStep::setFolderMaker(std::function<bool(const QString &)> makeFolders)
{
    m_makeFolders = std::move(makeFolders);
}

QStringList DatabaseImportStep::defaultSongFilters()
{
    return {QStringLiteral("*.mp3"), QStringLiteral("*.midi"), QStringLiteral("*.mid"),
            QStringLiteral("*.mf3"), QStringLiteral("*.mf4"),  QStringLiteral("*.mf5"),
            QStringLiteral("*.kar"), QStringLiteral("*.xmp3"), QStringLiteral("*.xmid")};
}

void DatabaseImportStep::setStopFlag(bool *stopRequested)
{
    m_stop = stopRequested ? stopRequested : &m_ownStop;
}

void DatabaseImportStep::setDrivePath(const QString &drivePath)
{
    m_findDrive = [drivePath] { return drivePath; };
}

void DatabaseImportStep::setDriveFinder(std::function<QString()> findDrive)
{
    m_findDrive = std::move(findDrive);
}

void DatabaseImportStep::setDriveRoot(const FileRoot &root)
{
    m_givenRoot = root;
}

void DatabaseImportStep::setSongFilters(const QStringList &filters)
{
    m_songFilters = filters;
}

FolderNames &DatabaseImportStep::namesIn(const QString &folder)
{
    auto it = m_names.find(folder);
    if (it == m_names.end())
        it = m_names.insert(folder, FolderNames(m_root, folder));
    return *it;
}

// base.suffix in folder, or the first of base(0).suffix, base(1).suffix ... that is free.
QString DatabaseImportStep::freePath(const QString &folder, const QString &base,
                                     const QString &suffix)
{
    const QString dotted = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    return folder + QLatin1Char('/') + namesIn(folder).freeName(base, dotted, 0);
}

bool DatabaseImportStep::renameFile(const QString &from, const QString &to)
{
    if (!(m_rename ? m_rename(from, to) : m_root.rename(from, to, false, FileRoot::SyncLater)))
        return false;
    namesIn(folderOf(from)).remove(nameOf(from));
    namesIn(folderOf(to)).add(nameOf(to));
    return true;
}

// The companions of a song (same base name) follow it to its new base name.
void DatabaseImportStep::renameCompanions(const QString &folder, const QString &oldBase,
                                          const QString &newBase)
{
    for (const QString &suffix : kCompanionSuffixes) {
        const QString actual = namesIn(folder).actual(joinName(oldBase, suffix));
        if (actual.isEmpty())
            continue;
        const QString from = folder + QLatin1Char('/') + actual;
        const QString to = folder + QLatin1Char('/') + joinName(newBase, suffix);
        if (!renameFile(from, to))
            qInfo() << "FilePath, impossibile rinominare!" << from;
    }
}

QStringList DatabaseImportStep::readKnownPaths(const QString &drivePath)
{
    QStringList known;
    const int fd = m_root.openForReading(FastDatabase::relativePath());
    QFile file;
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    if (file.isOpen()) {
        const QByteArray bytes = file.readAll();
        file.close();
        const QStringList playerPaths = FastDatabase::songPaths(bytes);
        known.reserve(playerPaths.size());
        for (const QString &p : playerPaths) {
            known.append(FastDatabase::toComputerPath(p, drivePath));
            m_hooks.pump();
        }
    }
    return known;
}

bool DatabaseImportStep::collectSongFiles(const QString &drivePath, QStringList *files,
                                          Result *result)
{
    // The whole list is taken before any file is renamed, so a renamed file is never met twice.
    // Skipped root folders are not entered at all; hidden entries and links are neither listed
    // nor entered. Each folder is read through its own descriptor, once.
    QVector<FolderEntry> entries;
    QList<QByteArray> undecodable;
    const auto read = [&](const QString &folder) {
        if (!m_root.readFolder(folder, &entries, &undecodable))
            return false;
        // In name order: a run and its plan rename and move in one order whatever order the
        // disk lists a changed folder in.
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
        if (undecodable.isEmpty())
            return true;
        // Names that cannot be decoded are the disk's own: looked at where the folder really is.
        const int fd = m_root.openFolder(folder);
        if (fd < 0)
            return true;
        // A song or a folder whose name cannot be read cannot be named in the import file.
        for (const QByteArray &name : qAsConst(undecodable)) {
            struct stat st;
            if (name.startsWith('.') || ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW))
                continue;
            const QString shown
                    = (folder.isEmpty() ? drivePath : drivePath + folder + QLatin1Char('/'))
                    + FolderNames::readable(name);
            const bool song = S_ISREG(st.st_mode)
                    && FolderNames::matchesFilters(QFile::decodeName(name), m_songFilters);
            if ((song || S_ISDIR(st.st_mode)) && !isSkipped(shown, drivePath)) {
                qWarning() << "createDiffDatabaseImportFile : a name that cannot be read, left "
                              "as it is:"
                           << shown;
                result->notHandled.append(shown);
            }
        }
        ::close(fd);
        return true;
    };
    if (!read(QString()))
        return true;
    const QVector<FolderEntry> top = entries;
    int seen = 0;
    for (const FolderEntry &e : top) {
        if (e.hidden())
            continue;
        const QString entry = drivePath + e.name;
        if (isSkipped(entry, drivePath))
            continue;
        if (e.kind == FolderEntry::File) {
            if (FolderNames::matchesFilters(e.name, m_songFilters))
                files->append(entry);
            continue;
        }
        if (e.kind != FolderEntry::Folder)
            continue;
        QStringList pending {e.name};
        while (!pending.isEmpty()) {
            const QString folder = pending.takeLast();
            if (!read(folder))
                continue;
            const QString prefix = drivePath + folder + QLatin1Char('/');
            QStringList below;
            for (const FolderEntry &f : qAsConst(entries)) {
                if (f.hidden())
                    continue;
                if (f.kind == FolderEntry::Folder) {
                    below << folder + QLatin1Char('/') + f.name;
                } else if (f.kind == FolderEntry::File
                           && FolderNames::matchesFilters(f.name, m_songFilters)) {
                    files->append(prefix + f.name);
                    if (++seen % 64 == 0) {
                        m_hooks.pump();
                        if (stopped())
                            return false;
                    }
                }
            }
            for (int i = below.size() - 1; i >= 0; --i)
                pending << below.at(i);
        }
        m_hooks.pump();
        if (stopped())
            return false;
    }
    return true;
}

bool DatabaseImportStep::takesName(const QString &path)
{
    if (plainAsciiName(path))
        return true;
    // The names normalizeSongFile changes.
    const QFileInfo fi(path);
    const QByteArray name = fi.fileName().toLocal8Bit();
    return !path.endsWith(QLatin1String(".midi"), Qt::CaseInsensitive) && !name.contains('"')
            && !name.contains('\\') && !name.contains(':') && path.toLocal8Bit().size() <= 245
            && name.size() <= 95;
}

QString DatabaseImportStep::normalizeSongFile(const QString &path)
{
    if (plainAsciiName(path))
        return path;
    QString current = path;

    if (current.endsWith(QLatin1String(".midi"), Qt::CaseInsensitive)) {
        QString target = current.chopped(1);
        if (namesIn(folderOf(target)).contains(nameOf(target))) {
            const QFileInfo t(target);
            target = freePath(folderOf(target), t.completeBaseName(), t.suffix());
        }
        qInfo() << "Rinomino file .midi in .mid :" << current;
        if (renameFile(current, target))
            current = target;
        else
            qInfo() << "Impossibile rinominare!";
    }

    {
        const QFileInfo fi(current);
        const QByteArray name = fi.fileName().toLocal8Bit();
        if (name.contains('"') || name.contains('\\') || name.contains(':')) {
            const QString dir = fi.path();
            const QString oldBase = fi.completeBaseName();
            QString newBase = oldBase;
            newBase.replace(QLatin1Char('"'), QLatin1Char('_'))
                    .replace(QLatin1Char('\\'), QLatin1Char('_'))
                    .replace(QLatin1Char(':'), QLatin1Char('_'));
            const QString target = freePath(dir, newBase, fi.suffix());
            qInfo() << "FileName" << current << "rinominato in" << target;
            if (renameFile(current, target)) {
                renameCompanions(dir, oldBase, QFileInfo(target).completeBaseName());
                current = target;
            } else {
                qInfo() << "FilePath, impossibile rinominare!";
            }
        }
    }

    {
        const QFileInfo fi(current);
        const int pathLength = current.toLocal8Bit().size();
        const int nameLength = fi.fileName().toLocal8Bit().size();
        if (pathLength > 245 || nameLength > 95) {
            qInfo() << "FilePath troppo lungo :" << current;
            const int excess = std::max(pathLength - 250, nameLength - 100);
            const QString oldBase = fi.completeBaseName();
            // The base name must keep at least one character: an empty one would turn the song
            // into a hidden file named only by its suffix.
            // The lengths are bytes, so the cut is too: whole characters come off the end until
            // excess + 10 bytes are gone (for plain ASCII names that many characters), so a
            // name of accented letters or emoji ends as short as a plain one would, and a
            // surrogate pair is never split.
            const int cut = excess + 10;
            QString newBase = oldBase;
            for (int removed = 0; removed < cut && !newBase.isEmpty();) {
                const int n = newBase.size() >= 2 && newBase.at(newBase.size() - 1).isLowSurrogate()
                                && newBase.at(newBase.size() - 2).isHighSurrogate()
                        ? 2
                        : 1;
                removed += newBase.right(n).toLocal8Bit().size();
                newBase.chop(n);
            }
            if (cut < nameLength && !newBase.isEmpty()) {
                const QString dir = fi.path();
                const QString target = freePath(dir, newBase, fi.suffix());
                qInfo() << "FilePath rinominato in :" << target;
                if (renameFile(current, target)) {
                    renameCompanions(dir, oldBase, QFileInfo(target).completeBaseName());
                    current = target;
                } else {
                    qInfo() << "FilePath, impossibile rinominare!";
                }
            } else {
                qWarning() << "FilePath NON rinominato !";
            }
        }
    }
    return current;
}

void DatabaseImportStep::moveToInvalidFiles(const QString &drivePath, const QString &path,
                                            Result *result)
{
    qInfo() << "File non valido -> InvalidFiles :" << path;
    if (!m_drive.stillThere())
        return; // pulled out: its mount folder is no place for anything
    QString folder = drivePath + invalidFolderName();
    // Refused as well when InvalidFiles is a link: the song then stays where it is.
    if (!(m_makeFolders ? m_makeFolders(folder) : m_root.makeFolders(folder))) {
        qWarning() << "createDiffDatabaseImportFile : cannot create" << folder
                   << m_root.errorString();
        result->notHandled.append(path);
        return;
    }
    folder = drivePath + FolderNames::spelledOnDisk(m_root, QString(), invalidFolderName());
    const QFileInfo fi(path);
    // A file of the same name already there is kept; this one takes a free name beside it.
    const QString target = freePath(folder, fi.completeBaseName(), fi.suffix());
    if (renameFile(path, target)) {
        result->invalidFiles.append(target);
    } else {
        qWarning() << "createDiffDatabaseImportFile : cannot move" << path << "to" << target;
        result->notHandled.append(path);
    }
}

bool DatabaseImportStep::openDrive(Result *result)
{
    FileManagerLirano fileManager;
    QString drivePath = m_findDrive ? m_findDrive() : fileManager.FindLiranoDrive();
    // One spelling for every path below it, the one its FileRoot takes.
    if (!drivePath.isEmpty())
        drivePath = QDir::cleanPath(drivePath) + QLatin1Char('/');
    result->drivePath = drivePath;
    if (drivePath.isEmpty()) {
        // Without the player there is no disk to work on: nothing is walked, renamed or moved.
        qWarning() << "createDiffDatabaseImportFile : Lirano4 not found, database not created";
        result->status = NoPlayer;
        result->failCode = 2;
        return false;
    }

    m_drive = DriveIdentity(drivePath);
    m_names.clear();
    m_root = m_givenRoot.isValid() && m_givenRoot.path() == QDir::cleanPath(drivePath)
            ? m_givenRoot
            : FileRoot(drivePath);
    if (!m_drive.isValid() || !m_root.isValid() || DriveIdentity::isReadOnly(drivePath)) {
        // Nothing can be written: no song is renamed or moved either, so nothing is half done.
        qWarning() << "createDiffDatabaseImportFile : the drive is read-only, database not created"
                   << drivePath;
        result->status = NotCreated;
        result->failCode = 2;
        result->importFilePath = drivePath + importFileName();
        result->error = !m_drive.isValid() ? QStringLiteral("the player's disk cannot be read")
                : !m_root.isValid()        ? m_root.errorString()
                                           : QStringLiteral("the player's disk is read-only");
        m_root = FileRoot();
        return false;
    }
    return true;
}

DatabaseImportStep::Result DatabaseImportStep::endStep(Result *result)
{
    // Whatever happened, what was renamed is on the disk before the step returns.
    if (m_drive.stillThere() && !m_root.syncDisk()) {
        qWarning() << "createDiffDatabaseImportFile : the disk could not be synced"
                   << m_root.errorString();
        if (result->status == Written) {
            result->status = NotCreated;
            result->failCode = 2;
            result->error = m_root.errorString();
        }
    }
    // Nothing of the drive is held open once the step is over.
    m_root = FileRoot();
    m_names.clear();
    emit setProgressBarVisible(false);
    return *result;
}

bool DatabaseImportStep::listDiskSongs(QStringList *diskPaths, Result *result)
{
    QStringList songFiles;
    if (!collectSongFiles(result->drivePath, &songFiles, result))
        return false;
    diskPaths->reserve(songFiles.size());
    for (const QString &file : qAsConst(songFiles)) {
        if (stopped())
            return false;
        if (!m_keepNames) {
            diskPaths->append(normalizeSongFile(file));
        } else if (takesName(file)) {
            diskPaths->append(file);
        } else {
            // A name the step would have changed: the player cannot use the song under it.
            result->notHandled.append(file);
        }
        // Events every few songs: the pump asks the clock each time, and a file that needs no
        // rename takes less than the asking.
        if (diskPaths->size() % EventsEvery == 0)
            m_hooks.pump();
    }
    qDebug() << "dir file found: " << diskPaths->size();
    return true;
}

bool DatabaseImportStep::openImportFile(AtomicWriter *out, Result *result)
{
    const QString importPath = result->drivePath + importFileName();
    result->importFilePath = importPath;
    const bool there = m_drive.stillThere();
    if (there) {
        // Temporaries of writes that died, then the old file: the player must not run it again.
        m_root.removeStaleTemporaries(QString());
        if (m_root.exists(importFileName()))
            m_root.remove(importFileName());
    }
    if (there && out->open())
        return true;
    result->error = m_drive.stillThere() ? out->errorString()
                                         : QStringLiteral("the player was disconnected");
    qWarning() << "createDiffDatabaseImportFile : cannot create" << importPath << result->error;
    result->status = NotCreated;
    result->failCode = 2;
    return false;
}

bool DatabaseImportStep::writeStatements(AtomicWriter *out, const QStringList &knownPaths,
                                         const QStringList &diskPaths, Result *result)
{
    if (knownPaths.isEmpty()) {
        out->write("DELETE FROM songs\nDELETE FROM artists\nDELETE FROM genres\n");
        result->fullRebuild = true;
        result->deleteLines = 3;
    }
    emit updateLabelAction(
            QCoreApplication::translate("Ottimizza", "Creazione database in corso..."));
    emit updateProgressBarVal(0);
    emit setProgressBarMaxVal(diskPaths.size() + knownPaths.size());

    const ImportDiff diff(knownPaths, diskPaths);
    const SqlStatementBuilder builder(result->drivePath);
    // One line's bytes, the room kept from song to song.
    QByteArray insert;
    insert.reserve(1024);
    // The folder of the songs being read, opened once through the root for all of its songs
    // (they come folder by folder): each song is then opened by its name alone, not by a walk of
    // every folder above it. -1: by path (a folder that does not open, or one a planned run
    // changes).
    struct Folder
    {
        QString path;
        int fd = -1;
        ~Folder()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } folder;
    // A planned import file is told by its counts and never read again in the run: its lines are
    // counted, not kept (at 100,000 songs they would be megabytes the run itself never holds).
    const bool counted = m_root.isPlanning();
    const auto add = [&](const QByteArray &line) { return counted || out->write(line); };
    int progress = 0;
    for (int i = 0; i < diskPaths.size(); ++i) {
        if (stopped())
            return false;
        if (diff.isNew(i)) {
            const QString &path = diskPaths.at(i);
            insert.resize(0);
            // A line the caller already knows for the song (its bytes not read again).
            if (m_knownInsert)
                insert = m_knownInsert(path).toUtf8();
            // Read where the song is on the disk: the walk's paths are the root's own spelling,
            // and only a planned run has them elsewhere.
            const QString readFrom = m_root.isPlanning() ? m_root.placeOnDisk(path) : path;
            const int slash = readFrom.lastIndexOf(QLatin1Char('/'));
            if (insert.isEmpty()
                && (folder.path.isNull() || QStringRef(&readFrom, 0, slash) != folder.path)) {
                if (folder.fd >= 0)
                    ::close(folder.fd);
                folder.path = readFrom.left(slash);
                // A planned run opens only a folder its plan leaves as the disk has it; any
                // other song is read by its path.
                folder.fd = m_root.openFolder(folder.path);
            }
            if (insert.isEmpty()
                && !builder.appendImportQuery(&insert, path, readFrom, folder.fd)) {
                if (m_keepNames)
                    result->notHandled.append(path);
                else
                    moveToInvalidFiles(result->drivePath, path, result);
            } else if (add(insert)) {
                ++result->insertLines;
            } else {
                break; // full disk or player gone: reported when the file is finished
            }
        }
        emit updateProgressBarVal(++progress);
        if (i % EventsEvery == 0)
            m_hooks.pump();
    }
    for (int i = 0; i < knownPaths.size(); ++i) {
        if (stopped())
            return false;
        if (diff.isGone(i)) {
            const QString del = builder.createDeleteQueryFromPath(knownPaths.at(i));
            if (!del.isEmpty() && add(del.toUtf8()))
                ++result->deleteLines;
        }
        emit updateProgressBarVal(++progress);
        m_hooks.pump();
    }
    return !stopped();
}

void DatabaseImportStep::publishImportFile(AtomicWriter *out, Result *result)
{
    const QString &importPath = result->importFilePath;
    if (!out->finish() || !m_drive.stillThere()) {
        // Also when the player went away meanwhile: the file is no use on a disk that is gone.
        result->error = m_drive.stillThere() ? out->errorString()
                                             : QStringLiteral("the player was disconnected");
        out->discard();
        qWarning() << "createDiffDatabaseImportFile : cannot write" << importPath << result->error;
        result->status = NotCreated;
        result->failCode = 2;
    } else if (result->insertLines + result->deleteLines == 0) {
        out->discard();
        result->status = NothingToWrite;
    } else if (out->commit()) {
        result->status = Written;
    } else {
        result->error = out->errorString();
        qWarning() << "createDiffDatabaseImportFile : cannot write" << importPath << result->error;
        result->status = NotCreated;
        result->failCode = 2;
    }
}

DatabaseImportStep::Result DatabaseImportStep::createDiffDatabaseImportFile()
{
    Result result;
    *m_stop = false;
    if (!openDrive(&result))
        return result;

    emit setProgressBarVisible(true);
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(0);
    emit updateProgressBarVal(0);
    qInfo() << "createDiffDatabaseImportFile : START";
    emit updateLabelAction(
            QCoreApplication::translate("Ottimizza", "Caricamento dati in corso..."));

    const QStringList knownPaths = readKnownPaths(result.drivePath);
    qDebug() << "fast db file found: " << knownPaths.size();

    QStringList diskPaths;
    if (!listDiskSongs(&diskPaths, &result)) {
        result.status = Stopped;
        return endStep(&result);
    }
    // Written under a temporary name and renamed at the end: the player never finds a cut file.
    // A line a song: gathered, not a call each.
    AtomicWriter out(m_root, importFileName(), AtomicWriter::Gathered);
    if (!openImportFile(&out, &result))
        return endStep(&result);
    if (!writeStatements(&out, knownPaths, diskPaths, &result)) {
        out.discard();
        result.status = Stopped;
        result.insertLines = result.deleteLines = 0;
        result.fullRebuild = false;
        return endStep(&result);
    }
    publishImportFile(&out, &result);
    qInfo() << "createDiffDatabaseImportFile : END";
    return endStep(&result);
}
