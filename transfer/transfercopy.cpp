#include "transfercopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <sys/stat.h>

namespace {

// The user is shown this many of the files that could not be copied; the log has them all.
const int FailedFilesShown = 20;
// A drop of many small files would otherwise look at the drive once per file.
const int DriveCheckIntervalMs = 150;

// Links are resolved before comparing, so a link and its target count as one file. A missing file
// has an empty canonical path; the check for that keeps two missing files from looking equal.
bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Works on the text alone and expects an absolute path: "/a/b" gives "/a", and "/b" gives "/"
// rather than an empty string.
QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? path.left(1) : path.left(slash);
}

} // namespace

void TransferCopy::setDrive(const QString &drivePath)
{
    m_drivePath = drivePath;
    while (m_drivePath.size() > 1 && m_drivePath.endsWith(QLatin1Char('/')))
        m_drivePath.chop(1);
    drive = drivePath.isEmpty() ? DriveIdentity() : DriveIdentity(drivePath);
    m_root = drivePath.isEmpty() ? FileRoot() : FileRoot(m_drivePath);
    if (!drivePath.isEmpty() && !m_root.isValid())
        qWarning() << "Transfer : the drive cannot be written" << m_root.errorString();
    m_batch.reset();
    if (m_root.isValid()) {
        m_batch = std::make_unique<CopyBatch>(m_root);
        m_batch->published = [this](const CopyBatch::Outcome &outcome) { published(outcome); };
    }
    driveLost = false;
    m_sinceDriveCheck.invalidate();
    m_folderNames.clear();
}

void TransferCopy::publish()
{
    if (!m_batch)
        return;
    // A player pulled out takes nothing more: the copies in hand are lost with it.
    if (driveThere(true))
        m_batch->publish(hooks());
    else
        m_batch->drop(QStringLiteral("Lirano4 disconnected"));
}

void TransferCopy::published(const CopyBatch::Outcome &outcome)
{
    if (outcome.ok)
        return;
    if (outcome.replaced)
        --replacedCount;
    else
        --copiedCount;
    noteFailure(outcome.source, outcome.destination, outcome.why);
    driveThere(true);
}

bool TransferCopy::finishDrop()
{
    publish();
    m_batch.reset();
    bool ok = m_root.isValid();
    // A player pulled out has nothing left to flush.
    if (ok && !driveLost) {
        ok = m_root.syncDisk();
        if (!ok)
            qWarning() << "Transfer : writing to Lirano4 not completed" << m_root.errorString();
    }
    m_root = FileRoot();
    return ok;
}

// With m_drivePath "/media/p" and a root at "/mnt/p", "/media/p/A/x" becomes "/mnt/p/A/x". The "/"
// in the prefix test keeps "/media/p2" from matching; a path that doesn't match is returned
// unchanged.
QString TransferCopy::onDrive(const QString &path) const
{
    // The page spells paths from the drive path it was given; the root has cleaned its own.
    if (!m_drivePath.isEmpty() && m_drivePath != m_root.path()
        && (path == m_drivePath || path.startsWith(m_drivePath + QLatin1Char('/'))))
        return m_root.path() + path.mid(m_drivePath.size());
    return path;
}

// Filled again on each call, so a processEvents set late is picked up and the lambda's `this` is
// the current object. Passing stopped() instead of stopRequested lets a lost drive end a copy too.
const WorkHooks &TransferCopy::hooks()
{
    m_hooks.processEvents = processEvents;
    m_hooks.stopRequested = [this] { return stopped(); };
    return m_hooks;
}

bool TransferCopy::driveThere(bool now)
{
    if (driveLost)
        return false;
    // Within the interval the last good result is reused: calls at 0, 100 and 160 ms look at the
    // drive at 0 and 160 only. Presence can therefore be up to 150 ms out of date.
    if (!now && m_sinceDriveCheck.isValid() && m_sinceDriveCheck.elapsed() < DriveCheckIntervalMs)
        return true;
    m_sinceDriveCheck.start();
    if (drive.isValid() && !drive.stillThere()) {
        qWarning() << "Transfer : Lirano4 disconnected, copy ended" << drive.drivePath();
        driveLost = true;
    }
    return !driveLost;
}

const QSet<QString> *TransferCopy::namesOf(const QString &folder)
{
    const auto known = m_folderNames.constFind(folder);
    if (known != m_folderNames.constEnd())
        return &known.value();
    QList<QByteArray> names;
    if (!m_root.list(folder, &names))
        return nullptr;
    QSet<QString> &kept = m_folderNames[folder];
    QStringList dead;
    for (const QByteArray &name : qAsConst(names)) {
        const QString decoded = QFile::decodeName(name);
        if (FileRoot::isTemporaryName(decoded))
            dead << decoded;
        else
            kept.insert(decoded.toCaseFolded());
    }
    if (dead.isEmpty() || m_root.removeStaleTemporaries(folder) == 0)
        return &kept;
    for (const QString &name : qAsConst(dead)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!m_root.exists(path))
            qInfo() << "Transfer : unfinished copy removed" << path;
        else
            kept.insert(name.toCaseFolded()); // another program's, still being written
    }
    return &kept;
}

