#include "faultkit.h"

#include "support/playervolume.h"

#include "fileops/fileroot.h"
#include "maintenance/downloadmanager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QStandardPaths>

const QString AllPath = QStringLiteral("/download/Lirano4/LiranoAll.zip");
const QString UpdatePath = QStringLiteral("/download/Lirano4/LiranoUpdate.l4");

WhenTrue::WhenTrue(std::function<bool()> condition, std::function<void()> action)
{
    // An interval of 0 makes the timer fire on each pass of the event loop, so the condition is
    // asked very often and nothing happens while no loop runs.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [this, condition, action] {
        if (done || !condition())
            return;
        // Set and stopped before the action, which may run an event loop of its own and would
        // otherwise be started again.
        done = true;
        timer.stop();
        action();
    });
    timer.start();
}

Hashes hashesOf(const QMap<QString, QByteArray> &files)
{
    Hashes out;
    for (auto it = files.begin(); it != files.end(); ++it)
        out.insert(it.key(),
                   QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1).toHex());
    return out;
}

Hashes hashesBelow(const QString &folder)
{
    return PlayerVolume::onFolder(folder).snapshot();
}

Hashes userFiles(const Hashes &all)
{
    Hashes out;
    for (auto it = all.begin(); it != all.end(); ++it) {
        // "System/Playlist/Serata.pls" gives "system" and is dropped, "Rock/Song000.mp3" gives
        // "rock" and is kept.
        const QString top = it.key().section(QLatin1Char('/'), 0, 0).toLower();
        if (top != "system" && top != "bridges" && top != "effects" && top != "autoexec.bat"
            && top != "liranoupdate")
            out.insert(it.key(), it.value());
    }
    return out;
}

Hashes backedUpFiles(const Hashes &all)
{
    Hashes out = userFiles(all);
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().startsWith(QLatin1String("system/playlist/"), Qt::CaseInsensitive))
            out.insert(it.key(), it.value());
    return out;
}

QStringList lostFiles(const Hashes &before, const QList<Hashes> &places)
{
    // Compared by content, so a renamed file is not lost, and one surviving copy is enough for two
    // files of equal bytes.
    QSet<QByteArray> present;
    for (const Hashes &h : places)
        for (const QByteArray &v : h)
            present.insert(v);
    QStringList lost;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!present.contains(it.value()))
            lost << it.key();
    return lost;
}

QStringList damagedFiles(const Hashes &after, const QList<Hashes> &versions)
{
    QStringList damaged;
    for (auto it = after.begin(); it != after.end(); ++it) {
        bool known = false;
        // A path unknown to a version gives an empty value, which equals no hash, so a file at a
        // new path is reported too.
        for (const Hashes &v : versions)
            known = known || v.value(it.key()) == it.value();
        if (!known)
            damaged << it.key();
    }
    return damaged;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

int fileCount(const QString &folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

bool haveUnar()
{
    return !QStandardPaths::findExecutable(QStringLiteral("unar")).isEmpty();
}

QString sourceDir()
{
    const QString env = qEnvironmentVariable("L4_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(L4_SOURCE_DIR_DEFAULT) : env;
}

void removeDownloadFolder()
{
    const QString folder = DownloadManager::downloadFolder();
    // An empty path would mean the current directory to QDir, and that would be deleted.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

qint64 bytesBelow(const QString &folder)
{
    qint64 n = 0;
    if (folder.isEmpty())
        return 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        n += it.fileInfo().size();
    }
    return n;
}

Hashes filesBesideDownloads()
{
    const QString home = QDir::homePath();
    // Made relative to the home folder because the keys are: a cache in "/home/t/.cache/app" gives
    // the prefix ".cache/app/download-".
    const QString downloads = QDir(home).relativeFilePath(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/download-");
    Hashes out;
    const Hashes all = hashesBelow(home);
    for (auto it = all.begin(); it != all.end(); ++it)
        if (!it.key().startsWith(downloads))
            out.insert(it.key(), it.value());
    return out;
}

QStringList temporariesBelow(const QString &folder)
{
    QStringList found;
    if (folder.isEmpty())
        return found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // next() moves on to the file, and filePath() then names that same file, folder included.
    while (it.hasNext())
        if (FileRoot::isTemporaryName(QFileInfo(it.next()).fileName()))
            found << it.filePath();
    return found;
}

Hashes withoutTemporaries(const Hashes &files)
{
    Hashes out;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (!FileRoot::isTemporaryName(it.key().section(QLatin1Char('/'), -1)))
            out.insert(it.key(), it.value());
    return out;
}

void addSongs(const QString &root, const QString &folder, int count, int size, int seed)
{
    // Seed 6 gives Song000 the noise seed 6000 and Song004 6004, so songs of neighbouring seeds do
    // not share one below 1000 songs.
    for (int i = 0; i < count; ++i)
        writeFile(QStringLiteral("%1/%2/Song%3.mp3")
                          .arg(root, folder)
                          .arg(i, 3, 10, QLatin1Char('0')),
                  noise(size, seed * 1000 + i));
}

void addOtherKinds(const QString &root, int seed)
{
    writeFile(root + QStringLiteral("/Karaoke/Volare.kar"), noise(30000, seed));
    writeFile(root + QStringLiteral("/Karaoke/Volare.cdg"), noise(20000, seed + 1));
    writeFile(root + QStringLiteral("/Liscio/Valzer.mid"), noise(15000, seed + 2));
    writeFile(root + QStringLiteral("/Images/Cover.jpg"), noise(25000, seed + 3));
    writeFile(root + QStringLiteral("/Videos/Clip.mp4"), noise(60000, seed + 4));
    // Names the karaoke and MIDI files written above, and lies below System, so userFiles leaves
    // it out and backedUpFiles keeps it.
    writeFile(root + QStringLiteral("/System/Playlist/Serata.pls"),
              "\\sdmemory\\Karaoke\\Volare.kar\r\n\\sdmemory\\Liscio\\Valzer.mid\r\n");
}
