/*
 * Tests downloading against HTTP servers that live in the test itself, on the local machine. A
 * shared server answers with a chosen status, body and length header, while a second kind sends
 * part of a body and goes quiet. The tests mostly run one blocking download through a fresh host
 * and then check three things together: the returned path, which is empty on failure, the content
 * of the download folder, and the state of the host. The current download folder belongs to
 * DownloadManager and outlives a single test, so a test that needs known content makes a new
 * folder or asks for a cleaned one.
 */
#include "maintenancefixtures.h"
#include "support/testhttpserver.h"

#include "device/delay.h"
#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"
#include "ui/globals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers one download with its head and the first `firstPart` bytes of `body`, then sends
// nothing more until finish(): a server that stalls in the middle of a file.
class StalledServer : public QObject
{
public:
    StalledServer(const QByteArray &body, int firstPart) : body(body), firstPart(firstPart)
    {
        // Port 0 lets the system pick a free port; url() reads the number back.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // drained. finish() later writes to the client taken last.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                socket = s;
                connect(s, &QTcpSocket::disconnected, this, [this] { clientLeft = true; });
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    // A request may arrive in pieces, so the text is gathered until the blank line
                    // that ends an HTTP head. The flag keeps further data from setting off a
                    // second answer.
                    request += s->readAll();
                    if (answered || !request.contains("\r\n\r\n"))
                        return;
                    answered = true;
                    // The length announced is that of the whole body, so the client knows that
                    // more is due: with 200000 bytes and a first part of 20000 it goes on waiting
                    // for 180000. Inside the lambda the members need this->, because the bare
                    // names mean the constructor's parameters, which are not captured.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: "
                             + QByteArray::number(this->body.size()) + "\r\n\r\n");
                    s->write(this->body.left(this->firstPart));
                });
            }
        });
    }
    bool isListening() const { return server.isListening(); }
    // The server does not look at the path it is asked for; only the last part matters, as the
    // name of the saved file.
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/download/Lirano4/LiranoAll.zip")
                .arg(server.serverPort());
    }
    // Sends the rest and closes.
    void finish()
    {
        // Set before the socket is looked at, so the tests learn that the server had to step in
        // even when no client is left.
        finished = true;
        // Null when no client ever connected or when its socket object has been destroyed.
        if (!socket)
            return;
        socket->write(body.mid(firstPart));
        // Closes only after the bytes just written have gone out, so the rest is not cut short.
        socket->disconnectFromHost();
    }

    bool finished = false;
    // Set from a socket signal, so it changes only while events are processed. That is why the
    // tests wait for it with QTRY_VERIFY instead of reading it once.
    bool clientLeft = false;

private:
    QTcpServer server;
    QPointer<QTcpSocket> socket;
    QByteArray body;
    int firstPart;
    QByteArray request;
    bool answered = false;
};

} // namespace

class TstDownload : public QObject
{
    Q_OBJECT
private slots:
    // When this check fails QtTest runs none of the tests, which would otherwise all fail for the
    // same reason.
    void initTestCase() { QVERIFY(server.isListening()); }

