// Quick title reader against the bare cost of touching the same files: open, read 4096 bytes,
// close. Files are generated in a temporary folder (the MP3 files are sparse, a few MB each).
//
// Then `lirano4 title` over 20,000 such MP3 files, as whole processes (start-up, argument list and
// output included), against l4_title_floor (bench/device/title_floor.c: open, read 4096, close per
// file, nothing else) given the same files: warm, and with the page cache dropped before every run
// (root only). Runs alternate, the ratio is taken pair by pair and its median printed as a summary
// row (ROW|figure|ours|baseline|ratio|goal|met, ratio = the floor's time over ours).
// L4_BIN_DIR names the folder of lirano4 (default: ../bin beside this program).
//
// Then the same on a mixed corpus of 20,000 files (ISO-8859-1, Latin-1 and UTF-16 titles, a picture
// before the title, an ID3v1 tag only, no tag at all, 10% MIDI), and `lirano4 info` on it and on
// 2,000 MFX songs against `lirano4 title` on the same files, all files and each kind alone.
//   bench_device [reader|title|mixed [DIR]]   only the reader's figures, or only one of the command
//   parts (mixed: its corpus made in DIR and kept there, when given)

#include "../benchprocess.h"
#include "device/filemanagerlirano.h"
#include "songmeta/lzhuff.h"
#include "support/songbytes.h"
#include "support/songbytes2.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const int Mp3Files = 5000;
const int MidiFiles = 2000;
const int Rounds = 5;
const int CliFiles = 20000;
const int WarmPairs = 31;
const int ColdPairs = 5;
const double CliGoal = 0.9;
const int InfoPairs = 11;
const double InfoGoal = 1.5;

// ID3v2 sizes carry seven bits per byte, highest first, with the top bit clear so that a size
// can't look like an MPEG sync. The tag of song 0 has 1085 bytes of frames: 8 * 128 + 61, stored
// as 00 00 08 3D.
QByteArray synchsafe(quint32 v)
{
    return QByteArray() + char((v >> 21) & 0x7F) + char((v >> 14) & 0x7F) + char((v >> 7) & 0x7F)
            + char(v & 0x7F);
}

QByteArray textFrame(const char *id, const QByteArray &text)
{
    // The leading zero byte is the text encoding (Latin-1) and counts towards the frame's size.
    // Payloads here stay below 128 bytes, where a synchsafe size and a plain one are the same four
    // bytes.
    const QByteArray payload = '\0' + text;
    return QByteArray(id, 4) + synchsafe(quint32(payload.size())) + QByteArray(2, '\0') + payload;
}

QByteArray mp3Head(int i)
{
    // Artist and album before the title, then padding, as taggers write them.
    QByteArray frames = textFrame("TPE1", "Artist " + QByteArray::number(i % 97))
            + textFrame("TALB", "Album " + QByteArray::number(i % 31))
            + textFrame("TIT2", "Song number " + QByteArray::number(i)) + QByteArray(1024, '\0');
    // The explicit length keeps the two zero bytes, which would otherwise end the string. The size
    // that follows covers frames and padding but not this ten-byte header.
    QByteArray tag = QByteArray("ID3\x03\x00\x00", 6) + synchsafe(quint32(frames.size())) + frames;
    // Eight blocks of 4 + 413 bytes stand in for audio. The filler runs from 0 to 217, so 0xFF
    // occurs only at the start of a block.
    for (int k = 0; k < 8; ++k)
        tag += QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, char(k * 31));
    return tag;
}

// One track holding a tempo, its name, 400 note pairs and the end mark. The whole file stays below
// 4096 bytes, so the plain read covers all of it.
QByteArray midiBytes(int i)
{
    QByteArray track;
    track += QByteArray("\x00\xFF\x51\x03\x07\xA1\x20", 7);
    const QByteArray name = "Track " + QByteArray::number(i);
    // The length is written as a single byte, which is valid only for names under 128 bytes;
    // "Track 1999" takes 10.
    track += QByteArray("\x00\xFF\x03", 3) + char(name.size()) + name;
    for (int n = 0; n < 400; ++n)
        track += QByteArray("\x00\x90\x3C\x64\x60\x80\x3C\x00", 8);
    track += QByteArray("\x00\xFF\x2F\x00", 4);
    QByteArray f("MThd\x00\x00\x00\x06\x00\x01\x00\x01\x00\x60", 14);
    f += "MTrk";
    // Taken once the track is complete, since the chunk header needs the final length, big-endian.
    // Track 0 has 3222 bytes, stored as 00 00 0C 96.
    const quint32 n = quint32(track.size());
    f += char(n >> 24);
    f += char(n >> 16);
    f += char(n >> 8);
    f += char(n);
    return f + track;
}

