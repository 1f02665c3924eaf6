// The system software's installation: its downloads, the archives unpacked and checked, the
// system and the update put on the player, the erase.
#include "maintenanceprocedures.h"
#include "maintenanceprocedures_p.h"

#include "backuplisting.h"
#include "batchcmd.h"
#include "downloadmanager.h"
#include "procedurehost.h"
#include "progressview.h"
#include "volumecheck.h"

#include "device/delay.h"
#include "device/driveidentity.h"
#include "device/filemanagerlirano.h"
#include "device/osprograms.h"
#include "device/playerclaim.h"
#include "fileops/foldernames.h"
#include "fileops/folderpaths.h"
#include "fileops/lockedentries.h"
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStorageInfo>
#include <QUrl>

#include <memory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

using namespace ProcedureShared;

namespace {

// Where an update is written before it takes its name LiranoUpdate (CopyFilesToLirano3).
constexpr char UpdateStagingFolder[] = ".LiranoUpdate.l4part";

} // namespace

namespace {

// Existing children of `folder` whose name is `name` in any letter case. The player's disk ignores
// case, a simulated one may not; either way every spelling is found.
QStringList childrenNamed(const QString &folder, const QString &name)
{
    QStringList found;
    const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : entries)
        if (fi.fileName().compare(name, Qt::CaseInsensitive) == 0)
            found << fi.absoluteFilePath();
    return found;
}

// True for the JSON true or a number other than 0 (lsar writes its flags as 1).
bool flagSet(const QJsonObject &entry, const char *key)
{
    const QJsonValue v = entry.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : v.toDouble() != 0;
}

// Why one entry of an archive as lsar lists it must not be unpacked, or an empty string. unar
// takes "\" for a separator as well as "/", writes ".." and absolute names where they point,
// and makes links, devices and pipes of entries that say so.
QString refusedEntry(const QJsonValue &value)
{
    if (!value.isObject())
        return QStringLiteral("an entry that cannot be read");
    const QJsonObject entry = value.toObject();
    const QJsonValue nameValue = entry.value(QLatin1String("XADFileName"));
    if (!nameValue.isString() || nameValue.toString().isEmpty())
        return QStringLiteral("an entry without a readable name");
    const QString name = nameValue.toString();
    const QString shown = QLatin1Char('"') + name + QLatin1Char('"');
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() > 1 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter()))
        return shown + QStringLiteral(" is an absolute name");
    const QStringList parts
            = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")))
        return shown + QStringLiteral(" climbs out of the folder with \"..\"");
    if (flagSet(entry, "XADIsLink") || flagSet(entry, "XADIsHardLink")
        || entry.contains(QLatin1String("XADLinkDestination")))
        return shown + QStringLiteral(" is a link");
    if (flagSet(entry, "XADIsCharacterDevice") || flagSet(entry, "XADIsBlockDevice"))
        return shown + QStringLiteral(" is a device");
    if (flagSet(entry, "XADIsFIFO"))
        return shown + QStringLiteral(" is a named pipe");
    // The kind of file in the Unix mode, where the archive keeps one: files and folders only.
    const int type = entry.value(QLatin1String("XADPosixPermissions")).toInt() & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return shown + QStringLiteral(" is neither a file nor a folder");
    return QString();
}

// The most an archive of `archiveBytes` may unpack to: a few megabytes that unpack to gigabytes
// are a bomb, not the player's system.
qint64 unpackBound(qint64 archiveBytes)
{
    const qint64 most = qint64(4) << 30;
    return archiveBytes > most / 100 ? most : std::max<qint64>(archiveBytes, 0) * 100;
}

