/*
 * Drives the maintenance procedures, and the page whose buttons start them, against a player
 * volume built for the test and with scripted dialogs in place of a user. A test first points the
 * Device settings at its volume, then queues the dialog answers, then runs the procedure on a
 * FakeHost and compares what was recorded: dialog titles, chooser captions, files left and the
 * arguments the formatting helper was given. Settings are shared state that outlives a test
 * function, so those set for one case have to be replaced or cleared before the next. The last
 * class checks that a button emits its signal only with a player connected and that the page stays
 * locked while the signal is handled.
 */
#include "maintenancefixtures.h"
#include "support/testhttpserver.h"

#include "support/exfatvolume.h"
#include "support/mountentry.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"

#include "fileops/drivelock.h"
#include "maintenance/avanzate.h"
#include "maintenance/maintenanceprocedures.h"
#include "maintenance/volumecheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// Erasing only ever reaches the player's own volume.
class TstFormatGuard : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each data row, also after one that failed or was skipped, so a
    // recording formatter or the simulated flag of one row cannot reach the next.
    void cleanup()
    {
        setSetting("Device/FormatProgram", QVariant());
        setSetting("Device/SimulatedVolume", QVariant());
    }

    // The columns result and ran are kept apart because false can mean two things: refused before
    // the helper started (false, false), or erased by a helper that reported failure (false,
    // true), as in the last row.
    void eraseOnlyThePlayer_data()
    {
        QTest::addColumn<QString>("volume"); // exfat, relabelled, folder, root
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("ran");
        QTest::newRow("the player's volume")
                << "exfat" << false << int(Dialogs::Yes) << 0 << true << true;
        QTest::newRow("No to Cancellazione Drive")
                << "exfat" << false << int(Dialogs::No) << 0 << false << false;
        QTest::newRow("labelled otherwise")
                << "relabelled" << false << int(Dialogs::Yes) << 0 << false << false;
        QTest::newRow("a folder, not a volume")
                << "folder" << false << int(Dialogs::Yes) << 0 << false << false;
        // The simulated flag is on here, so the refusal comes from the path itself and not from
        // the demo mode being off.
        QTest::newRow("the root folder")
                << "root" << true << int(Dialogs::Yes) << 0 << false << false;
        QTest::newRow("the demo's folder")
                << "folder" << true << int(Dialogs::Yes) << 0 << true << true;
        QTest::newRow("the helper fails")
                << "folder" << true << int(Dialogs::Yes) << 1 << false << true;
    }
    // The helper set as Device/FormatProgram only records its arguments and exits with the row's
    // code, so a row can prove both what FormatLiranoDisk returned and whether anything would have
    // been erased.
    void eraseOnlyThePlayer()
    {
        QFETCH(QString, volume);
        QFETCH(bool, simulated);
        QFETCH(int, answer);
        QFETCH(int, exitCode);
        QFETCH(bool, result);
        QFETCH(bool, ran);

        // Declared before player, so it is destroyed after it: in the exfat rows player sits on
        // this volume's folder.
        std::unique_ptr<ExfatVolume> exfat;
        std::unique_ptr<PlayerVolume> player;
        QString drivePath;
        if (volume == "exfat" || volume == "relabelled") {
            exfat = std::make_unique<ExfatVolume>(16);
            // Rows that need a real exFAT volume are skipped with its own error text where it
            // cannot be made; the folder rows still run.
            if (!exfat->isValid())
                QSKIP(qPrintable(exfat->error()));
            if (volume == "relabelled") {
                // Still mounted at .../LIRANO4, but the disk is another one's.
                QVERIFY(exfat->unplug());
                // The label is written straight to the device between unplug and replug, so the
                // path handed to the procedure stays the same while the label on the disk becomes
                // MUSIC. A check of the folder name alone would let this row through.
                QCOMPARE(QProcess::execute("exfatlabel", {exfat->device(), "MUSIC"}), 0);
                QVERIFY(exfat->replug());
            }
            player = std::make_unique<PlayerVolume>(PlayerVolume::onFolder(exfat->volumePath()));
        } else {
            player = std::make_unique<PlayerVolume>();
        }
        player->pointSettingsHere();
        // Only the argument becomes "/"; the settings still point at the player's own folder.
        drivePath = volume == "root" ? QStringLiteral("/") : player->drivePath();
        // Only a folder seen on some volume can be the demo's player.
        if (result || ran)
            NEED_MOUNT_ENTRY(player->volumePath());

        QTemporaryDir helper;
        setSetting("Device/FormatProgram", recordingFormatter(helper, exitCode));
        setSetting("Device/SimulatedVolume", simulated);
        ScriptedDialogs dialogs;
        // One answer is enough, since each row expects exactly one question.
        dialogs.answers << Dialogs::Button(answer);
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QCOMPARE(procs.FormatLiranoDisk(drivePath), result);
        // The same single title holds for all seven rows: the question is put even for a volume
        // that is then refused, and neither a refusal nor a failing helper opens a second dialog
        // from here.
        QCOMPARE(dialogs.titles(), QStringList {"Cancellazione Drive"});
        QCOMPARE(ScriptedDialogs::buttonLabels(dialogs.asked.first()), (QStringList {"Si", "No"}));

        // An empty list means that the helper was never started, which is how a refusal is told
        // from a failed erase.
        const QStringList args = recordedArguments(helper);
        QCOMPARE(!args.isEmpty(), ran);
        // A real volume is passed as device and mount point. The demo's folder has no device, so
        // "-" takes its place and the folder follows in canonical form, with symbolic links
        // resolved.
        if (ran && exfat)
            QCOMPARE(args, (QStringList {exfat->device(), exfat->volumePath()}));
        else if (ran)
            QCOMPARE(args,
                     (QStringList {"-", QFileInfo(player->volumePath()).canonicalFilePath()}));
    }

    void driveWaitIsBounded_data()
    {
        QTest::addColumn<bool>("pressStop");
        QTest::newRow("time-out") << false;
        QTest::newRow("STOP") << true;
    }
    // The recording helper succeeds but also renames its second argument, the player's folder, to
    // a name ending in ".gone". FormatLiranoDisk then waits for a volume that cannot return, and
    // has to give up either at driveWaitMs or when the host's abort flag is set.
    void driveWaitIsBounded()
    {
        QFETCH(bool, pressStop);
        PlayerVolume player;
        player.pointSettingsHere();
        NEED_MOUNT_ENTRY(player.volumePath());
        QTemporaryDir helper;
        // The volume never comes back after the erase.
        setSetting("Device/FormatProgram",
                   recordingFormatter(helper, 0, QStringLiteral("mv \"$2\" \"$2.gone\"")));
        setSetting("Device/SimulatedVolume", true);
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // With STOP the limit is ten minutes, far beyond the 8 seconds allowed below, so only the
        // abort flag can end the wait in time. Without it the limit of 1.5 seconds has to do so.
        procs.driveWaitMs = pressStop ? 600000 : 1500;
        if (pressStop)
            QTimer::singleShot(1500, [&] { host.abort = true; });
        QElapsedTimer t;
        t.start();
        QVERIFY(!procs.FormatLiranoDisk(player.drivePath()));
        QVERIFY(t.elapsed() < 8000);
        // Shows that the false came from the wait after the erase and not from a refusal before
        // it.
        QVERIFY(!recordedArguments(helper).isEmpty());
    }

    // A folder that merely carries the player's name lies on some other volume, so it must not
    // pass as a format target.
    void mountOfAPlainFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + "/LIRANO4"));
        // Where the mount table shows nothing for the temporary folder, the refusal and its reason
        // are checked first, because the rest of the test needs a mount entry.
        if (!noMountEntry(dir.path()).isEmpty()) {
            // No volume is seen holding it: never taken for a safe disk, not even the demo's.
            setSetting("Device/SimulatedVolume", true);
            const VolumeCheck::Target t = VolumeCheck::formatTarget(dir.path() + "/LIRANO4/");
            QVERIFY(!t.ok);
            QCOMPARE(t.refusal, VolumeCheck::NotThePlayer);
            QVERIFY2(t.reason.contains("no mounted volume"), qPrintable(t.reason));
            NEED_MOUNT_ENTRY(dir.path());
        }
        // For a folder that is no mount itself the entry found is that of the volume holding it,
        // so the mount point has to differ from the folder's canonical path.
        const VolumeCheck::Mount m = MountTable::mountOf(dir.path());
        QVERIFY(m.isValid());
        QVERIFY(m.mountPoint != QFileInfo(dir.path()).canonicalFilePath());
        QVERIFY(!VolumeCheck::formatTarget(dir.path() + "/").ok);
        QVERIFY(!VolumeCheck::formatTarget(QString()).ok);
    }
};

