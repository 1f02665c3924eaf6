#include "transfercopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Big enough to keep a USB disk busy, small enough to keep the window alive on a long video.
const qint64 BlockSize = 1024 * 1024;
const qint64 KernelCopyChunk = 8 * 1024 * 1024;
// The user is shown this many of the files that could not be copied; the log has them all.
const int FailedFilesShown = 20;

QString randomNameIn(const QString &folder)
{
    return folder + QStringLiteral("/.l4part-")
            + QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".tmp");
}

// Moves `from` to `to` unless something is already called `to`.
bool renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_LINUX
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false; // EEXIST among others
    // The file system cannot refuse by itself (FUSE volumes such as exFAT): look first.
    struct stat st;
    if (::lstat(t.constData(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(f.constData(), t.constData()) == 0;
#else
    return QFile::rename(from, to);
#endif
}

// Copies the bytes of `in` to `out`; false on a read or write error.
bool copyData(QFile &in, QFile &out, const std::function<void()> &processEvents)
{
#ifdef Q_OS_LINUX
    // In the kernel when it can (same file system); otherwise through a buffer.
    for (bool first = true;; first = false) {
        const ssize_t n = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr,
                                            size_t(KernelCopyChunk), 0);
        if (n == 0)
            return true;
        if (n < 0) {
            if (first
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF))
                break;
            return false;
        }
        if (processEvents)
            processEvents();
    }
#endif
    static QByteArray block;
    if (block.size() != BlockSize)
        block.resize(int(BlockSize));
    for (;;) {
        const qint64 n = in.read(block.data(), BlockSize);
        if (n <= 0)
            return n == 0;
        if (out.write(block.constData(), n) != n)
            return false;
        if (n == BlockSize && processEvents)
            processEvents();
    }
}

// Copies `source` to a complete file under a temporary name in `folder`; *temporary receives its
// path. On failure nothing is left behind.
bool copyToTemporary(const QString &source, const QString &folder, QString *temporary,
                     const std::function<void()> &processEvents)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QFile out;
    for (int attempt = 0; attempt < 8 && !out.isOpen(); ++attempt) {
        out.setFileName(randomNameIn(folder));
        // Exclusive creation: the file system itself says whether the name is free, in its own
        // terms (exFAT ignores case).
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)
            && !QFileInfo::exists(out.fileName()))
            return false; // no space, read-only volume, folder gone: no point in other names
    }
    if (!out.isOpen())
        return false;
    bool ok = copyData(in, out, processEvents);
    out.close();
    if (ok && out.error() != QFileDevice::NoError)
        ok = false;
    if (!ok) {
        QFile::remove(out.fileName());
        return false;
    }
    *temporary = out.fileName();
    return true;
}

bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString TransferCopy::temporaryNameIn(const QString &folder)
{
    for (;;) {
        const QString name = randomNameIn(folder);
        const QFileInfo fi(name);
        if (!fi.isSymLink() && !fi.exists())
            return name;
    }
}

bool TransferCopy::copyToNewFile(const QString &source, const QString &destination,
                                 const std::function<void()> &processEvents)
{
    QString temporary;
    if (!copyToTemporary(source, QFileInfo(destination).absolutePath(), &temporary, processEvents))
        return false;
    // A destination that appeared meanwhile is kept.
    if (renameNoReplace(temporary, destination))
        return true;
    QFile::remove(temporary);
    return false;
}

bool TransferCopy::replaceFile(const QString &source, const QString &destination,
                               const std::function<void()> &processEvents)
{
    const QString folder = QFileInfo(destination).absolutePath();
    QString fresh;
    if (!copyToTemporary(source, folder, &fresh, processEvents))
        return false;
    // One rename puts the complete new file in the old one's place: the old file is given up
    // in the same step, and a failed rename leaves it as it was. Every temporary of a copy is
    // therefore an unfinished copy, never the only copy of a song.
    if (std::rename(QFile::encodeName(fresh).constData(),
                    QFile::encodeName(destination).constData())
        == 0)
        return true;
    QFile::remove(fresh);
    return false;
}

bool TransferCopy::isTemporaryName(const QString &fileName)
{
    return fileName.startsWith(QLatin1String(".l4part-"))
            && fileName.endsWith(QLatin1String(".tmp"));
}

bool TransferCopy::driveThere()
{
    if (driveLost)
        return false;
    if (drive.isValid() && !drive.stillThere()) {
        qWarning() << "Transfer : Lirano4 disconnected, copy ended" << drive.drivePath();
        driveLost = true;
    }
    return !driveLost;
}

void TransferCopy::removeDeadCopies(const QString &folder)
{
    if (m_cleanedFolders.contains(folder))
        return;
    m_cleanedFolders.insert(folder);
    const QFileInfoList dead = QDir(folder).entryInfoList({QStringLiteral(".l4part-*.tmp")},
                                                          QDir::Files | QDir::Hidden);
    for (const QFileInfo &fi : dead)
        if (isTemporaryName(fi.fileName()) && QFile::remove(fi.absoluteFilePath()))
            qInfo() << "Transfer : unfinished copy removed" << fi.absoluteFilePath();
}