// Lists `archive` with lsar and looks at every entry before unar writes anything. False, with
// the reason in *why, when the listing fails, one entry must not be unpacked or the sizes the
// entries give add up to more than `bound` bytes.
bool archiveEntriesSafe(const ProgramCall &list, ProgressView *progress, qint64 bound, QString *why,
                        int *exitCode)
{
    QProcess lister;
    lister.setStandardInputFile(QProcess::nullDevice());
    lister.start(list.program, list.arguments, QIODevice::ReadOnly);
    if (!lister.waitForStarted(30000)) {
        *why = QStringLiteral("%1 cannot be started: %2").arg(list.program, lister.errorString());
        *exitCode = -1;
        return false;
    }
    QByteArray listing;
    while (lister.state() != QProcess::NotRunning) {
        listing += lister.readAllStandardOutput();
        if (progress)
            progress->repaintProgress();
        delay(20);
    }
    listing += lister.readAllStandardOutput();
    *exitCode = lister.exitCode();
    if (lister.exitStatus() != QProcess::NormalExit || lister.exitCode() != 0) {
        *why = QStringLiteral("lsar cannot list it (exit code %1): %2")
                       .arg(lister.exitCode())
                       .arg(QString::fromLocal8Bit(lister.readAllStandardError()).trimmed());
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listing, &error);
    const QJsonValue contents = document.object().value(QLatin1String("lsarContents"));
    if (!document.isObject() || !contents.isArray()) {
        *why = QStringLiteral("the listing of lsar cannot be read: %1").arg(error.errorString());
        return false;
    }
    qint64 listed = 0;
    for (const QJsonValue &entry : contents.toArray()) {
        *why = refusedEntry(entry);
        if (!why->isEmpty())
            return false;
        const double size = entry.toObject().value(QLatin1String("XADFileSize")).toDouble();
        listed += size > 0 ? qint64(std::min(size, double(bound) + 1)) : 0;
        if (listed > bound) {
            *why = QStringLiteral("its entries would unpack to more than %1 bytes (the most "
                                  "allowed for this archive)")
                           .arg(bound);
            return false;
        }
    }
    return true;
}

// Runs the erasing program to its end; true when it ended by itself with exit code 0.
bool runEraser(const ProgramCall &call)
{
    QProcess eraser;
    eraser.setStandardInputFile(QProcess::nullDevice());
    eraser.start(call.program, call.arguments);
    bool erased = false;
    if (eraser.waitForStarted(30000)) {
        // No stop here: an erase cut short leaves no usable disk at all.
        while (eraser.state() != QProcess::NotRunning)
            delay(200);
        erased = eraser.exitStatus() == QProcess::NormalExit && eraser.exitCode() == 0;
    } else {
        qWarning() << "FormatLiranoDisk : cannot start" << call.program << eraser.errorString();
    }
    qDebug() << "FormatLiranoDisk :" << eraser.readAllStandardOutput();
    const QByteArray errors = eraser.readAllStandardError();
    if (!errors.isEmpty())
        qWarning() << "FormatLiranoDisk :" << errors;
    return erased;
}

// Removes a file from the folder it was downloaded to.
void removeDownloaded(const QString &path)
{
    const QFileInfo fi(path);
    const FileRoot folder(fi.path());
    if (folder.exists(fi.fileName()) && !folder.remove(fi.fileName()))
        qWarning() << "MaintenanceProcedures :" << folder.errorString();
}

// What unar left of a failed or stopped unpack goes with the archive: the private folder they
// are in, when it is the download folder, else the archive alone. Not stopped by STOP: it is
// STOP's own clean-up.
void removeUnpacked(const QString &archive)
{
    const QString folder = QFileInfo(archive).absolutePath();
    const QString downloads = DownloadManager::downloadFolder();
    if (downloads.isEmpty() || QDir::cleanPath(downloads) != QDir::cleanPath(folder)) {
        removeDownloaded(archive);
        return;
    }
    const QFileInfo fi(QDir::cleanPath(folder));
    const FileRoot parent(fi.path());
    if (!parent.removeTree(fi.fileName(), WorkHooks::forEventLoop())
        && parent.error() != FileRoot::NotFound)
        qWarning() << "DecompressLiranoUpdate : what was unpacked cannot be removed:"
                   << parent.errorString();
}

QString lockedReason(const QString &path)
{
    return QCoreApplication::translate("MainWindow",
                                       "Il file %1 è bloccato e non può essere sostituito: non è "
                                       "stato modificato nulla.")
            .arg(QDir::toNativeSeparators(path));
}

