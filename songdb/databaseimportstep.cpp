#include "databaseimportstep.h"

#include "device/atomicfile.h"
#include "device/driveidentity.h"
#include "device/filemanagerlirano.h"
#include "fastdatabase.h"
#include "importdiff.h"
#include "sqlstatementbuilder.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
const QStringList kCompanionSuffixes {QStringLiteral("cdg"), QStringLiteral("dat"),
                                      QStringLiteral("bak")};
// Entries whose path starts with the drive path and one of these (any case) are not the user's
// songs: content shipped with the system software, the system itself, refused songs.
const QStringList kSkippedPrefixes {QStringLiteral("BRIDGE"), QStringLiteral("EFFECTS"),
                                    QStringLiteral("System"), QStringLiteral("InvalidFiles")};

void processEvents()
{
    QCoreApplication::processEvents();
}

QString joinName(const QString &base, const QString &suffix)
{
    return suffix.isEmpty() ? base : base + QLatin1Char('.') + suffix;
}

bool taken(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// base.suffix in dir, or the first of base(0).suffix, base(1).suffix ... that is free.
QString freePath(const QString &dir, const QString &base, const QString &suffix)
{
    QString candidate = dir + QLatin1Char('/') + joinName(base, suffix);
    for (int n = 0; taken(candidate); ++n)
        candidate = dir + QLatin1Char('/') + joinName(base + QStringLiteral("(%1)").arg(n), suffix);
    return candidate;
}

// The companions of a song (same base name) follow it to its new base name.
void renameCompanions(const QString &dir, const QString &oldBase, const QString &newBase,
                      const std::function<bool(const QString &, const QString &)> &rename)
{
    for (const QString &suffix : kCompanionSuffixes) {
        const QString from = dir + QLatin1Char('/') + joinName(oldBase, suffix);
        if (!QFileInfo::exists(from))
            continue;
        const QString to = dir + QLatin1Char('/') + joinName(newBase, suffix);
        if (!rename(from, to))
            qInfo() << "FilePath, impossibile rinominare!" << from;
    }
}

bool plainRename(const QString &from, const QString &to)
{
    return QFile::rename(from, to);
}

bool isSkipped(const QString &path, const QString &drivePath)
{
    for (const QString &prefix : kSkippedPrefixes) {
        if (path.startsWith(drivePath + prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
} // namespace

DatabaseImportStep::DatabaseImportStep(QObject *parent)
    : QObject(parent), m_rename(plainRename), m_songFilters(defaultSongFilters())
{ }

void DatabaseImportStep::setRenamer(std::function<bool(const QString &, const QString &)> rename)
{
    m_rename = rename ? std::move(rename) : plainRename;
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

void DatabaseImportStep::setSongFilters(const QStringList &filters)
{
    m_songFilters = filters;
}

QStringList DatabaseImportStep::readKnownPaths(const QString &drivePath)
{
    QStringList known;
    QFile file(drivePath + FastDatabase::relativePath());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        const QStringList playerPaths = FastDatabase::songPaths(bytes);
        known.reserve(playerPaths.size());
        for (const QString &p : playerPaths) {
            known.append(FastDatabase::toComputerPath(p, drivePath));
            processEvents();
        }
    }
    return known;
}

bool DatabaseImportStep::collectSongFiles(const QString &drivePath, QStringList *files)
{
    // The whole list is taken before any file is renamed, so a renamed file is never met twice.
    // Skipped root folders are not entered at all.
    const QDir::Filters fileFilters = QDir::Files | QDir::NoSymLinks;
    QDirIterator root(drivePath, m_songFilters, fileFilters | QDir::AllDirs | QDir::NoDotAndDotDot);
    int seen = 0;
    while (root.hasNext()) {
        const QString entry = root.next();
        if (isSkipped(entry, drivePath))
            continue;
        const QFileInfo info = root.fileInfo();
        if (info.isFile()) {
            files->append(entry);
            continue;
        }
        QDirIterator below(entry, m_songFilters, fileFilters, QDirIterator::Subdirectories);
        while (below.hasNext()) {
            files->append(below.next());
            if (++seen % 64 == 0) {
                processEvents();
                if (stopped())
                    return false;
            }
        }
        processEvents();
        if (stopped())
            return false;
    }
    return true;
}

QString DatabaseImportStep::normalizeSongFile(const QString &path)
{
    QString current = path;

    if (current.endsWith(QLatin1String(".midi"), Qt::CaseInsensitive)) {
        QString target = current.chopped(1);
        if (taken(target)) {
            const QFileInfo t(target);
            target = freePath(t.path(), t.completeBaseName(), t.suffix());
        }
        qInfo() << "Rinomino file .midi in .mid :" << current;
        if (m_rename(current, target))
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
            if (m_rename(current, target)) {
                renameCompanions(dir, oldBase, QFileInfo(target).completeBaseName(), m_rename);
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
                if (m_rename(current, target)) {
                    renameCompanions(dir, oldBase, QFileInfo(target).completeBaseName(), m_rename);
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
    const QString folder = drivePath + invalidFolderName();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qWarning() << "createDiffDatabaseImportFile : cannot create" << folder;
        return;
    }
    const QFileInfo fi(path);
    // A file of the same name already there is kept; this one takes a free name beside it.
    const QString target = freePath(folder, fi.completeBaseName(), fi.suffix());
    if (m_rename(path, target))
        result->invalidFiles.append(target);
    else
        qWarning() << "createDiffDatabaseImportFile : cannot move" << path << "to" << target;
}

DatabaseImportStep::Result DatabaseImportStep::createDiffDatabaseImportFile()
{
    Result result;
    *m_stop = false;

    FileManagerLirano fileManager;
    const QString drivePath = m_findDrive ? m_findDrive() : fileManager.FindLiranoDrive();
    result.drivePath = drivePath;
    if (drivePath.isEmpty()) {
        // Without the player there is no disk to work on: nothing is walked, renamed or moved.
        qWarning() << "createDiffDatabaseImportFile : Lirano4 not found, database not created";
        result.status = NoPlayer;
        result.failCode = 2;
        return result;
    }

    m_drive = DriveIdentity(drivePath);
    const DriveIdentity &drive = m_drive;
    if (!drive.isValid() || DriveIdentity::isReadOnly(drivePath)) {
        // Nothing can be written: no song is renamed or moved either, so nothing is half done.
        qWarning() << "createDiffDatabaseImportFile : the drive is read-only, database not created"
                   << drivePath;
        result.status = NotCreated;
        result.failCode = 2;
        result.importFilePath = drivePath + importFileName();
        result.error = drive.isValid() ? QStringLiteral("the player's disk is read-only")
                                       : QStringLiteral("the player's disk cannot be read");
        return result;
    }

    emit setProgressBarVisible(true);
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(0);
    emit updateProgressBarVal(0);
    qInfo() << "createDiffDatabaseImportFile : START";
    emit updateLabelAction(
            QCoreApplication::translate("Ottimizza", "Caricamento dati in corso..."));

    const QStringList knownPaths = readKnownPaths(drivePath);
    qDebug() << "fast db file found: " << knownPaths.size();

    QStringList songFiles;
    if (!collectSongFiles(drivePath, &songFiles)) {
        emit setProgressBarVisible(false);
        result.status = Stopped;
        return result;
    }
    QStringList diskPaths;
    diskPaths.reserve(songFiles.size());
    for (const QString &file : qAsConst(songFiles)) {
        if (stopped()) {
            emit setProgressBarVisible(false);
            result.status = Stopped;
            return result;
        }
        diskPaths.append(normalizeSongFile(file));
        processEvents();
    }
    qDebug() << "dir file found: " << diskPaths.size();

    const QString importPath = drivePath + importFileName();
    result.importFilePath = importPath;
    if (QFileInfo::exists(importPath))
        QFile::remove(importPath);
    // Written under a temporary name and renamed at the end: the player never finds a cut file.
    AtomicFile out(importPath);
    if (!drive.stillThere() || !out.open()) {
        result.error = drive.stillThere() ? out.errorString()
                                          : QStringLiteral("the player was disconnected");
        qWarning() << "createDiffDatabaseImportFile : cannot create" << importPath << result.error;
        emit setProgressBarVisible(false);
        result.status = NotCreated;
        result.failCode = 2;
        return result;
    }

    const auto stopWriting = [&]() {
        out.discard();
        emit setProgressBarVisible(false);
        result.status = Stopped;
        result.insertLines = result.deleteLines = 0;
        result.fullRebuild = false;
        return result;
    };

    if (knownPaths.isEmpty()) {
        out.write("DELETE FROM songs\nDELETE FROM artists\nDELETE FROM genres\n");
        result.fullRebuild = true;
        result.deleteLines = 3;
    }
    emit updateLabelAction(
            QCoreApplication::translate("Ottimizza", "Creazione database in corso..."));
    emit updateProgressBarVal(0);
    emit setProgressBarMaxVal(diskPaths.size() + knownPaths.size());

    const ImportDiff diff(knownPaths, diskPaths);
    const SqlStatementBuilder builder(drivePath);
    int progress = 0;
    for (int i = 0; i < diskPaths.size(); ++i) {
        if (stopped())
            return stopWriting();
        if (diff.isNew(i)) {
            const QString insert = builder.createImportQueryFromPath(diskPaths.at(i));
            if (insert.isEmpty()) {
                moveToInvalidFiles(drivePath, diskPaths.at(i), &result);
            } else if (out.write(insert.toUtf8())) {
                ++result.insertLines;
            } else {
                break; // full disk or player gone: reported below
            }
        }
        emit updateProgressBarVal(++progress);
        processEvents();
    }
    for (int i = 0; i < knownPaths.size(); ++i) {
        if (stopped())
            return stopWriting();
        if (diff.isGone(i)) {
            const QString del = builder.createDeleteQueryFromPath(knownPaths.at(i));
            if (!del.isEmpty() && out.write(del.toUtf8()))
                ++result.deleteLines;
        }
        emit updateProgressBarVal(++progress);
        processEvents();
    }

    if (stopped()) {
        out.discard();
        result.status = Stopped;
        result.insertLines = result.deleteLines = 0;
        result.fullRebuild = false;
    } else if (!out.finish() || !drive.stillThere() || !drive.holds(out.temporaryPath())) {
        // Also when the player went away meanwhile: its mount folder may be an empty folder of
        // the computer by now, and the file is no use there.
        result.error = drive.stillThere() ? out.errorString()
                                          : QStringLiteral("the player was disconnected");
        out.discard();
        qWarning() << "createDiffDatabaseImportFile : cannot write" << importPath << result.error;
        result.status = NotCreated;
        result.failCode = 2;
    } else if (result.insertLines + result.deleteLines == 0) {
        out.discard();
        result.status = NothingToWrite;
    } else if (out.commit()) {
        result.status = Written;
    } else {
        result.error = out.errorString();
        qWarning() << "createDiffDatabaseImportFile : cannot write" << importPath << result.error;
        result.status = NotCreated;
        result.failCode = 2;
    }
    qInfo() << "createDiffDatabaseImportFile : END";
    emit setProgressBarVisible(false);
    return result;
}
