#include "faultkit.h"

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const char *const Searching = "Cerco se Lirano4 è connesso via USB...";
const char *const Downloading = "Scarico l' ultima release dal sito Travox...";
const char *const Unpacking = "Creazione della copia del sistema operativo...";
const char *const Formatting = "Sto formattando Lirano...";
const char *const Transferring = "Trasferimento del sistema operativo...";
const char *const UpdateCopy = "Copia dei files dell' aggiornamento...";
const char *const Listing = "Lettura del contenuto di Lirano...";
const char *const BackingUp = "Copia di backup dei files sul PC...";
const char *const Restoring = "Ripristino copia di backup sul Lirano...";
} // namespace

// STOP confirmed during every step of every long procedure: the procedure ends at the next
// checkpoint without another word, the player is erased only when the user had let it get that
// far and the songs were then safe in a whole backup, and no update is ever left half placed.
class TstStop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening());
        if (!haveUnar())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        system = systemArchiveFiles();
        update = updatePackageFiles();
        for (int i = 0; i < 200; ++i) {
            system.insert(QStringLiteral("System/Data/F%1.bin").arg(i), noise(4000, 100 + i));
            update.insert(QStringLiteral("LiranoUpdate/Data/U%1.bin").arg(i), noise(4000, 900 + i));
        }
        systemZip = zipBytes(system);
        updateZip = zipBytes(update);
        serveAndFormat();
    }
    void cleanup()
    {
        removeDownloadFolder();
        // A row with a fault of its own changed them.
        serveAndFormat();
    }

    void stopAtEveryStep_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("label"); // STOP while this step is shown ...
        QTest::addColumn<QString>("after"); // ... once this file was asked of the server
        QTest::addColumn<bool>("erased"); // the formatting helper ran
        QTest::addColumn<QStringList>("requests");
        // A failure that meets the STOP: "helper fails" (the erase ends with an error), "broken
        // archive" (the extractor fails on it), "old backup" (STOP while it is emptied).
        QTest::addColumn<QString>("fault");
        const QStringList none, all {AllPath}, both {AllPath, UpdatePath}, upd {UpdatePath};

        QTest::newRow("update: download") << "update" << Downloading << "" << false << upd << "";
        QTest::newRow("update: copy") << "update" << UpdateCopy << "" << false << upd << "";
        QTest::newRow("backup: listing") << "backup" << Listing << "" << false << none << "";
        QTest::newRow("backup: copy") << "backup" << BackingUp << "" << false << none << "";
        QTest::newRow("restore: copy") << "restore" << Restoring << "" << false << none << "";
        QTest::newRow("reinstall: download")
                << "reinstall" << Downloading << "" << false << all << "";
        QTest::newRow("reinstall: unpack") << "reinstall" << Unpacking << "" << false << all << "";
        QTest::newRow("reinstall: system copy")
                << "reinstall" << Transferring << "" << false << all << "";
        QTest::newRow("reinstall: update download")
                << "reinstall" << Downloading << UpdatePath << false << both << "";
        QTest::newRow("reinstall: update copy")
                << "reinstall" << UpdateCopy << "" << false << both << "";
        QTest::newRow("erase: download") << "erase" << Downloading << "" << false << all << "";
        QTest::newRow("erase: unpack") << "erase" << Unpacking << "" << false << all << "";
        QTest::newRow("erase: formatting") << "erase" << Formatting << "" << true << all << "";
        QTest::newRow("erase: system copy") << "erase" << Transferring << "" << true << all << "";
        QTest::newRow("erase: update download")
                << "erase" << Downloading << UpdatePath << true << both << "";
        QTest::newRow("erase: update copy") << "erase" << UpdateCopy << "" << true << both << "";
        QTest::newRow("keep songs: listing") << "keep" << Listing << "" << false << none << "";
        QTest::newRow("keep songs: backup copy")
                << "keep" << BackingUp << "" << false << none << "";
        QTest::newRow("keep songs: download") << "keep" << Downloading << "" << false << all << "";
        QTest::newRow("keep songs: unpack") << "keep" << Unpacking << "" << false << all << "";
        QTest::newRow("keep songs: formatting") << "keep" << Formatting << "" << true << all << "";
        QTest::newRow("keep songs: system copy")
                << "keep" << Transferring << "" << true << all << "";
        QTest::newRow("keep songs: restore") << "keep" << Restoring << "" << true << all << "";
        QTest::newRow("keep songs: update download")
                << "keep" << Downloading << UpdatePath << true << both << "";
        QTest::newRow("keep songs: update copy")
                << "keep" << UpdateCopy << "" << true << both << "";
        QTest::newRow("erase: formatting fails")
                << "erase" << Formatting << "" << true << all << "helper fails";
        QTest::newRow("keep songs: formatting fails")
                << "keep" << Formatting << "" << true << all << "helper fails";
        QTest::newRow("reinstall: unpacking fails")
                << "reinstall" << Unpacking << "" << false << all << "broken archive";
        QTest::newRow("backup: emptying the old backup")
                << "backup" << Searching << "" << false << none << "old backup";
    }
    void stopAtEveryStep()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, label);
        QFETCH(QString, after);
        QFETCH(bool, erased);
        QFETCH(QStringList, requests);
        QFETCH(QString, fault);
        if (fault == "helper fails")
            setSetting("Device/FormatProgram", recordingFormatter(helper, 1, "sleep 0.3"));
        if (fault == "broken archive")
            server.serve(AllPath, noise(200000, 3));
        ExfatVolume volume(32);
        if (!volume.isValid())
            QSKIP(qPrintable(volume.error()));
        PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
        player.pointSettingsHere();
        player.addSystemFiles();
        player.addFile("LiranoUpdate/Stale.bin", "pending update");
        addSongs(volume.volumePath(), "Rock", 250, 8000, 1);
        addOtherKinds(volume.volumePath(), 10);
        QTemporaryDir computer;
        if (procedure == "restore")
            addSongs(computer.path(), "Jazz", 250, 8000, 2);
        if (fault == "old backup")
            addSongs(computer.path(), "Old", 2000, 10, 3);
        const Hashes before = player.snapshot();
        const Hashes saved = hashesBelow(computer.path());
        server.requests.clear();
        QFile::remove(helper.path() + "/ran");

        ScriptedDialogs dialogs;
        dialogs.directories << computer.path();
        if (fault == "old backup")
            dialogs.answers << Dialogs::Yes; // "Trovati alcuni files": empty it
        FakeHost host;
        MaintenanceProcedures procs(&host);
        int askedAtStop = -1;
        QElapsedTimer sinceStop;
        WhenTrue stop(
                [&] {
                    return host.label->text() == label
                            && (after.isEmpty() || server.requests.contains(after));
                },
                [&] {
                    host.abort = true;
                    askedAtStop = dialogs.asked.size();
                    sinceStop.start();
                });
        if (procedure == "update")
            procs.updateLiranoWithLastRelease();
        else if (procedure == "backup")
            procs.makeSecurityCopyOfSongs();
        else if (procedure == "restore")
            procs.restoreSecurityCopyOfSongs();
        else if (procedure == "reinstall")
            procs.reinstallOpSysOnly();
        else if (procedure == "erase")
            procs.reinstallOpSysAndCleanSongs();
        else
            procs.reinstallOpSysAndRestoreSongs();

        QVERIFY2(stop.fired(), "the step was never seen");
        QVERIFY(sinceStop.elapsed() < 5000);
        // Ended at the next checkpoint, without another box.
        QCOMPARE(dialogs.titles().mid(askedAtStop), QStringList());
        QCOMPARE(server.requests, requests);
        QCOMPARE(!recordedArguments(helper).isEmpty(), erased);
        QVERIFY(!procs.isRunning() && !host.bar->isVisible() && !host.stop->isVisible());

        const Hashes left = player.snapshot();
        // Nothing cut short anywhere, nothing of the user's lost.
        QCOMPARE(damagedFiles(left, {before, saved, hashesOf(system), hashesOf(update)}),
                 QStringList());
        QCOMPARE(damagedFiles(hashesBelow(computer.path()), {before, saved}), QStringList());
        if (!erased) {
            const Hashes songs = userFiles(before);
            for (auto it = songs.begin(); it != songs.end(); ++it)
                QCOMPARE(left.value(it.key()), it.value());
        }
        if (procedure == "keep" && erased) {
            // Erased only after every song was in the backup.
            const Hashes backup = hashesBelow(computer.path());
            const Hashes songs = backedUpFiles(before);
            for (auto it = songs.begin(); it != songs.end(); ++it)
                QCOMPARE(backup.value(it.key()), it.value());
        }
        // No update half placed: the old one, the whole new one, or none.
        const Hashes placed = hashesBelow(player.path("LiranoUpdate"));
        const Hashes old {{"Stale.bin", before.value("LiranoUpdate/Stale.bin")}};
        QVERIFY2(placed.isEmpty() || placed == old || placed == hashesOf(inUpdateFolder()),
                 qPrintable(QStringList(placed.keys()).join(' ')));
    }

    // STOP while one big file is copied (a video of a few hundred MB): the copy ends within a
    // chunk of that file, without another box, and leaves neither the file cut short nor its
    // temporary behind.
    void stopInsideABigFile_data()
    {
        QTest::addColumn<bool>("backup"); // the player to the computer, else the way back
        QTest::newRow("backup of a big video") << true;
        QTest::newRow("restore of a big video") << false;
    }
    void stopInsideABigFile()
    {
        QFETCH(bool, backup);
        PlayerVolume player;
        player.pointSettingsHere();
        player.addSystemFiles();
        QTemporaryDir computer;
        const QString source = backup ? player.volumePath() : computer.path();
        const QString destination = backup ? computer.path() : player.volumePath();
        {
            QDir().mkpath(source + "/Videos");
            QFile big(source + "/Videos/Big.mp4");
            QVERIFY(big.open(QIODevice::WriteOnly));
            const QByteArray chunk = noise(1024 * 1024, 7);
            for (int i = 0; i < 192; ++i)
                QCOMPARE(big.write(chunk), qint64(chunk.size()));
        }

        ScriptedDialogs dialogs;
        dialogs.directories << computer.path();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        int askedAtStop = -1;
        // The window is served while the big file is on its way: STOP lands in its middle.
        WhenTrue stop([&] { return !temporariesBelow(destination).isEmpty(); },
                      [&] {
                          host.abort = true;
                          askedAtStop = dialogs.asked.size();
                      });
        if (backup)
            procs.makeSecurityCopyOfSongs();
        else
            procs.restoreSecurityCopyOfSongs();

        QVERIFY2(stop.fired(), "the window was never served during the copy");
        QCOMPARE(dialogs.titles().mid(askedAtStop), QStringList());
        QVERIFY(!QFileInfo::exists(destination + "/Videos/Big.mp4"));
        QCOMPARE(temporariesBelow(destination), QStringList());
        QVERIFY(!procs.isRunning() && !host.bar->isVisible() && !host.stop->isVisible());
    }

private:
    void serveAndFormat()
    {
        // Slow enough that STOP finds each download under way.
        server.serveSlowly(AllPath, systemZip, 100000, 20);
        server.serveSlowly(UpdatePath, updateZip, 100000, 20);
        // The helper erases what is on the volume, as formatting would.
        setSetting("Device/FormatProgram",
                   recordingFormatter(helper, 0, "sleep 0.3; find \"$2\" -mindepth 1 -delete"));
    }

    // The update package's files as they stand in the player's "LiranoUpdate" folder.
    QMap<QString, QByteArray> inUpdateFolder() const
    {
        QMap<QString, QByteArray> out;
        for (auto it = update.begin(); it != update.end(); ++it)
            out.insert(it.key().section('/', 1), it.value());
        return out;
    }

    TestHttpServer server;
    QTemporaryDir helper;
    QMap<QString, QByteArray> system, update;
    QByteArray systemZip, updateZip;
};

L4_TEST_CLASS(TstStop)
#include "tst_stop.moc"