QString eraseRefusedReason(VolumeCheck::Refusal refusal)
{
    switch (refusal) {
    case VolumeCheck::PlainFolder:
        return QCoreApplication::translate("MainWindow",
                                           "La cartella LIRANO4 trovata è una cartella di un altro "
                                           "disco, non il disco di Lirano4: non è stato cancellato "
                                           "nulla.");
    case VolumeCheck::MountedTwice:
        return QCoreApplication::translate("MainWindow",
                                           "Il disco di Lirano4 è collegato al PC in più di una "
                                           "cartella: non è stato cancellato nulla.");
    case VolumeCheck::NotThePlayer:
    case VolumeCheck::NotRefused:
        break;
    }
    return QCoreApplication::translate(
            "MainWindow",
            "Il disco trovato non è il disco di Lirano4: non è stato cancellato nulla.");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Downloads

QString MaintenanceProcedures::downloadBaseUrl()
{
    QString base = QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"))
                           .value(QStringLiteral("Network/DownloadBaseUrl"),
                                  QStringLiteral("https://download.travox.example"))
                           .toString()
                           .trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString MaintenanceProcedures::updatePackageUrl()
{
    return downloadBaseUrl() + QStringLiteral("/download/Lirano4/LiranoUpdate.l4");
}

QString MaintenanceProcedures::fullArchiveUrl()
{
    return downloadBaseUrl() + QStringLiteral("/download/Lirano4/LiranoAll.zip");
}

QString MaintenanceProcedures::Download(ProgressView *progress, QString url, bool cleanTarget)
{
    DownloadManager manager;
    if (cleanTarget) {
        // A fresh private folder: nothing an earlier run left, and nothing anyone else put in a
        // folder of a known name, is unpacked and installed with the new files.
        QString previous;
        const QString folder = DownloadManager::newDownloadFolder(&previous);
        if (folder.isEmpty()) {
            qWarning() << "Download : no private download folder can be made, nothing downloaded";
            return QString();
        }
        // The folder of the last download goes, and what earlier runs left in the cache.
        QStringList old = DownloadManager::earlierDownloadFolders();
        if (!previous.isEmpty() && !old.contains(previous))
            old.prepend(previous);
        for (const QString &earlier : qAsConst(old))
            if (!removeWholeFolder(earlier, host->progress()))
                qWarning() << "Download : the download folder" << earlier
                           << "cannot be emptied, it is left as it is";
    }
    // A server that stops sending is given up after a while, with the reason in the box.
    const int stallSeconds = QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"))
                                     .value(QStringLiteral("Network/StallTimeoutSeconds"), 30)
                                     .toInt();
    manager.setStallTimeout(stallSeconds > 0 ? stallSeconds * 1000 : 0);
    if (!manager.Download(url))
        return QString();

    progress->setProgressValue(0);
    progress->setProgressRange(0, 100);
    int shown = -1;
    QElapsedTimer sinceShown;
    sinceShown.start();
    bool stopped = false;
    // Short polls so that STOP ends the wait at once; the progress moves at most every 200 ms.
    while (!manager.isDone()) {
        const int percent = manager.percent();
        if (percent != shown && (shown < 0 || sinceShown.elapsed() >= 200)) {
            progress->setProgressValue(percent);
            progress->setProgressBytes(manager.bytesReceived(), manager.bytesTotal());
            shown = percent;
            sinceShown.restart();
        }
        if (aborted()) {
            stopped = true;
            break;
        }
        delay(50);
    }
    progress->setProgressValue(100);
    progress->setProgressBytes(manager.bytesReceived(), manager.bytesTotal());
    progress->repaintProgress();

    const QString path = manager.currentSaveFileName();
    if (manager.isDone() && manager.stalled())
        noteReason(QCoreApplication::translate("MainWindow",
                                               "Il server non ha inviato dati per %1 secondi: "
                                               "download interrotto.")
                           .arg(stallSeconds));
    manager.disconnect();
    if (!stopped)
        delay(200);

    // An error reply is a failed download however much it brought, and a stopped one is not
    // whole: neither leaves a file behind that could be taken for a whole one.
    const QFileInfo fi(path);
    if (!stopped && !(manager.isDone() && !manager.succeeded()) && fi.exists() && fi.size() > 9999)
        return path;
    if (!path.isEmpty())
        removeDownloaded(path);
    return QString();
}

QString MaintenanceProcedures::DownloadLiranoUpdate()
{
    return Download(host->progress(), updatePackageUrl(), true);
}

QString MaintenanceProcedures::DownloadLiranoFullDir(ProgressView *progress)
{
    const QString url = fullArchiveUrl();
    qInfo() << "DownloadLiranoFullDir :" << DownloadManager::shownUrl(QUrl(url));
    return Download(progress, url, true);
}

// ---------------------------------------------------------------------------------------------
// Installation

bool MaintenanceProcedures::FormatLiranoDisk(QString drivePath)
{
    ProgressView *progress = host->progress();
    const auto answer = Dialogs::box(
            host->hostWidget(), Dialogs::Question,
            QCoreApplication::translate("MainWindow", "Cancellazione Drive"),
            QCoreApplication::translate("MainWindow", "ATTENZIONE: Il drive ") + drivePath
                    + QCoreApplication::translate("MainWindow",
                                                  " verrà cancellato.\nVuoi continuare?"),
            {{Dialogs::Yes, QCoreApplication::translate("MainWindow", "Si")},
             {Dialogs::No, QCoreApplication::translate("MainWindow", "No")}},
            Dialogs::Yes);
    if (answer != Dialogs::Yes)
        return false;

    qInfo() << "FormatLiranoDisk, Inizio :" << drivePath;
    progress->setProgressBusy();
    progress->setProgressValue(0);
    const ProgramCall call = eraseCall(drivePath);
    if (!call.isValid()) {
        progress->setProgressRange(0, 10);
        return false;
    }
    qDebug() << "FormatLiranoDisk :" << call.program << call.arguments;
    stepResult = runEraser(call);
    delay(500);
    if (stepResult)
        stepResult = waitForPlayer();
    progress->setProgressRange(0, 10);
    qInfo() << "FormatLiranoDisk, Fine";
    return stepResult;
}

ProgramCall MaintenanceProcedures::eraseCall(const QString &drivePath)
{
    // Erase nothing but the player's own volume.
    const VolumeCheck::Target target = VolumeCheck::formatTarget(drivePath);
    if (!target.ok) {
        qWarning() << "FormatLiranoDisk : refusing to erase" << drivePath << ":" << target.reason;
        noteReason(eraseRefusedReason(target.refusal));
        return {};
    }
    ProgramCall call;
#ifdef Q_OS_MACOS
    call = OsPrograms::formatVolume(target.device);
#else
    // The Linux helper gets the device node and the mount point ("-" for the demo's folder).
    const QString helper = OsPrograms::formatProgram();
    if (!helper.isEmpty())
        call = {helper,
                {target.simulated ? QStringLiteral("-") : target.device, target.mountPoint}};
#endif
    if (!call.isValid())
        qWarning() << "FormatLiranoDisk : no formatting program (setting Device/FormatProgram)";
    return call;
}

bool MaintenanceProcedures::waitForPlayer()
{
    // Not for ever and not past STOP.
    QElapsedTimer waited;
    waited.start();
    while (findDrive().isEmpty()) {
        if (aborted() || waited.elapsed() > driveWaitMs) {
            qWarning() << "FormatLiranoDisk : the volume did not come back";
            return false;
        }
        processEvents();
        delay(500);
    }
    delay(1000);
    return true;
}

bool MaintenanceProcedures::DecompressLiranoSysOp(QString archive, ProgressView *progress)
{
    qInfo() << "DecompressLiranoSysOp :" << archive;
    return DecompressLiranoUpdate(archive, progress);
}

bool MaintenanceProcedures::DecompressLiranoUpdate(QString archive, ProgressView *progress)
{
    BatchCmd runner;
    const QString folder = QFileInfo(archive).absolutePath();
    const ProgramCall call = OsPrograms::unpackArchive(archive, folder);
    const ProgramCall list = OsPrograms::listArchive(archive);
    const qint64 bound = unpackBound(QFileInfo(archive).size());
    bool started = false;
    if (call.isValid() && list.isValid()) {
        // unar writes names with "\" or ".." above its folder and makes the links an archive
        // holds: every entry is looked at before anything is written.
        QString why;
        int listed = 0;
        if (!archiveEntriesSafe(list, progress, bound, &why, &listed)) {
            // One line that says what was refused: lsar's own exit code says nothing of it.
            qWarning() << "DecompressLiranoUpdate : nothing unpacked," << archive
                       << "refused:" << why;
            progress->setProgressBusy();
            removeUnpacked(archive);
            return false;
        }
        // Existing names are replaced without asking: a question would hang the wait.
        QStringList arguments = call.arguments;
        arguments << QStringLiteral("-force-overwrite");
        started = runner.ExecuteSingleCmd(call.program, arguments, false);
    } else if (!call.isValid()) {
        qWarning() << "DecompressLiranoUpdate : the unar program is missing";
    } else {
        qWarning() << "DecompressLiranoUpdate : the lsar program (package unar) is missing";
    }
    progress->setProgressBusy();
    progress->setProgressValue(0);
    bool stopped = false;
    bool tooBig = false;
    if (started) {
        // The listing may lie about the sizes: what the disk loses while unar runs counts too.
        const qint64 freeBefore = QStorageInfo(folder).bytesAvailable();
        QElapsedTimer sinceLook;
        sinceLook.start();
        // Short polls: STOP ends the extractor at once, not when it is done.
        while (!runner.isFinished()) {
            if (aborted()) {
                stopped = true;
                runner.stop();
                break;
            }
            if (sinceLook.elapsed() >= 200) {
                sinceLook.restart();
                progress->repaintProgress();
                QStorageInfo disk(folder);
                if (freeBefore > 0 && disk.isValid()
                    && freeBefore - disk.bytesAvailable() > bound) {
                    tooBig = true;
                    runner.stop();
                    break;
                }
            }
            delay(20);
        }
    }
    progress->setProgressBusy();
    if (!started)
        return false;

    const bool ok = !stopped && !tooBig && runner.succeeded();
    qDebug() << "DecompressLiranoUpdate :" << runner.output();
    if (stopped)
        qInfo() << "DecompressLiranoUpdate : unpacking" << archive << "stopped";
    else if (tooBig)
        qWarning() << "DecompressLiranoUpdate :" << archive << "refused: it unpacks to more than"
                   << bound << "bytes";
    else if (!ok)
        qWarning() << "DecompressLiranoUpdate : unpacking" << archive << "failed, exit code"
                   << runner.exitCode();
    if (ok)
        removeDownloaded(archive);
    else
        removeUnpacked(archive);
    return ok;
}

QStringList MaintenanceProcedures::sortedListing(const QString &folder)
{
    QStringList entries;
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.*")});
    dir.setFilter(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QDirIterator it(dir, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        // What an archive unpacks as a link (or a pipe, a device) would bring the computer's own
        // files, or endless bytes, onto the player: only real folders and files are installed,
        // looked at without following a link.
        struct stat st;
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0
            || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
            qWarning() << "sortedListing : not a plain file or folder, left out:" << entry;
            continue;
        }
        entries.append(entry);
    }
    entries.sort(Qt::CaseSensitive);
    return entries;
}

bool MaintenanceProcedures::CopySysOpToLirano3(QString sourceFolder, QString drivePath,
                                               ProgressView *progress)
{
    if (copySystem(sourceFolder, drivePath, progress))
        return true;
    if (!aborted())
        tell(host->hostWidget(), Dialogs::Information,
             QCoreApplication::translate("MainWindow", "ERRORE"),
             withReason(QCoreApplication::translate("MainWindow", "ERRORE")), QStringLiteral("Ok"));
    return false;
}

bool MaintenanceProcedures::copySystem(const QString &sourceFolder, QString drivePath,
                                       ProgressView *progress)
{
    stepResult = false;
    const PlayerClaim claim = PlayerClaim::take(drivePath);
    if (!claim.isOk()) {
        noteReason(claim.text());
        return false;
    }
    QStringList startFiles;
    const QStringList replaced = oldSystem(drivePath, &startFiles);
    if (!canReplace(drivePath, replaced + startFiles, "CopySysOpToLirano3"))
        return false;
    // The start file goes first and comes back last, each time on the disk before the next step:
    // a player whose plug is pulled meanwhile has no start file, so its next start says that the
    // system must be reinstalled instead of taking a system that is there in part for a whole one.
    const FileRoot volume(drivePath);
    for (const QString &start : qAsConst(startFiles))
        if (!volume.remove(start))
            qWarning() << "CopySysOpToLirano3 :" << volume.errorString();
    if (!startFiles.isEmpty() && !settle(volume, "CopySysOpToLirano3"))
        return false;
    for (const QString &p : replaced) {
        stepResult = RemoveDir(p, host->progress());
        if (!stepResult)
            return false;
    }
    // The old system's removal on the disk before the new one is written: its clusters are free
    // for the new files, and new bytes must not reach them while the disk still names them.
    if (!settle(volume, "CopySysOpToLirano3")) {
        stepResult = false;
        return false;
    }

    const FileRoot source(sourceFolder);
    QList<QByteArray> entries = relativeEntries(source, sortedListing(sourceFolder));
    QList<QByteArray> last;
    for (auto it = entries.begin(); it != entries.end();) {
        if (qstricmp(it->constData(), "AUTOEXEC.BAT") == 0) {
            last << *it;
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    // A system copied only in part must not end as "installation completed". The failure is told
    // once, by the caller; a full player is said once, not asked about for every later file.
    CopyRules rules;
    rules.tellFolderFailure = false;
    rules.endWhenFull = true;
    rules.fullReason = playerFullReason();
    if (!copyList(source, volume, entries, QByteArray(), progress, rules)
        || !settle(volume, "CopySysOpToLirano3")
        || !copyList(source, volume, last, QByteArray(), progress, rules)
        || !settle(volume, "CopySysOpToLirano3")) {
        stepResult = false;
        return false;
    }

    BatchCmd runner;
    drivePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &entry :
         {drivePath + QStringLiteral("AUTOEXEC.BAT"), drivePath + QStringLiteral("System")}) {
        const ProgramCall hide = OsPrograms::hideEntry(entry);
        if (hide.isValid())
            runner.ExecuteSingleCmd(hide.program, hide.arguments, true);
    }
    return stepResult;
}

QStringList MaintenanceProcedures::oldSystem(const QString &drivePath, QStringList *startFiles)
{
    QStringList folders;
    for (const char *name : {"system", "bridges", "effects"}) {
        QStringList paths = childrenNamed(drivePath, QString::fromLatin1(name));
        if (paths.isEmpty())
            paths << drivePath + QString::fromLatin1(name);
        folders << paths;
    }
    for (const QString &start : childrenNamed(drivePath, QStringLiteral("AUTOEXEC.BAT"))) {
        struct stat st;
        if (::lstat(QFile::encodeName(start).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            *startFiles << start;
    }
    return folders;
}

bool MaintenanceProcedures::canReplace(const QString &drivePath, const QStringList &paths,
                                       const char *who)
{
    if (readOnlyDisk(drivePath, who)) {
        noteReason(readOnlyReason());
        return false;
    }
    for (const QString &p : paths) {
        const QString locked = LockedEntries::firstLocked(p);
        if (!locked.isEmpty()) {
            qWarning() << who << ":" << locked
                       << "is locked and cannot be replaced, nothing was changed";
            noteReason(lockedReason(locked));
            return false;
        }
    }
    return true;
}

bool MaintenanceProcedures::CopyFilesToLirano3(QString sourceFolder, QString drivePath)
{
    ProgressView *progress = host->progress();
    const PlayerClaim claim = PlayerClaim::take(drivePath);
    if (!claim.isOk()) {
        noteReason(claim.text());
        return false;
    }
    QStringList targets = childrenNamed(drivePath, QStringLiteral("LiranoUpdate"));
    const QString target = drivePath + QStringLiteral("LiranoUpdate");
    if (!targets.contains(target))
        targets << target;
    if (!canReplace(drivePath, targets, "CopyFilesToLirano3"))
        return false;
    const QString source = sourceFolder + QStringLiteral("/LiranoUpdate");
    const QStringList entries = sortedListing(source);
    // A package without its update folder has nothing to place: that is no success, and the
    // player keeps what it has.
    if (entries.isEmpty()) {
        qWarning() << "CopyFilesToLirano3 : no update files in" << source;
        return false;
    }
    // The update is written beside its place under a hidden name and given its name only once
    // it is all on the disk: the player applies whatever LiranoUpdate holds at its next start, so
    // a pulled plug must leave the whole update there or none of it. What a stopped or dead run
    // left there goes first.
    const QString staging = drivePath + QLatin1String(UpdateStagingFolder);
    targets << staging;
    for (const QString &t : qAsConst(targets)) {
        if (!RemoveDir(t, progress)) {
            if (!aborted())
                showError();
            return false;
        }
    }
    const FileRoot volume(drivePath);
    // The old update's removal on the disk before the new one is written into the clusters it
    // frees: a pulled plug must not leave the old update's names over the new bytes.
    if (!settle(volume, "CopyFilesToLirano3"))
        return false;
    const FileRoot from(source);
    CopyRules rules;
    rules.endWhenFull = true;
    rules.fullReason = playerFullReason();
    if (!copyList(from, volume, relativeEntries(from, entries), QByteArray(UpdateStagingFolder),
                  progress, rules)
        || !settle(volume, "CopyFilesToLirano3"))
        return false;
    if (!volume.rename(staging, target)) {
        qWarning() << "CopyFilesToLirano3 : the update cannot be put in its place:"
                   << volume.errorString();
        return false;
    }
    return settle(volume, "CopyFilesToLirano3");
}

bool MaintenanceProcedures::InstallSwUpdate(bool showEndMessage)
{
    host->setAbortPressed(false);
    failureReason.clear();
    host->setProgressVisible(true);
    ProgressView *progress = host->progress();

    const QString drive = lookForPlayer(progress);
    if (drive.isEmpty()) {
        showNotFound();
        return false;
    }
    if (!claimPlayer(drive))
        return false;
    if (aborted())
        return false;

    setLabel(QCoreApplication::translate("MainWindow",
                                         "Scarico l' ultima release dal sito Travox..."));
    const QString package = DownloadLiranoUpdate();
    if (aborted())
        return false;
    if (package.isEmpty()) {
        showDownloadError(1);
        return false;
    }

    if (!DecompressLiranoUpdate(package, progress)) {
        // STOP is read once the extractor is done; a failure then is the stop's.
        if (!aborted())
            showDownloadError(2);
        return false;
    }
    if (aborted())
        return false;

    const QString folder = QFileInfo(package).absolutePath();
    setLabel(QCoreApplication::translate("MainWindow", "Copia dei files dell' aggiornamento..."));
    if (!CopyFilesToLirano3(folder, drive)) {
        const bool stopped = aborted();
        if (!stopped)
            showDownloadError(3);
        removeHalfPlacedUpdate(folder, drive);
        host->setAbortPressed(stopped);
        return false;
    }
    if (aborted())
        return false;

    progress->setActionText(QString());
    progress->setActionVisible(false);
    progress->setProgressBarVisible(false);

    if (showEndMessage)
        tell(host->hostWidget(), Dialogs::Information,
             QCoreApplication::translate("MainWindow", "Fine operazioni"),
             QCoreApplication::translate("MainWindow",
                                         "Aggiornamento scaricato.\nSpegnere il Lirano e "
                                         "scollegare dal PC e riaccendere "
                                         "Lirano.\nSe viene chiesto di riavviare, spegnere e "
                                         "accendere\nfinchè non appare "
                                         "la lista delle canzoni."));
    RemoveDir(folder, progress);
    return true;
}

void MaintenanceProcedures::removeHalfPlacedUpdate(const QString &folder, const QString &drive)
{
    // A half-placed update would be applied by the player at its next start: it goes, also after
    // STOP.
    ProgressView *progress = host->progress();
    host->setAbortPressed(false);
    RemoveDir(folder, progress);
    // An old update that cannot go as a whole stays as it is.
    const QString placed = drive + QStringLiteral("/") + QStringLiteral("LiranoUpdate");
    if (LockedEntries::firstLocked(placed).isEmpty())
        RemoveDir(placed, progress);
    RemoveDir(drive + QStringLiteral("/") + QLatin1String(UpdateStagingFolder), progress);
}

QString MaintenanceProcedures::lookForPlayer(ProgressView *progress)
{
    setLabel(progress, lookingForPlayerText());
    return findDrive();
}

bool MaintenanceProcedures::claimPlayer(const QString &drive)
{
    PlayerClaim claim = PlayerClaim::take(drive);
    if (!claim.isOk()) {
        noteReason(claim.text());
        showError();
        return false;
    }
    playerClaim = std::move(claim);
    return true;
}

QString MaintenanceProcedures::chooseBackupFolder()
{
    return Dialogs::getExistingDirectory(
            host->hostWidget(),
            QCoreApplication::translate("MainWindow",
                                        "Scegli una cartella per il salvataggio dei files"),
            QString());
}

bool MaintenanceProcedures::formatPlayer(const QString &drive)
{
    setLabel(QCoreApplication::translate("MainWindow", "Sto formattando Lirano..."));
    // The drive's lock keeps its folder open, and an open folder keeps the volume from being
    // erased and unmounted: it is let go for the erase and taken again on the new volume.
    playerClaim.release();
    if (FormatLiranoDisk(drive))
        return claimPlayer(drive);
    if (!aborted())
        showFormatFailed();
    return false;
}

void MaintenanceProcedures::finishInstallation(const QString &temporary)
{
    RemoveDir(temporary, host->progress());
    if (InstallSwUpdate(false))
        showInstalled();
}

QString MaintenanceProcedures::downloadAndUnpackSystem(ProgressView *progress)
{
    setLabel(progress,
             QCoreApplication::translate("MainWindow",
                                         "Scarico l' ultima release dal sito Travox..."));
    const QString archive = DownloadLiranoFullDir(progress);
    archivePath = archive;
    if (aborted())
        return QString();
    if (archive.isEmpty()) {
        showError();
        procedureValid = false;
        return QString();
    }

    setLabel(progress,
             QCoreApplication::translate("MainWindow",
                                         "Creazione della copia del sistema operativo..."));
    if (!DecompressLiranoSysOp(archive, progress)) {
        if (aborted())
            return QString();
        showError();
        procedureValid = false;
        return QString();
    }
    if (aborted())
        return QString();
    return QFileInfo(archive).absolutePath();
}

void MaintenanceProcedures::Install_All(ProgressView *progress)
{
    host->setAbortPressed(false);
    failureReason.clear();
    SetProgressVisible(true, progress);
    auto end = [&] { SetProgressVisible(false, progress); };

    const QString drive = lookForPlayer(progress);
    if (drive.isEmpty()) {
        showNotFound();
        procedureValid = false;
        return end();
    }
    if (!claimPlayer(drive)) {
        procedureValid = false;
        return end();
    }
    if (aborted())
        return end();

    const QString folder = downloadAndUnpackSystem(progress);
    if (folder.isEmpty())
        return end();
    setLabel(progress, transferringSystemText());
    // A broken system copy is told once, by the critical box.
    if (!copySystem(folder, drive, progress)) {
        RemoveDir(folder, host->progress());
        if (!aborted())
            showSystemCopyFailed();
        return end();
    }
    if (aborted())
        return end();

    if (!procedureValid) {
        showSystemCopyFailed();
        return end();
    }

    finishInstallation(folder);
    end();
}
