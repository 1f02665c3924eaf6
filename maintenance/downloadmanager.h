#ifndef DOWNLOADMANAGER_H
#define DOWNLOADMANAGER_H

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

// Fetches one file over HTTP into the temporary "Lirano" folder, writing the body to disk as it
// arrives. The caller polls isDone() and percent() while the event loop runs.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // Local path for `url`: the last path component (or "download") in the temporary "Lirano"
    // folder. An existing file there is removed.
    QString saveFileName(const QUrl &url);
    // Starts the download; false (nothing sent) when the local file cannot be opened.
    bool Download(QString url);

    bool isDone() const { return done; }
    int percent() const { return percentValue; }
    QString currentSaveFileName() const { return saveFile; }
    // After isDone(): true only when the reply had neither a network error nor an HTTP error
    // status and everything received was written to the file.
    bool succeeded() const { return done && replyOk; }

    // The temporary folder every download goes to.
    static QString downloadFolder();

private slots:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished();
    void downloadReadyRead();

private:
    bool done = false;
    int percentValue = 0;
    QString saveFile;
    QNetworkAccessManager manager;
    QNetworkReply *currentReply = nullptr;
    QFile output;
    bool replyOk = false;
    bool writeFailed = false;
};

#endif // DOWNLOADMANAGER_H
