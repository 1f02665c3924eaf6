#include "faultkit.h"

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int MiB = 1024 * 1024;

// Fills the volume with one more song so that about `leftBytes` stay free.
void fillUpTo(PlayerVolume &player, qint64 leftBytes)
{
    const qint64 free = QStorageInfo(player.volumePath()).bytesAvailable();
    if (free > leftBytes)
        player.addFile(QStringLiteral("Rock/Filler.mp3"), noise(int(free - leftBytes), 99));
}

} // namespace

// A disk that fills up while the procedures write to it: the player's small volume during a
// restore or a system copy, the computer's during a backup. Nothing already there may be lost,
// nothing may stay cut short under its final name, and an incomplete backup must never be
// followed by erasing the player.
class TstDiskFull : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening());
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        setSetting("Device/FormatProgram", recordingFormatter(helper, 0));
    }
    void cleanup() { removeDownloadFolder(); }

    void restoreOntoAFullPlayer()
    {
        ExfatVolume volume(16);
        if (!volume.isValid())
            QSKIP(qPrintable(volume.error()));
        PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
        player.pointSettingsHere();
        player.addSystemFiles();
        const QByteArray old = noise(200000, 1);
        player.addFile("Rock/Old.mp3", old);
        player.addFile("Pop/Big.mp3", noise(MiB, 2));
        addOtherKinds(volume.volumePath(), 10);
        fillUpTo(player, 3 * MiB / 2);

        // The backup holds a bigger version of Big.mp3 and more songs than fit.
        QTemporaryDir backup;
        writeFile(backup.path() + "/Pop/Big.mp3", noise(3 * MiB, 3));
        writeFile(backup.path() + "/Rock/Old.mp3", old);
        addSongs(backup.path(), "Jazz", 6, MiB, 4);
        const Hashes before = player.snapshot();
        const Hashes saved = hashesBelow(backup.path());

        ScriptedDialogs dialogs;
        dialogs.directories << backup.path();
        // Replace what exists, go on after every failed copy: the most the disk is asked to take.
        dialogs.onAsk = [&](const DialogRequest &r) {
            if (r.title == "File Esistente" || r.title == "Errore sulla copia")
                dialogs.answers.enqueue(Dialogs::Yes);
        };
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.restoreSecurityCopyOfSongs();

        const Hashes after = player.snapshot();
        // Said once, with the reason, not asked about for every file that would not fit.
        QVERIFY(!dialogs.titles().contains("Errore sulla copia"));
        QCOMPARE(dialogs.titles().last(), QStringLiteral("Errore durante il Restore"));
        QVERIFY(dialogs.asked.last().text.contains("Il disco di Lirano4 è pieno"));
        QVERIFY(!dialogs.titles().contains("Fatto"));
        // Every file of the player is still there, whole or replaced by its whole new version.
        for (const QString &path : before.keys())
            QVERIFY2(after.contains(path), qPrintable(path));
        QCOMPARE(lostFiles(before, {after}), QStringList());
        QCOMPARE(damagedFiles(after, {before, saved}), QStringList());
        QCOMPARE(hashesBelow(backup.path()), saved);
    }

    void systemCopyOntoAFullPlayer_data()
    {
        QTest::addColumn<bool>("update"); // the update copy instead of the system copy
        QTest::newRow("system copy") << false;
        QTest::newRow("update copy") << true;
    }
    void systemCopyOntoAFullPlayer()
    {
        QFETCH(bool, update);
        if (!haveUnar())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        ExfatVolume volume(16);
        if (!volume.isValid())
            QSKIP(qPrintable(volume.error()));
        PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
        player.pointSettingsHere();
        player.addSystemFiles();
        player.addFile("LiranoUpdate/Stale.bin", "stale");
        addSongs(volume.volumePath(), "Rock", 4, MiB / 2, 5);
        addOtherKinds(volume.volumePath(), 10);
        fillUpTo(player, MiB);

        auto system = systemArchiveFiles();
        system.insert("System/Lirano/Big.dll", noise(3 * MiB, 6));
        auto package = updatePackageFiles();
        package.insert("LiranoUpdate/Big.bin", noise(3 * MiB, 7));
        server.serve(AllPath, zipBytes(system));
        server.serve(UpdatePath, zipBytes(package));
        const Hashes before = player.snapshot();

        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        if (update)
            procs.updateLiranoWithLastRelease();
        else
            procs.reinstallOpSysOnly();

        const Hashes after = player.snapshot();
        QVERIFY(!dialogs.titles().contains("Errore sulla copia"));
        QVERIFY(dialogs.asked.last().text.contains("Il disco di Lirano4 è pieno"));
        QVERIFY(!dialogs.titles().contains("Fine operazioni"));
        QCOMPARE(dialogs.titles().last(),
                 update ? QStringLiteral("Download Error , Cod 3") : QStringLiteral("ERRORE"));
        // The broken system copy is told once, by the critical box.
        QCOMPARE(dialogs.titles().count("ERRORE"), update ? 0 : 1);
        QCOMPARE(dialogs.asked.last().icon, Dialogs::Critical);
        QCOMPARE(userFiles(after), userFiles(before));
        if (update) {
            // No half update is left for the player to apply.
            QVERIFY(!player.exists("LiranoUpdate"));
        } else {
            // What arrived of the new system is whole.
            QCOMPARE(damagedFiles(after, {before, hashesOf(system)}), QStringList());
        }
        QVERIFY(!host.bar->isVisible());
    }

    void fullBackupDiskNeverLeadsToErasing_data()
    {
        QTest::addColumn<bool>("reinstall"); // reinstallOpSysAndRestoreSongs, else the backup alone
        // What the user would answer to "Errore sulla copia": on a full disk nobody asks, since
        // every later file fails the same way.
        QTest::addColumn<int>("answer");
        QTest::newRow("backup, No") << false << int(Dialogs::No);
        QTest::newRow("backup, Si,Tutti") << false << int(Dialogs::Cancel);
        QTest::newRow("backup, Si") << false << int(Dialogs::Yes);
        QTest::newRow("reinstall keeping the songs, No") << true << int(Dialogs::No);
        QTest::newRow("reinstall keeping the songs, Si,Tutti") << true << int(Dialogs::Cancel);
        QTest::newRow("reinstall keeping the songs, Si") << true << int(Dialogs::Yes);
    }
    void fullBackupDiskNeverLeadsToErasing()
    {
        QFETCH(bool, reinstall);
        QFETCH(int, answer);
        ExfatVolume volume(64);
        if (!volume.isValid())
            QSKIP(qPrintable(volume.error()));
        ExfatVolume backupDisk(16, QStringLiteral("BACKUP"));
        QVERIFY2(backupDisk.isValid(), qPrintable(backupDisk.error()));
        PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
        player.pointSettingsHere();
        player.addSystemFiles();
        addSongs(volume.volumePath(), "Rock", 24, MiB, 8);
        addOtherKinds(volume.volumePath(), 10);
        server.serve(AllPath, zipBytes(systemArchiveFiles()));
        server.requests.clear();
        const Hashes before = player.snapshot();
        const QString uuid = volumeUuid(volume.device());
        QFile::remove(helper.path() + "/ran");

        ScriptedDialogs dialogs;
        // The user picks the root of the other disk, as one does with a memory stick.
        dialogs.directories << backupDisk.volumePath();
        dialogs.onAsk = [&](const DialogRequest &r) {
            if (r.title == "Errore sulla copia")
                dialogs.answers.enqueue(Dialogs::Button(answer));
        };
        FakeHost host;
        MaintenanceProcedures procs(&host);
        if (reinstall)
            procs.reinstallOpSysAndRestoreSongs();
        else
            procs.makeSecurityCopyOfSongs();

        // Said once, why, and the backup ends as failed.
        QCOMPARE(dialogs.titles(), QStringList {"Errore durante il BackUp"});
        QCOMPARE(dialogs.asked.last().text,
                 QStringLiteral("C'è stato durante il salvataggio delle basi.\nOperazione "
                                "annullata\n\nIl disco di destinazione è pieno: liberare spazio "
                                "o scegliere un altro disco e ripetere il backup."));
        QCOMPARE(ScriptedDialogs::buttonLabels(dialogs.asked.last()), QStringList {"Ok"});
        QCOMPARE(recordedArguments(helper), QStringList());
        QCOMPARE(server.requests, QStringList());
        QCOMPARE(volumeUuid(volume.device()), uuid);
        QCOMPARE(player.snapshot(), before);
        // What reached the backup disk is whole.
        QCOMPARE(damagedFiles(hashesBelow(backupDisk.volumePath()), {before}), QStringList());
        QVERIFY(!procs.isRunning());
    }

    void backupIntoTheRootOfADisk()
    {
        ExfatVolume volume(32);
        if (!volume.isValid())
            QSKIP(qPrintable(volume.error()));
        ExfatVolume backupDisk(32, QStringLiteral("BACKUP"));
        QVERIFY2(backupDisk.isValid(), qPrintable(backupDisk.error()));
        PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
        player.pointSettingsHere();
        addSongs(volume.volumePath(), "Rock", 5, 100000, 9);
        writeFile(backupDisk.volumePath() + "/Old backup/Song.mp3", "old");

        ScriptedDialogs dialogs;
        dialogs.directories << backupDisk.volumePath();
        dialogs.answers << Dialogs::Yes; // "Trovati alcuni files": empty it
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.makeSecurityCopyOfSongs();
        QCOMPARE(dialogs.titles(), (QStringList {"Trovati alcuni files", "Fatto"}));
        QCOMPARE(hashesBelow(backupDisk.volumePath()), player.snapshot());
    }

private:
    TestHttpServer server;
    QTemporaryDir helper;
};

L4_TEST_CLASS(TstDiskFull)
#include "tst_diskfull.moc"