    // The rows pin both rules of a good download. Size: 9999 bytes with status 200 is refused,
    // 10000 is accepted. Status: error pages of 20000 bytes pass the size rule and must still be
    // refused. A missing length header alone is no failure, as the 30000 byte row shows.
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
                host.progress(),
                server.baseUrl() + QStringLiteral("/download/Lirano4/LiranoAll.zip"), true);
        // Asked for after the download, because a cleaned download moves to a fresh folder and an
        // earlier answer would name the old one.
        const QString folder = DownloadManager::downloadFolder();
        QCOMPARE(result, expected ? folder + QStringLiteral("/LiranoAll.zip") : QString());
        // Nothing of a failed download is left, not even under a hidden name.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 expected ? QStringList {QStringLiteral("LiranoAll.zip")} : QStringList());
        if (expected) {
            QFile f(result);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), body);
            // Holds for the row without a length header too: the bar ends at 100 although no share
            // could be worked out on the way.
            QCOMPARE(host.bar->value(), 100);
            // The bytes behind the share, for a view that shows them.
            QCOMPARE(host.bytesDone, qint64(size));
            if (sendLength)
                QCOMPARE(host.bytesTotal, qint64(size));
        }
    }

    void unreachableServerFails()
    {
        // Listening and closing again yields a port number on which nothing answers, so the
        // connection is refused instead of running into a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QCOMPARE(procs.Download(host.progress(),
                                QStringLiteral("http://127.0.0.1:%1/x.zip").arg(port), true),
                 QString());
    }

    // Downloads go to a folder of this user's own, made fresh for each cleaned download, never to
    // a fixed name in the shared temporary folder.
    void downloadFolderIsPrivate()
    {
        server.serve(QStringLiteral("/download/Lirano4/LiranoUpdate.l4"), noise(11000, 12));
        // What an earlier run left in its private folder goes; a folder of another mode is not
        // one of ours and stays.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // Both leftovers carry the name pattern of a download folder and differ in mode: 0700 for
        // the first, 0705 for the second. Only the mode can therefore decide which one is removed.
        const QString earlier = cache + QStringLiteral("/download-earlier");
        const QString other = cache + QStringLiteral("/download-other");
        QVERIFY(writeFile(earlier + QStringLiteral("/LiranoAll.zip"), noise(20000, 13)));
        QVERIFY(QFile::setPermissions(earlier,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(other + QStringLiteral("/kept.bin"), "kept"));
        QVERIFY(QFile::setPermissions(other,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadOther | QFile::ExeOther));
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QStringList folders;
        // The second round is needed to show that the folder changes each time and that the
        // previous one is removed.
        for (int i = 0; i < 2; ++i) {
            const QString result = procs.Download(
                    host.progress(),
                    server.baseUrl() + QStringLiteral("/download/Lirano4/LiranoUpdate.l4"), true);
            QVERIFY(!result.isEmpty());
            folders << QFileInfo(result).path();
            // lstat() describes a symbolic link itself and does not follow it, so a link to a
            // directory would fail the S_ISDIR check below.
            struct stat st;
            QCOMPARE(::lstat(QFile::encodeName(folders.last()).constData(), &st), 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
            QCOMPARE(st.st_uid, ::geteuid());
            QVERIFY(!folders.last().startsWith(QDir::tempPath()));
        }
        QVERIFY(folders[0] != folders[1]);
        QVERIFY(!QFileInfo::exists(folders[0]));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/Lirano")));
        QVERIFY(!QFileInfo::exists(earlier));
        QVERIFY(QFile::exists(other + QStringLiteral("/kept.bin")));
        // The downloads leave this folder alone by design, so the test has to remove it or it
        // would stay in the cache.
        QDir(other).removeRecursively();
    }

    // An address without a file name is saved under the fixed name "download".
    void pathEndingInSlashSavesDownload()
    {
        const QString folder = DownloadManager::newDownloadFolder();
        QVERIFY(!folder.isEmpty());
        QVERIFY(writeFile(folder + QStringLiteral("/download"), "stale"));
        QVERIFY(writeFile(folder + QStringLiteral("/download_1"), "kept")); // nothing is numbered

        const QByteArray body = noise(12000, 7);
        server.serve(QStringLiteral("/files/"), body);
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // The last argument false keeps the current folder, so the stale file is still there when
        // the download ends. It has to be replaced under the same name, without evading to a
        // numbered one.
        const QString result = procs.Download(host.progress(),
                                              server.baseUrl() + QStringLiteral("/files/"), false);
        QCOMPARE(result, folder + QStringLiteral("/download"));
        QFile f(result);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), body);
    }

    void cleanTargetEmptiesTheFolder()
    {
        const QString old = DownloadManager::newDownloadFolder();
        // The leftover sits in a subfolder, so deleting only the files at the top level would not
        // be enough.
        QVERIFY(writeFile(old + QStringLiteral("/old/leftover.bin"), "x"));
        server.serve(QStringLiteral("/download/Lirano4/LiranoUpdate.l4"), noise(11000, 8));
        FakeHost host;
        MaintenanceProcedures procs(&host);
        const QString result = procs.Download(
                host.progress(),
                server.baseUrl() + QStringLiteral("/download/Lirano4/LiranoUpdate.l4"), true);
        QVERIFY(!result.isEmpty());
        QCOMPARE(QDir(QFileInfo(result).path())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList {QStringLiteral("LiranoUpdate.l4")});
        // The folder of the earlier download is gone with what it held.
        QVERIFY(!QFileInfo::exists(old));
    }

    void unknownTotalLeavesPercent()
    {
        server.serve(QStringLiteral("/nolength"), noise(40000, 9), 200, false);
        DownloadManager manager;
        // Used directly, the manager returns from Download() once the transfer has begun, and the
        // loop below follows it to its end. Without a length there is no total, so the share must
        // stay at 0 throughout. If the transfer is over before the first look, the list is empty
        // and only the success is checked.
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
        // The server sends a tenth of the file and then nothing: only STOP can end this wait.
        StalledServer stalled(noise(200000, 10), 20000);
        QVERIFY(stalled.isListening());
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // STOP once the first part is on the disk (in the download's hidden temporary).
        QTimer stop;
        stop.setInterval(10);
        // Fires while Download() is waiting, which works because that wait keeps processing
        // events. The sizes of all files, hidden ones included, are added up, and STOP is given
        // only once the full 20000 bytes are stored, so there is something to clean up.
        connect(&stop, &QTimer::timeout, [&] {
            qint64 arrived = 0;
            for (const QFileInfo &fi :
                 QDir(DownloadManager::downloadFolder()).entryInfoList(QDir::Files | QDir::Hidden))
                arrived += fi.size();
            if (arrived >= 20000)
                host.abort = true;
        });
        stop.start();
        // Should STOP be missed, the server gives up at last and sends the rest, so that the test
        // ends instead of hanging.
        QTimer::singleShot(60000, &stalled, [&] { stalled.finish(); });
        const QString result = procs.Download(host.progress(), stalled.url(), true);
        stop.stop();

        // Without this check a download that failed for another reason before STOP was given would
        // pass the test as well.
        QVERIFY(host.abort);
        QVERIFY2(!stalled.finished, "the wait went on after STOP until the download ended");
        // Only part of the file had arrived, and nothing of it is left, not even its temporary.
        QCOMPARE(result, QString());
        QCOMPARE(QDir(DownloadManager::downloadFolder())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // The connection is dropped, not left waiting for the rest.
        QTRY_VERIFY(stalled.clientLeft);
    }

    void stalledServerIsGivenUp()
    {
        // A tenth of the file, then silence: the download ends by itself, as failed.
        StalledServer stalled(noise(200000, 12), 20000);
        QVERIFY(stalled.isListening());
        QSettings().setValue(QStringLiteral("Network/StallTimeoutSeconds"), 1);
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QTimer::singleShot(60000, &stalled, [&] { stalled.finish(); });
        QElapsedTimer t;
        t.start();
        const QString result = procs.Download(host.progress(), stalled.url(), true);
        // Removed before the checks, since a failing check leaves the function at once and later
        // tests would run with the short limit.
        QSettings().remove(QStringLiteral("Network/StallTimeoutSeconds"));

        QVERIFY2(!stalled.finished, "waited until the server gave up");
        // Lies well between the limit of one second and the 60 seconds after which the server
        // sends the rest, so a slow machine passes and a missed limit does not.
        QVERIFY(t.elapsed() < 30000);
        QCOMPARE(result, QString());
        // The download must give up through its own limit, without raising the flag that stands
        // for the user's STOP.
        QVERIFY(!host.abort);
        QCOMPARE(QDir(DownloadManager::downloadFolder())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QTRY_VERIFY(stalled.clientLeft);

        // The manager says why, so the box can.
        StalledServer again(noise(200000, 13), 20000);
        DownloadManager manager;
        // Here the limit goes straight to the manager; the setting was removed above.
        manager.setStallTimeout(300);
        QVERIFY(manager.Download(again.url()));
        QTRY_VERIFY_WITH_TIMEOUT(manager.isDone(), 20000);
        QVERIFY(manager.stalled());
        QVERIFY(!manager.succeeded());
        again.finish();
    }

    void baseAddressFromSettings()
    {
        QSettings s;
        // Cleared first so that the built-in address is what gets compared.
        s.remove(QStringLiteral("Network/DownloadBaseUrl"));
        QCOMPARE(
                MaintenanceProcedures::updatePackageUrl(),
                QStringLiteral("https://download.travox.example/download/Lirano4/LiranoUpdate.l4"));
        // The trailing slash is deliberate: the address built from it must have a single slash
        // before "download", not two.
        s.setValue(QStringLiteral("Network/DownloadBaseUrl"),
                   server.baseUrl() + QStringLiteral("/"));
        s.sync();
        QCOMPARE(MaintenanceProcedures::fullArchiveUrl(),
                 server.baseUrl() + QStringLiteral("/download/Lirano4/LiranoAll.zip"));
        // The log still holds the requests of earlier tests, and the comparison below expects
        // exactly one.
        server.requests.clear();
        server.serve(QStringLiteral("/download/Lirano4/LiranoAll.zip"), noise(10500, 11));
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QVERIFY(!procs.DownloadLiranoFullDir(host.progress()).isEmpty());
        QCOMPARE(server.requests, QStringList {QStringLiteral("/download/Lirano4/LiranoAll.zip")});
        s.remove(QStringLiteral("Network/DownloadBaseUrl"));
    }

private:
    TestHttpServer server;
};

// The include that follows brings in the meta-object code, which a Q_OBJECT class needs when it is
// declared in a .cpp file.
L4_MAINTENANCE_TEST(TstDownload)
#include "tst_download.moc"
