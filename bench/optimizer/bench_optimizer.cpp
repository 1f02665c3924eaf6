// The optimizer's two hot paths on generated archives, each against a baseline measured in the
// same run on the same tree:
//  - the inventory scan of 50,000 files against `find DRIVE -type f`: the whole command
//    `lirano4 optimize DRIVE --steps delete,move,split` on a tidy archive (nothing to delete,
//    move or split, so the run is the scan), in 2,000 folders of 25 and in 59 folders of 850,
//    warm and (as root) with the caches dropped before every run; and the scan alone, in this
//    process;
//  - the split of one folder of 5,000 songs against reading 4096 bytes of each song and renaming
//    it into a subfolder (the least any split has to do);
//  - `lirano4 undo` of a record of 300,000 moves (L4_BENCH_UNDO_LINES) against the run that made
//    it: the undo must stay linear in its record.
// Whole commands are timed in turn, ours then the baseline, and the ratio is taken pair by pair,
// so a machine that changes speed halfway does not tilt it.
#include "optimizer/archiveoptimizer.h"
#include "optimizer/runundo.h"
#include "support/songbytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

const int Folders = 2000;
const int FilesPerFolder = 25;
const int SplitSongs = 5000;
const int Pairs = 11; // warm runs of each side, after one not counted
const int ColdPairs = 5;
const double Goal = 2.0;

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

