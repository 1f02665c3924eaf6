// MetaSong::importFile + getSongInfo on thousands of MP3 files (sparse, a few MB each, with an
// ID3v2 tag), against the old way of reading a blind 1,000,000 bytes per file and parsing the tag
// from that, and against the floor of any tag reader: a plain open, read of the 10-byte header,
// read of the rest of the tag and close, in system calls (the summary row, ROW|figure|ours|
// baseline|ratio|goal|met, ratio = the floor's time over ours). Bytes read come from the kernel's
// count for this process (/proc/self/io, rchar).
#include "benchregistry.h"
#include "support/songbytes.h"

#include "songmeta/id3frames.h"
#include "songmeta/metasong.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

const int Mp3Files = 5000;
const qint64 Mp3Size = 4 * 1000 * 1000;
const int FloorRounds = 9;
const double ImportGoal = 0.85;

void printSummaryRow(const QString &figure, const QString &ours, const QString &baseline,
                     double ratio, double goal)
{
    std::printf("ROW|%s|%s|%s|%.2f|>= %.2f|%s\n", qPrintable(figure), qPrintable(ours),
                qPrintable(baseline), std::floor(ratio * 100) / 100, goal,
                ratio >= goal ? "yes" : "no");
    std::fflush(stdout);
}

// The floor: what reading a file's tag costs at the least, in plain system calls.
bool plainTagRead(const QByteArray &path, QByteArray &buffer)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uchar header[10];
    bool ok = ::read(fd, header, 10) == 10;
    if (ok) {
        const int size = int(Id3::synchsafe(header + 6));
        if (buffer.size() < size)
            buffer.resize(size);
        ok = ::read(fd, buffer.data(), size_t(size)) == size;
    }
    ::close(fd);
    return ok;
}

qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &l : lines)
        if (l.startsWith("rchar:"))
            return l.mid(6).trimmed().toLongLong();
    return -1;
}

QByteArray mp3Head(int i)
{
    using namespace songbytes;
    return id3Tag({id3TextFrame("TPE1", 0, "Artist " + QByteArray::number(i % 97)),
                   id3TextFrame("TIT2", 0, "Song number " + QByteArray::number(i)),
                   id3TextFrame("TCON", 0, "Pop"), id3TextFrame("TBPM", 0, "120"),
                   id3TextFrame("TLEN", 0, "215000")},
                  3, 2048)
            + mpegAudio(4000);
}

// The old import: one blind read of up to 1,000,000 bytes, then the tag parsed from it.
bool naiveImport(const QString &path, SongInfo &info)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.read(MetaSong::MaxMp3TagRead);
    Mp3Header tag;
    if (!tag.loadHeader(data))
        return false;
    info.clear();
    info.title = tag.title();
    info.artist = tag.artist();
    info.genre = tag.genre();
    info.userBpm = tag.userBpm();
    info.length = tag.length();
    return true;
}

void importFigures()
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < Mp3Files; ++i) {
        const QString path = dir.filePath(QString("song%1.mp3").arg(i));
        QFile f(path);
        const QByteArray head = mp3Head(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size() || !f.resize(Mp3Size)) {
            std::fprintf(stderr, "bench_metasong: cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        paths << path;
    }

    auto measure = [&](auto import, double &filesPerSecond, double &bytesPerFile) {
        filesPerSecond = 0;
        for (int round = 0; round < 3; ++round) {
            const qint64 before = bytesReadSoFar();
            QElapsedTimer t;
            t.start();
            for (const QString &p : paths) {
                SongInfo info;
                if (!import(p, info) || info.title.isEmpty()) {
                    std::fprintf(stderr, "bench_metasong: import failed on %s\n", qPrintable(p));
                    std::exit(1);
                }
            }
            const double fps = paths.size() / (double(t.nsecsElapsed()) / 1e9);
            filesPerSecond = std::max(filesPerSecond, fps);
            bytesPerFile = double(bytesReadSoFar() - before) / paths.size();
        }
    };
    double fps, bpf, naiveFps, naiveBpf;
    measure(
            [](const QString &p, SongInfo &info) {
                MetaSong song;
                if (!song.importFile(p))
                    return false;
                song.getSongInfo(info);
                return true;
            },
            fps, bpf);
    measure(naiveImport, naiveFps, naiveBpf);
    printFigure(QString("MP3 importFile + getSongInfo, %1 files").arg(Mp3Files), fps, "files/s",
                "blind 1,000,000-byte read", naiveFps);
    printFigure("MP3 bytes read per file", bpf, "bytes", "blind 1,000,000-byte read", naiveBpf);

    // Against the floor, round by round in turn (the ratio of each round's pair, the median
    // printed), so that neither gets a warmer cache or a quieter machine.
    QList<QByteArray> nativePaths;
    for (const QString &p : paths)
        nativePaths << QFile::encodeName(p);
    QList<double> ratios, oursTimes, floorTimes;
    QByteArray buffer;
    qint64 checksum = 0;
    for (int round = 0; round < FloorRounds; ++round) {
        QElapsedTimer t;
        t.start();
        for (const QByteArray &p : nativePaths) {
            if (!plainTagRead(p, buffer)) {
                std::fprintf(stderr, "bench_metasong: cannot read the tag of %s\n", p.constData());
                std::exit(1);
            }
            checksum += buffer.at(0);
        }
        const double floorTime = double(t.nsecsElapsed()) / 1e9;
        t.restart();
        for (const QString &p : paths) {
            MetaSong song;
            SongInfo info;
            if (!song.importFile(p)) {
                std::fprintf(stderr, "bench_metasong: import failed on %s\n", qPrintable(p));
                std::exit(1);
            }
            song.getSongInfo(info);
            checksum += info.title.size();
        }
        const double oursTime = double(t.nsecsElapsed()) / 1e9;
        ratios << floorTime / oursTime;
        oursTimes << oursTime;
        floorTimes << floorTime;
    }
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    const double n = paths.size();
    printFigure(QString("MP3 importFile + getSongInfo, %1 files").arg(Mp3Files),
                n / median(oursTimes), "files/s", "plain open/read of the tag",
                n / median(floorTimes));
    printSummaryRow(QString("MP3 importFile + getSongInfo, %1 files").arg(Mp3Files),
                    QString("%1 files/s").arg(n / median(oursTimes), 0, 'f', 0),
                    QString("plain open/read of the tag %1 files/s")
                            .arg(n / median(floorTimes), 0, 'f', 0),
                    median(ratios), ImportGoal);
    if (checksum == 42)
        std::printf("\n"); // keeps the work from being optimised away
}

} // namespace

L4_SONGMETA_BENCH("2 metasong import", importFigures)