int TransferCopy::countFiles(const QString &path)
{
    if (stopped())
        return 0;
    const QFileInfo fi(path);
    if (!fi.exists())
        return 0;
    if (!fi.isDir())
        return fi.isFile() ? 1 : 0;
    const QString within = fi.canonicalFilePath();
    QStringList chain {within};
    const int sum = countGuarded(path, within, chain);
    return stopped() ? 0 : sum;
}

int TransferCopy::countGuarded(const QString &folder, const QString &within, QStringList &chain)
{
    pump();
    const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    int sum = 0;
    for (const QFileInfo &entry : entries) {
        pump();
        if (stopped())
            return 0;
        QString canonical;
        const EntryKind kind = kindOf(entry, within, &canonical);
        if (kind == CopiedFile) {
            ++sum;
        } else if (kind == CopiedFolder && !chain.contains(canonical)) {
            chain.append(canonical);
            sum += countGuarded(entry.filePath(), within, chain);
            chain.removeLast();
        }
    }
    return sum;
}

TransferCopy::EntryKind TransferCopy::kindOf(const QFileInfo &entry, const QString &within,
                                             QString *canonical)
{
    if (!entry.isSymLink()) {
        // Unpacked song packs hold no devices, but a folder of the computer may: never opened.
        if (entry.isDir()) {
            *canonical = entry.canonicalFilePath();
            return canonical->isEmpty() ? NotAFile : CopiedFolder;
        }
        *canonical = entry.absoluteFilePath();
        return entry.isFile() ? CopiedFile : NotAFile;
    }
    // A link is the dropped folder's own only when it stays inside it: one to a private key or
    // to /proc would put the computer's files on the player.
    *canonical = entry.canonicalFilePath();
    if (canonical->isEmpty()
        || (*canonical != within && !canonical->startsWith(within + QLatin1Char('/'))))
        return LinkOutside;
    const QFileInfo target(*canonical);
    if (target.isDir())
        return CopiedFolder;
    return target.isFile() ? CopiedFile : NotAFile;
}

void TransferCopy::noteSkipped(const QFileInfo &entry, EntryKind kind)
{
    const QString path = entry.filePath();
    if (kind == LinkOutside)
        qWarning() << "Transfer : link leading out of the dropped folder not copied" << path << "->"
                   << entry.symLinkTarget();
    else
        qWarning() << "Transfer : not a file or a folder, not copied" << path;
    ++skippedEntryCount;
    if (skippedEntries.size() < FailedFilesShown)
        skippedEntries << path;
}

TransferCopy::DropTarget TransferCopy::dropTarget(const QString &droppedPath,
                                                  const QString &intoFolder)
{
    DropTarget target;
    // Folders come from the file manager with a trailing "/": the name is the part before it.
    const QString path = droppedPath.isEmpty() ? QString() : QDir::cleanPath(droppedPath);
    const QFileInfo fi(path);
    // A broken link passes this test, goes on as a file, and is then reported as failed by copyOne
    // instead of being dropped silently.
    if (path.isEmpty() || (!fi.exists() && !fi.isSymLink())) {
        qWarning() << "Transfer : nothing to copy at" << droppedPath;
        return target;
    }
    if (!fi.isDir()) {
        target.kind = DropTarget::File;
        target.source = fi.absoluteFilePath();
        target.destination = intoFolder + QLatin1Char('/') + fi.fileName();
        return target;
    }
    const QString name = fi.fileName();
    const QString source = fi.canonicalFilePath();
    // Canonical paths catch a destination reached through a link. For source "/a/Music",
    // "/a/Music/Rock" is refused while "/a/Music2" is allowed, because of the added "/".
    const QString into = QFileInfo(intoFolder).canonicalFilePath();
    // A folder dropped into itself (or below itself) would copy its own copy without end.
    if (name.isEmpty() || source.isEmpty()
        || (!into.isEmpty() && (into == source || into.startsWith(source + QLatin1Char('/'))))) {
        qWarning() << "Transfer : folder not copied into itself" << path << "->" << intoFolder;
        refusedFolders << path;
        return target;
    }
    target.kind = DropTarget::Folder;
    target.source = path;
    target.destination = intoFolder + QLatin1Char('/') + name;
    return target;
}

void TransferCopy::copyItem(const QString &droppedPath, const QString &intoFolder)
{
    const DropTarget item = dropTarget(droppedPath, intoFolder);
    if (item.kind == DropTarget::File) {
        copyFile(item.source, item.destination);
    } else if (item.kind == DropTarget::Folder) {
        // Made before the walk, so that an empty folder also arrives on the player.
        makeFolder(item.destination);
        copyPath(item.source, item.destination);
    }
}

