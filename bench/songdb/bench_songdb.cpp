// The import-file diff on big archives: known paths from the player's fast database against the
// songs on the disk, half of them new. Figures, each with a baseline measured in the same run:
//  - the in-memory diff (hash lookups without regard to case) for 25,000 / 50,000 / 100,000 songs
//    against the bare cost of case-folding the same paths;
//  - reading the fast database file against a plain scan of its bytes for NUL;
//  - the whole step on a real folder tree, with the metadata reading of the new songs timed on
//    its own and the rest (walk, diff, writing) against a plain directory walk; peak memory.
#include "songdb/databaseimportstep.h"
#include "songdb/fastdatabase.h"
#include "songdb/importdiff.h"
#include "songdb/sqlstatementbuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

const int Sizes[] = {25000, 50000, 100000};
const int SongsPerFolder = 1000;

QString relativeSong(int i)
{
    return QStringLiteral("Archivio %1/Canzone numero %2.mp3").arg(i / SongsPerFolder).arg(i);
}

// n known songs and n songs on the disk; the disk holds the second half of the known songs (in
// another letter case) and n/2 new ones.
void pathLists(const QString &drive, int n, QStringList *known, QStringList *disk)
{
    for (int i = 0; i < n; ++i)
        known->append(drive + relativeSong(i));
    for (int i = n / 2; i < n; ++i)
        disk->append(drive + relativeSong(i).toUpper());
    for (int i = n; i < n + n / 2; ++i)
        disk->append(drive + relativeSong(i));
}

template<typename F>
double bestMs(int rounds, F f)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Peak resident memory of this process since the last reset, in MiB (Linux).
double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double currentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QByteArray synchsafe(quint32 v)
{
    return QByteArray() + char((v >> 21) & 0x7F) + char((v >> 14) & 0x7F) + char((v >> 7) & 0x7F)
            + char(v & 0x7F);
}

QByteArray mp3Song(int i)
{
    const auto frame = [](const char *id, const QByteArray &text) {
        const QByteArray payload = '\0' + text;
        return QByteArray(id, 4) + synchsafe(quint32(payload.size())) + QByteArray(2, '\0')
                + payload;
    };
    const QByteArray frames = frame("TIT2", "Canzone " + QByteArray::number(i))
            + frame("TPE1", "Artista " + QByteArray::number(i % 97)) + frame("TCON", "Pop")
            + frame("TBPM", "120") + QByteArray(64, '\0');
    QByteArray song = QByteArray("ID3\x04\x00\x00", 6) + synchsafe(quint32(frames.size())) + frames;
    for (int k = 0; k < 2; ++k)
        song += QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(200, char(k * 31));
    return song;
}

void benchDiff()
{
    const QString drive = QStringLiteral("/Volumes/LIRANO4/");
    double firstPerPath = 0;
    for (int n : Sizes) {
        QStringList known, disk;
        pathLists(drive, n, &known, &disk);
        int newCount = 0;
        const double diffMs = bestMs(3, [&] { newCount = ImportDiff(known, disk).newCount(); });
        qsizetype folded = 0;
        const double foldMs = bestMs(3, [&] {
            for (const QString &p : known)
                folded += p.toCaseFolded().size();
            for (const QString &p : disk)
                folded += p.toCaseFolded().size();
        });
        const double perPath = diffMs * 1e6 / (2.0 * n);
        if (firstPerPath == 0)
            firstPerPath = perPath;
        std::printf("diff in memory, %6d known + %6d on disk (%d new): %8.1f ms, %6.0f ns/path "
                    "(x%.2f of 25,000) | baseline case-folding the same paths: %8.1f ms\n",
                    n, n, newCount, diffMs, perPath, perPath / firstPerPath, foldMs);
    }
}

void benchFastDb()
{
    const int n = 100000;
    QByteArray bytes("FDB\x01", 4);
    for (int i = 0; i < n; ++i) {
        bytes += QByteArray("\x01\x02\x03\x04", 4);
        bytes += ("\\sdmemory\\" + relativeSong(i).replace(QLatin1Char('/'), QLatin1Char('\\')))
                         .toUtf8();
        bytes += QByteArray(1, '\0') + QByteArray(40, '\x11');
    }
    const QString drive = QStringLiteral("/Volumes/LIRANO4/");
    int count = 0;
    const double readMs = bestMs(3, [&] {
        const QStringList paths = FastDatabase::songPaths(bytes);
        QStringList known;
        known.reserve(paths.size());
        for (const QString &p : paths)
            known.append(FastDatabase::toComputerPath(p, drive));
        count = known.size();
    });
    int nuls = 0;
    const double scanMs = bestMs(3, [&] { nuls = int(bytes.count('\0')); });
    std::printf("fast database, %d paths (%.1f MiB): %8.1f ms | baseline scanning its bytes for "
                "NUL (%d): %6.1f ms\n",
                count, bytes.size() / 1048576.0, readMs, nuls, scanMs);
}

