// `lirano4 lzh` as a whole command against the classic LZHUF program (lzhuf_classic.c, -O3) on the
// same files: compress 5 MB of MIDI-like data, expand a 500 KB song's stream, each side a whole
// process from its start to its end, reading IN and writing OUT. Runs alternate, the ratio (the
// classic program's time over ours) is taken pair by pair and its median printed as a summary row.
// L4_BIN_DIR names the folder of lirano4 (default: ../bin beside this program).

#include "../benchprocess.h"
#include "benchregistry.h"
#include "support/songbytes.h"

#include "songmeta/lzhuff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const int Pairs = 21;

QByteArray readAll(const QByteArray &path)
{
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Pairs of runs of ours and the classic program's, alternating which goes first; false when a
// run failed or the two outputs differ from `expected`.
bool commandRow(const QString &figure, const QList<QByteArray> &ours, const QByteArray &oursOut,
                const QList<QByteArray> &classic, const QByteArray &classicOut,
                const QByteArray &expected, double goal)
{
    // Both must give the expected bytes; the first runs warm the cache for both.
    if (benchprocess::run(ours) <= 0 || readAll(oursOut) != expected
        || benchprocess::run(classic) <= 0 || readAll(classicOut) != expected) {
        std::fprintf(stderr, "bench_lzhcommand: %s: a run failed or gave other bytes\n",
                     qPrintable(figure));
        return false;
    }
    QList<double> oursTimes, classicTimes, ratios;
    for (int i = 0; i < Pairs; ++i) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            const bool isOurs = (k == 0) == (i % 2 == 0);
            t[isOurs ? 0 : 1] = benchprocess::run(isOurs ? ours : classic);
        }
        if (t[0] <= 0 || t[1] <= 0) {
            std::fprintf(stderr, "bench_lzhcommand: %s: a run failed\n", qPrintable(figure));
            return false;
        }
        oursTimes.append(t[0]);
        classicTimes.append(t[1]);
        ratios.append(t[1] / t[0]);
    }
    const double ratio = benchprocess::median(ratios);
    std::printf("%s: lirano4 lzh %.2f ms, classic %.2f ms (medians of %d pairs), ratio %.3f (min "
                "%.3f, max %.3f)\n",
                qPrintable(figure), benchprocess::median(oursTimes) * 1e3,
                benchprocess::median(classicTimes) * 1e3, Pairs, ratio,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    printRow(figure, QStringLiteral("%1 ms").arg(benchprocess::median(oursTimes) * 1e3, 0, 'f', 1),
             QStringLiteral("classic -O3 %1 ms")
                     .arg(benchprocess::median(classicTimes) * 1e3, 0, 'f', 1),
             ratio, goal);
    return true;
}

void lzhCommandFigures()
{
    const QString binDir = qEnvironmentVariable(
            "L4_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    const QByteArray lirano4 = QFile::encodeName(QDir(binDir).absoluteFilePath("lirano4"));
    const QByteArray classic
            = QFile::encodeName(QCoreApplication::applicationDirPath() + "/l4_lzhuf_classic");
    if (!QFileInfo(QString::fromLocal8Bit(lirano4)).isExecutable()
        || !QFileInfo(QString::fromLocal8Bit(classic)).isExecutable()) {
        std::fprintf(stderr, "bench_lzhcommand: %s or %s is not built\n", lirano4.constData(),
                     classic.constData());
        std::exit(1);
    }
    QTemporaryDir dir;
    QByteArray data;
    for (int i = 0; i < 10; ++i)
        data += songbytes::midiLikeData(500000, quint32(200 + i));
    const QByteArray song = songbytes::midiLikeData(500000, 7);
    LzHuff codec;
    QByteArray packed, stream;
    codec.compress(data, packed);
    codec.compress(song, stream);
    const QString plain = dir.filePath("data.bin"), packedSong = dir.filePath("song.lzh");
    if (!dir.isValid() || !writeAll(plain, data) || !writeAll(packedSong, stream)) {
        std::fprintf(stderr, "bench_lzhcommand: cannot write the inputs\n");
        std::exit(1);
    }
    const auto name = [&](const char *file) { return QFile::encodeName(dir.filePath(file)); };
    const bool ok
            = commandRow(QStringLiteral("lirano4 lzh compress, 5 MB MIDI-like, whole command"),
                         {lirano4, "lzh", "compress", name("data.bin"), name("ours.lzh")},
                         name("ours.lzh"), {classic, "e", name("data.bin"), name("classic.lzh")},
                         name("classic.lzh"), packed, 1.2)
            && commandRow(QStringLiteral("lirano4 lzh expand, 500 KB song, whole command"),
                          {lirano4, "lzh", "expand", name("song.lzh"), name("ours.mid")},
                          name("ours.mid"), {classic, "d", name("song.lzh"), name("classic.mid")},
                          name("classic.mid"), song, 1.0);
    if (!ok)
        std::exit(1);
}

} // namespace

L4_SONGMETA_BENCH("2 lzh command", lzhCommandFigures)
