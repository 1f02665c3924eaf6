/*
 * Runs the maintenance jobs for a Lirano4 connected to the PC: update, backup of the songs,
 * restore, and three ways of reinstalling the system. Every job opens a ProcedureRun, which
 * refuses a second job while one runs and whose destructor ends the job on whatever path it
 * returns. The longer jobs look for the player, work through steps that report success as a bool
 * or a non-empty path, and turn a failure into a box unless STOP caused it. Steps share the hooks,
 * which keep the window alive, and failureReason and leftOutNote, which the next suitable box
 * shows and clears. Erasing comes only after the new system is unpacked on the PC.
 */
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

namespace ProcedureShared {

// True when the disk holding `path` is mounted read-only; says so in the log.
bool readOnlyDisk(const QString &path, const char *who)
{
    // Only the log hears of it here: no box is shown and no reason is kept for a later one.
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

QString playerFullReason()
{
    return QCoreApplication::translate("MainWindow",
                                       "Il disco di Lirano4 è pieno: liberare spazio sul Lirano4 "
                                       "e ripetere l'operazione.");
}

void processEvents()
{
    // Handles pending events for at most 100 ms, or less when none are left. User input is among
    // them, so a slot can start from inside a running step; beginProcedure relies on its running
    // flag to turn such a second procedure away.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

void tell(QWidget *parent, Dialogs::Icon icon, const QString &title, const QString &text,
          const QString &okLabel)
{
    Dialogs::box(parent, icon, title, text, {{Dialogs::Ok, okLabel}}, Dialogs::Ok);
}

} // namespace ProcedureShared

using namespace ProcedureShared;

namespace {

using Buttons = Dialogs::Buttons;

} // namespace

// The host is only pointed to, never deleted here, so it has to outlive this object. Both hooks
// capture this and must not be called after it is gone.
MaintenanceProcedures::MaintenanceProcedures(ProcedureHost *h, QObject *parent)
    : QObject(parent), host(h)
{
    // Painting and event handling for every one of tens of thousands of files, or every chunk of
    // a big one, would cost more than the files themselves; a few dozen times a second keeps the
    // window and STOP alive.
    hooks.processEvents = [this] {
        // Without a view the pump still handles events, so STOP keeps working for a step that
        // shows no progress.
        if (pumpView) {
            // setValue repaints at once when the shown number changes: only as often as we paint.
            if (pumpValue >= 0 && pumpView->progressValue() != pumpValue)
                pumpView->setProgressValue(pumpValue);
            pumpView->repaintProgress();
        }
        processEvents();
    };
    // Asks the host afresh at every call, so a STOP pressed during the pump just before is seen at
    // the next checkpoint.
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
    // The view stays set after the return and later pumps repaint it too, so it must live until
    // another one, or null, takes its place.
    pumpView = progress;
    hooks.pump();
}

bool MaintenanceProcedures::settle(const FileRoot &root, const char *who)
{
    // Each copied file is on the disk already; this is the rest of the disk's writes (folders,
    // removals), so that "done" is true also after the plug is pulled.
    if (root.syncDisk())
        return true;
    // The failure is logged and returned, but noteReason is not called: a caller that wants the
    // user to know has to keep a reason or show a box itself.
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
    // The main window's own view is switched by the host; any other view is reset by hand below,
    // and a null one is ignored.
    if (progress == host->progress()) {
        host->setProgressVisible(visible);
        return;
    }
    if (!progress)
        return;
    // The value and the text are reset when showing as well as when hiding, so no old progress
    // appears. A label set before this call is lost: show the view first, then set its label.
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
    // Stored without its trailing slash because findDrive adds one: "/mnt/p/" is kept as "/mnt/p"
    // and handed out as "/mnt/p/" again.
    driveOverride = FolderPaths::withoutTrailingSlash(folder);
}

QString MaintenanceProcedures::findDrive()
{
    // With an override set, discovery is never tried, not even when the folder is gone. The folder
    // is tested at every call, so one that disappears and returns is found again.
    if (!driveOverride.isEmpty())
        return QFileInfo(driveOverride).isDir() ? driveOverride + QLatin1Char('/') : QString();
    FileManagerLirano fm;
    return fm.FindLiranoDrive();
}

void MaintenanceProcedures::noteReason(const QString &why)
{
    // The slot is free again once withReason has used it or beginProcedure has cleared it. An
    // empty text leaves it free for the next reason.
    if (failureReason.isEmpty())
        failureReason = why;
}

QString MaintenanceProcedures::withReason(const QString &text)
{
    // Calling this uses the reason up. If a step notes "disk full" and two failure boxes follow,
    // the first shows it below its text and the second shows its plain text, unless a new reason
    // was noted in between.
    if (failureReason.isEmpty())
        return text;
    const QString out = text + QStringLiteral("\n\n") + failureReason;
    failureReason.clear();
    return out;
}

// The flag chooses only the button's text: the translated "Ok" or the fixed OkText.
// restoreSecurityCopyOfSongs asks for the translated one, the other procedures here take the
// default.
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
    // Title and text are the same bare word, so a reason kept with noteReason is the only detail
    // the user gets.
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

// In reinstallOpSysAndRestoreSongs this box comes after the restore. As the first reason is the
// one kept, what the failed system copy noted is still there, provided no other failure box has
// used it.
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
    // Cleared once it is in the text, so the note appears in one closing box only.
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
    // The code goes into the title, untranslated: code 2 gives "Download Error , Cod 2". The text
    // below is the same for every code, apart from a kept reason.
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
    // A refused call leaves before the resets below, so the result, the reason and the note of the
    // running procedure stay as they are. After a true return someone must set running back to
    // false, which ProcedureRun does.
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
        // A refused run must touch nothing: the claim, the controls and the running flag belong to
        // the procedure that is still on the stack below it.
        if (!started)
            return;
        // The running flag falls last, so a procedure asked for while the controls are hidden or
        // the player is released is still refused.
        if (hidesProgress)
            procs->endProcedure();
        procs->playerClaim.release();
        procs->running = false;
    }
    // A copy would end the procedure a second time, and the first of the two destructors would let
    // another procedure in too early.
    ProcedureRun(const ProcedureRun &) = delete;
    ProcedureRun &operator=(const ProcedureRun &) = delete;

