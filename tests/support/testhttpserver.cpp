/*
 * Answers HTTP requests from a table of prepared routes, keyed by the request path. The serve
 * functions and redirect fill that table; a new connection gets a buffer that collects bytes until
 * the header is complete, after which the path is logged and answered. A reply is sent raw, in one
 * go, or in timed chunks, and then the connection is closed. Everything depends on a running event
 * loop.
 */
#include "testhttpserver.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system pick a free port; baseUrl reads the chosen one back.
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

void TestHttpServer::serve(const QString &path, const QByteArray &body, int status, bool sendLength)
{
    Route r;
    r.status = status;
    r.body = body;
    r.sendLength = sendLength;
    routes[path] = r;
}

void TestHttpServer::serveSlowly(const QString &path, const QByteArray &body, int chunkSize,
                                 int intervalMs)
{
    Route r;
    r.body = body;
    r.chunkSize = chunkSize;
    r.intervalMs = intervalMs;
    routes[path] = r;
}

void TestHttpServer::serveFile(const QString &path, const QString &localFile)
{
    QFile f(localFile);
    f.open(QIODevice::ReadOnly);
    serve(path, f.readAll());
}

void TestHttpServer::serveRoute(const QString &path, const Route &route)
{
    routes[path] = route;
}

void TestHttpServer::redirect(const QString &path, const QByteArray &location, int status)
{
    Route r;
    r.status = status;
    r.body = "moved";
    r.extraHeaders = "Location: " + location + "\r\n";
    routes[path] = r;
}

void TestHttpServer::onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, hence the loop.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        // The buffer must outlive this function, as a request can arrive over several readyRead
        // signals. It is deleted with its socket.
        auto *buffer = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // "GET /a.bin HTTP/1.1" splits into three parts, and the path is the second.
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const QString path
                    = requestLine.size() > 1 ? QString::fromUtf8(requestLine[1]) : QString();
            requests << path;
            answer(socket, path);
        });
    }
}

void TestHttpServer::answer(QTcpSocket *socket, const QString &path)
{
    Route r;
    if (routes.contains(path)) {
        r = routes.value(path);
    } else {
        r.status = 404;
        r.body = "<html><body>Not Found</body></html>";
    }
    if (!r.raw.isEmpty()) {
        socket->write(r.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status)
            + (r.status < 400 ? " OK\r\n" : " Error\r\n");
    head += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    // A declared length wins over sendLength, so a reply can announce more or fewer bytes than it
    // sends.
    if (r.declaredLength >= 0)
        head += "Content-Length: " + QByteArray::number(r.declaredLength) + "\r\n";
    else if (r.sendLength)
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    head += r.extraHeaders;
    head += "\r\n";
    socket->write(head);

    if (r.chunkSize <= 0) {
        // disconnectFromHost closes after the pending bytes are written, so the reply is not cut
        // short.
        socket->write(r.cutAfter >= 0 ? r.body.left(r.cutAfter) : r.body);
        socket->disconnectFromHost();
        return;
    }
    // Trickle the body; the timer dies with the socket when the client goes away.
    auto *timer = new QTimer(socket);
    // Offset kept across ticks. A 10-byte body in chunks of 4 goes out as 4, 4 and 2 bytes, and
    // the third tick closes the connection.
    auto *sent = new int(0);
    connect(timer, &QObject::destroyed, [sent] { delete sent; });
    const QByteArray body = r.body;
    const int chunk = r.chunkSize;
    QPointer<QTcpSocket> guard(socket);
    connect(timer, &QTimer::timeout, socket, [guard, timer, sent, body, chunk] {
        if (!guard)
            return;
        guard->write(body.mid(*sent, chunk));
        *sent += chunk;
        if (*sent >= body.size()) {
            timer->stop();
            guard->disconnectFromHost();
        }
    });
    timer->start(r.intervalMs);
}
