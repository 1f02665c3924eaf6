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
    };

    TestHttpServer();
    bool isListening() const { return server.isListening(); }
    QString baseUrl() const;

    void serve(const QString &path, const QByteArray &body, int status = 200,
               bool sendLength = true);
    void serveSlowly(const QString &path, const QByteArray &body, int chunkSize, int intervalMs);
    void serveFile(const QString &path, const QString &localFile);

    QStringList requests; // request paths in order

private slots:
    void onNewConnection();

private:
    void answer(QTcpSocket *socket, const QString &path);
    QTcpServer server;
    QMap<QString, Route> routes;
};

#endif // TESTHTTPSERVER_H
