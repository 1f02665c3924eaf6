#include "maintenancefixtures.h"
#include "support/testhttpserver.h"

#include "app/globals.h"
#include "device/delay.h"
#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

class TstDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(server.isListening()); }

    void sizeAndStatusDecide_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("sendLength");
        QTest::addColumn<bool>("expected");
        QTest::newRow("whole file") << 200 << 250000 << true << true;
        QTest::newRow("9999 bytes") << 200 << 9999 << true << false;
        QTest::newRow("10000 bytes") << 200 << 10000 << true << true;
        QTest::newRow("no content length") << 200 << 30000 << false << true;
        QTest::newRow("404 page") << 404 << 300 << true << false;
        QTest::newRow("large 404 page") << 404 << 20000 << true << false;
        QTest::newRow("large 500 page") << 500 << 20000 << false << false;
    }
    void sizeAndStatusDecide()
    {
        QFETCH(int, status);
        QFETCH(int, size);
        QFETCH(bool, sendLength);
        QFETCH(bool, expected);
        const QByteArray body = noise(size, size);
        server.serve(QStringLiteral("/download/Lirano4/LiranoAll.zip"), body, status, sendLength);

        FakeHost host;
        MaintenanceProcedures procs(&host);
        const QString result = procs.Download(
                host.bar, server.baseUrl() + QStringLiteral("/download/Lirano4/LiranoAll.zip"),
                true);
        const QString expectedPath = QDir::cleanPath(QDir::tempPath() + "/Lirano/LiranoAll.zip");
        QCOMPARE(result, expected ? expectedPath : QString());
        if (expected) {
            QFile f(result);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), body);
            QCOMPARE(host.bar->value(), 100);
        }
    }

    void unreachableServerFails()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QCOMPARE(procs.Download(host.bar, QStringLiteral("http://127.0.0.1:%1/x.zip").arg(port),
                                true),
                 QString());
    }

    void pathEndingInSlashSavesDownload()
    {
        const QString folder = DownloadManager::downloadFolder();
        QDir().mkpath(folder);
        QVERIFY(writeFile(folder + QStringLiteral("/download"), "stale"));
        QVERIFY(writeFile(folder + QStringLiteral("/download_1"), "kept")); // nothing is numbered

        const QByteArray body = noise(12000, 7);
        server.serve(QStringLiteral("/files/"), body);
        FakeHost host;
        MaintenanceProcedures procs(&host);
        const QString result
                = procs.Download(host.bar, server.baseUrl() + QStringLiteral("/files/"), false);
        QCOMPARE(result, folder + QStringLiteral("/download"));
        QFile f(result);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), body);
    }

    void cleanTargetEmptiesTheFolder()
    {
        const QString folder = DownloadManager::downloadFolder();
        QVERIFY(writeFile(folder + QStringLiteral("/old/leftover.bin"), "x"));
        server.serve(QStringLiteral("/download/Lirano4/LiranoUpdate.l4"), noise(11000, 8));
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QVERIFY(!procs.Download(host.bar,
                                server.baseUrl()
                                        + QStringLiteral("/download/Lirano4/LiranoUpdate.l4"),
                                true)
                         .isEmpty());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList {QStringLiteral("LiranoUpdate.l4")});
    }

    void unknownTotalLeavesPercent()
    {
        server.serve(QStringLiteral("/nolength"), noise(40000, 9), 200, false);
        DownloadManager manager;
        QVERIFY(manager.Download(server.baseUrl() + QStringLiteral("/nolength")));
        QList<int> seen;
        while (!manager.isDone()) {
            seen << manager.percent();
            delay(10);
        }
        QVERIFY(manager.succeeded());
        for (int p : qAsConst(seen))
            QCOMPARE(p, 0);
    }

    void stopEndsTheWaitAtOnce()
    {
        // 200 kB at 2 kB every 50 ms: far longer than the test waits.
        server.serveSlowly(QStringLiteral("/download/Lirano4/LiranoAll.zip"), noise(200000, 10),
                           2000, 50);
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QElapsedTimer sinceStop;
        QTimer::singleShot(700, [&] {
            host.abort = true;
            sinceStop.start();
        });
        const QString result = procs.Download(
                host.bar, server.baseUrl() + QStringLiteral("/download/Lirano4/LiranoAll.zip"),
                true);
        QVERIFY(sinceStop.isValid());
        QVERIFY2(sinceStop.elapsed() < 200, qPrintable(QString::number(sinceStop.elapsed())));
        // Only part of the file had arrived (the procedures test the stop flag right after).
        QVERIFY(QFileInfo(QDir::tempPath() + "/Lirano/LiranoAll.zip").size() < 200000);
        Q_UNUSED(result);
    }

    void baseAddressFromSettings()
    {
        QSettings s;
        s.remove(QStringLiteral("Network/DownloadBaseUrl"));
        QCOMPARE(
                MaintenanceProcedures::updatePackageUrl(),
                QStringLiteral("https://download.travox.example/download/Lirano4/LiranoUpdate.l4"));
        s.setValue(QStringLiteral("Network/DownloadBaseUrl"),
                   server.baseUrl() + QStringLiteral("/"));
        s.sync();
        QCOMPARE(MaintenanceProcedures::fullArchiveUrl(),
                 server.baseUrl() + QStringLiteral("/download/Lirano4/LiranoAll.zip"));
        server.requests.clear();
        server.serve(QStringLiteral("/download/Lirano4/LiranoAll.zip"), noise(10500, 11));
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QVERIFY(!procs.DownloadLiranoFullDir(host.bar).isEmpty());
        QCOMPARE(server.requests, QStringList {QStringLiteral("/download/Lirano4/LiranoAll.zip")});
        s.remove(QStringLiteral("Network/DownloadBaseUrl"));
    }

private:
    TestHttpServer server;
};

L4_MAINTENANCE_TEST(TstDownload)
#include "tst_download.moc"
