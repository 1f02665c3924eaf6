// Song backup and restore: the player's files listed, copied into a folder of the computer
// and read back, and put back on the player; the copies of lists of files and the removals.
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
#include "fileops/regularfile.h"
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

} // namespace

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
                got = RegularFile::readAt(a, mine.data(), Chunk, at);
                gotCopy = got < 0 ? -1 : RegularFile::readAt(b, copy.data(), Chunk, at);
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
    // The folders of both sides opened once for all of their files, not once for every look at
    // a file and again for its copy: on a player served by a file-system process each open is a
    // trip to it.
    const FileRoot::HeldFolders heldFrom(from), heldTo(to);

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
