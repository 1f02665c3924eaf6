#include "faultkit.h"

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A file nobody may change or remove, not even root (chattr +i); unlocked again on the way out.
struct LockedFile
{
    QString path;
    bool locked = false;
    explicit LockedFile(const QString &p) : path(p)
    {
        locked = !QStandardPaths::findExecutable(QStringLiteral("chattr")).isEmpty()
                && QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }
    ~LockedFile()
    {
        if (locked)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    }
};

} // namespace

// A player whose disk is mounted read-only, or that holds files locked against change: the
// restore, the update copy and the installation find out before they change anything, and say so.
class TstReadOnly : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening());
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        server.serve(AllPath, zipBytes(systemArchiveFiles()));
        server.serve(UpdatePath, zipBytes(updatePackageFiles()));
    }
    void cleanup() { removeDownloadFolder(); }

    void nothingHalfDone_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>(
                "locked"); // a file locked on a writable disk; "" = read-only disk
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("logged");
        // The sentence the last box ends with ("%1": the locked file), "" when it says no reason.
        QTest::addColumn<QString>("reason");
        const QStringList restoreFailed {"Errore durante il Restore"};
        const QStringList updateFailed {"Download Error , Cod 3"};
        const QStringList installFailed {"ERRORE"};
        const QString readOnly = "Il disco di Lirano4 è in sola lettura (protetto da scrittura): "
                                 "non è stato modificato nulla.";
        const QString locked = "Il file %1 è bloccato e non può essere sostituito: non è stato "
                               "modificato nulla.";
        QTest::newRow("restore, read-only disk") << "restore"
                                                 << "" << restoreFailed << "read-only" << readOnly;
        QTest::newRow("update, read-only disk") << "update"
                                                << "" << updateFailed << "read-only" << readOnly;
        QTest::newRow("installation, read-only disk")
                << "install"
                << "" << installFailed << "read-only" << readOnly;
        // The song's own question names it.
        QTest::newRow("restore over a locked song")
                << "restore"
                << "Rock/Song000.mp3"
                << QStringList {"File Esistente", "Errore sulla copia", "Errore durante il Restore"}
                << "not copied"
                << "";
        QTest::newRow("update beside a locked update file")
                << "update"
                << "LiranoUpdate/Stale.bin" << updateFailed << "locked" << locked;
        QTest::newRow("installation over a locked system file")
                << "install"
                << "System/Lirano/Lirano.exe" << installFailed << "locked" << locked;
    }
    void nothingHalfDone()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, locked);
        QFETCH(QStringList, titles);
        QFETCH(QString, logged);
        QFETCH(QString, reason);
        if (procedure != "restore" && !haveUnar())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        // Locked files on the computer's own disk (exFAT has no such flag); the read-only disk is
        // the player's exFAT volume.
        std::unique_ptr<ExfatVolume> volume;
        std::unique_ptr<PlayerVolume> player;
        if (locked.isEmpty()) {
            volume = std::make_unique<ExfatVolume>(32);
            if (!volume->isValid())
                QSKIP(qPrintable(volume->error()));
            player = std::make_unique<PlayerVolume>(PlayerVolume::onFolder(volume->volumePath()));
        } else {
            player = std::make_unique<PlayerVolume>();
        }
        player->pointSettingsHere();
        player->addSystemFiles();
        player->addFile("System/Playlist/Mine.pls", "my playlist");
        player->addFile("LiranoUpdate/Stale.bin", "pending update");
        player->addFile("LiranoUpdate/Other.bin", "pending update, part two");
        addSongs(player->volumePath(), "Rock", 3, 5000, 1);
        addOtherKinds(player->volumePath(), 10);
        QTemporaryDir backup;
        addSongs(backup.path(), "Rock", 3, 6000, 2); // newer versions of the three songs
        addSongs(backup.path(), "Jazz", 3, 6000, 3);

        std::unique_ptr<LockedFile> lock;
        if (locked.isEmpty()) {
            QVERIFY(volume->remountReadOnly());
        } else {
            lock = std::make_unique<LockedFile>(player->path(locked));
            if (!lock->locked)
                QSKIP("chattr +i is not available on this disk");
        }
        const Hashes before = player->snapshot();
        const Hashes saved = hashesBelow(backup.path());

        ScriptedDialogs dialogs;
        dialogs.directories << backup.path();
        dialogs.onAsk = [&](const DialogRequest &r) {
            if (r.title == "File Esistente")
                dialogs.answers.enqueue(Dialogs::YesToAll);
        };
        FakeHost host;
        MaintenanceProcedures procs(&host);
        LogCapture log;
        QElapsedTimer t;
        t.start();
        if (procedure == "restore")
            procs.restoreSecurityCopyOfSongs();
        else if (procedure == "update")
            procs.updateLiranoWithLastRelease();
        else
            procs.reinstallOpSysOnly();

        QVERIFY(t.elapsed() < 30000);
        QCOMPARE(dialogs.titles(), titles);
        QVERIFY2(log.contains(logged), qPrintable(log.lines.join('\n')));
        // The box says why, in a sentence after its own text; its buttons stay.
        const DialogRequest &last = dialogs.asked.last();
        const QString told
                = "\n\n" + (locked.isEmpty() ? reason : reason.arg(player->path(locked)));
        QCOMPARE(last.text.endsWith(told), !reason.isEmpty());
        QCOMPARE(last.text.count("\n\n"), reason.isEmpty() ? 0 : 1);
        QCOMPARE(ScriptedDialogs::buttonLabels(last), QStringList {"Ok"});
        const Hashes after = player->snapshot();
        if (locked.isEmpty() || procedure != "restore") {
            QCOMPARE(after, before);
        } else {
            // Every song but the locked one is restored; that one keeps its old bytes.
            QCOMPARE(after.value(locked), before.value(locked));
            for (auto it = saved.begin(); it != saved.end(); ++it)
                if (it.key() != locked)
                    QCOMPARE(after.value(it.key()), it.value());
            QVERIFY(dialogs.asked[1].text.contains(locked));
        }
        QVERIFY(!host.bar->isVisible() && !procs.isRunning());
    }

private:
    TestHttpServer server;
};

L4_TEST_CLASS(TstReadOnly)
#include "tst_readonly.moc"
