#ifndef DOWNLOADMANAGER_H
#define DOWNLOADMANAGER_H

#include "fileops/fileroot.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkReply;

// Fetches one file over HTTP into the private download folder, writing the body to disk as it
// arrives. The file appears under its name only once it is whole and on the disk; a failed or
// stopped download leaves nothing. The caller polls isDone() and percent() while the event loop
// runs.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // Local path for `url`: the last path component (or "download") in the download folder. An
    // existing file there is removed.
    QString saveFileName(const QUrl &url);
    // `url` as it may be printed or logged: without the user name and password it may hold.
    static QString shownUrl(const QUrl &url);
    // Starts the download; false (nothing sent) when the local file cannot be opened.
    bool Download(QString url);

    bool isDone() const { return done; }
    int percent() const { return percentValue; }
    // The bytes received so far and the size the server gave (-1 when it gave none).
    qint64 bytesReceived() const { return receivedBytes; }
    qint64 bytesTotal() const { return totalBytes; }
    QString currentSaveFileName() const { return saveFile; }
    // After isDone(): true only when the reply had neither a network error nor an HTTP error
    // status and everything received is on the disk under currentSaveFileName().
    bool succeeded() const { return done && replyOk; }
    // A server that sends nothing for this long (connecting included) ends the download as
    // failed; 0 waits for ever. Set before Download().
    void setStallTimeout(int ms) { stallTimeoutMs = ms; }
    // After isDone(): the download failed because the server had stopped sending.
    bool stalled() const { return stallHit; }

    // The folder downloads go to: private to this user (mode 0700, made by mkdtemp under the
    // user's cache folder, or XDG_RUNTIME_DIR), never a fixed name in the shared temporary
    // folder, which any local user could take first or turn into a link. Empty before the first
    // download; after it was removed (downloads are cleaned away after use) the same path is
    // returned until a new one is made, so callers can see that it is gone.
    static QString downloadFolder();
    // Makes a fresh private folder for the next downloads and makes it the current one.
    // *previous gets the folder it replaces (empty when there was none). Empty when no folder
    // can be made.
    static QString newDownloadFolder(QString *previous = nullptr);
    // The private download folders in the user's cache folder but the current one: those of
    // earlier downloads and of earlier runs (one that ended before it cleaned up, or a download
    // kept for another try).
    static QStringList earlierDownloadFolders();

private slots:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished();
    void downloadReadyRead();

private:
    void stallTimedOut();
    // The current folder when it is still our own private folder, else a new one.
    static QString usableDownloadFolder();

    bool done = false;
    int percentValue = 0;
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1;
    QString saveFile;
    QNetworkAccessManager manager;
    QNetworkReply *currentReply = nullptr;
    FileRoot folderRoot;
    std::unique_ptr<AtomicWriter> output;
    bool replyOk = false;
    bool writeFailed = false;
    int stallTimeoutMs = 30000;
    QTimer stallTimer;
    bool stallHit = false;
};

#endif // DOWNLOADMANAGER_H
