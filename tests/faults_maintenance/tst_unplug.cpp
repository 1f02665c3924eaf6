#include "faultkit.h"

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

// The player pulled out in the middle of a backup, a restore and an installation: the procedure
// says so once, nothing on the computer is lost or written in the player's place, and a later run
// on the player plugged in again finishes the job.
class TstUnplug : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening());
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        system = systemArchiveFiles();
        for (int i = 0; i < 300; ++i)
            system.insert(QStringLiteral("System/Data/F%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                          noise(16000, 500 + i));
        server.serve(AllPath, zipBytes(system));
        server.serve(UpdatePath, zipBytes(updatePackageFiles()));
    }
    void cleanup() { removeDownloadFolder(); }

    void unplugInTheMiddle_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("label"); // the step during which the player goes
        QTest::addColumn<QString>("failure"); // the box that tells it
        QTest::newRow("backup") << "backup"
                                << "Copia di backup dei files sul PC..."
                                << "Errore durante il BackUp";
        QTest::newRow("restore") << "restore"
                                 << "Ripristino copia di backup sul Lirano..."
                                 << "Errore durante il Restore";
        QTest::newRow("installation") << "install"
                                      << "Trasferimento del sistema operativo..."
                                      << "ERRORE";
    }
    void unplugInTheMiddle()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, label);
        QFETCH(QString, failure);
        if (procedure == "install" && !haveUnar())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        ExfatVolume volume(32);
        if (!volume.isValid())
            QSKIP(qPrintable(volume.error()));
        PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
        player.pointSettingsHere();
        player.addSystemFiles();
        addSongs(volume.volumePath(), "Rock", procedure == "restore" ? 3 : 300, 32000, 1);
        addOtherKinds(volume.volumePath(), 10);
        QTemporaryDir computer; // the backup folder
        if (procedure == "restore") {
            addSongs(computer.path(), "Jazz", 300, 32000, 2);
            addOtherKinds(computer.path() + "/Saved", 20);
        }
        const Hashes before = player.snapshot();
        const Hashes saved = hashesBelow(computer.path());
        // Where the copy goes: the player goes away once it has begun there.
        const QString copyTarget = procedure == "backup" ? computer.path()
                : procedure == "restore"                 ? player.path("Jazz")
                                                         : player.path("System/Data");

        ScriptedDialogs dialogs;
        dialogs.directories << computer.path();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        int copiedWhenPulled = 0;
        WhenTrue pull([&] { return host.label->text() == label && fileCount(copyTarget) > 0; },
                      [&] {
                          copiedWhenPulled = fileCount(copyTarget);
                          QVERIFY(volume.unplug());
                      });
        QElapsedTimer t;
        t.start();
        if (procedure == "backup")
            procs.makeSecurityCopyOfSongs();
        else if (procedure == "restore")
            procs.restoreSecurityCopyOfSongs();
        else
            procs.reinstallOpSysOnly();

        QVERIFY(pull.fired());
        QVERIFY2(copiedWhenPulled < 300, "the copy had already ended");
        QVERIFY(t.elapsed() < 60000);
        // Told once, with the procedure's own box; no question for every file that follows.
        QCOMPARE(dialogs.titles(), QStringList {failure});
        QVERIFY(!procs.isRunning() && !host.bar->isVisible());
        // Nothing was written onto the computer's disk in the player's place.
        QCOMPARE(entriesOf(volume.volumePath()), QStringList());
        if (procedure == "backup")
            QCOMPARE(damagedFiles(hashesBelow(computer.path()), {before}), QStringList());
        QCOMPARE(hashesBelow(computer.path()).size() >= saved.size(), true);
        if (procedure == "restore")
            QCOMPARE(hashesBelow(computer.path()), saved);

        // Plugged in again: whatever arrived is whole, nothing of the user's is gone. The hidden
        // temporary of the file in hand may still be there, under no name of the user's.
        QVERIFY2(volume.replug(), qPrintable(volume.error()));
        const Hashes replugged = withoutTemporaries(player.snapshot());
        QCOMPARE(userFiles(replugged).size() >= userFiles(before).size(), true);
        QCOMPARE(lostFiles(userFiles(before), {replugged}), QStringList());
        QCOMPARE(damagedFiles(replugged, {before, saved, hashesOf(system)}), QStringList());

        // A second run finishes the job.
        ScriptedDialogs again;
        again.directories << computer.path();
        again.onAsk = [&](const DialogRequest &r) {
            if (r.title == "Trovati alcuni files")
                again.answers.enqueue(Dialogs::Yes);
            if (r.title == "File Esistente")
                again.answers.enqueue(Dialogs::No);
        };
        if (procedure == "backup") {
            procs.makeSecurityCopyOfSongs();
            QCOMPARE(again.titles(), (QStringList {"Trovati alcuni files", "Fatto"}));
            QCOMPARE(hashesBelow(computer.path()), backedUpFiles(before));
        } else if (procedure == "restore") {
            procs.restoreSecurityCopyOfSongs();
            QCOMPARE(again.titles().last(), QStringLiteral("Fatto"));
            const Hashes after = player.snapshot();
            for (auto it = saved.begin(); it != saved.end(); ++it)
                QCOMPARE(after.value(it.key()), it.value());
        } else {
            procs.reinstallOpSysOnly();
            QCOMPARE(again.titles(), QStringList {"Fine operazioni"});
            const Hashes after = player.snapshot();
            QCOMPARE(userFiles(after), userFiles(before));
            const Hashes installed = hashesOf(system);
            for (auto it = installed.begin(); it != installed.end(); ++it)
                QCOMPARE(after.value(it.key()), it.value());
        }
        // The second run took away what the pulled plug left.
        QCOMPARE(temporariesBelow(volume.volumePath()), QStringList());
    }

private:
    TestHttpServer server;
    QMap<QString, QByteArray> system;
};

L4_TEST_CLASS(TstUnplug)
#include "tst_unplug.moc"