int TransferCopy::countFiles(const QString &path)
{
    if (stopped())
        return 0;
    const QFileInfo fi(path);
    if (!fi.exists())
        return 0;
    if (!fi.isDir())
        return 1;
    pump();
    const QFileInfoList entries = QDir(path).entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    int sum = 0;
    for (const QFileInfo &entry : entries) {
        pump();
        if (stopped())
            return 0;
        sum += entry.isDir() ? countFiles(entry.filePath()) : 1;
    }
    return sum;
}

void TransferCopy::copyItem(const QString &droppedPath, const QString &intoFolder)
{
    // Folders come from the file manager with a trailing "/": the name is the part before it.
    const QString path = droppedPath.isEmpty() ? QString() : QDir::cleanPath(droppedPath);
    const QFileInfo fi(path);
    if (path.isEmpty() || (!fi.exists() && !fi.isSymLink())) {
        qWarning() << "Transfer : nothing to copy at" << droppedPath;
        return;
    }
    if (!fi.isDir()) {
        copyFile(fi.absoluteFilePath(), intoFolder + QLatin1Char('/') + fi.fileName());
        return;
    }
    const QString name = fi.fileName();
    const QString source = fi.canonicalFilePath();
    const QString into = QFileInfo(intoFolder).canonicalFilePath();
    // A folder dropped into itself (or below itself) would copy its own copy without end.
    if (name.isEmpty() || source.isEmpty()
        || (!into.isEmpty() && (into == source || into.startsWith(source + QLatin1Char('/'))))) {
        qWarning() << "Transfer : folder not copied into itself" << path << "->" << intoFolder;
        refusedFolders << path;
        return;
    }
    const QString destination = intoFolder + QLatin1Char('/') + name;
    if (!driveThere())
        return;
    QDir().mkpath(destination);
    copyPath(path, destination);
}

void TransferCopy::copyPath(const QString &sourceFolder, const QString &destinationFolder)
{
    QStringList chain {QFileInfo(sourceFolder).canonicalFilePath()};
    copyPathGuarded(sourceFolder, destinationFolder, chain);
}

void TransferCopy::copyPathGuarded(const QString &sourceFolder, const QString &destinationFolder,
                                   QStringList &chain)
{
    if (stopped() || !QFileInfo(sourceFolder).isDir())
        return;
    pump();
    const QDir dir(sourceFolder);
    const QFileInfoList folders
            = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &folder : folders) {
        // A link back to a folder on the way down would never end.
        const QString canonical = folder.canonicalFilePath();
        if (canonical.isEmpty() || chain.contains(canonical)) {
            qWarning() << "Transfer : link loop not followed" << folder.filePath();
            continue;
        }
        const QString target = destinationFolder + QLatin1Char('/') + folder.fileName();
        if (!driveThere())
            return;
        QDir().mkpath(target);
        pump();
        chain.append(canonical);
        copyPathGuarded(folder.filePath(), target, chain);
        chain.removeLast();
        if (stopped())
            return;
    }
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        copyOne(file, destinationFolder + QLatin1Char('/') + file.fileName());
        if (stopped())
            return;
    }
}

TransferCopy::FileResult TransferCopy::copyFile(const QString &source, const QString &destination)
{
    return copyOne(QFileInfo(source), destination);
}

TransferCopy::FileResult TransferCopy::copyOne(const QFileInfo &src, const QString &destination)
{
    if (stopped())
        return Stopped;
    if (fileStarted)
        fileStarted();
    pump();

    const QString source = src.filePath();
    if (!driveThere()) {
        noteFailure(source);
        return Failed;
    }
    removeDeadCopies(QFileInfo(destination).absolutePath());
    const QFileInfo dst(destination);
    const bool exists = dst.isSymLink() || dst.exists(); // one lstat when it is not a link
    // Only regular files (or links to them) are read: a pipe or device would block or never end.
    if (src.isFile() && !exists && copyToNewFile(source, destination, processEvents)) {
        ++copiedCount;
        return Copied;
    }
    if (!src.isFile() || !exists || dst.isDir()) {
        qDebug() << "!QFile::copy, src :" << source;
        qDebug() << "!QFile::copy, dst :" << destination;
        noteFailure(source);
        driveThere();
        return Failed;
    }
    if (sameFile(source, destination)) {
        ++skippedCount;
        return Skipped;
    }

    OverwriteAnswer answer = overwriteAnswer;
    if (answer != AnswerYesToAll && answer != AnswerNoToAll) {
        answer = askOverwrite ? askOverwrite(destination) : AnswerNo;
        overwriteAnswer = answer;
    }
    if (answer != AnswerYes && answer != AnswerYesToAll) {
        ++skippedCount;
        return Skipped;
    }
    if (replaceFile(source, destination, processEvents)) {
        ++replacedCount;
        return Replaced;
    }
    qDebug() << "!QFile::copy, src :" << source;
    qDebug() << "!QFile::copy, dst :" << destination;
    noteFailure(source);
    return Failed;
}

void TransferCopy::noteFailure(const QString &source)
{
    ++failedCount;
    if (failedFiles.size() < FailedFilesShown)
        failedFiles << source;
}
