#include "maintenanceprocedures.h"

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

namespace {

// Where an update is written before it takes its name LiranoUpdate (CopyFilesToLirano3).
constexpr char UpdateStagingFolder[] = ".LiranoUpdate.l4part";

} // namespace

namespace {

using Buttons = Dialogs::Buttons;

const char *const OkText = "Ok";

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

// Makes the folder `path` with its missing parents, from the nearest folder above it that exists
// (the folders above a chosen folder are the user's own business).
bool makeFolderPath(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QStringList missing;
    while (!QFileInfo(existing).isDir()) {
        const QFileInfo fi(existing);
        if (fi.path() == existing)
            return false;
        missing.prepend(fi.fileName());
        existing = fi.path();
    }
    if (missing.isEmpty())
        return true;
    const FileRoot above(QFileInfo(existing).canonicalFilePath());
    if (above.makeFolders(missing.join(QLatin1Char('/'))))
        return true;
    qWarning() << "makeFolderPath :" << above.errorString();
    return false;
}

bool isLink(const FileRoot &root, const QString &path)
{
    struct stat st;
    return !path.isEmpty() && root.stat(path, &st) && S_ISLNK(st.st_mode);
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

// True when the disk holding `path` is mounted read-only; says so in the log.
bool readOnlyDisk(const QString &path, const char *who)
{
    if (!DriveIdentity::isReadOnly(FolderPaths::withoutTrailingSlash(path)))
        return false;
    qWarning() << who << ": the disk at" << QStorageInfo(path).rootPath()
               << "is read-only (write-protected?), nothing was changed";
    return true;
}

// The action label's texts of steps that more than one procedure takes.
QString lookingForPlayerText()
{
    return QCoreApplication::translate("MainWindow", "Cerco se Lirano4 è connesso via USB...");
}

QString transferringSystemText()
{
    return QCoreApplication::translate("MainWindow", "Trasferimento del sistema operativo...");
}

// Why a step refused to change the player, for its failure box.
QString readOnlyReason()
{
    return QCoreApplication::translate("MainWindow",
                                       "Il disco di Lirano4 è in sola lettura (protetto da "
                                       "scrittura): non è stato modificato nulla.");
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

QString fullDiskReason()
{
    return QCoreApplication::translate("MainWindow",
                                       "Il disco di destinazione è pieno: liberare spazio o "
                                       "scegliere un altro disco e ripetere il backup.");
}

QString overlapReason()
{
    return QCoreApplication::translate("MainWindow",
                                       "La cartella scelta è sul disco di Lirano4 (o lo "
                                       "contiene): scegliere una cartella del computer.");
}

QString playerFullReason()
{
    return QCoreApplication::translate("MainWindow",
                                       "Il disco di Lirano4 è pieno: liberare spazio sul Lirano4 "
                                       "e ripetere l'operazione.");
}

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

void tell(QWidget *parent, Dialogs::Icon icon, const QString &title, const QString &text,
          const QString &okLabel = QString::fromLatin1(OkText))
{
    Dialogs::box(parent, icon, title, text, {{Dialogs::Ok, okLabel}}, Dialogs::Ok);
}

} // namespace

MaintenanceProcedures::MaintenanceProcedures(ProcedureHost *h, QObject *parent)
    : QObject(parent), host(h)
{
    // Painting and event handling for every one of tens of thousands of files, or every chunk of
    // a big one, would cost more than the files themselves; a few dozen times a second keeps the
    // window and STOP alive.
    hooks.processEvents = [this] {
        if (pumpView) {
            // setValue repaints at once when the shown number changes: only as often as we paint.
            if (pumpValue >= 0 && pumpView->progressValue() != pumpValue)
                pumpView->setProgressValue(pumpValue);
            pumpView->repaintProgress();
        }
        processEvents();
    };
    hooks.stopRequested = [this] { return aborted(); };
}

MaintenanceProcedures::~MaintenanceProcedures() = default;

// ---------------------------------------------------------------------------------------------
// Shared helpers

bool MaintenanceProcedures::aborted() const
{
    return host->isAbortPressed();
}

void MaintenanceProcedures::keepAlive(ProgressView *progress)
{
    pumpView = progress;
    hooks.pump();
}

bool MaintenanceProcedures::settle(const FileRoot &root, const char *who)
{
    // Each copied file is on the disk already; this is the rest of the disk's writes (folders,
    // removals), so that "done" is true also after the plug is pulled.
    if (root.syncDisk())
        return true;
    qWarning() << who << ": the writes to" << root.path()
               << "could not be flushed to the disk:" << root.errorString();
    return false;
}

void MaintenanceProcedures::setLabel(ProgressView *progress, const QString &text)
{
    if (!progress)
        return;
    qInfo() << "MaintenanceProcedures :" << text;
    progress->setActionText(text);
}

void MaintenanceProcedures::setLabel(const QString &text)
{
    setLabel(host->progress(), text);
}

void MaintenanceProcedures::SetProgressVisible(bool visible, ProgressView *progress)
{
    if (progress == host->progress()) {
        host->setProgressVisible(visible);
        return;
    }
    if (!progress)
        return;
    progress->setProgressValue(0);
    progress->setProgressFormat(QStringLiteral("%p%"));
    progress->setProgressBarVisible(visible);
    progress->setActionText(QString());
    progress->setActionVisible(visible);
    progress->setStopButtonVisible(visible);
}

void MaintenanceProcedures::endProcedure()
{
    SetProgressVisible(false, host->progress());
}

void MaintenanceProcedures::setDriveOverride(const QString &folder)
{
    driveOverride = FolderPaths::withoutTrailingSlash(folder);
}

QString MaintenanceProcedures::findDrive()
{
    if (!driveOverride.isEmpty())
        return QFileInfo(driveOverride).isDir() ? driveOverride + QLatin1Char('/') : QString();
    FileManagerLirano fm;
    return fm.FindLiranoDrive();
}

void MaintenanceProcedures::noteReason(const QString &why)
{
    if (failureReason.isEmpty())
        failureReason = why;
}

QString MaintenanceProcedures::withReason(const QString &text)
{
    if (failureReason.isEmpty())
        return text;
    const QString out = text + QStringLiteral("\n\n") + failureReason;
    failureReason.clear();
    return out;
}

void MaintenanceProcedures::showNotFound(bool translateOk)
{
    tell(host->hostWidget(), Dialogs::Information,
         QCoreApplication::translate("MainWindow", "Lirano4 non è stato trovato"),
         QCoreApplication::translate(
                 "MainWindow",
                 "Spegnere Lirano4 e connetterlo alla porta USB del PC.\nQuindi accendere Lirano4 "
                 "e\nquando appare la schermata di connessione sul display di Lirano,\ncliccare "
                 "ancora su START"),
         translateOk ? QCoreApplication::translate("MainWindow", "Ok")
                     : QString::fromLatin1(OkText));
}

void MaintenanceProcedures::showError()
{
    tell(host->hostWidget(), Dialogs::Information,
         QCoreApplication::translate("MainWindow", "ERRORE"),
         withReason(QCoreApplication::translate("MainWindow", "ERRORE")));
}

void MaintenanceProcedures::showBackupFailed()
{
    tell(host->hostWidget(), Dialogs::Information,
         QCoreApplication::translate("MainWindow", "Errore durante il BackUp"),
         withReason(QCoreApplication::translate(
                 "MainWindow",
                 "C'è stato durante il salvataggio delle basi.\nOperazione annullata")));
}

void MaintenanceProcedures::showRestoreFailed()
{
    tell(host->hostWidget(), Dialogs::Information,
         QCoreApplication::translate("MainWindow", "Errore durante il Restore"),
         withReason(QCoreApplication::translate(
                 "MainWindow",
                 "C'è stato durante il ripristino delle basi.\nOperazione annullata")));
}

void MaintenanceProcedures::showFormatFailed()
{
    tell(host->hostWidget(), Dialogs::Information,
         QCoreApplication::translate("MainWindow", "Errore di formattazione"),
         withReason(QCoreApplication::translate(
                 "MainWindow",
                 "C'è stato un errore durante la formattazione di Lirano4.\nSpegnere Lirano4 e "
                 "connetterlo alla porta USB del PC.\nQuindi accendere Lirano4 e\nquando appare la "
                 "schermata di connessione sul display di Lirano,\ncliccare ancora su START")));
}

void MaintenanceProcedures::showSystemCopyFailed()
{
    tell(host->hostWidget(), Dialogs::Critical, QCoreApplication::translate("MainWindow", "ERRORE"),
         withReason(QCoreApplication::translate(
                 "MainWindow",
                 "Procedura terminata in modo inaspettato.\nProvare a reinstallare il sistema "
                 "operativo.")));
}

void MaintenanceProcedures::showDone()
{
    QString text = QCoreApplication::translate("MainWindow", "Fatto");
    if (!leftOutNote.isEmpty())
        text += QStringLiteral("\n\n") + leftOutNote;
    leftOutNote.clear();
    tell(host->hostWidget(), Dialogs::Information,
         QCoreApplication::translate("MainWindow", "Fatto"), text);
}

void MaintenanceProcedures::showInstalled()
{
    tell(host->hostWidget(), Dialogs::Information,
         QCoreApplication::translate("MainWindow", "Fine operazioni"),
         QCoreApplication::translate(
                 "MainWindow",
                 "Installazione terminata.\nSpegnere il Lirano e scollegare dal PC e riaccendere "
                 "Lirano.\nSe viene chiesto di riavviare, spegnere e accendere\nfinchè non appare "
                 "la "
                 "lista delle canzoni."));
}

void MaintenanceProcedures::showDownloadError(int code)
{
    tell(host->hostWidget(), Dialogs::Critical,
         QCoreApplication::translate("MainWindow", "Download Error ")
                 + QString::asprintf(", Cod %i", code),
         withReason(QCoreApplication::translate(
                 "MainWindow",
                 "C'è stato un errore durante il download dell' aggiornamento di Lirano\nRiprovare "
                 "più tardi")));
}

bool MaintenanceProcedures::beginProcedure(const char *name)
{
    if (running) {
        qWarning() << "MainWindow::" << name << ": another procedure is running, ignored";
        return false;
    }
    running = true;
    done = false;
    failureReason.clear();
    leftOutNote.clear();
    return true;
}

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
// Backup and restore

bool MaintenanceProcedures::listForBackup(const FileRoot &root, BackupListing *listing)
{
    pumpView = host->progress();
    if (listing->list(root, hooks))
        return true;
    if (!aborted()) {
        qWarning() << "SaveContents : the listing of" << root.path() << "failed:" << listing->error;
        noteReason(
                QCoreApplication::translate("MainWindow", "Una cartella non può essere letta: %1")
                        .arg(listing->error));
    }
    return false;
}

void MaintenanceProcedures::noteLeftOut(const BackupListing &listing, bool restoring)
{
    auto some = [](const QStringList &paths) {
        QStringList shown = paths.mid(0, 3);
        if (paths.size() > 3)
            shown << QStringLiteral("...");
        return shown.join(QStringLiteral(", "));
    };
    QStringList lines;
    const char *who = restoring ? "RestoreContents" : "SaveContents";
    if (!listing.computerFiles.isEmpty()) {
        qInfo() << who << ": left out what the computer puts on a disk by itself:"
                << listing.computerFiles;
        lines << QCoreApplication::translate("MainWindow",
                                             "%1 file messi sul disco dal computer stesso, non "
                                             "dall'utente, non sono stati copiati (%2).")
                         .arg(listing.computerFiles.size())
                         .arg(some(listing.computerFiles));
    }
    if (!listing.notFiles.isEmpty()) {
        qWarning() << who << ": left out links, pipes and devices:" << listing.notFiles;
        lines << QCoreApplication::translate("MainWindow",
                                             "%1 collegamenti o file speciali non sono stati "
                                             "copiati: non sono file (%2).")
                         .arg(listing.notFiles.size())
                         .arg(some(listing.notFiles));
    }
    if (restoring && !listing.systemAreas.isEmpty()) {
        qWarning() << who
                   << ": left out the player's system areas in the backup:" << listing.systemAreas;
        lines << QCoreApplication::translate("MainWindow",
                                             "%1 elementi delle aree di sistema di Lirano4 nella "
                                             "cartella non sono stati ripristinati: il sistema "
                                             "arriva solo dall'installazione (%2).")
                         .arg(listing.systemAreas.size())
                         .arg(some(listing.systemAreas));
    }
    leftOutNote = lines.join(QLatin1Char('\n'));
}

bool MaintenanceProcedures::SaveContents(QString drivePath, QString destination)
{
    ProgressView *progress = host->progress();
    QWidget *parent = host->hostWidget();
    host->setProgressVisible(true);
    setLabel(lookingForPlayerText());
    progress->setProgressFormat(QStringLiteral("%v"));

    // Emptying a destination on the player, or one that holds the player, would erase the songs
    // before they are saved. A destination not made yet will be where its nearest folder is:
    // below the player, it would fill the player with its own songs.
    QString nearest = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    while (!QFileInfo(nearest).isDir() && nearest != QFileInfo(nearest).path())
        nearest = QFileInfo(nearest).path();
    if (FolderPaths::overlap(destination, drivePath)
        || FolderPaths::holdsOrIs(drivePath, nearest)) {
        qWarning() << "SaveContents : the backup folder" << destination
                   << "overlaps the player's volume" << drivePath << ", refused";
        noteReason(overlapReason());
        return false;
    }

    FileRoot backup;
    if (!emptyBackupFolder(destination, &backup))
        return false;
    destination += QLatin1Char('/');

    setLabel(QCoreApplication::translate("MainWindow", "Lettura del contenuto di Lirano..."));
    progress->setProgressBusy();
    progress->setProgressValue(0);

    const FileRoot volume(drivePath);
    BackupListing listing;
    if (!listForBackup(volume, &listing))
        return false;
    const QList<QByteArray> &entries = listing.entries;

    if (listing.files > 1000) {
        const auto answer = Dialogs::box(
                parent, Dialogs::Question, QCoreApplication::translate("MainWindow", "BackUp"),
                QCoreApplication::translate("MainWindow",
                                            "Saranno copiati %1 files\n\nVuoi continuare ?")
                        .arg(listing.files),
                {{Dialogs::Yes, QString()}, {Dialogs::No, QString()}}, Dialogs::No);
        if (answer != Dialogs::Yes)
            return false;
    }

    setLabel(QCoreApplication::translate("MainWindow", "Copia di backup dei files sul PC..."));
    CopyRules rules;
    // Every later file would fail the same way on a full disk.
    rules.endWhenFull = true;
    const bool complete = copyList(volume, backup, entries, QByteArray(), progress, rules);
    // A stop is the caller's to see; a backup missing files must not pass for a good one.
    if (!complete && !aborted()) {
        qWarning() << "SaveContents : not every file was copied to" << destination;
        return false;
    }
    if (complete)
        noteLeftOut(listing, false);
    return !complete || settle(backup, "SaveContents");
}

namespace {

// Reads up to `size` bytes at `offset`; the number read, or -1.
ssize_t readChunk(int fd, char *into, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t r = ::pread(fd, into + done, size - done, offset + off_t(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += size_t(r);
    }
    return ssize_t(done);
}

// The computer forgets what it holds of a file in memory: the bytes read next come from the disk,
// so what is compared is what the disk holds, not what was written to it.
void readFromTheDisk(int fd)
{
#ifdef Q_OS_MACOS
    ::fcntl(fd, F_NOCACHE, 1);
#else
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

} // namespace

QString MaintenanceProcedures::compareWithBackup(const FileRoot &volume, const FileRoot &backup,
                                                 const QByteArray &entry)
{
    struct stat onPlayer, inBackup;
    if (!volume.statAt(entry, &onPlayer))
        return volume.errorString();
    if (!backup.statAt(entry, &inBackup))
        return QCoreApplication::translate("MainWindow", "manca nella copia");
    if (S_ISDIR(onPlayer.st_mode))
        return S_ISDIR(inBackup.st_mode)
                ? QString()
                : QCoreApplication::translate("MainWindow", "nella copia non è una cartella");
    if (!S_ISREG(inBackup.st_mode))
        return QCoreApplication::translate("MainWindow", "nella copia non è un file");
    if (onPlayer.st_size != inBackup.st_size)
        return QCoreApplication::translate("MainWindow",
                                           "dimensione diversa (%1 byte sul Lirano4, %2 nella "
                                           "copia)")
                .arg(qint64(onPlayer.st_size))
                .arg(qint64(inBackup.st_size));
    const int a = volume.openForReadingAt(entry);
    const int b = backup.openForReadingAt(entry);
    QString why;
    if (a < 0 || b < 0) {
        why = a < 0 ? volume.errorString() : backup.errorString();
    } else {
        readFromTheDisk(b);
        constexpr size_t Chunk = 1024 * 1024;
        static std::vector<char> mine(Chunk), copy(Chunk);
        for (off_t at = 0;; at += off_t(Chunk)) {
            ssize_t got = -1, gotCopy = -1;
            // The slow disk is waited for on a thread of its own; the window goes on meanwhile.
            const int e = hooks.whileWaiting([&] {
                got = readChunk(a, mine.data(), Chunk, at);
                gotCopy = got < 0 ? -1 : readChunk(b, copy.data(), Chunk, at);
                return gotCopy < 0 ? errno : 0;
            });
            if (got < 0 || gotCopy < 0) {
                why = QString::fromLocal8Bit(std::strerror(e));
                break;
            }
            if (got != gotCopy || std::memcmp(mine.data(), copy.data(), size_t(got)) != 0) {
                why = QCoreApplication::translate("MainWindow", "contenuto diverso dal byte %1")
                              .arg(qint64(at));
                break;
            }
            if (size_t(got) < Chunk)
                break;
            hooks.pump();
            if (aborted())
                break;
        }
    }
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return why;
}

bool MaintenanceProcedures::VerifyBackup(QString drivePath, QString backupFolder)
{
    ProgressView *progress = host->progress();
    setLabel(QCoreApplication::translate("MainWindow", "Verifica della copia di backup..."));
    const FileRoot volume(drivePath);
    const FileRoot backup(backupFolder);
    if (!volume.isValid() || !backup.isValid()) {
        qWarning() << "VerifyBackup :"
                   << (volume.isValid() ? backup.errorString() : volume.errorString());
        noteReason(QCoreApplication::translate("MainWindow",
                                               "La copia di backup non può essere letta."));
        return false;
    }
    BackupListing listing;
    if (!listForBackup(volume, &listing))
        return false;
    progress->setProgressFormat(QStringLiteral("%v"));
    progress->setProgressRange(0, listing.entries.size());
    pumpView = progress;
    struct ShownCount
    {
        int &value;
        ~ShownCount() { value = -1; }
    } shown {pumpValue};
    int counter = 0;
    for (const QByteArray &entry : qAsConst(listing.entries)) {
        const QString why = compareWithBackup(volume, backup, entry);
        if (aborted())
            return false;
        if (!why.isEmpty()) {
            qWarning() << "VerifyBackup :" << backup.shownAt(entry)
                       << "does not match the player's file:" << why;
            noteReason(QCoreApplication::translate("MainWindow",
                                                   "La copia di backup non corrisponde al "
                                                   "Lirano4: il file %1 (%2).")
                               .arg(QDir::toNativeSeparators(backup.shownAt(entry)), why));
            return false;
        }
        pumpValue = ++counter;
        keepAlive(progress);
    }
    qInfo() << "VerifyBackup :" << listing.entries.size() << "entries match in" << backupFolder;
    progress->setProgressValue(0);
    progress->setProgressFormat(QStringLiteral("%p%"));
    return !aborted();
}

bool MaintenanceProcedures::emptyBackupFolder(const QString &destination, FileRoot *backup)
{
    if (!QDir(destination)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                 .isEmpty()) {
        const auto answer = Dialogs::box(
                host->hostWidget(), Dialogs::Question,
                QCoreApplication::translate("MainWindow", "Trovati alcuni files"),
                QCoreApplication::translate(
                        "MainWindow",
                        "ATTENZIONE! Il contenuto della cartella di destinazione verrà "
                        "cancellato.\n\nVuoi continuare ?"),
                {{Dialogs::Yes, QString()}, {Dialogs::No, QString()}}, Dialogs::No);
        if (answer != Dialogs::Yes)
            return false;
    }

    // Only the contents go: the folder may be the root of a disk, which cannot be removed. A
    // link in its place is refused: its contents are somebody else's.
    pumpView = host->progress();
    const bool made = makeFolderPath(destination);
    *backup = FileRoot(made ? destination : QString());
    if (!made || !backup->removeTree(QString(), hooks, true)) {
        // STOP while the old backup goes: the caller ends without a word.
        if (made && (backup->error() == FileRoot::Stopped || aborted()))
            return false;
        qWarning() << "SaveContents : the backup folder" << destination
                   << "cannot be emptied:" << backup->errorString();
        Dialogs::box(host->hostWidget(), Dialogs::Question,
                     QCoreApplication::translate("MainWindow", "ERRORE"),
                     QCoreApplication::translate("MainWindow", "ERRORE"),
                     {{Dialogs::Yes, QString()}}, Dialogs::Yes);
        procedureValid = false;
        return false;
    }
    return true;
}

bool MaintenanceProcedures::RestoreContents(QString backupFolder, QString drivePath)
{
    if (FolderPaths::overlap(backupFolder, drivePath)) {
        qWarning() << "RestoreContents : the backup folder" << backupFolder
                   << "overlaps the player's volume" << drivePath << ", refused";
        noteReason(overlapReason());
        return false;
    }
    if (readOnlyDisk(drivePath, "RestoreContents")) {
        noteReason(readOnlyReason());
        return false;
    }
    const PlayerClaim claim = PlayerClaim::take(drivePath);
    if (!claim.isOk()) {
        noteReason(claim.text());
        return false;
    }
    // The backup is read inside its folder and the player written inside its volume, neither
    // through a link: a link in the backup's place, or at a folder of the player, is refused.
    const FileRoot backup(backupFolder);
    const FileRoot volume(drivePath);
    if (!backup.isValid() || !volume.isValid()) {
        qWarning() << "RestoreContents :"
                   << (backup.isValid() ? volume.errorString() : backup.errorString())
                   << ", refused";
        return false;
    }
    // What a backup leaves out is not put back either: the player runs what is in its system
    // areas at its next start.
    BackupListing listing;
    if (!listForBackup(backup, &listing))
        return false;
    CopyRules rules;
    rules.endWhenFull = true;
    rules.fullReason = playerFullReason();
    if (!copyList(backup, volume, listing.entries, QByteArray(), host->progress(), rules))
        return false;
    noteLeftOut(listing, true);
    return listing.entries.isEmpty() || settle(volume, "RestoreContents");
}

bool MaintenanceProcedures::CopyList(QStringList entries, QString destinationPrefix,
                                     QString sourcePrefix, ProgressView *progress)
{
    const FileRoot from(sourcePrefix);
    return copyList(from, FileRoot(destinationPrefix), relativeEntries(from, entries), QByteArray(),
                    progress, CopyRules());
}

QList<QByteArray> MaintenanceProcedures::relativeEntries(const FileRoot &root,
                                                         const QStringList &entries)
{
    QList<QByteArray> out;
    for (const QString &entry : entries) {
        const QString rel = root.relative(entry);
        if (rel.isEmpty()) {
            qWarning() << "CopyList : not inside" << root.path() << ", left out:" << entry;
            continue;
        }
        out << QFile::encodeName(rel);
    }
    return out;
}

// One run of copyList: its two roots and prefixes, the disks of both sides, and what the user
// answered so far.
struct MaintenanceProcedures::CopyRun
{
    const FileRoot &from;
    const FileRoot &to;
    // The folder of `to` the entries go to (empty: its root).
    const QByteArray &targetFolder;
    CopyRules rules;
    DriveIdentity sourceSide;
    DriveIdentity destinationSide;
    bool overwriteAll = false;
    bool ignoreErrors = false;
    bool allCopied = true;
    QSet<QByteArray> cleanedFolders;
    // The copies a published batch could not put in place, for copyList to answer.
    QList<CopyBatch::Outcome> unplaced;
    // The files reach their names in batches, all of a batch's bytes on the disk before the
    // first rename (CopyBatch): a flush of the disk per batch, not one per file and folder.
    std::unique_ptr<CopyBatch> batch;

    // A disk pulled out fails every file that follows: say it once and stop.
    bool sideGone(const QString &entry) const
    {
        for (const DriveIdentity *side : {&sourceSide, &destinationSide}) {
            if (side->isValid() && !side->stillThere()) {
                qWarning() << "CopyList :" << side->drivePath()
                           << "is gone (was the disk removed?), copy ended before" << entry;
                return true;
            }
        }
        return false;
    }
};

bool MaintenanceProcedures::copyList(const FileRoot &from, const FileRoot &to,
                                     const QList<QByteArray> &entries,
                                     const QByteArray &targetFolder, ProgressView *progress,
                                     CopyRules rules)
{
    progress->setProgressFormat(QStringLiteral("%v"));
    progress->setProgressRange(0, entries.size());
    progress->setProgressValue(0);
    progress->repaintProgress();
    CopyRun run {from,
                 to,
                 targetFolder,
                 rules,
                 DriveIdentity::ofNearestFolder(from.path()),
                 DriveIdentity::ofNearestFolder(to.path())};
    struct ShownCount
    {
        int &value;
        ~ShownCount() { value = -1; }
    } shown {pumpValue};
    pumpView = progress;

    run.batch = std::make_unique<CopyBatch>(to);
    run.batch->published = [&run](const CopyBatch::Outcome &outcome) {
        if (!outcome.ok)
            run.unplaced.append(outcome);
    };
    int counter = 0;
    for (const QByteArray &entry : entries) {
        if (!copyEntry(run, entry) || !answerUnplaced(run))
            return false;
        counter = std::min(counter + 1, progress->progressMaximum());
        pumpValue = counter;
        keepAlive(progress);
        if (aborted())
            return false;
    }
    run.batch->publish(hooks);
    if (!answerUnplaced(run))
        return false;

    progress->setProgressRange(0, entries.size());
    progress->setProgressValue(0);
    progress->setProgressFormat(QStringLiteral("%p%"));
    return run.allCopied;
}

bool MaintenanceProcedures::copyEntry(CopyRun &run, const QByteArray &entry)
{
    const QByteArray target = run.targetFolder.isEmpty() ? entry : run.targetFolder + '/' + entry;
    const int slash = target.lastIndexOf('/');
    const QByteArray targetFolder = slash < 0 ? QByteArray() : target.left(slash);
    const QString shown = run.from.shownAt(entry);
    if (run.sideGone(shown))
        return false;
    // A folder is made as the folder of a file is: one that cannot be made ends the copy.
    struct stat st;
    if (run.from.statAt(entry, &st) && S_ISDIR(st.st_mode))
        return prepareTargetFolder(run, shown, target);
    if (!prepareTargetFolder(run, shown, targetFolder))
        return false;

    CopyFailure failure;
    if (placeEntry(run, entry, target, &failure))
        return true;
    // STOP, or the disk going away in the middle of a file, ends the copy without a question.
    if (failure.stopped || aborted() || run.sideGone(shown))
        return false;
    run.allCopied = false;
    qWarning() << "CopyList : not copied" << shown << "->" << run.to.shownAt(target);
    if (failure.full && run.rules.endWhenFull) {
        noteFullDisk(run, shown);
        return false;
    }
    return run.ignoreErrors || askToGoOn(run, run.to.shownAt(target));
}

bool MaintenanceProcedures::answerUnplaced(CopyRun &run)
{
    while (!run.unplaced.isEmpty()) {
        const CopyBatch::Outcome outcome = run.unplaced.takeFirst();
        if (aborted() || run.sideGone(outcome.source))
            return false;
        run.allCopied = false;
        qWarning() << "CopyList : not copied" << outcome.source << "->" << outcome.why;
        if (outcome.systemError == ENOSPC && run.rules.endWhenFull) {
            noteFullDisk(run, outcome.source);
            return false;
        }
        if (!run.ignoreErrors && !askToGoOn(run, outcome.destination))
            return false;
    }
    return true;
}

bool MaintenanceProcedures::prepareTargetFolder(CopyRun &run, const QString &entry,
                                                const QByteArray &targetFolder)
{
    if (!run.to.makeFoldersAt(targetFolder)) {
        qWarning() << "CopyList :" << run.to.errorString();
        if (aborted() || run.sideGone(entry))
            return false;
        procedureValid = false;
        if (run.rules.endWhenFull && run.to.systemError() == ENOSPC)
            noteFullDisk(run, entry);
        else if (run.rules.tellFolderFailure)
            tell(host->hostWidget(), Dialogs::Information,
                 QCoreApplication::translate("MainWindow", "ERRORE"),
                 QCoreApplication::translate("MainWindow", "ERRORE"));
        return false;
    }
    // A disk pulled out in the middle of a file can keep that file's hidden temporary: the next
    // copy into the folder takes it away.
    if (!run.cleanedFolders.contains(targetFolder)) {
        run.cleanedFolders.insert(targetFolder);
        if (FolderNames::isDecodable(targetFolder))
            run.to.removeStaleTemporaries(QFile::decodeName(targetFolder));
    }
    return true;
}

bool MaintenanceProcedures::placeEntry(CopyRun &run, const QByteArray &entry,
                                       const QByteArray &target, CopyFailure *failure)
{
    struct stat source;
    if (!run.from.statAt(entry, &source)) {
        qWarning() << "CopyList :" << run.from.errorString();
        return false;
    }
    if (S_ISDIR(source.st_mode)) {
        // A folder: made here, its contents follow as their own entries.
        if (run.to.makeFoldersAt(target))
            return true;
        qWarning() << "CopyList :" << run.to.errorString();
        failure->full = run.to.systemError() == ENOSPC;
        return false;
    }
    if (!S_ISREG(source.st_mode)) {
        // A pipe would block the copy for ever, a device would pour endless bytes onto the disk,
        // a link would bring what it points to: only regular files are copied.
        qWarning() << "CopyList : not a regular file" << run.from.shownAt(entry);
        return false;
    }
    // A copy to this name (or a case twin of it) still waiting for its batch is put in place
    // first, so that this one finds it there and is asked about as any file already there.
    if (run.batch->holdsAt(target))
        run.batch->publish(hooks);
    struct stat existing;
    // The same file under another name: replacing the "target" would delete the source.
    const bool taken = run.to.statAt(target, &existing);
    if (taken && existing.st_dev == source.st_dev && existing.st_ino == source.st_ino)
        return true;

    FileRoot::CopyMode mode = FileRoot::NewFile;
    if (taken) {
        if (!run.overwriteAll && !askToReplace(run, run.to.shownAt(target)))
            return true;
        mode = FileRoot::ReplaceFile;
    }
    // Chunk by chunk, with STOP and the window served between chunks: a stopped or failed copy
    // leaves nothing behind, a replaced file stays as it was until its copy is whole. Its name
    // comes with its batch (answerUnplaced says what could not be put in place).
    if (run.batch->addAt(run.from, entry, target, mode, hooks, true))
        return true;
    failure->stopped = run.to.error() == FileRoot::Stopped;
    failure->full = run.to.error() == FileRoot::Failed && run.to.systemError() == ENOSPC;
    if (!failure->stopped)
        qWarning() << "CopyList :" << run.to.errorString();
    return false;
}

void MaintenanceProcedures::noteFullDisk(const CopyRun &run, const QString &entry)
{
    qWarning() << "CopyList : the disk of" << run.to.path() << "is full, copy ended at" << entry;
    noteReason(run.rules.fullReason.isEmpty() ? fullDiskReason() : run.rules.fullReason);
}

Dialogs::Button MaintenanceProcedures::askAboutFile(const QString &title, const QString &target,
                                                    const QString &question,
                                                    Dialogs::Button allButton)
{
    return Dialogs::box(host->hostWidget(), Dialogs::Question, title,
                        QCoreApplication::translate("MainWindow", "Il File\n") + target + question,
                        {{Dialogs::Yes, QCoreApplication::translate("MainWindow", "Si")},
                         {Dialogs::No, QCoreApplication::translate("MainWindow", "No")},
                         {allButton, QCoreApplication::translate("MainWindow", "Si,Tutti")}},
                        Dialogs::Yes, Dialogs::No);
}

bool MaintenanceProcedures::askToReplace(CopyRun &run, const QString &target)
{
    const Dialogs::Button answer = askAboutFile(
            QCoreApplication::translate("MainWindow", "File Esistente"), target,
            QCoreApplication::translate("MainWindow", "\nEsiste già. Vuoi sostituirlo?"),
            Dialogs::YesToAll);
    if (answer == Dialogs::YesToAll)
        run.overwriteAll = true;
    return answer == Dialogs::Yes || answer == Dialogs::YesToAll;
}

bool MaintenanceProcedures::askToGoOn(CopyRun &run, const QString &target)
{
    // "Si,Tutti" here answers every later failure of this copy. Its role is Cancel, which the
    // framework would give to Escape: Escape answers No instead (askAboutFile).
    const Dialogs::Button answer = askAboutFile(
            QCoreApplication::translate("MainWindow", "Errore sulla copia"), target,
            QCoreApplication::translate("MainWindow",
                                        "\non è stato copiato. Vuoi continuare a copiare?"),
            Dialogs::Cancel);
    if (answer == Dialogs::Cancel)
        run.ignoreErrors = true;
    return answer == Dialogs::Yes || answer == Dialogs::Cancel;
}

bool MaintenanceProcedures::removeInside(const FileRoot &root, const QString &relative,
                                         bool keepTop)
{
    // A link at the top of the removal goes as a link: what it points to is not ours.
    if (isLink(root, relative))
        qWarning() << "RemoveDir :" << root.absolute(relative)
                   << "is a symbolic link, removed as a link; what it points to is left alone";
    if (root.removeTree(relative, hooks, keepTop) || root.error() == FileRoot::NotFound)
        return true;
    if (root.error() != FileRoot::Stopped)
        qWarning() << "RemoveDir :" << root.errorString();
    return false;
}

bool MaintenanceProcedures::removeWholeFolder(const QString &folder, ProgressView *progress)
{
    pumpView = progress;
    // From the folder that holds it, so that a link in its place is removed as a link.
    const QFileInfo fi(QDir::cleanPath(folder));
    return removeInside(FileRoot(fi.path()), fi.fileName(), false);
}

bool MaintenanceProcedures::removalRoot(const QString &path, FileRoot *root, QString *relative,
                                        bool *isDownloadFolder)
{
    *isDownloadFolder = false;
    const QString drivePath = findDrive();
    // On the player: inside its volume.
    if (!drivePath.isEmpty()) {
        *root = FileRoot(drivePath);
        *relative = root->relative(path);
        if (!relative->isNull())
            return true;
        // A folder above the player would take the player's songs with it.
        if (FolderPaths::holdsOrIs(path, drivePath)) {
            qWarning() << "RemoveDir : refusing" << path << ", it holds the player" << drivePath;
            return false;
        }
    }
    // A download: inside the private download folder, or that folder itself.
    const QString downloads = DownloadManager::downloadFolder();
    if (!downloads.isEmpty()) {
        *root = FileRoot(downloads);
        *relative = root->relative(path);
        if (!relative->isNull()) {
            *isDownloadFolder = relative->isEmpty();
            return true;
        }
    }
    qWarning() << "RemoveDir : refusing" << path
               << ", it is neither on the player nor in the download folder";
    return false;
}

bool MaintenanceProcedures::RemoveDir(const QString &path, ProgressView *progress)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    FileRoot root;
    QString relative;
    bool isDownloadFolder = false;
    if (!removalRoot(path, &root, &relative, &isDownloadFolder))
        return false;
    if (isDownloadFolder)
        return removeWholeFolder(root.path(), progress);
    pumpView = progress;
    // Never the player's root folder itself: only its contents.
    return removeInside(root, relative, relative.isEmpty());
}

bool MaintenanceProcedures::ClearDir(QString path)
{
    FileRoot root;
    QString relative;
    bool isDownloadFolder = false;
    if (!removalRoot(path, &root, &relative, &isDownloadFolder))
        return false;
    pumpView = host->progress();
    if (isDownloadFolder) {
        // From the folder that holds it: a link in its place goes as a link.
        const QFileInfo fi(QDir::cleanPath(root.path()));
        root = FileRoot(fi.path());
        relative = fi.fileName();
    }
    // The folder stays (a link in its place goes), its contents go.
    if (!removeInside(root, relative, true))
        return false;
    // A download folder comes back as private as it was made.
    if (root.makeFolders(relative, isDownloadFolder ? 0700 : 0777))
        return true;
    qWarning() << "ClearDir :" << root.errorString();
    return false;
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
    for (const QString &p : replaced) {
        stepResult = RemoveDir(p, host->progress());
        if (!stepResult)
            return false;
    }

    const FileRoot volume(drivePath);
    for (const QString &start : qAsConst(startFiles))
        if (!volume.remove(start))
            qWarning() << "CopySysOpToLirano3 :" << volume.errorString();
    const FileRoot source(sourceFolder);
    const QList<QByteArray> entries = relativeEntries(source, sortedListing(sourceFolder));
    // A system copied only in part must not end as "installation completed". The failure is told
    // once, by the caller; a full player is said once, not asked about for every later file.
    CopyRules rules;
    rules.tellFolderFailure = false;
    rules.endWhenFull = true;
    rules.fullReason = playerFullReason();
    if (!copyList(source, volume, entries, QByteArray(), progress, rules)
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

// ---------------------------------------------------------------------------------------------
// The six procedures

// One procedure from its start to its end: a second one is refused meanwhile, and whichever way
// the procedure leaves, the shared controls are hidden and the next one may start.
class MaintenanceProcedures::ProcedureRun
{
public:
    ProcedureRun(MaintenanceProcedures *procedures, const char *name)
        : procs(procedures), started(procedures->beginProcedure(name))
    { }
    ~ProcedureRun()
    {
        if (!started)
            return;
        if (hidesProgress)
            procs->endProcedure();
        procs->playerClaim.release();
        procs->running = false;
    }
    ProcedureRun(const ProcedureRun &) = delete;
    ProcedureRun &operator=(const ProcedureRun &) = delete;

    bool isStarted() const { return started; }
    // The controls are left as they are at the end: nothing showed them, or the step that did
    // hid them itself.
    void leaveProgress() { hidesProgress = false; }

private:
    MaintenanceProcedures *procs;
    bool started;
    bool hidesProgress = true;
};

void MaintenanceProcedures::updateLiranoWithLastRelease()
{
    const ProcedureRun run(this, "updateLiranoWithLastRelease");
    if (run.isStarted())
        done = InstallSwUpdate(true);
}

void MaintenanceProcedures::makeSecurityCopyOfSongs()
{
    const ProcedureRun run(this, "makeSecurityCopyOfSongs");
    if (!run.isStarted())
        return;
    host->setAbortPressed(false);
    host->setProgressVisible(true);
    const QString drive = lookForPlayer(host->progress());
    if (drive.isEmpty())
        return showNotFound();
    const QString folder = chooseBackupFolder();
    if (folder.isEmpty())
        return;
    // A confirmed STOP ends the procedure without another word.
    if (!SaveContents(drive, folder))
        return aborted() ? void() : showBackupFailed();
    if (aborted())
        return;
    if (verifyBackups && !VerifyBackup(drive, folder))
        return aborted() ? void() : showBackupFailed();
    done = true;
    showDone();
}

void MaintenanceProcedures::restoreSecurityCopyOfSongs()
{
    const ProcedureRun run(this, "restoreSecurityCopyOfSongs");
    if (!run.isStarted())
        return;
    host->setAbortPressed(false);
    host->setProgressVisible(true);
    const QString drive = lookForPlayer(host->progress());
    if (drive.isEmpty())
        return showNotFound(true);
    if (!claimPlayer(drive) || aborted())
        return;
    setLabel(QCoreApplication::translate("MainWindow", "Ripristino copia di backup sul Lirano..."));
    const QString folder = Dialogs::getExistingDirectory(
            host->hostWidget(),
            QCoreApplication::translate("MainWindow",
                                        "Scegli cartella da cui prendere i files salvati"),
            QString());
    if (folder.isEmpty())
        return;
    if (!RestoreContents(folder, drive))
        return aborted() ? void() : showRestoreFailed();
    if (aborted())
        return;
    done = true;
    showDone();
}

void MaintenanceProcedures::reinstallOpSysOnly()
{
    ProcedureRun run(this, "reinstallOpSysOnly");
    if (!run.isStarted())
        return;
    // Install_All hides the controls itself.
    run.leaveProgress();
    procedureValid = true;
    Install_All(host->progress());
}

void MaintenanceProcedures::reinstallOpSysAndCleanSongs()
{
    ProcedureRun run(this, "reinstallOpSysAndCleanSongs");
    if (!run.isStarted())
        return;
    host->setAbortPressed(false);
    const auto answer = Dialogs::box(
            host->hostWidget(), Dialogs::Question,
            QCoreApplication::translate("MainWindow", "Azzeramento HD Lirano4"),
            QCoreApplication::translate("MainWindow",
                                        "ATTENZIONE!\nOgni contenuto presente nell' HD verrà "
                                        "cancellato!\nContinuare?"),
            {{Dialogs::Yes, QStringLiteral("Si")}, {Dialogs::No, QStringLiteral("No")}},
            Dialogs::Yes);
    if (answer != Dialogs::Yes) {
        run.leaveProgress();
        return;
    }

    ProgressView *progress = host->progress();
    host->setProgressVisible(true);
    const QString drive = lookForPlayer(progress);
    if (drive.isEmpty())
        return showNotFound();
    if (!claimPlayer(drive))
        return;
    const QString temporary = downloadAndUnpackSystem(progress);
    if (temporary.isEmpty() || !formatPlayer(drive) || aborted())
        return;
    setLabel(transferringSystemText());
    if (!CopySysOpToLirano3(temporary, drive, progress)) {
        RemoveDir(temporary, progress);
        return;
    }
    if (!aborted())
        finishInstallation(temporary);
}

void MaintenanceProcedures::reinstallOpSysAndRestoreSongs()
{
    const ProcedureRun run(this, "reinstallOpSysAndRestoreSongs");
    if (!run.isStarted())
        return;
    host->setAbortPressed(false);
    ProgressView *progress = host->progress();
    const QString drive = lookForPlayer(progress);
    if (drive.isEmpty())
        return showNotFound();
    if (!claimPlayer(drive))
        return;

    setLabel(QCoreApplication::translate("MainWindow", "Copia di backup dei files sul PC..."));
    const QString backup = chooseBackupFolder();
    if (backup.isEmpty())
        return;
    if (!SaveContents(drive, backup))
        return aborted() ? void() : showBackupFailed();
    if (aborted())
        return;
    // Nothing is erased unless every song is in the backup as it is on the player.
    if (!VerifyBackup(drive, backup))
        return aborted() ? void() : showBackupFailed();
    leftOutNote.clear();

    const QString temporary = downloadAndUnpackSystem(progress);
    if (temporary.isEmpty() || !formatPlayer(drive))
        return;
    setLabel(transferringSystemText());
    // The songs go back even when the system copy failed; the failure is told after them.
    const bool systemCopied = copySystem(temporary, drive, progress);
    if (!systemCopied)
        RemoveDir(temporary, progress);
    if (aborted())
        return;

    setLabel(QCoreApplication::translate("MainWindow", "Ripristino copia di backup sul Lirano..."));
    if (!RestoreContents(backup, drive))
        return aborted() ? void() : showRestoreFailed();
    if (aborted())
        return;
    if (!systemCopied)
        return showSystemCopyFailed();
    finishInstallation(temporary);
}