bool buildVolume(const QString &volume, int n)
{
    QStringList known, disk;
    const QString drive = volume + QLatin1Char('/');
    pathLists(drive, n, &known, &disk);
    QDir().mkpath(drive + QStringLiteral("System/Lirano"));
    QByteArray db("FDB\x01", 4);
    for (const QString &k : known) {
        QString p = QStringLiteral("\\sdmemory\\") + k.mid(drive.size());
        p.replace(QLatin1Char('/'), QLatin1Char('\\'));
        db += p.toUtf8() + QByteArray(1, '\0') + QByteArray(24, '\x11');
    }
    QFile dbFile(drive + FastDatabase::relativePath());
    if (!dbFile.open(QIODevice::WriteOnly) || dbFile.write(db) != db.size())
        return false;
    dbFile.close();
    int i = 0;
    for (const QString &path : disk) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(mp3Song(i++)) < 0)
            return false;
    }
    return true;
}

// One size per process, so that the peak memory is the step's own.
void benchStep(int n)
{
    QTemporaryDir tmp;
    const QString volume = tmp.path() + QStringLiteral("/LIRANO4");
    if (!buildVolume(volume, n)) {
        std::printf("step: cannot build a volume of %d songs in %s\n", n, qPrintable(tmp.path()));
        return;
    }
    const QString drive = volume + QLatin1Char('/');

    int walked = 0;
    const double walkMs = bestMs(3, [&] {
        walked = 0;
        QDirIterator it(drive, DatabaseImportStep::defaultSongFilters(),
                        QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++walked;
        }
    });

    // Renames nothing here, so every round does the same work; the import file is rewritten.
    // The phases are told apart by the second action label (reading and walk done, writing
    // starts).
    const double rssBefore = currentMiB();
    resetPeak();
    DatabaseImportStep::Result r;
    double loadMs = 1e300, writeMs = 1e300, stepMs = 1e300;
    for (int round = 0; round < 3; ++round) {
        DatabaseImportStep step;
        step.setDrivePath(drive);
        QElapsedTimer t;
        double labelAt = 0;
        int labels = 0;
        QObject::connect(&step, &DatabaseImportStep::updateLabelAction, [&] {
            if (++labels == 2)
                labelAt = t.nsecsElapsed() / 1e6;
        });
        t.start();
        r = step.createDiffDatabaseImportFile();
        const double total = t.nsecsElapsed() / 1e6;
        stepMs = std::min(stepMs, total);
        loadMs = std::min(loadMs, labelAt);
        writeMs = std::min(writeMs, total - labelAt);
    }
    const double peak = peakMiB();

    // The metadata reading of the new songs on its own: the same INSERTs built again.
    QStringList newSongs;
    for (int i = n; i < n + n / 2; ++i)
        newSongs.append(drive + relativeSong(i));
    const SqlStatementBuilder builder(drive);
    int built = 0;
    const double metaMs = bestMs(3, [&] {
        built = 0;
        for (const QString &p : newSongs)
            built += !builder.createImportQueryFromPath(p).isEmpty();
    });
    const double diffWriteMs = writeMs - metaMs;
    std::printf("step on disk, %6d known + %6d songs (%d INSERT, %d DELETE): total %7.1f ms | "
                "fast db + walk %6.1f ms = %5.2f us/song (baseline plain walk %6.1f ms) | "
                "metadata of %d new songs %7.1f ms | diff + writing without metadata %6.1f ms = "
                "%5.2f us/song | peak RSS %.1f MiB (%.1f before)\n",
                n, walked, r.insertLines, r.deleteLines, stepMs, loadMs, loadMs * 1000.0 / n,
                walkMs, built, metaMs, diffWriteMs, diffWriteMs * 1000.0 / n, peak, rssBefore);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Keep the step's per-file log lines out of the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--step")) {
        benchStep(args.at(2).toInt());
        return 0;
    }
    benchDiff();
    benchFastDb();
    std::fflush(stdout);
    for (int n : Sizes) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {QStringLiteral("--step"), QString::number(n)});
        child.waitForFinished(-1);
    }
    return 0;
}
