/*
 * Runs the installation procedures as a whole and compares the player's disk, the boxes shown and
 * the addresses requested with what each outcome calls for. Before each test the server gets its
 * intact archives back and a new exFAT volume is filled with an old system, a pending update and
 * some songs. A test may then spoil one thing, lets a procedure run to its end and compares
 * snapshots of the volume. Boxes are answered by a script, either from a queue filled beforehand
 * or from a hook that runs when a box is asked. Settings made once at the start lead the
 * procedures to the test server.
 */
#include "maintenancefixtures.h"
#include "support/testhttpserver.h"

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"

#include "maintenance/check.h"
#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"
#include "maintenance/systemintegrity.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString AllPath = QStringLiteral("/download/Lirano4/LiranoAll.zip");
const QString UpdatePath = QStringLiteral("/download/Lirano4/LiranoUpdate.l4");

// The user's songs and folders: everything but the system entries installation replaces.
QMap<QString, QByteArray> userFiles(const QMap<QString, QByteArray> &all)
{
    QMap<QString, QByteArray> out;
    for (auto it = all.begin(); it != all.end(); ++it) {
        // The first part of the path decides, whatever its case: "System/Playlist/Mine.pls" gives
        // "system" and is left out, "Rock/Live/Encore.mid" gives "rock" and is kept. A file in the
        // root, such as AUTOEXEC.BAT, has no slash, so its whole name is compared.
        const QString top = it.key().section(QLatin1Char('/'), 0, 0).toLower();
        if (top != "system" && top != "bridges" && top != "effects" && top != "autoexec.bat"
            && top != "liranoupdate")
            out.insert(it.key(), it.value());
    }
    return out;
}

// Must match the box title character for character, including the space before the comma: code 2
// gives "Download Error , Cod 2".
QString downloadError(int code)
{
    return QStringLiteral("Download Error , Cod %1").arg(code);
}

// Plain UTF-8 bytes with an accented letter in them, so the comparison has to go through
// QString::fromUtf8().
const char *const InstalledText
        = "Installazione terminata.\nSpegnere il Lirano e scollegare dal PC e riaccendere "
          "Lirano.\nSe viene chiesto di riavviare, spegnere e accendere\nfinchè non appare la "
          "lista delle canzoni.";

const char *const SystemCopyFailedText = "Procedura terminata in modo inaspettato.\nProvare a "
                                         "reinstallare il sistema operativo.";

} // namespace

