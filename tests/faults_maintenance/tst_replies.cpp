#include "faultkit.h"

#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Route = TestHttpServer::Route;
Q_DECLARE_METATYPE(TestHttpServer::Route)

// Replies of a broken or hostile download server while the update is fetched: the download fails
// cleanly (or, where the bytes are whole, succeeds), STOP ends it at once, and nothing cut short
// is ever unpacked onto the player, then or at the next run.
class TstReplies : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening() && other.isListening());
        if (!haveUnar())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        files = updatePackageFiles();
        files.insert("LiranoUpdate/Big.bin", noise(40000, 2)); // half of it is more than 9999
        package = zipBytes(files);
        QVERIFY(package.size() > 50000);
        // A good package elsewhere: on another host and in a local file.
        other.serve(UpdatePath, package);
        QVERIFY(writeFile(local.path() + "/LiranoUpdate.l4", package));
    }
    void cleanup() { removeDownloadFolder(); }

    void malformedReply_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("outcome"); // "installed", "stopped" or "code N"
        auto route = [this](int status = 200) {
            Route r;
            r.status = status;
            r.body = package;
            return r;
        };
        const int half = package.size() / 2;

        Route r = route();
        r.declaredLength = package.size() + 5000;
        QTest::newRow("Content-Length beyond the body") << r << "code 1";
        r = route();
        r.declaredLength = half;
        QTest::newRow("Content-Length short of the body") << r << "code 2";
        r = route();
        r.cutAfter = half;
        QTest::newRow("connection cut in the middle") << r << "code 1";
        r = route();
        r.sendLength = false;
        r.cutAfter = half;
        QTest::newRow("connection cut, no length to tell") << r << "code 2";
        r = route();
        r.sendLength = false;
        r.extraHeaders = "Content-Length: -5\r\n";
        // Qt reads these up to the end of the connection: the file arrives whole.
        QTest::newRow("a negative Content-Length") << r << "installed";
        r = route();
        r.sendLength = false;
        r.extraHeaders = "Content-Length: 99999999999999999999999\r\n";
        QTest::newRow("an absurd Content-Length") << r << "installed";
        r = route();
        r.raw = "HTTP/1.1 abc\r\nContent-Length: " + QByteArray::number(package.size()) + "\r\n\r\n"
                + package;
        QTest::newRow("a garbage status line") << r << "code 1";
        r = route();
        r.raw = package;
        QTest::newRow("no status line at all") << r << "code 1";
        r = route(206);
        r.cutAfter = -1;
        r.body = package.left(half);
        QTest::newRow("206, part of the file") << r << "code 2";
        r = route(302);
        r.body = "moved";
        r.extraHeaders = "Location: " + other.baseUrl().replace("127.0.0.1", "localhost").toUtf8()
                + UpdatePath.toUtf8() + "\r\n";
        QTest::newRow("redirect to another host") << r << "code 1";
        r.extraHeaders = "Location: file://" + local.path().toUtf8() + "/LiranoUpdate.l4\r\n";
        QTest::newRow("redirect to a local file") << r << "code 1";
        r.extraHeaders = "Location: " + UpdatePath.toUtf8() + "\r\n";
        QTest::newRow("redirect to itself") << r << "code 1";
        r.extraHeaders = "Location: /mirror/LiranoUpdate.l4\r\n";
        QTest::newRow("redirect on the same server") << r << "installed";
        r = route();
        r.chunkSize = 1000;
        r.intervalMs = 20;
        r.body = noise(50 * 1000 * 1000, 3); // would take a quarter of an hour
        QTest::newRow("endless slow body, then STOP") << r << "stopped";
    }
    void malformedReply()
    {
        QFETCH(Route, route);
        QFETCH(QString, outcome);
        server.serveRoute(UpdatePath, route);
        server.serve("/mirror/LiranoUpdate.l4", package);
        other.requests.clear();
        PlayerVolume player;
        player.pointSettingsHere();
        player.addSystemFiles();
        player.addFile("LiranoUpdate/Stale.bin", "pending update");
        addSongs(player.volumePath(), "Rock", 3, 5000, 1);
        const Hashes before = player.snapshot();

        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // The download goes to a fresh folder, under a hidden name until it is whole.
        QElapsedTimer sinceStop;
        WhenTrue stop([&] { return bytesBelow(DownloadManager::downloadFolder()) > 20000; },
                      [&] {
                          host.abort = outcome == "stopped";
                          sinceStop.start();
                      });
        QElapsedTimer t;
        t.start();
        procs.updateLiranoWithLastRelease();
        QVERIFY(t.elapsed() < 60000);

        const Hashes after = player.snapshot();
        QCOMPARE(userFiles(after), userFiles(before));
        QCOMPARE(other.requests, QStringList());
        if (outcome == "installed") {
            QCOMPARE(dialogs.titles(), QStringList {"Fine operazioni"});
            QCOMPARE(hashesBelow(player.path("LiranoUpdate")), placed());
            return;
        }
        if (outcome == "stopped") {
            QVERIFY(sinceStop.isValid() && sinceStop.elapsed() < 1000);
            QCOMPARE(dialogs.titles(), QStringList());
        } else {
            QCOMPARE(dialogs.titles(),
                     QStringList {"Download Error " + outcome.replace("code", ", Cod")});
        }
        // The pending update stays as it was; nothing cut short is left to be used.
        QCOMPARE(after, before);
        QVERIFY(!QFileInfo::exists(DownloadManager::downloadFolder() + "/LiranoUpdate.l4"));
        QCOMPARE(temporariesBelow(DownloadManager::downloadFolder()), QStringList());

        // The next run, with a good server, places exactly the new update.
        server.serve(UpdatePath, package);
        ScriptedDialogs again;
        procs.updateLiranoWithLastRelease();
        QCOMPARE(again.titles(), QStringList {"Fine operazioni"});
        QCOMPARE(hashesBelow(player.path("LiranoUpdate")), placed());
    }

    // An unpacked update of an earlier run that cannot be cleared away must not be mixed into
    // the next one: the next download goes to a fresh folder and places exactly the new update.
    void staleUnpackedUpdateIsNeverMixedIn()
    {
        const QString old = DownloadManager::newDownloadFolder();
        QVERIFY(!old.isEmpty());
        const QString stale = old + "/LiranoUpdate/Old.bin";
        QVERIFY(writeFile(stale, "stale bytes of an earlier package"));
        if (QStandardPaths::findExecutable("chattr").isEmpty()
            || QProcess::execute("chattr", {"+i", stale}) != 0)
            QSKIP("chattr +i is not available here");
        server.serve(UpdatePath, package);
        PlayerVolume player;
        player.pointSettingsHere();
        player.addFile("LiranoUpdate/Stale.bin", "pending update");
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        LogCapture log;
        procs.updateLiranoWithLastRelease();
        QProcess::execute("chattr", {"-i", stale});
        QDir(old).removeRecursively();
        QCOMPARE(dialogs.titles(), QStringList {"Fine operazioni"});
        QCOMPARE(hashesBelow(player.path("LiranoUpdate")), placed());
        QVERIFY(DownloadManager::downloadFolder() != old);
        QVERIFY2(log.contains("cannot be emptied"), qPrintable(log.lines.join('\n')));
    }

private:
    // The update as it must stand on the player: the package's "LiranoUpdate" folder.
    Hashes placed() const
    {
        QMap<QString, QByteArray> inFolder;
        for (auto it = files.begin(); it != files.end(); ++it)
            inFolder.insert(it.key().section('/', 1), it.value());
        return hashesOf(inFolder);
    }

    TestHttpServer server;
    TestHttpServer other;
    QTemporaryDir local;
    QMap<QString, QByteArray> files;
    QByteArray package;
};

L4_TEST_CLASS(TstReplies)
#include "tst_replies.moc"