// The procedures' messages, their end state and the guard against a second procedure.
class TstProcedures : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each data row, so every case starts from a fresh player with its system files
    // and exactly one song, whatever the previous case copied, erased or stopped halfway.
    void init()
    {
        player = std::make_unique<PlayerVolume>();
        player->pointSettingsHere();
        player->addSystemFiles();
        player->addFile("Rock/Song.mp3", "song");
    }

    // The captions tell whether the folder chooser was reached, the titles how the procedure
    // ended. A cancelled chooser gives a caption and no title: cancelling is not reported as an
    // error.
    void backupAndRestoreMessages_data()
    {
        QTest::addColumn<QString>("procedure");
        // "" cancels, "new" is a fresh folder, "busy" too while another process holds the player
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("captions");
        const QString saveCaption = "Scegli una cartella per il salvataggio dei files";
        const QString restoreCaption = "Scegli cartella da cui prendere i files salvati";
        QTest::newRow("backup, chooser cancelled")
                << "backup"
                << "" << true << QStringList {} << QStringList {saveCaption};
        QTest::newRow("backup done")
                << "backup"
                << "new" << true << QStringList {"Fatto"} << QStringList {saveCaption};
        QTest::newRow("backup onto the player")
                << "backup"
                << "player" << true << QStringList {"Errore durante il BackUp"}
                << QStringList {saveCaption};
        // The empty caption list fixes the order: the player is looked for before a folder is
        // asked for.
        QTest::newRow("backup, player missing")
                << "backup"
                << "new" << false << QStringList {"Lirano4 non è stato trovato"} << QStringList {};
        QTest::newRow("restore, chooser cancelled")
                << "restore"
                << "" << true << QStringList {} << QStringList {restoreCaption};
        QTest::newRow("restore done")
                << "restore"
                << "new" << true << QStringList {"Fatto"} << QStringList {restoreCaption};
        QTest::newRow("restore from the player")
                << "restore"
                << "player" << true << QStringList {"Errore durante il Restore"}
                << QStringList {restoreCaption};
        QTest::newRow("restore, player missing")
                << "restore"
                << "new" << false << QStringList {"Lirano4 non è stato trovato"} << QStringList {};
        // Another run changes the player: a restore beside it is refused before anything is
        // asked; a backup only reads it.
        QTest::newRow("restore beside another run")
                << "restore"
                << "busy" << true << QStringList {"ERRORE"} << QStringList {};
        QTest::newRow("backup beside another run")
                << "backup"
                << "busy" << true << QStringList {"Fatto"} << QStringList {saveCaption};
    }
    // Runs one procedure per row from start to end and checks its messages, then the state it
    // leaves behind: progress widgets hidden and isRunning() false, however it ended.
    void backupAndRestoreMessages()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, folder);
        QFETCH(bool, connected);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, captions);
        // One folder serves both ways: a restore takes Pop/Saved.mp3 from it, while for a backup
        // Pop is removed again so that only copied files are found there afterwards.
        QTemporaryDir fresh;
        QVERIFY(writeFile(fresh.path() + "/Pop/Saved.mp3", "saved"));
        if (procedure == "backup")
            QVERIFY(QDir(fresh.path() + "/Pop").removeRecursively());
        // The folder named here is never created, so no player can be found under it.
        if (!connected)
            setSetting("Device/VolumesRoot", QStringList {fresh.path() + "/none"});
        QProcess other;
        // A failed check returns from the function at once, so the lock holder is ended by a
        // guard. The guard is declared after the process and therefore runs before the process
        // object is destroyed.
        auto endOther = qScopeGuard([&] {
            other.kill();
            other.waitForFinished();
        });
        if (folder == "busy") {
            const QString flock = QStandardPaths::findExecutable("flock");
            if (flock.isEmpty())
                QSKIP("flock(1) of util-linux is not installed");
            // With --no-fork flock turns into the sleep command itself, so kill() ends the very
            // process that holds the lock. With a fork, sleep would live on as a child and keep
            // the player locked.
            other.start(flock, {"--no-fork", player->volumePath(), "sleep", "60"});
            QVERIFY(other.waitForStarted());
            QElapsedTimer waited;
            waited.start();
            // A started process does not yet have to hold the lock, so this asks until the player
            // is reported in use, for at most 10 seconds. If flock meets the short lock taken by
            // this check, it waits for it instead of failing.
            while (DriveLock::take(player->volumePath()).outcome() != DriveLock::InUse)
                QVERIFY(waited.elapsed() < 10000);
            // From here on the row behaves like "new"; only the lock differs.
            folder = "new";
        }

        ScriptedDialogs dialogs;
        // The folder is queued even for rows that must not ask for one, so a chooser opened by
        // mistake shows up as an extra caption. A null string stands for a cancelled chooser, and
        // "player" gives a folder inside the player itself.
        dialogs.directories << (folder == "new"              ? fresh.path()
                                        : folder == "player" ? player->path("Rock")
                                                             : QString());
        FakeHost host;
        MaintenanceProcedures procs(&host);
        if (procedure == "backup")
            procs.makeSecurityCopyOfSongs();
        else
            procs.restoreSecurityCopyOfSongs();

        QCOMPARE(dialogs.titles(), titles);
        QCOMPARE(dialogs.directoryCaptions, captions);
        QVERIFY(!host.bar->isVisible() && !host.label->isVisible() && !host.stop->isVisible());
        QVERIFY(!procs.isRunning());
        // "Fatto" alone would not prove a copy. The backup must hold the song and nothing else, so
        // none of the player's system files, and the restore must have brought the saved bytes
        // onto the player.
        if (titles == QStringList {"Fatto"}) {
            QCOMPARE(dialogs.asked.first().text, QStringLiteral("Fatto"));
            if (procedure == "backup")
                QCOMPARE(filesBelow(fresh.path()).keys(), QStringList {"Rock/Song.mp3"});
            else
                QCOMPARE(player->read("Pop/Saved.mp3"), QByteArray("saved"));
        }
        if (titles == QStringList {"ERRORE"})
            QVERIFY2(dialogs.asked.first().text.startsWith(
                             "ERRORE\n\nLirano4 è già in uso da un'altra operazione"),
                     qPrintable(dialogs.asked.first().text));
        if (!connected) {
            QVERIFY(dialogs.asked.first().text.startsWith(
                    "Spegnere Lirano4 e connetterlo alla porta USB del PC.\n"));
            QCOMPARE(ScriptedDialogs::buttonLabels(dialogs.asked.first()), QStringList {"Ok"});
        }
    }

    // A backup stopped by the user ends without "Fatto" and without an error. The dialogs' onAsk
    // hook raises the abort flag while the question is open, so the stop arrives at a fixed point
    // and not after some delay.
    void stoppedBackupEndsSilently()
    {
        // With this many songs the backup puts a "BackUp" question that the one-song backups above
        // never show.
        for (int i = 0; i < 1001; ++i)
            player->addFile(QStringLiteral("Many/%1.mp3").arg(i), "x");
        QTemporaryDir dest;
        ScriptedDialogs dialogs;
        FakeHost host;
        dialogs.directories << dest.path();
        dialogs.onAsk = [&](const DialogRequest &r) {
            if (r.title == "BackUp") {
                host.abort = true; // STOP confirmed while the question is open
                // The answer is Yes, so it is the abort flag, not a refusal, that has to end the
                // copy.
                dialogs.answers.enqueue(Dialogs::Yes);
            }
        };
        MaintenanceProcedures procs(&host);
        procs.makeSecurityCopyOfSongs();
        QCOMPARE(dialogs.titles(), QStringList {"BackUp"});
        // The player holds 1002 songs by now, these 1001 and the one from init(), so fewer than
        // 1001 files means that the copy was cut short.
        QVERIFY(filesBelow(dest.path()).size() < 1001);
        QVERIFY(!host.bar->isVisible());
    }

    // While the first backup shows its closing message it still counts as running. The hook starts
    // three more procedures at that moment, and none of them may open a dialog or a chooser.
    void secondProcedureIsRefused()
    {
        QTemporaryDir dest;
        ScriptedDialogs dialogs;
        // Two folders are queued so that a nested backup, if it were let in, would find one and
        // betray itself by a second caption.
        dialogs.directories << dest.path() << dest.path();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // Keeps the hook from calling itself again if one of the nested procedures did ask
        // something.
        bool nested = false;
        dialogs.onAsk = [&](const DialogRequest &) {
            if (nested)
                return;
            nested = true;
            QVERIFY(procs.isRunning());
            procs.makeSecurityCopyOfSongs();
            procs.reinstallOpSysAndCleanSongs();
            procs.reinstallOpSysOnly();
        };
        procs.makeSecurityCopyOfSongs();
        QCOMPARE(dialogs.titles(), QStringList {"Fatto"});
        QCOMPARE(dialogs.directoryCaptions.size(), 1);
        QVERIFY(!procs.isRunning());
    }

    // Goes through the whole reinstallation with the demo's scripts: packages are built, served
    // over HTTP from this process, and installed after the player's folder has been emptied.
    void demoEraseAndReinstall()
    {
        if (QStandardPaths::findExecutable("unar").isEmpty())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        // The erase accepts a plain folder only if it is seen on some mounted volume, so this has
        // to hold before the packages are built.
        NEED_MOUNT_ENTRY(player->volumePath());
        // The demo's own packages, served here, and its formatting, which only empties the folder.
        QTemporaryDir build;
        QCOMPARE(QProcess::execute(sourceDir() + "/scripts/demo-server.sh",
                                   {"--build-only", build.path()}),
                 0);
        const QString files = build.path() + "/demo/server/download/Lirano4/";
        TestHttpServer server;
        server.serveFile("/download/Lirano4/LiranoAll.zip", files + "LiranoAll.zip");
        server.serveFile("/download/Lirano4/LiranoUpdate.l4", files + "LiranoUpdate.l4");
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        setSetting("Device/FormatProgram", sourceDir() + "/scripts/demo-format.sh");
        setSetting("Device/SimulatedVolume", true);

        // No answers are queued, so both questions get the fixture's own reply, and the third
        // title is reached only if that reply lets the erase go on.
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.reinstallOpSysAndCleanSongs();
        // Cleared before the checks, because a failed check leaves the function at once and this
        // class has no cleanup() to do it.
        setSetting("Network/DownloadBaseUrl", QVariant());
        setSetting("Device/FormatProgram", QVariant());
        setSetting("Device/SimulatedVolume", QVariant());

        QCOMPARE(
                dialogs.titles(),
                (QStringList {"Azzeramento HD Lirano4", "Cancellazione Drive", "Fine operazioni"}));
        // The song added by init() must be gone, which shows the erase, and the system files must
        // be there again after it, which shows the installation.
        QVERIFY(!player->exists("Rock/Song.mp3"));
        for (const char *f : {"AUTOEXEC.BAT", "System/Lirano/Lirano.exe",
                              "System/GuiProc/GuiProc.exe", "LiranoUpdate/Update.bin"})
            QVERIFY2(player->exists(f), f);
    }

    // The demo's server script stages its files in the temporary folder: nothing of them may
    // stay there, whether it only builds them or goes on serving them.
    void demoServerLeavesNoStagingFolder_data()
    {
        QTest::addColumn<bool>("serve");
        QTest::newRow("building only") << false;
        QTest::newRow("building, then serving") << true;
    }
    void demoServerLeavesNoStagingFolder()
    {
        QFETCH(bool, serve);
        QTemporaryDir build;
        QTemporaryDir temporary;
        quint16 port = 0;
        {
            // Port 0 lets the system pick a free port. The probe closes at the end of this block,
            // so the script can bind the same number afterwards.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The script gets a temporary folder of its own, so anything found in it was left by the
        // script and not by another program.
        env.insert("TMPDIR", temporary.path());
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(sourceDir() + "/scripts/demo-server.sh",
                     serve ? QStringList {build.path(), QString::number(port)}
                           : QStringList {"--build-only", build.path()});
        QVERIFY(script.waitForStarted());
        // Hidden entries are listed too, since a leftover name may begin with a dot.
        auto staged = [&] {
            return QDir(temporary.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        if (serve) {
            // Serving: the server answers on its port.
            auto answers = [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                return probe.waitForConnected(200);
            };
            // The script builds its files before it serves them, so the first connection may take
            // a while; each try waits at most 200 ms.
            QTRY_VERIFY_WITH_TIMEOUT(answers(), 60000);
            QCOMPARE(script.state(), QProcess::Running);
            // Checked while the server is still running: the staging folder has to go before
            // serving starts, not only when the script ends.
            QCOMPARE(staged(), QStringList());
            script.terminate();
        }
        QVERIFY(script.waitForFinished(60000));
        // When serving, the script is ended by terminate(), so its exit code says nothing and only
        // its end is awaited.
        if (!serve)
            QCOMPARE(script.exitCode(), 0);
        QVERIFY(QFileInfo::exists(build.path() + "/demo/server/download/Lirano4/LiranoAll.zip"));
        QCOMPARE(staged(), QStringList());
    }

private:
    std::unique_ptr<PlayerVolume> player;
};

// The advanced page: connection test, signals, buttons locked while a procedure runs.
class TstAvanzate : public QObject
{
    Q_OBJECT
private slots:
    // Signal names are given without parentheses: the same text also appears in the log lines that
    // buttons() looks for.
    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("update") << "pushBtnUpdate" << QByteArray("updateLiranoWithLastRelease");
        QTest::newRow("backup") << "pushBtnBackup" << QByteArray("makeSecurityCopyOfSongs");
        QTest::newRow("restore") << "pushBtnRestore" << QByteArray("restoreSecurityCopyOfSongs");
        QTest::newRow("install") << "pushBtnInstall" << QByteArray("reinstallOpSysOnly");
        QTest::newRow("install and clean")
                << "pushBtnInstallAndClean" << QByteArray("reinstallOpSysAndCleanSongs");
        QTest::newRow("install and restore")
                << "pushBtnInstallAndRestore" << QByteArray("reinstallOpSysAndRestoreSongs");
    }
    // Clicks the same button twice, first with no player to be found and then with one, on a
    // single page. The second half looks at the page from inside the signal, where a procedure
    // would be running.
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, signal);
        PlayerVolume player;
        QTemporaryDir empty;
        setSetting("Device/VolumesRoot", QStringList {empty.path()});
        Avanzate page;
        QPushButton *b = page.findChild<QPushButton *>(button);
        QVERIFY(b);
        // A leading "2" is what Qt's SIGNAL() macro puts before a signature. It is added by hand
        // because the name comes from the data row, giving for example
        // "2makeSecurityCopyOfSongs()".
        QSignalSpy spy(&page, QByteArray("2" + signal + "()").constData());
        ScriptedDialogs dialogs;
        LogCapture log;

        // Not connected: the page's own message, no signal, nothing logged.
        b->click();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(dialogs.titles(), QStringList {"Lirano4 non collegato"});
        QCOMPARE(dialogs.asked.first().text, QStringLiteral("Ricollega Lirano4 alla porta USB"));
        QVERIFY(!log.contains("Avanzate"));

        // Connected: the signal runs with every button locked; a click meanwhile starts nothing.
        player.pointSettingsHere();
        QList<bool> enabledDuring;
        int othersDuring = 0;
        QSignalSpy back(&page, &Avanzate::backFromAvanzateToFirstMenu);
        // Sender and receiver live in one thread, so noop() is called directly and has returned
        // before click() does.
        connect(&page, QByteArray("2" + signal + "()").constData(), this, SLOT(noop()));
        currentPage = &page;
        // Tries every button of the page while the signal is being handled. click() on a disabled
        // button does nothing, so the back signal, which needs no player, must not have been
        // emitted.
        onSignal = [&] {
            for (QPushButton *other : page.findChildren<QPushButton *>()) {
                enabledDuring << other->isEnabled();
                other->click();
            }
            othersDuring = back.count();
        };
        b->click();
        QCOMPARE(spy.count(), 1);
        // Without this the next check would also pass if the hook had never run.
        QVERIFY(!enabledDuring.isEmpty());
        QVERIFY(!enabledDuring.contains(true));
        QCOMPARE(othersDuring, 0);
        for (QPushButton *other : page.findChildren<QPushButton *>())
            QVERIFY(other->isEnabled());
        QVERIFY(log.contains("Avanzate : START " + QString::fromLatin1(signal)));
        QVERIFY(log.contains("Avanzate : END " + QString::fromLatin1(signal)));
        // The function object refers to locals of this test, so it is dropped before they go out
        // of scope.
        onSignal = nullptr;
    }

    // Going back has to work with no player connected and must not show the message that the other
    // buttons give in that case.
    void backNeedsNoPlayer()
    {
        QTemporaryDir empty;
        setSetting("Device/VolumesRoot", QStringList {empty.path()});
        Avanzate page;
        QSignalSpy back(&page, &Avanzate::backFromAvanzateToFirstMenu);
        ScriptedDialogs dialogs;
        page.findChild<QPushButton *>("pushBtnBack")->click();
        QCOMPARE(back.count(), 1);
        QVERIFY(dialogs.asked.isEmpty());
    }

public slots:
    // A connection made from a signature string needs a real slot as its target, so this one
    // passes the call on to whatever function the test has set.
    void noop()
    {
        if (onSignal)
            onSignal();
    }

private:
    Avanzate *currentPage = nullptr;
    std::function<void()> onSignal;
};

L4_MAINTENANCE_TEST(TstFormatGuard)
L4_MAINTENANCE_TEST(TstProcedures)
L4_MAINTENANCE_TEST(TstAvanzate)
#include "tst_procedures.moc"