// A tidy archive: songs with their companions in folders of `perFolder`, nothing at the root,
// no image or video outside their folders, no folder over the split's threshold.
bool makeTidyArchive(const QString &drive, int folders, int perFolder)
{
    const char *const kinds[] = {".mp3", ".cdg", ".mid", ".kar", ".mp3"};
    for (const char *f : {"System/Playlist", "My Songs", "Images", "Videos"})
        if (!QDir().mkpath(drive + QLatin1String(f)))
            return false;
    for (int d = 0; d < folders; ++d) {
        const QString folder = drive + QStringLiteral("Artist %1/Album %2").arg(d / 20).arg(d % 20);
        if (!QDir().mkpath(folder))
            return false;
        for (int f = 0; f < perFolder; ++f)
            if (!write(folder + QStringLiteral("/Song %1%2").arg(f).arg(kinds[f % 5]),
                       QByteArray::number(d * 1000 + f)))
                return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void row(const QString &figure, double oursMs, double baselineMs, double ratio)
{
    std::printf("ROW|%s|%.0f ms|%.0f ms|%.2fx|<= %.0fx|%s\n", qPrintable(figure), oursMs,
                baselineMs, ratio, Goal, ratio <= Goal ? "yes" : "no");
    std::fflush(stdout);
}

void skippedRow(const QString &figure, const char *why)
{
    std::printf("ROW|%s|skipped (%s)|-|-|<= %.0fx|no\n", qPrintable(figure), why, Goal);
    std::fflush(stdout);
}

bool dropCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

// A command's wall time in milliseconds, or -1 when it did not end with status 0.
double commandMs(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed() / 1e6;
}

double findMs(const QString &drive)
{
    return commandMs(QStringLiteral("find"), {drive, QStringLiteral("-type"), QStringLiteral("f")},
                     QProcessEnvironment::systemEnvironment());
}

double scanMs(const QString &drive, int *images)
{
    ArchiveOptimizer opt;
    opt.drivePath = drive;
    QElapsedTimer t;
    t.start();
    opt.scan_directories();
    const double ms = t.nsecsElapsed() / 1e6;
    *images = opt.imageFiles.size();
    return ms;
}

struct Pairing
{
    std::vector<double> ours, baseline, ratios;
    bool failed = false;
    void add(double a, double b)
    {
        if (a < 0 || b < 0) {
            failed = true;
            return;
        }
        ours.push_back(a);
        baseline.push_back(b);
        ratios.push_back(a / b);
    }
};

// `ours` and find in turn on one drive, `pairs` times after one round not counted (none when
// cold: every run then starts from dropped caches).
Pairing pairWithFind(const QString &drive, const std::function<double()> &ours, int pairs,
                     bool cold)
{
    Pairing p;
    for (int i = cold ? 0 : -1; i < pairs && !p.failed; ++i) {
        if (cold && !dropCaches()) {
            p.failed = true;
            break;
        }
        const double a = ours();
        if (cold)
            dropCaches();
        const double b = findMs(drive);
        if (i >= 0)
            p.add(a, b);
        else if (a < 0 || b < 0)
            p.failed = true;
    }
    return p;
}

bool report(const QString &figure, const Pairing &p)
{
    if (p.failed) {
        std::fprintf(stderr, "bench_optimizer: %s: a run failed\n", qPrintable(figure));
        return false;
    }
    const double a = median(p.ours), b = median(p.baseline), r = median(p.ratios);
    std::printf("%s: %.1f ms (find -type f: %.1f ms), median ratio of %d pairs %.2fx "
                "(%.2fx to %.2fx); goal at most %.0fx\n",
                qPrintable(figure), a, b, int(p.ratios.size()), r,
                *std::min_element(p.ratios.begin(), p.ratios.end()),
                *std::max_element(p.ratios.begin(), p.ratios.end()), Goal);
    row(figure, a, b, r);
    return true;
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

// A run that moves `lines` loose root files into My Songs (a record of as many moves), and the
// undo of it, both in this process; false when either did not do all of it.
bool undoVersusRun(const QString &drive, int lines, double *runMs, double *undoMs)
{
    if (!QDir().mkpath(drive))
        return false;
    for (int i = 0; i < lines; ++i)
        if (!write(drive + QStringLiteral("s%1.mp3").arg(i, 6, 10, QLatin1Char('0')),
                   "song " + QByteArray::number(i)))
            return false;
    ::sync();
    ArchiveOptimizer run;
    run.setDriveOverride(drive);
    run.doDelete = false;
    run.doSplit = false;
    run.doDatabase = false;
    QElapsedTimer t;
    t.start();
    if (!run.start_procedure() || run.failCode != 0)
        return false;
    *runMs = t.nsecsElapsed() / 1e6;
    ::sync();
    RunUndo undo(drive);
    t.restart();
    const RunUndo::Result r = undo.run();
    *undoMs = t.nsecsElapsed() / 1e6;
    return r.allTakenBack() && r.movedBack == lines;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char *argv[])
{
    // The archives are plain folders: the optimizer takes them for the player as it takes the
    // demo's, by a setting of its own, here and in the commands run (one settings folder for all).
    QTemporaryDir config;
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(v, QFile::encodeName(config.path()));
    {
        QDir().mkpath(config.path() + QStringLiteral("/Travox"));
        QFile conf(config.path() + QStringLiteral("/Travox/Lirano4Manager.conf"));
        if (!config.isValid() || !conf.open(QIODevice::WriteOnly)
            || conf.write("[Device]\nSimulatedVolume=true\n") < 0) {
            std::fprintf(stderr, "bench_optimizer: cannot write the settings\n");
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    QTemporaryDir tmp;
    const QString drive = tmp.path() + QStringLiteral("/LIRANO4/");
    if (!tmp.isValid() || !makeArchive(drive)) {
        std::fprintf(stderr, "bench_optimizer: cannot build the archive\n");
        return 1;
    }

    bool ok = true;
    // The scan alone, in this process.
    ::sync(); // what building the archive wrote is not written back during the runs
    int images = 0;
    const Pairing scan = pairWithFind(
            drive, [&] { return scanMs(drive, &images); }, Pairs, false);
    if (images != Folders) {
        std::fprintf(stderr, "bench_optimizer: the scan listed %d images of %d\n", images, Folders);
        return 1;
    }
    ok = report(QStringLiteral("inventory scan in process, %1 files in %2 folders vs find -type f, "
                               "warm")
                        .arg(Folders * FilesPerFolder)
                        .arg(Folders),
                scan)
            && ok;

    // The whole command on tidy archives: its start, the scan, and the run's end.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/lirano4");
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const bool root = ::geteuid() == 0;
    struct Tidy
    {
        int folders, perFolder;
    };
    for (const Tidy &t : {Tidy {2000, 25}, Tidy {59, 850}}) {
        const QString tidy = tmp.path() + QStringLiteral("/tidy%1/LIRANO4/").arg(t.folders);
        if (!makeTidyArchive(tidy, t.folders, t.perFolder)) {
            std::fprintf(stderr, "bench_optimizer: cannot build the tidy archive\n");
            return 1;
        }
        ::sync();
        const QStringList args {QStringLiteral("optimize"), tidy, QStringLiteral("--steps"),
                                QStringLiteral("delete,move,split")};
        const auto optimize = [&] { return commandMs(tool, args, env); };
        const QString figure = QStringLiteral("inventory scan, lirano4 optimize, %1 songs in %2 "
                                              "folders vs find -type f")
                                       .arg(t.folders * t.perFolder)
                                       .arg(t.folders);
        ok = report(figure + QStringLiteral(", warm"), pairWithFind(tidy, optimize, Pairs, false))
                && ok;
        if (root)
            ok = report(figure + QStringLiteral(", cold"),
                        pairWithFind(tidy, optimize, ColdPairs, true))
                    && ok;
        else
            skippedRow(figure + QStringLiteral(", cold"), "not root");
        QDir(tidy).removeRecursively();
    }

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

    const int lines = qEnvironmentVariableIsSet("L4_BENCH_UNDO_LINES")
            ? qEnvironmentVariableIntValue("L4_BENCH_UNDO_LINES")
            : 300000;
    double runMs = 0, undoMs = 0;
    if (!undoVersusRun(tmp.path() + QStringLiteral("/undo/LIRANO4/"), lines, &runMs, &undoMs)) {
        std::fprintf(stderr, "bench_optimizer: the run or its undo did not do all of it\n");
        return 1;
    }
    row(QStringLiteral("undo of a record of %1 moves vs the run that made it").arg(lines), undoMs,
        runMs, undoMs / runMs);
    ok = undoMs <= Goal * runMs && ok;
    return ok ? 0 : 1;
}
