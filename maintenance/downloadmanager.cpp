#include "downloadmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString &currentFolder()
{
    static QString folder;
    return folder;
}

// A folder of this user that nobody else can enter: neither another local user's folder taken
// first nor a link put in its place.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0
            && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A new folder of mode 0700 with a name nobody can guess, below `base`.
QString makeFolderIn(const QString &base, const QString &prefix)
{
    if (base.isEmpty() || !QDir().mkpath(base))
        return QString();
    QByteArray pattern = QFile::encodeName(QDir::cleanPath(base + QLatin1Char('/') + prefix))
            + QByteArrayLiteral("XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return QString();
    return QFile::decodeName(pattern);
}

const char *const FolderPrefix = "download-";

QString makePrivateFolder()
{
    QString folder = makeFolderIn(QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                                  QString::fromLatin1(FolderPrefix));
    if (folder.isEmpty()) {
        // The runtime folder is the user's own too (mode 0700), but it may be small: second
        // choice only.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (isPrivateFolder(runtime))
            folder = makeFolderIn(runtime, QStringLiteral("lirano4manager-download-"));
    }
    if (folder.isEmpty())
        fprintf(stderr, "Problem making a private download folder in '%s'\n",
                qPrintable(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    return folder;
}

} // namespace

DownloadManager::DownloadManager(QObject *parent) : QObject(parent)
{
    // The system software comes from the configured server only: a redirect is followed on that
    // server (same scheme, host and port), never to another host or to a local file.
    manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    stallTimer.setSingleShot(true);
    connect(&stallTimer, &QTimer::timeout, this, &DownloadManager::stallTimedOut);
}

DownloadManager::~DownloadManager()
{
    // A reply still in flight (the wait was stopped) is dropped without reaching our slots; what
    // it brought goes with the writer's temporary.
    if (currentReply) {
        disconnect(currentReply, nullptr, this, nullptr);
        currentReply->abort();
    }
    output.reset();
}

QString DownloadManager::downloadFolder()
{
    return currentFolder();
}

QString DownloadManager::newDownloadFolder(QString *previous)
{
    if (previous)
        *previous = currentFolder();
    const QString folder = makePrivateFolder();
    if (!folder.isEmpty())
        currentFolder() = folder;
    return folder;
}

QStringList DownloadManager::earlierDownloadFolders()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QStringList found;
    if (base.isEmpty())
        return found;
    const QStringList names
            = QDir(base).entryList({QString::fromLatin1(FolderPrefix) + QLatin1Char('*')},
                                   QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
        if (path != currentFolder() && isPrivateFolder(path))
            found << path;
    }
    return found;
}

QString DownloadManager::usableDownloadFolder()
{
    const QString folder = downloadFolder();
    if (isPrivateFolder(folder))
        return folder;
    return newDownloadFolder();
}

QString DownloadManager::saveFileName(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        name = QStringLiteral("download");
    const QString folder = usableDownloadFolder();
    if (folder.isEmpty())
        return QString();
    const QString result = folder + QLatin1Char('/') + name;
    const FileRoot root(folder);
    if (root.exists(name))
        root.remove(name);
    return result;
}

QString DownloadManager::shownUrl(const QUrl &url)
{
    return QString::fromUtf8(url.adjusted(QUrl::RemoveUserInfo).toEncoded());
}

namespace {

// The framework's error texts name the address it was given, password and all.
QString withoutUserInfo(QString text, const QUrl &url)
{
    const QUrl bare = url.adjusted(QUrl::RemoveUserInfo);
    for (const QUrl::ComponentFormattingOption form :
         {QUrl::FullyEncoded, QUrl::PrettyDecoded, QUrl::FullyDecoded}) {
        text.replace(url.toString(form), bare.toString(form));
        const QString info = url.userInfo(form);
        if (!info.isEmpty())
            text.replace(info + QLatin1Char('@'), QString());
    }
    return text;
}

} // namespace

bool DownloadManager::Download(QString url)
{
    done = false;
    replyOk = false;
    writeFailed = false;
    stallHit = false;
    const QUrl parsed = QUrl::fromEncoded(url.toLocal8Bit(), QUrl::TolerantMode);
    saveFile = saveFileName(parsed);

    // The body goes to a hidden temporary beside the final name, which appears once it is whole.
    folderRoot = FileRoot(QFileInfo(saveFile).path());
    output = std::make_unique<AtomicWriter>(folderRoot, QFileInfo(saveFile).fileName());
    if (saveFile.isEmpty() || !output->open()) {
        fprintf(stderr, "Problem opening save file '%s' for download '%s': %s\n",
                qPrintable(saveFile), qPrintable(shownUrl(parsed)),
                qPrintable(output->errorString()));
        output.reset();
        return false;
    }

    currentReply = manager.get(QNetworkRequest(parsed));
    connect(currentReply, &QNetworkReply::downloadProgress, this,
            &DownloadManager::downloadProgress);
    connect(currentReply, &QNetworkReply::finished, this, &DownloadManager::downloadFinished);
    connect(currentReply, &QNetworkReply::readyRead, this, &DownloadManager::downloadReadyRead);
    if (stallTimeoutMs > 0)
        stallTimer.start(stallTimeoutMs);

    fprintf(stdout, "Downloading %s...\n", qPrintable(shownUrl(parsed)));
    fflush(stdout);
    return true;
}

void DownloadManager::downloadReadyRead()
{
    if (!currentReply)
        return;
    const QByteArray chunk = currentReply->readAll();
    if (!chunk.isEmpty() && stallTimer.isActive())
        stallTimer.start(stallTimeoutMs);
    if (writeFailed || chunk.isEmpty() || !output)
        return;
    if (!output->write(chunk)) {
        // A full disk must not pass for a complete file: stop receiving.
        writeFailed = true;
        currentReply->abort();
    }
}

void DownloadManager::stallTimedOut()
{
    if (!currentReply || done)
        return;
    // Without this a server that stops sending halfway is waited for until the user gives up.
    stallHit = true;
    currentReply->abort();
}

void DownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    receivedBytes = bytesReceived;
    totalBytes = bytesTotal > 0 ? bytesTotal : -1;
    if (bytesTotal > 0)
        percentValue = int(bytesReceived * 100 / bytesTotal);
}