bool writeFile(const QString &path, const QByteArray &bytes, qint64 sparseSize)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    // Growing the file past its data leaves a hole that reads as zeros and takes no writing. A
    // sparseSize of 0 keeps the file as written.
    return sparseSize <= bytes.size() || f.resize(sparseSize);
}

// Both lists name the same files in the same order. The native paths are encoded beforehand so
// that plainReads() doesn't pay for the conversion inside its timing.
struct FileSet
{
    QList<QFileInfo> infos;
    QList<QByteArray> nativePaths;
    int kind;
};

double plainReads(const FileSet &set)
{
    static char buf[4096];
    QElapsedTimer t;
    t.start();
    for (const QByteArray &p : set.nativePaths) {
        const int fd = ::open(p.constData(), O_RDONLY);
        if (fd >= 0) {
            if (::read(fd, buf, sizeof buf) < 0)
                std::fprintf(stderr, "read failed\n");
            ::close(fd);
        }
    }
    return t.nsecsElapsed() / 1e9;
}

double titleReads(const FileSet &set, int *titled)
{
    // One reader serves the whole set and is built before the clock starts, so only the per-file
    // work is timed.
    FileManagerLirano fm;
    *titled = 0;
    QElapsedTimer t;
    t.start();
    // Copied on purpose: getSongTitle() is given a non-const pointer, and the set must serve the
    // next round too.
    for (QFileInfo info : set.infos) {
        const QString title = fm.getSongTitle(set.kind, &info);
        if (fm.titleFound && title == fm.songTitle)
            ++*titled;
    }
    return t.nsecsElapsed() / 1e9;
}

void report(const char *what, const FileSet &set)
{
    // Larger than any real time, so the first round always replaces it.
    double plain = 1e30;
    double quick = 1e30;
    int titled = 0;
    // Alternate the two so that neither gets a warmer cache; keep the best round of each.
    for (int r = 0; r < Rounds; ++r) {
        plain = std::min(plain, plainReads(set));
        quick = std::min(quick, titleReads(set, &titled));
    }
    // With a plain pass of 0.040 s and a title pass of 0.050 s the ratio is 0.80; above 1 the
    // title reader is the faster one. The count of titles is that of the last round, as
    // titleReads() resets it.
    const double n = set.infos.size();
    std::printf("title reader, %-18s %9.0f files/s   plain open/read 4096/close %9.0f files/s   "
                "ratio %.2f (goal >= 0.80)   titles found %d/%d\n",
                what, n / quick, n / plain, plain / quick, titled, int(n));
}

void printRow(const QString &figure, const QString &ours, const QString &baseline, double ratio,
              double goal)
{
    // The shown ratio is cut, not rounded: 0.899 against 0.9 prints 0.89 and "no", where rounding
    // would print 0.90 beside a "no". The verdict uses the uncut value.
    std::printf("ROW|%s|%s|%s|%.2f|>= %.1f|%s\n", qPrintable(figure), qPrintable(ours),
                qPrintable(baseline), std::floor(ratio * 100) / 100, goal,
                ratio >= goal ? "yes" : "no");
    std::fflush(stdout);
}

using benchprocess::median;

double runProcess(const QList<QByteArray> &args, const QByteArray &output = QByteArray())
{
    return benchprocess::run(args, output);
}

// The sync comes first because the kernel drops only clean pages. The flush pushes the buffered
// write out, so a refusal shows in the result.
bool dropCaches()
{
    ::sync();
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    return drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2 && drop.flush();
}