// Installation and the procedures end to end: the archives come from an in-test server, unar
// unpacks them, the player is a loop-mounted exFAT volume.
class TstInstallation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening());
        // A skip here skips every test of the class, since without the extractor hardly any
        // procedure could get past its unpacking step.
        if (QStandardPaths::findExecutable("unar").isEmpty())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        // Packed once and served again before each test.
        allZip = zipBytes(systemArchiveFiles());
        updateZip = zipBytes(updatePackageFiles());
        // A download below 10000 bytes counts as failed, so smaller archives would make the tests
        // fail for a reason that has nothing to do with installation.
        QVERIFY(allZip.size() > 10000 && updateZip.size() > 10000);
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        setSetting("Device/FormatProgram", sourceDir() + "/scripts/format-lirano4.sh");
    }
    void cleanupTestCase()
    {
        // Takes the server's address and the script path out of the settings again, since the
        // server is gone after this class.
        setSetting("Network/DownloadBaseUrl", QVariant());
        setSetting("Device/FormatProgram", QVariant());
    }

    void init()
    {
        // An earlier test may have put a broken archive or an error page under these addresses, so
        // both are set anew.
        server.serve(AllPath, allZip);
        server.serve(UpdatePath, updateZip);
        server.requests.clear();
        volume = std::make_unique<ExfatVolume>(32);
        // Skips only the test about to run; the attempt is made again for the next one.
        if (!volume->isValid())
            QSKIP(qPrintable(volume->error()));
        player = std::make_unique<PlayerVolume>(PlayerVolume::onFolder(volume->volumePath()));
        // From here on the procedures find the mounted volume as their player.
        player->pointSettingsHere();
        // Each entry has a part to play: the old library and bridge show whether the former system
        // is removed, the playlist whether it is carried over, the stale update whether it is
        // replaced, and the remaining files are the songs that must survive.
        player->addFile("AUTOEXEC.BAT", "OLD START");
        player->addFile("System/Lirano/Lirano.exe", "old system");
        player->addFile("System/Old/Legacy.dll", "old library");
        player->addFile("System/Playlist/Mine.pls", "my playlist");
        player->addFile("BRIDGES/OldBridge.mp3", "old bridge");
        player->addFile("Rock/Song.mp3", noise(3000, 20));
        player->addFile("Rock/Live/Encore.mid", noise(2000, 21));
        player->addFile("Best.Of/Hit.kar", noise(1000, 22));
        player->addFile("LiranoUpdate/Stale.bin", "stale update");
        // Formatting creates a new identifier, so comparing it later tells a formatted volume from
        // one whose files were merely deleted.
        uuidBefore = volumeUuid(volume->device());
    }
    void cleanup()
    {
        // The player works inside the volume's mounted folder, so it goes first, in the reverse
        // order of init().
        player.reset();
        volume.reset();
        removeDownloadFolder();
    }

    void updateProcedure()
    {
        const auto songsBefore = userFiles(player->snapshot());
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.updateLiranoWithLastRelease();

        QCOMPARE(dialogs.titles(), QStringList {"Fine operazioni"});
        QVERIFY(dialogs.asked.first().text.startsWith("Aggiornamento scaricato.\n"));
        // A plain update fetches its own package and leaves the full system archive alone.
        QCOMPARE(server.requests, QStringList {UpdatePath});
        // The whole content of the folder is compared, so the stale file of the earlier update
        // must be gone too.
        QCOMPARE(filesBelow(player->path("LiranoUpdate")),
                 (QMap<QString, QByteArray> {
                         {"Update.bin", updatePackageFiles().value("LiranoUpdate/Update.bin")},
                         {"ReadMe.txt", updatePackageFiles().value("LiranoUpdate/ReadMe.txt")}}));
        QCOMPARE(userFiles(player->snapshot()), songsBefore);
        QVERIFY(filesBelow(DownloadManager::downloadFolder()).isEmpty());
        QVERIFY(!host.bar->isVisible() && !host.label->isVisible() && !host.stop->isVisible());
    }

    // STOP while the extractor runs: it is ended at once, not when it is done, and what it had
    // written goes with the archive.
    void stopEndsTheUnpackAtOnce()
    {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        // An extractor that writes a part and then takes its time; the real lsar lists.
        QFile fake(bin.path() + "/unar");
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // The loop walks through the arguments until one is left and remembers what follows -o.
        // Called with "-o DIR a.zip" it sets out to DIR in the first round, passes over DIR in the
        // second and stops at the archive. The exec replaces the shell with sleep, so ending the
        // started process ends the sleep as well and leaves no child behind.
        fake.write("#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                   "mkdir -p \"$out/System\" && echo part > \"$out/System/part.bin\"\n"
                   "exec sleep 30\n");
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // Put in front, so the script is found before the real unar while other programs, lsar
        // among them, still come from the old path.
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);

        // The archive is placed by hand, which leaves the download out of the test and the time
        // measured.
        const QString folder = DownloadManager::newDownloadFolder();
        QVERIFY(!folder.isEmpty());
        const QString archive = folder + "/LiranoAll.zip";
        QFile zip(archive);
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(allZip);
        zip.close();

        FakeHost host;
        MaintenanceProcedures procs(&host);
        QElapsedTimer sinceStop;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // STOP is given once the extractor has demonstrably written something, so there is a
            // part to clean up. The test of the flag keeps later ticks from restarting the clock.
            if (!host.abort && QFile::exists(folder + "/System/part.bin")) {
                host.abort = true;
                sinceStop.start();
            }
        });
        watch.start(5);
        QElapsedTimer t;
        t.start();
        const bool unpacked = procs.DecompressLiranoSysOp(archive, host.progress());
        // Read straight after the return, before other work adds to it. It is -1 when STOP was
        // never given, which the lower bound below turns into a failure.
        const qint64 afterStop = sinceStop.isValid() ? sinceStop.elapsed() : -1;
        watch.stop();
        // Restored before the first check, because a failing check leaves the function and later
        // tests would find the fake extractor.
        qputenv("PATH", path);

        QVERIFY(!unpacked);
        QVERIFY2(host.abort, "the extractor never wrote");
        qInfo("STOP to the end of the unpack: %lld ms", afterStop);
        // 250 ms is the aim; the bound here leaves room for a loaded machine.
        QVERIFY2(afterStop >= 0 && afterStop < 1500, qPrintable(QString::number(afterStop)));
        QVERIFY(t.elapsed() < 20000);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The code names the step that failed: 1 the download, 2 the unpacking, 3 the package's folder
    // or its copy to the player.
    void updateFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::newRow("package missing") << "404" << 1;
        QTest::newRow("package is no archive") << "garbage" << 2;
        QTest::newRow("no extractor") << "no unar" << 2;
        QTest::newRow("package without its folder") << "no folder" << 3;
        QTest::newRow("update copy fails") << "bad name" << 3;
    }
    void updateFailures()
    {
        QFETCH(QString, fault);
        QFETCH(int, code);
        const QByteArray path = qgetenv("PATH");
        if (fault == "404")
            server.serve(UpdatePath, "<html>gone</html>", 404);
        if (fault == "garbage")
            server.serve(UpdatePath, noise(20000, 30));
        // With no usable search path the extractor cannot be found, though the download before it
        // still works.
        if (fault == "no unar")
            qputenv("PATH", "/nonexistent");
        // The 12000 bytes keep the package large enough to count as downloaded, so the fault shows
        // up later as code 3 and not as code 1.
        if (fault == "no folder")
            server.serve(UpdatePath, zipBytes({{"Elsewhere/Update.bin", noise(12000, 31)}}));
        // The question mark is fine on the computer's disk but not on exFAT, so unpacking succeeds
        // and the copy to the player fails.
        if (fault == "bad name")
            server.serve(UpdatePath,
                         zipBytes({{"LiranoUpdate/Update.bin", noise(12000, 32)},
                                   {"LiranoUpdate/What?.bin", "exFAT cannot name this"}}));
        ScriptedDialogs dialogs;
        // Runs while the box is being asked, so the queued No goes to that very box. Only the copy
        // error is answered this way.
        dialogs.onAsk = [&](const DialogRequest &r) {
            if (r.title == "Errore sulla copia")
                dialogs.answers.enqueue(Dialogs::No);
        };
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QElapsedTimer t;
        t.start();
        const bool ok = procs.InstallSwUpdate(true);
        qputenv("PATH", path);

        QVERIFY(!ok);
        // Only the last box is compared, because a copy error may have been shown before it.
        QCOMPARE(dialogs.titles().last(), downloadError(code));
        QCOMPARE(dialogs.asked.last().icon, Dialogs::Critical);
        QCOMPARE(dialogs.asked.last().text,
                 QStringLiteral("C'è stato un errore durante il download dell' aggiornamento di "
                                "Lirano\nRiprovare più tardi"));
        QVERIFY(!dialogs.titles().contains("Fine operazioni"));
        if (fault == "no unar") {
            // Nothing was waited for and the package stays for another try.
            QVERIFY(t.elapsed() < 5000);
            QVERIFY(QFile::exists(DownloadManager::downloadFolder() + "/LiranoUpdate.l4"));
        }
        if (code == 3) {
            // No half update is left for the player to apply.
            QVERIFY(!player->exists("LiranoUpdate"));
            QVERIFY(!QFile::exists(DownloadManager::downloadFolder() + "/LiranoUpdate"));
        } else {
            // With codes 1 and 2 the procedure ends before it touches the player, so the update
            // that was already pending there stays.
            QCOMPARE(player->read("LiranoUpdate/Stale.bin"), QByteArray("stale update"));
        }
    }

    void reinstallOnly()
    {
        const auto songsBefore = userFiles(player->snapshot());
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.reinstallOpSysOnly();

        QCOMPARE(dialogs.titles(), QStringList {"Fine operazioni"});
        QCOMPARE(dialogs.asked.first().text, QString::fromUtf8(InstalledText));
        // The order counts too: the system is fetched first, the update that goes on top of it
        // second.
        QCOMPARE(server.requests, (QStringList {AllPath, UpdatePath}));
        const auto after = player->snapshot();
        // The old system is gone (its playlists with it), the new one is in place.
        QVERIFY(!player->exists("System/Old/Legacy.dll"));
        QVERIFY(!player->exists("BRIDGES/OldBridge.mp3"));
        QVERIFY(!player->exists("System/Playlist/Mine.pls"));
        const auto archive = systemArchiveFiles();
        // Checks only that each archived file arrived intact; other files may be present, since
        // the songs stay on the disk.
        for (auto it = archive.begin(); it != archive.end(); ++it)
            QCOMPARE(player->read(it.key()), it.value());
        QVERIFY(player->exists("LiranoUpdate/Update.bin"));
        QVERIFY(!player->exists("LiranoUpdate/Stale.bin"));
        QCOMPARE(userFiles(after), songsBefore);
        QVERIFY(procs.procedureValid);
        QVERIFY(!host.bar->isVisible());
        QVERIFY(filesBelow(DownloadManager::downloadFolder()).isEmpty());
    }

    // No answers are queued here, and the erasing goes ahead: a box without a scripted answer does
    // not stop the procedure.
    void reinstallAfterErasing()
    {
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.reinstallOpSysAndCleanSongs();

        QCOMPARE(
                dialogs.titles(),
                (QStringList {"Azzeramento HD Lirano4", "Cancellazione Drive", "Fine operazioni"}));
        QCOMPARE(ScriptedDialogs::buttonLabels(dialogs.asked[0]), (QStringList {"Si", "No"}));
        QCOMPARE(dialogs.asked[1].text,
                 "ATTENZIONE: Il drive " + player->drivePath()
                         + " verrà cancellato.\nVuoi continuare?");
        // Really formatted: a new file system, the songs gone, exactly the new system there.
        QVERIFY(volumeUuid(volume->device()) != uuidBefore);
        QCOMPARE(runProgram("blkid", {"-s", "LABEL", "-o", "value", volume->device()}),
                 QStringLiteral("LIRANO4"));
        // Both archives together make up the entire expected content. The names are compared
        // first, so a single surviving old file fails the test, and the contents after that.
        auto expected = systemArchiveFiles();
        const auto update = updatePackageFiles();
        for (auto it = update.begin(); it != update.end(); ++it)
            expected.insert(it.key(), it.value());
        QCOMPARE(player->snapshot().keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(player->read(it.key()), it.value());
    }

    // The two questions come at different stages. No to the first ends everything before a request
    // is made. No to the second comes when the system archive has already been fetched, so there
    // is one request and an error box about the formatting, but the update is not asked for.
    void eraseDeclined_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("No to Azzeramento HD")
                << QList<int> {Dialogs::No} << QStringList {"Azzeramento HD Lirano4"} << false;
        QTest::newRow("No to Cancellazione Drive")
                << QList<int> {Dialogs::Yes, Dialogs::No}
                << QStringList {"Azzeramento HD Lirano4", "Cancellazione Drive",
                                "Errore di formattazione"}
                << true;
    }
    void eraseDeclined()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, titles);
        QFETCH(bool, downloaded);
        const auto before = player->snapshot();
        ScriptedDialogs dialogs;
        // The table holds plain integers, so each one is turned back into a button here.
        for (int a : answers)
            dialogs.answers << Dialogs::Button(a);
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.reinstallOpSysAndCleanSongs();
        QCOMPARE(dialogs.titles(), titles);
        QCOMPARE(server.requests, downloaded ? QStringList {AllPath} : QStringList {});
        // Equal files alone would not rule out that the disk was formatted and refilled, hence the
        // identifier as well.
        QCOMPARE(player->snapshot(), before);
        QCOMPARE(volumeUuid(volume->device()), uuidBefore);
        QVERIFY(!host.bar->isVisible());
    }

    void reinstallKeepingTheSongs()
    {
        const auto songsBefore = userFiles(player->snapshot());
        QTemporaryDir backup;
        ScriptedDialogs dialogs;
        // Answers the question for a backup folder, which lies outside the player and so survives
        // the formatting.
        dialogs.directories << backup.path();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.reinstallOpSysAndRestoreSongs();

        QCOMPARE(dialogs.titles(), (QStringList {"Cancellazione Drive", "Fine operazioni"}));
        QCOMPARE(dialogs.directoryCaptions,
                 QStringList {"Scegli una cartella per il salvataggio dei files"});
        QVERIFY(volumeUuid(volume->device()) != uuidBefore);
        // Every song is back, byte for byte, beside the new system.
        QCOMPARE(userFiles(player->snapshot()), songsBefore);
        QCOMPARE(player->read("System/Lirano/Lirano.exe"),
                 systemArchiveFiles().value("System/Lirano/Lirano.exe"));
        // userFiles() leaves out everything below System, so the playlist needs a check of its
        // own. It comes back here, whereas a reinstallation without backup loses it.
        QCOMPARE(player->read("System/Playlist/Mine.pls"), QByteArray("my playlist"));
        QVERIFY(!player->exists("System/Old/Legacy.dll"));
    }

    // A system the player's disk cannot take: one file, or one folder, whose name exFAT refuses.
    void failedSystemCopyStillRestoresTheSongs_data() { brokenSystemCopies(); }
    void failedSystemCopyStillRestoresTheSongs()
    {
        QFETCH(QString, brokenEntry);
        QFETCH(QStringList, titles);
        auto broken = systemArchiveFiles();
        // Everything else in the archive is intact, so this one entry is the sole cause of the
        // failure.
        broken.insert(brokenEntry, "exFAT cannot name this");
        server.serve(AllPath, zipBytes(broken));
        const auto songsBefore = userFiles(player->snapshot());
        QTemporaryDir backup;
        ScriptedDialogs dialogs;
        dialogs.directories << backup.path();
        QMap<QString, QByteArray> songsWhenTold;
        dialogs.onAsk = [&](const DialogRequest &r) {
            if (r.title == "Errore sulla copia")
                dialogs.answers.enqueue(Dialogs::No);
            // Takes the snapshot at the moment the failure box opens. Looking only after the
            // procedure would not show whether the songs were back before the user was told.
            if (r.title == "ERRORE")
                songsWhenTold = userFiles(player->snapshot());
        };
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.reinstallOpSysAndRestoreSongs();

        // The songs go back first; then the procedure ends with the failure, once.
        QCOMPARE(dialogs.titles(), QStringList {"Cancellazione Drive"} + titles);
        QCOMPARE(dialogs.asked.last().icon, Dialogs::Critical);
        QCOMPARE(dialogs.asked.last().text, QString::fromUtf8(SystemCopyFailedText));
        QCOMPARE(songsWhenTold, songsBefore);
        QCOMPARE(userFiles(player->snapshot()), songsBefore);
        // Nothing is placed on top of a broken system, and the old pending update is no song:
        // it is not in the backup, so it does not come back to be applied to the new system.
        QCOMPARE(server.requests, QStringList {AllPath});
        // Neither the new update nor the old one may be there: the first was not fetched, the
        // second went with the formatting.
        QVERIFY(!player->exists("LiranoUpdate/Update.bin"));
        QVERIFY(!player->exists("LiranoUpdate/Stale.bin"));
        QVERIFY(filesBelow(DownloadManager::downloadFolder()).isEmpty());
        QVERIFY(!host.bar->isVisible() && !procs.isRunning());
    }

    void reinstallWithABrokenSystemCopy_data() { brokenSystemCopies(); }
    // The same broken archives without formatting: the songs never leave the player, so they must
    // be untouched however the copy ends.
    void reinstallWithABrokenSystemCopy()
    {
        QFETCH(QString, brokenEntry);
        QFETCH(QStringList, titles);
        auto broken = systemArchiveFiles();
        broken.insert(brokenEntry, "exFAT cannot name this");
        server.serve(AllPath, zipBytes(broken));
        const auto songsBefore = userFiles(player->snapshot());
        ScriptedDialogs dialogs;
        dialogs.onAsk = [&](const DialogRequest &r) {
            if (r.title == "Errore sulla copia")
                dialogs.answers.enqueue(Dialogs::No);
        };
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.reinstallOpSysOnly();

        // Told once, by the critical box, and nothing after it.
        QCOMPARE(dialogs.titles(), titles);
        QCOMPARE(dialogs.asked.last().icon, Dialogs::Critical);
        QCOMPARE(dialogs.asked.last().text, QString::fromUtf8(SystemCopyFailedText));
        // A lone Ok: the box informs and offers no choice.
        QCOMPARE(ScriptedDialogs::buttonLabels(dialogs.asked.last()), QStringList {"Ok"});
        QCOMPARE(server.requests, QStringList {AllPath});
        QCOMPARE(userFiles(player->snapshot()), songsBefore);
        QVERIFY(filesBelow(DownloadManager::downloadFolder()).isEmpty());
        QVERIFY(!host.bar->isVisible() && !procs.isRunning());
    }

    void repairFromTheCheckPage()
    {
        // One missing system file is enough to make the check offer the repair.
        QFile::remove(player->path("System/GuiProc/GuiProc.exe"));
        ScriptedDialogs dialogs;
        dialogs.answers << Dialogs::Yes;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        Check check(&host.window);
        // This connection turns the Yes into a reinstallation: the check only emits a signal, and
        // the procedures do the work.
        connect(&check, &Check::reinstallOpSysOnly, &procs,
                &MaintenanceProcedures::reinstallOpSysOnly);
        QSignalSpy done(&check, &Check::checkDone);
        check.check_files(player->drivePath());

        QCOMPARE(dialogs.titles(), (QStringList {"File di sistema mancanti", "Fine operazioni"}));
        // The check must report its end once, even though a whole reinstallation was set off by
        // it.
        QCOMPARE(done.count(), 1);
        // Covers the file deleted above as well as the others that the check looks for.
        for (const QString &f : SystemIntegrity::requiredFiles())
            QVERIFY2(player->exists(f), qPrintable(f));
    }

private:
    // The broken entry of the system archive and the boxes after the erase question.
    static void brokenSystemCopies()
    {
        // The two rows fail differently. A file that cannot be created brings up the copy question
        // first and the critical box after the No. A folder that cannot be created goes straight
        // to the critical box.
        QTest::addColumn<QString>("brokenEntry");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("a file the player cannot name")
                << "System/Bad?.dll" << QStringList {"Errore sulla copia", "ERRORE"};
        QTest::newRow("a folder the player cannot name")
                << "System/Bad?/Data.dll" << QStringList {"ERRORE"};
    }

    TestHttpServer server;
    QByteArray allZip, updateZip;
    // Declared before the player, so it is also destroyed after it, matching the order in
    // cleanup().
    std::unique_ptr<ExfatVolume> volume;
    std::unique_ptr<PlayerVolume> player;
    QString uuidBefore;
};

L4_MAINTENANCE_TEST(TstInstallation)
#include "tst_installation.moc"