    bool isStarted() const { return started; }
    // The controls are left as they are at the end: nothing showed them, or the step that did
    // hid them itself.
    void leaveProgress() { hidesProgress = false; }

private:
    MaintenanceProcedures *procs;
    // Kept from the constructor because running alone cannot tell the destructor whose procedure
    // it is: it is true for a refused run as well.
    bool started;
    bool hidesProgress = true;
};

void MaintenanceProcedures::updateLiranoWithLastRelease()
{
    const ProcedureRun run(this, "updateLiranoWithLastRelease");
    // The step's own result becomes done. A refused call leaves done alone, since it belongs to
    // the procedure that is running.
    if (run.isStarted())
        done = InstallSwUpdate(true);
}

void MaintenanceProcedures::makeSecurityCopyOfSongs()
{
    const ProcedureRun run(this, "makeSecurityCopyOfSongs");
    if (!run.isStarted())
        return;
    // A STOP left over from an earlier procedure would otherwise end this one at its first
    // checkpoint.
    host->setAbortPressed(false);
    host->setProgressVisible(true);
    const QString drive = lookForPlayer(host->progress());
    // The box is shown while run still exists, so other procedures are refused until the user
    // closes it.
    if (drive.isEmpty())
        return showNotFound();
    const QString folder = chooseBackupFolder();
    if (folder.isEmpty())
        return;
    // A confirmed STOP ends the procedure without another word.
    if (!SaveContents(drive, folder))
        return aborted() ? void() : showBackupFailed();
    // STOP can come so late that the step still returns true; without this check the procedure
    // would go on to "Fatto".
    if (aborted())
        return;
    // The check is optional here because the songs stay on the player.
    // reinstallOpSysAndRestoreSongs, which erases them, runs it whatever this flag says.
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
    // Claimed before the folder is asked for, so the user does not choose one for a player that
    // cannot be used. claimPlayer has shown its own box when it fails.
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
    // Source first, then destination: the backup folder leads here, while SaveContents takes the
    // player first. Both are strings, so the compiler would not notice a swap.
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
    // Steps clear this flag when they fail, so it has to be raised again before each Install_All,
    // which tests it.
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
    // Any answer but Yes ends the procedure before the player is even looked for. The controls are
    // not shown yet, so the run is told to leave them alone.
    if (answer != Dialogs::Yes) {
        run.leaveProgress();
        return;
    }

    ProgressView *progress = host->progress();
    host->setProgressVisible(true);
    const QString drive = lookForPlayer(progress);
    if (drive.isEmpty())
        return showNotFound();
    // Held before the download, so a player that cannot be claimed does not cost the user a long
    // transfer first.
    if (!claimPlayer(drive))
        return;
    const QString temporary = downloadAndUnpackSystem(progress);
    // The order of the tests matters: formatPlayer runs only when the unpacked system is there, so
    // a failed download leaves the songs on the player. A STOP during the erase ends here, before
    // anything is copied.
    if (temporary.isEmpty() || !formatPlayer(drive) || aborted())
        return;
    setLabel(transferringSystemText());
    if (!CopySysOpToLirano3(temporary, drive, progress)) {
        // CopySysOpToLirano3 has told the failure already; what remains is to remove the unpacked
        // system from the PC. After a good copy finishInstallation does that.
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
    // Claimed before the backup, so the player that is saved and checked is the one held for the
    // erase later on.
    if (!claimPlayer(drive))
        return;

    setLabel(QCoreApplication::translate("MainWindow", "Copia di backup dei files sul PC..."));
    const QString backup = chooseBackupFolder();
    // Nothing has been erased up to here, so a cancelled chooser simply ends the procedure.
    if (backup.isEmpty())
        return;
    if (!SaveContents(drive, backup))
        return aborted() ? void() : showBackupFailed();
    if (aborted())
        return;
    // Nothing is erased unless every song is in the backup as it is on the player.
    if (!VerifyBackup(drive, backup))
        return aborted() ? void() : showBackupFailed();
    // Drops what the backup may have noted as left out, so that it cannot turn up in a later
    // closing box.
    leftOutNote.clear();

    const QString temporary = downloadAndUnpackSystem(progress);
    // The last point at which the songs are still on the player. formatPlayer is reached only with
    // a verified backup and an unpacked system, and shows its own box when it fails.
    if (temporary.isEmpty() || !formatPlayer(drive))
        return;
    setLabel(transferringSystemText());
    // The songs go back even when the system copy failed; the failure is told after them.
    const bool systemCopied = copySystem(temporary, drive, progress);
    // The unpacked system goes at once after a failed copy, and before the STOP check below, so a
    // copy ended by STOP is cleaned up too. After a good copy the folder is still needed by
    // finishInstallation.
    if (!systemCopied)
        RemoveDir(temporary, progress);
    // A STOP seen here leaves the player erased and the songs only in the backup folder;
    // restoreSecurityCopyOfSongs can bring them back from there.
    if (aborted())
        return;

    setLabel(QCoreApplication::translate("MainWindow", "Ripristino copia di backup sul Lirano..."));
    if (!RestoreContents(backup, drive))
        return aborted() ? void() : showRestoreFailed();
    if (aborted())
        return;
    // The songs are back by now, so the user hears that only the system has to be installed again.
    // The update is skipped, as it goes on top of a complete system.
    if (!systemCopied)
        return showSystemCopyFailed();
    finishInstallation(temporary);
}
