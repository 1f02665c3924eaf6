#ifndef TESTHTTPSERVER_H
#define TESTHTTPSERVER_H

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for the download tests. It runs on the test's own thread:
// requests are answered while the code under test pumps the event loop.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        bool sendLength = true; // without it the body ends when the connection closes
        int chunkSize = 0; // > 0: send the body in chunks ...
        int intervalMs = 0; // ... one every intervalMs
        qint64 declaredLength = -1; // >= 0: the Content-Length sent, whatever the body's size
        int cutAfter = -1; // >= 0: the connection is closed after this many body bytes
        QByteArray extraHeaders; // further header lines, each ending in "\r\n"
        QByteArray raw; // not empty: sent as the whole reply, status line and headers included
    };

    TestHttpServer();
    bool isListening() const { return server.isListening(); }
    QString baseUrl() const;

    void serve(const QString &path, const QByteArray &body, int status = 200,
               bool sendLength = true);
    void serveSlowly(const QString &path, const QByteArray &body, int chunkSize, int intervalMs);
    void serveFile(const QString &path, const QString &localFile);
    void serveRoute(const QString &path, const Route &route);
    // A redirect to `location` (any text, sent as it is).
    void redirect(const QString &path, const QByteArray &location, int status = 302);

    QStringList requests; // request paths in order

private slots:
    void onNewConnection();

private:
    void answer(QTcpSocket *socket, const QString &path);
    QTcpServer server;
    QMap<QString, Route> routes;
};

#endif // TESTHTTPSERVER_H