void TransferCopy::makeFolder(const QString &folder)
{
    if (!driveThere())
        return;
    // Its entry reaches the device with the flush of the first batch of copies into it, and the
    // drop's sync of the disk before done: a sync of the folder's parent here would wait for
    // everything still pending on the device, on the window's thread.
    if (!m_root.makeFolders(onDrive(folder), 0777, FileRoot::SyncLater)) {
        qWarning() << "Transfer : folder not created" << folder << m_root.errorString();
        driveThere(true);
    }
}

void TransferCopy::copyPath(const QString &sourceFolder, const QString &destinationFolder)
{
    const QString within = QFileInfo(sourceFolder).canonicalFilePath();
    QStringList chain {within};
    copyPathGuarded(sourceFolder, destinationFolder, within, chain);
}

void TransferCopy::copyPathGuarded(const QString &sourceFolder, const QString &destinationFolder,
                                   const QString &within, QStringList &chain)
{
    if (stopped() || !QFileInfo(sourceFolder).isDir())
        return;
    pump();
    const QFileInfoList entries
            = QDir(sourceFolder)
                      .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Unsorted);
    struct File
    {
        QFileInfo source;
        QString destination;
    };
    QVector<File> files;
    for (const QFileInfo &entry : entries) {
        QString canonical;
        const EntryKind kind = kindOf(entry, within, &canonical);
        if (kind == LinkOutside || kind == NotAFile) {
            noteSkipped(entry, kind);
            continue;
        }
        const QString target = destinationFolder + QLatin1Char('/') + entry.fileName();
        if (kind == CopiedFile) {
            // A link inside the folder is read at its target, not through the link again.
            files.append({entry.isSymLink() ? QFileInfo(canonical) : entry, target});
            continue;
        }
        // A link back to a folder on the way down would never end.
        if (chain.contains(canonical)) {
            qWarning() << "Transfer : link loop not followed" << entry.filePath();
            continue;
        }
        if (!driveThere())
            return;
        makeFolder(target);
        pump();
        chain.append(canonical);
        copyPathGuarded(entry.filePath(), target, within, chain);
        chain.removeLast();
        if (stopped())
            return;
    }
    for (const File &file : qAsConst(files)) {
        copyOne(file.source, file.destination);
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
        noteFailure(source, destination, QStringLiteral("Lirano4 disconnected"));
        return Failed;
    }
    if (!m_root.isValid()) {
        noteFailure(source, destination, QStringLiteral("the drive cannot be written"));
        return Failed;
    }
    const QString target = onDrive(destination);
    const QString folder = parentOf(target);
    const QString name = target.mid(folder.size() + 1).toCaseFolded();
    // A name the folder does not hold in any letter case is free (its rename checks it again).
    const QSet<QString> *names = namesOf(folder);
    const bool listedFree = names && !names->contains(name);
    // A copy to this name still on its way goes first: the name is then taken, as it will be.
    if (m_batch && m_batch->holds(target))
        publish();
    struct stat st;
    const bool exists = !listedFree && m_root.stat(target, &st);
    if (!exists && !listedFree && m_root.error() != FileRoot::NotFound) {
        // Outside the drive, through a folder of the player that leads elsewhere, or gone.
        noteFailure(source, destination, m_root.errorString());
        driveThere(true);
        return Failed;
    }
    // A link under the destination name is refused too: nothing is written where it points, and
    // it is not the user's song to replace.
    if (exists && S_ISLNK(st.st_mode)) {
        noteFailure(source, destination, QStringLiteral("is a symbolic link, refused"));
        return Failed;
    }
    // Only regular files (or links to them) are read: a pipe or device would block or never end.
    if (!src.isFile() || (exists && S_ISDIR(st.st_mode))) {
        noteFailure(source, destination,
                    src.isFile() ? QStringLiteral("a folder has that name")
                                 : QStringLiteral("not a regular file"));
        return Failed;
    }

    FileRoot::CopyMode mode = FileRoot::NewFile;
    if (exists) {
        if (sameFile(source, target)) {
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
        mode = FileRoot::ReplaceFile;
    }
    if (m_batch && m_batch->add(source, target, mode, hooks(), true)) {
        m_folderNames[folder].insert(name);
        if (exists) {
            ++replacedCount;
            return Replaced;
        }
        ++copiedCount;
        return Copied;
    }
    if (m_root.error() == FileRoot::Stopped && !driveLost) {
        qInfo() << "Transfer : copy stopped" << destination;
        return Stopped;
    }
    noteFailure(source, destination, m_root.errorString());
    driveThere(true);
    return Failed;
}

// The counter goes on past the list's limit: 25 failures give failedCount 25 and 20 entries in
// failedFiles.
void TransferCopy::noteFailure(const QString &source, const QString &destination,
                               const QString &why)
{
    qDebug() << "!QFile::copy, src :" << source;
    qDebug() << "!QFile::copy, dst :" << destination;
    qWarning() << "Transfer : file not copied" << destination << why;
    ++failedCount;
    if (failedFiles.size() < FailedFilesShown)
        failedFiles << source;
}
