// The optimizer's two hot paths on generated archives, each against a baseline measured in the
// same run on the same tree:
//  - the inventory scan of 50,000 files in 2,000 folders against `find DRIVE -type f`;
//  - the split of one folder of 5,000 songs against reading 4096 bytes of each song and renaming
//    it into a subfolder (the least any split has to do).
#include "optimizer/archiveoptimizer.h"
#include "support/songbytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

const int Folders = 2000;
const int FilesPerFolder = 25;
const int SplitSongs = 5000;
const int Rounds = 3;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// 2,000 folders of 25 files: songs with companions, an image now and then, the rest songs.
bool makeArchive(const QString &drive)
{
    const char *const kinds[] = {".mp3", ".cdg", ".mid", ".kar", ".mp3"};
    for (int d = 0; d < Folders; ++d) {
        const QString folder = drive + QStringLiteral("Artist %1/Album %2").arg(d / 20).arg(d % 20);
        if (!QDir().mkpath(folder))
            return false;
        for (int f = 0; f < FilesPerFolder; ++f) {
            const QString name = f == 0 ? QStringLiteral("cover.jpg")
                                        : QStringLiteral("Song %1%2").arg(f).arg(kinds[f % 5]);
            if (!write(folder + QLatin1Char('/') + name, QByteArray::number(d * 100 + f)))
                return false;
        }
    }
    return true;
}

double findMs(const QString &drive)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("find"), {drive, QStringLiteral("-type"), QStringLiteral("f")});
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

double scanMs(const QString &drive, int *files)
{
    ArchiveOptimizer opt;
    opt.drivePath = drive;
    QElapsedTimer t;
    t.start();
    opt.scan_directories();
    const double ms = t.nsecsElapsed() / 1e6;
    *files = opt.imageFiles.size();
    return ms;
}

QByteArray titledSong(int i)
{
    using namespace songbytes;
    static const char *const words[]
            = {"Amore",   "Bella", "Ciao", "Domani", "Estate", "Felicità", "Gloria",     "Hey",
               "Insieme", "Luna",  "Mare", "Notte",  "Ora",    "Per te",   "Quando",     "Roma",
               "Sole",    "Tu",    "Vita", "Zitti",  "(Io)",   "99 volte", "\"Sempre\"", "Élan"};
    const QByteArray title = QByteArray(words[i % 24]) + ' ' + QByteArray::number(i);
    return id3Tag({id3TextFrame("TPE1", 0, "Artist"), id3TextFrame("TIT2", 0, title)}, 3, 512)
            + mpegAudio(2048);
}

bool makeBigFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < SplitSongs; ++i)
        if (!write(folder + QStringLiteral("/track%1.mp3").arg(i, 5, 10, QChar('0')),
                   titledSong(i)))
            return false;
    return true;
}

// Read the head of every song and move it into a subfolder of 900: the bare I/O of a split.
double bareSplitMs(const QString &folder)
{
    QElapsedTimer t;
    t.start();
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    QByteArray buffer(4096, '\0');
    for (int i = 0; i < names.size(); ++i) {
        QFile f(folder + QLatin1Char('/') + names.at(i));
        if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            f.read(buffer.data(), buffer.size());
    }
    for (int i = 0; i < names.size(); ++i) {
        const QString sub = folder + QStringLiteral("/S%1").arg(i / 900);
        if (i % 900 == 0)
            QDir().mkdir(sub);
        QFile::rename(folder + QLatin1Char('/') + names.at(i),
                      sub + QLatin1Char('/') + names.at(i));
    }
    return t.nsecsElapsed() / 1e6;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    QTemporaryDir tmp;
    const QString drive = tmp.path() + QStringLiteral("/LIRANO4/");
    if (!tmp.isValid() || !makeArchive(drive)) {
        std::fprintf(stderr, "bench_optimizer: cannot build the archive\n");
        return 1;
    }

    double best = 1e12, baseline = 1e12;
    int images = 0;
    for (int r = 0; r < Rounds; ++r) {
        baseline = std::min(baseline, findMs(drive));
        best = std::min(best, scanMs(drive, &images));
    }
    std::printf("inventory scan, %d files in %d folders: %.1f ms (find -type f: %.1f ms, %.2fx; "
                "goal at most 3x)\n",
                Folders * FilesPerFolder, Folders, best, baseline, best / baseline);

    // The split: the optimizer on one big folder, then the bare work on a fresh copy.
    const QString big = drive + QStringLiteral("Karaoke");
    const QString bare = tmp.path() + QStringLiteral("/bare");
    if (!makeBigFolder(big) || !makeBigFolder(bare)) {
        std::fprintf(stderr, "bench_optimizer: cannot build the big folder\n");
        return 1;
    }
    ArchiveOptimizer opt;
    opt.drivePath = drive;
    opt.bigFolders.append(QFileInfo(big));
    QElapsedTimer t;
    t.start();
    opt.lirano_optimizer();
    const double splitMs = t.nsecsElapsed() / 1e6;
    const double bareMs = bareSplitMs(bare);
    std::printf("split of one folder of %d songs: %.1f ms, %.1f us per song (bare read and "
                "rename: %.1f ms, %.1f us per song, %.2fx)\n",
                SplitSongs, splitMs, splitMs * 1000 / SplitSongs, bareMs,
                bareMs * 1000 / SplitSongs, splitMs / bareMs);
    const int placed = QDir(big).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    if (placed == 0) {
        std::fprintf(stderr, "bench_optimizer: the split placed nothing\n");
        return 1;
    }
    return 0;
}