// Pairs of runs, ours then the floor's, each cold when `cold`; false when a run failed.
bool pairs(const QList<QByteArray> &ours, const QList<QByteArray> &floor, int count, bool cold,
           QList<double> *oursTimes, QList<double> *floorTimes, QList<double> *ratios)
{
    for (int i = 0; i < count; ++i) {
        // Alternating which goes first, so neither always runs right after the other.
        const bool oursFirst = i % 2 == 0;
        double t[2];
        for (int k = 0; k < 2; ++k) {
            // Slot 0 is ours and slot 1 the floor's, whichever ran first. For i = 1 the first run
            // (k = 0) is the floor's and fills t[1].
            const bool isOurs = (k == 0) == oursFirst;
            if (cold && !dropCaches())
                return false;
            t[isOurs ? 0 : 1] = runProcess(isOurs ? ours : floor);
        }
        if (t[0] <= 0 || t[1] <= 0)
            return false;
        oursTimes->append(t[0]);
        floorTimes->append(t[1]);
        ratios->append(t[1] / t[0]);
    }
    return true;
}

int titleCommandRows(const QString &folder)
{
    const QString binDir = qEnvironmentVariable(
            "L4_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    const QByteArray lirano4 = QFile::encodeName(QDir(binDir).absoluteFilePath("lirano4"));
    const QByteArray floorTool
            = QFile::encodeName(QCoreApplication::applicationDirPath() + "/l4_title_floor");
    if (!QFileInfo(QString::fromLocal8Bit(lirano4)).isExecutable()
        || !QFileInfo(QString::fromLocal8Bit(floorTool)).isExecutable()) {
        std::fprintf(stderr, "bench_device: %s or %s is not built\n", lirano4.constData(),
                     floorTool.constData());
        return 1;
    }
    QList<QByteArray> files;
    QByteArray expected;
    for (int i = 0; i < CliFiles; ++i) {
        const QString path = folder + QStringLiteral("/s%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        if (!writeFile(path, mp3Head(i), 3 * 1024 * 1024 + (i % 7) * 311 * 1024)) {
            std::fprintf(stderr, "bench_device: cannot write %s\n", qPrintable(path));
            return 1;
        }
        files.append(QFile::encodeName(path));
        expected += files.last() + "\tSong number " + QByteArray::number(i) + '\n';
    }
    const QList<QByteArray> ours = QList<QByteArray> {lirano4, "title"} + files;
    const QList<QByteArray> floor = QList<QByteArray> {floorTool} + files;

    // The command must give every title; its run then warms the cache for both.
    const QByteArray outPath = QFile::encodeName(folder + "/title-output.txt");
    QFile out(QString::fromLocal8Bit(outPath));
    if (runProcess(ours, outPath) <= 0 || !out.open(QIODevice::ReadOnly)
        || out.readAll() != expected) {
        std::fprintf(stderr, "bench_device: lirano4 title did not print the expected titles\n");
        return 1;
    }
    runProcess(floor);

    const QString figure = QStringLiteral("lirano4 title, %1 MP3 files, %2").arg(CliFiles);
    auto row = [&](const QString &what, int count, bool cold) {
        QList<double> oursTimes, floorTimes, ratios;
        if (!pairs(ours, floor, count, cold, &oursTimes, &floorTimes, &ratios)) {
            std::fprintf(stderr, "bench_device: a run of the %s row failed\n", qPrintable(what));
            return false;
        }
        std::printf("%s: lirano4 title %.1f ms, floor %.1f ms (medians of %d pairs), ratio "
                    "%.3f (min %.3f, max %.3f)\n",
                    qPrintable(figure.arg(what)), median(oursTimes) * 1e3, median(floorTimes) * 1e3,
                    count, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
        printRow(figure.arg(what), QStringLiteral("%1 ms").arg(median(oursTimes) * 1e3, 0, 'f', 1),
                 QStringLiteral("open/read 4096/close %1 ms")
                         .arg(median(floorTimes) * 1e3, 0, 'f', 1),
                 median(ratios), CliGoal);
        return true;
    };
    if (!row(QStringLiteral("warm"), WarmPairs, false))
        return 1;
    if (::geteuid() != 0 || !dropCaches()) {
        std::printf("%s: skipped, dropping the page cache needs root\n",
                    qPrintable(figure.arg("caches dropped")));
        return 0;
    }
    return row(QStringLiteral("caches dropped"), ColdPairs, true) ? 0 : 1;
}

// The mixed corpus, in every 100 files: 10 MIDI songs (each tenth), and of the MP3 songs 9 with a
// picture before the title, 9 with no ID3v2 tag (5 of them with an ID3v1 tag), 16 Latin-1 and 16
// UTF-16 titles and 40 plain ones: 18% of the files need more than their first block, as many as
// in the archive of the figures this row was asked for (3,602 of 20,000 opened twice).
enum MixedKind { Midi, Ascii, Latin1, Utf16, Picture, BigPicture, V1Only, NoTag };
MixedKind mixedKind(int i)
{
    const int k = i % 100;
    if (k % 10 == 0)
        return Midi;
    const int j = k - k / 10 - 1; // 0 to 89
    if (j < 9)
        return j < 5 ? Picture : BigPicture;
    if (j < 18)
        return j < 14 ? V1Only : NoTag;
    if (j < 34)
        return Latin1;
    if (j < 50)
        return Utf16;
    return Ascii;
}

QByteArray mixedMidi(int i, const QByteArray &title, int notes)
{
    using namespace songbytes;
    QList<QByteArray> events {midiMeta(0x03, title),
                              midiMeta(0x02, "(c) Travox"),
                              midiTravoxMeta(2, "Artist " + QByteArray::number(i % 97)),
                              midiTravoxMeta(1, "Pop"),
                              midiTravoxMeta(5, "120"),
                              midiKeySignature(1, 0)};
    for (int m = 0; m < 8; ++m)
        events << midiTravoxMarker(quint16(m * 8), "Verse " + QByteArray::number(m));
    for (int n = 0; n < notes; ++n)
        events << midiNote(quint8(n % 16), quint8(40 + (n * 7 + i) % 40));
    return midiFile({midiTrack(events)});
}

// The bytes of mixed file `i` and the title `lirano4 title` prints for it (as UTF-8; the file's
// base name for one without a title).
QByteArray mixedBytes(int i, QByteArray *title)
{
    using namespace songbytes;
    const QByteArray n = QByteArray::number(i);
    const QByteArray artist = id3TextFrame("TPE1", 0, "Artist " + QByteArray::number(i % 97));
    const QByteArray audio = mpegAudio(8 * 417);
    switch (mixedKind(i)) {
    case Midi:
        *title = "Midi song " + n;
        return mixedMidi(i, *title, 400);
    case Ascii:
        *title = "Song number " + n;
        return id3Tag({artist, id3TextFrame("TIT2", 0, *title)}, 3, 1024) + audio;
    case Latin1:
        *title = "Canzone \xC3\xA8 bella " + n;
        return id3Tag({artist, id3TextFrame("TIT2", 0, "Canzone \xE8 bella " + n)}, 3, 1024)
                + audio;
    case Utf16: {
        const QString text = QStringLiteral("Canci\u00F3n \u266A %1").arg(i);
        *title = text.toUtf8();
        QByteArray utf16("\xFF\xFE", 2);
        for (const QChar c : text)
            utf16 += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
        return id3Tag({artist, id3TextFrame("TIT2", 1, utf16)}, 3, 1024) + audio;
    }
    case Picture:
    case BigPicture: {
        *title = "Picture song " + n;
        const int image = mixedKind(i) == Picture ? 20 * 1024 : 90 * 1024;
        return id3Tag({id3Frame("APIC", id3Picture(randomBytes(image, quint32(i)))), artist,
                       id3TextFrame("TIT2", 0, *title)},
                      3, 512)
                + audio;
    }
    case V1Only:
        *title = "Old tag " + n;
        return audio;
    case NoTag:
        *title = QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0')).toUtf8();
        return audio;
    }
    return QByteArray();
}

struct MixedCorpus
{
    QList<QByteArray> all, mp3, midi, mfx;
    QByteArray expectedTitles; // `lirano4 title` of all but the MFX songs
};

bool makeMixedCorpus(const QString &folder, MixedCorpus *corpus)
{
    for (int i = 0; i < CliFiles; ++i) {
        QByteArray title;
        const QByteArray bytes = mixedBytes(i, &title);
        const bool midi = mixedKind(i) == Midi;
        const QString path = folder
                + QStringLiteral("/s%1.%2")
                          .arg(i, 5, 10, QLatin1Char('0'))
                          .arg(midi ? "mid" : "mp3");
        if (!writeFile(path, bytes, midi ? 0 : 3 * 1024 * 1024 + (i % 7) * 311 * 1024)) {
            std::fprintf(stderr, "bench_device: cannot write %s\n", qPrintable(path));
            return false;
        }
        if (mixedKind(i) == V1Only) {
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite) || !f.seek(f.size() - 128)
                || f.write(songbytes::id3v1Tag(title)) != 128)
                return false;
        }
        corpus->all.append(QFile::encodeName(path));
        (midi ? corpus->midi : corpus->mp3).append(corpus->all.last());
        corpus->expectedTitles += corpus->all.last() + '\t' + title + '\n';
    }
    LzHuff codec;
    for (int i = 0; i < CliFiles / 10; ++i) {
        const QByteArray title = "Mfx song " + QByteArray::number(i);
        QByteArray packed;
        codec.compress(mixedMidi(i, title, 3000), packed);
        const QString path = folder + QStringLiteral("/m%1.mf3").arg(i, 5, 10, QLatin1Char('0'));
        if (!writeFile(path, songbytes::mfxHeader("_MF3", title) + packed, 0)) {
            std::fprintf(stderr, "bench_device: cannot write %s\n", qPrintable(path));
            return false;
        }
        corpus->mfx.append(QFile::encodeName(path));
        corpus->all.append(corpus->mfx.last());
    }
    return true;
}