void DownloadManager::downloadFinished()
{
    QNetworkReply *reply = currentReply;
    if (!reply)
        return;
    stallTimer.stop();
    downloadReadyRead();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int httpStatus = status.isValid() ? status.toInt() : 0;
    const bool httpOk = !status.isValid() || (httpStatus >= 200 && httpStatus < 300);

    // Only a whole reply is published under the final name, and only once it is on the disk.
    if (reply->error() == QNetworkReply::NoError && httpOk && !writeFailed) {
        if (!output->commit())
            writeFailed = true;
    } else {
        output->discard();
    }

    if (stallHit) {
        fprintf(stderr, "Failed: the server sent nothing for %d seconds, download abandoned\n",
                (stallTimeoutMs + 999) / 1000);
    } else if (reply->error() != QNetworkReply::NoError) {
        fprintf(stderr, "Failed: %s\n",
                qPrintable(withoutUserInfo(reply->errorString(), reply->request().url())));
    } else if (!httpOk) {
        fprintf(stderr, "Failed: HTTP status %d\n", httpStatus);
    } else if (writeFailed) {
        fprintf(stderr, "Failed: %s\n", qPrintable(output->errorString()));
    } else {
        fprintf(stdout, "Succeeded.\n");
    }
    fflush(stdout);
    fflush(stderr);

    replyOk = reply->error() == QNetworkReply::NoError && httpOk && !writeFailed && !stallHit;
    reply->deleteLater();
    currentReply = nullptr;
    done = true;
}
