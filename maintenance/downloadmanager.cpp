#include "downloadmanager.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>

DownloadManager::DownloadManager(QObject *parent) : QObject(parent)
{
    // The system software comes from the configured server only: a redirect is followed on that
    // server (same scheme, host and port), never to another host or to a local file.
    manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

DownloadManager::~DownloadManager()
{
    // A reply still in flight (the wait was stopped) is dropped without reaching our slots.
    if (currentReply) {
        disconnect(currentReply, nullptr, this, nullptr);
        currentReply->abort();
    }
    output.close();
}

QString DownloadManager::downloadFolder()
{
    return QDir::cleanPath(QDir::tempPath() + QStringLiteral("/Lirano"));
}

QString DownloadManager::saveFileName(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        name = QStringLiteral("download");
    const QString result = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/Lirano/") + name);
    if (QFile::exists(result))
        QFile::remove(result);
    return result;
}

bool DownloadManager::Download(QString url)
{
    done = false;
    replyOk = false;
    writeFailed = false;
    const QUrl parsed = QUrl::fromEncoded(url.toLocal8Bit(), QUrl::TolerantMode);
    saveFile = saveFileName(parsed);
    if (QFile::exists(saveFile))
        QFile::remove(saveFile);
    QDir().mkpath(QFileInfo(saveFile).absolutePath());

    output.setFileName(saveFile);
    if (!output.open(QIODevice::WriteOnly)) {
        fprintf(stderr, "Problem opening save file '%s' for download '%s': %s\n",
                qPrintable(saveFile), parsed.toEncoded().constData(),
                qPrintable(output.errorString()));
        return false;
    }

    currentReply = manager.get(QNetworkRequest(parsed));
    connect(currentReply, &QNetworkReply::downloadProgress, this,
            &DownloadManager::downloadProgress);
    connect(currentReply, &QNetworkReply::finished, this, &DownloadManager::downloadFinished);
    connect(currentReply, &QNetworkReply::readyRead, this, &DownloadManager::downloadReadyRead);

    fprintf(stdout, "Downloading %s...\n", parsed.toEncoded().constData());
    fflush(stdout);
    return true;
}

void DownloadManager::downloadReadyRead()
{
    if (!currentReply)
        return;
    const QByteArray chunk = currentReply->readAll();
    if (writeFailed || chunk.isEmpty())
        return;
    if (output.write(chunk) != chunk.size()) {
        // A full disk must not pass for a complete file: stop receiving.
        writeFailed = true;
        currentReply->abort();
    }
}

void DownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal > 0)
        percentValue = int(bytesReceived * 100 / bytesTotal);
}

void DownloadManager::downloadFinished()
{
    QNetworkReply *reply = currentReply;
    if (!reply)
        return;
    downloadReadyRead();
    if (!output.flush())
        writeFailed = true;
    output.close();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int httpStatus = status.isValid() ? status.toInt() : 0;
    const bool httpOk = !status.isValid() || (httpStatus >= 200 && httpStatus < 300);

    if (reply->error() != QNetworkReply::NoError) {
        fprintf(stderr, "Failed: %s\n", qPrintable(reply->errorString()));
    } else if (!httpOk) {
        fprintf(stderr, "Failed: HTTP status %d\n", httpStatus);
    } else if (writeFailed) {
        fprintf(stderr, "Failed: %s\n", qPrintable(output.errorString()));
    } else {
        fprintf(stdout, "Succeeded.\n");
    }
    fflush(stdout);
    fflush(stderr);

    replyOk = reply->error() == QNetworkReply::NoError && httpOk && !writeFailed;
    reply->deleteLater();
    currentReply = nullptr;
    done = true;
}