// A row whose goal is an upper bound of ours over the baseline (lower is better).
void printUpperRow(const QString &figure, const QString &ours, const QString &baseline,
                   double ratio, double goal)
{
    std::printf("ROW|%s|%s|%s|%.2f|<= %.1f|%s\n", qPrintable(figure), qPrintable(ours),
                qPrintable(baseline), std::ceil(ratio * 100) / 100, goal,
                ratio <= goal ? "yes" : "no");
    std::fflush(stdout);
}

int mixedRows(const QString &folder)
{
    const QString binDir = qEnvironmentVariable(
            "L4_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    const QByteArray lirano4 = QFile::encodeName(QDir(binDir).absoluteFilePath("lirano4"));
    const QByteArray floorTool
            = QFile::encodeName(QCoreApplication::applicationDirPath() + "/l4_title_floor");
    MixedCorpus corpus;
    if (!makeMixedCorpus(folder, &corpus))
        return 1;
    // In the corpus' order, as a user's list of an archive's files would come.
    QList<QByteArray> mixed;
    for (const QByteArray &p : corpus.all)
        if (!p.endsWith(".mf3"))
            mixed.append(p);
    const QList<QByteArray> title {lirano4, "title"}, info {lirano4, "info"};
    const QByteArray outPath = QFile::encodeName(folder + "/title-output.txt");
    QFile out(QString::fromLocal8Bit(outPath));
    if (runProcess(title + mixed, outPath) <= 0 || !out.open(QIODevice::ReadOnly)
        || out.readAll() != corpus.expectedTitles) {
        std::fprintf(stderr,
                     "bench_device: lirano4 title did not print the expected titles of "
                     "the mixed corpus\n");
        return 1;
    }
    out.close();
    if (runProcess(info + corpus.all, QFile::encodeName(folder + "/info-output.txt")) <= 0) {
        std::fprintf(stderr, "bench_device: lirano4 info failed on the mixed corpus\n");
        return 1;
    }

    const QString figure = QStringLiteral("lirano4 title, %1 mixed files, %2").arg(CliFiles);
    auto titleRow = [&](const QString &what, int count, bool cold) {
        QList<double> oursTimes, floorTimes, ratios;
        if (!pairs(title + mixed, QList<QByteArray> {floorTool} + mixed, count, cold, &oursTimes,
                   &floorTimes, &ratios)) {
            std::fprintf(stderr, "bench_device: a run of the %s row failed\n", qPrintable(what));
            return false;
        }
        std::printf("%s: lirano4 title %.1f ms, floor %.1f ms (medians of %d pairs), ratio "
                    "%.3f (min %.3f, max %.3f)\n",
                    qPrintable(figure.arg(what)), median(oursTimes) * 1e3, median(floorTimes) * 1e3,
                    count, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
        printRow(figure.arg(what), QStringLiteral("%1 ms").arg(median(oursTimes) * 1e3, 0, 'f', 1),
                 QStringLiteral("open/read 4096/close %1 ms")
                         .arg(median(floorTimes) * 1e3, 0, 'f', 1),
                 median(ratios), CliGoal);
        return true;
    };
    if (!titleRow(QStringLiteral("warm"), WarmPairs, false))
        return 1;
    const bool cold = ::geteuid() == 0 && dropCaches();
    if (!cold)
        std::printf("%s: skipped, dropping the page cache needs root\n",
                    qPrintable(figure.arg("caches dropped")));
    else if (!titleRow(QStringLiteral("caches dropped"), ColdPairs, true))
        return 1;

    // info against title on the same files: ours over the baseline, warm.
    auto infoRow = [&](const QString &what, const QList<QByteArray> &files) {
        QList<double> infoTimes, titleTimes, ratios;
        if (!pairs(info + files, title + files, InfoPairs, false, &infoTimes, &titleTimes,
                   &ratios)) {
            std::fprintf(stderr, "bench_device: a run of the info row %s failed\n",
                         qPrintable(what));
            return false;
        }
        // pairs() gives the baseline's time over ours: the row wants ours over the baseline.
        QList<double> times;
        for (double r : ratios)
            times.append(1 / r);
        const QString row
                = QStringLiteral("lirano4 info, %1 (%2 files), warm").arg(what).arg(files.size());
        std::printf("%s: lirano4 info %.1f ms, lirano4 title %.1f ms (medians of %d pairs), "
                    "info/title %.3f\n",
                    qPrintable(row), median(infoTimes) * 1e3, median(titleTimes) * 1e3, InfoPairs,
                    median(times));
        printUpperRow(
                row, QStringLiteral("%1 ms").arg(median(infoTimes) * 1e3, 0, 'f', 1),
                QStringLiteral("lirano4 title %1 ms").arg(median(titleTimes) * 1e3, 0, 'f', 1),
                median(times), InfoGoal);
        return true;
    };
    if (!infoRow(QStringLiteral("mixed + MFX"), corpus.all) || !infoRow("MP3", corpus.mp3)
        || !infoRow("MIDI", corpus.midi) || !infoRow("MFX", corpus.mfx))
        return 1;
    return 0;
}

// The reader's own figures, in process.
int readerFigures(const QString &folder)
{
    FileSet mp3 {{}, {}, FileManagerLirano::SongKindMp3};
    FileSet midi {{}, {}, FileManagerLirano::SongKindMid};
    for (int i = 0; i < Mp3Files; ++i) {
        const QString path
                = folder + QStringLiteral("/song %1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        if (!writeFile(path, mp3Head(i), 3 * 1024 * 1024 + (i % 7) * 311 * 1024)) {
            std::fprintf(stderr, "bench_device: cannot write %s\n", qPrintable(path));
            return 1;
        }
        mp3.infos.append(QFileInfo(path));
        mp3.nativePaths.append(QFile::encodeName(path));
    }
    for (int i = 0; i < MidiFiles; ++i) {
        const QString path
                = folder + QStringLiteral("/midi %1.mid").arg(i, 5, 10, QLatin1Char('0'));
        if (!writeFile(path, midiBytes(i), 0)) {
            std::fprintf(stderr, "bench_device: cannot write %s\n", qPrintable(path));
            return 1;
        }
        midi.infos.append(QFileInfo(path));
        midi.nativePaths.append(QFile::encodeName(path));
    }
    report("MP3 with ID3v2:", mp3);
    report("MIDI:", midi);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); // the codec's lines
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool reader = only.isEmpty() || only == "reader";
    const bool command = only.isEmpty() || only == "title";
    const bool mixed = only.isEmpty() || only == "mixed";
    if (!reader && !command && !mixed) {
        std::fprintf(stderr, "usage: bench_device [reader|title|mixed [DIR]]\n");
        return 2;
    }
    if (reader) {
        QTemporaryDir dir;
        if (!dir.isValid() || readerFigures(dir.path()) != 0) {
            std::fprintf(stderr, "bench_device: the reader's figures failed\n");
            return 1;
        }
    }
    if (command) {
        QTemporaryDir dir;
        if (!dir.isValid() || titleCommandRows(dir.path()) != 0)
            return 1;
    }
    if (mixed) {
        if (argc > 2) {
            const QString kept = QString::fromLocal8Bit(argv[2]);
            return QDir().mkpath(kept) ? mixedRows(QDir(kept).absolutePath()) : 1;
        }
        QTemporaryDir dir;
        if (!dir.isValid())
            return 1;
        return mixedRows(dir.path());
    }
    return 0;
}
