// `lirano4 backup` and `lirano4 restore`, whole commands, against `cp -r` + `sync -f` of the same
// files: local folder to local folder, and the player on exFAT (mount.exfat-fuse on a loop
// device, as root) backed up to a local folder and restored from it. The corpus is that of a
// singer's player: 436 MP3 of about 4 MB, 3,734 MIDI of about 40 KB, 446 CDG of about 250 KB
// (about 2.0 GB); L4_BENCH_SCALE scales the counts (0.1: a tenth, in about a tenth of the time).
// Warm; the pairs taken in turn after one not counted, the ratio pair by pair.
#include "support/exfatvolume.h"
#include "support/songbytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// An odd count makes the median one of the measured values. measure() runs one more round than
// this, so four in all.
const int Pairs = 3;
// Both goals are upper bounds on our time divided by cp's: 1.1 allows a command a tenth more time
// than cp -r and sync -f.
const double LocalGoal = 1.1;
const double ExfatGoal = 1.2;

// An unset, unreadable, zero or negative L4_BENCH_SCALE gives the full corpus, so makeCorpus()
// gets a factor above zero.
double scale()
{
    bool ok = false;
    const double s = qEnvironmentVariable("L4_BENCH_SCALE").toDouble(&ok);
    return ok && s > 0 ? s : 1.0;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Bytes that differ from file to file.
QByteArray noise(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    // The xorshift steps below can never leave a state of zero. The + 1 keeps seed 0 from starting
    // there, and the odd multiplier gives different seeds different starting states.
    quint32 x = 2654435761u * quint32(seed + 1);
    for (int i = 0; i < size; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The last step copies only what is left: for a size of 10, i = 8 copies 2 bytes and stays
        // inside the array.
        std::memcpy(b.data() + i, &x, std::min(4, size - i));
    }
    return b;
}

// The player's songs under `drive` (which ends in '/'); the bytes written, the files in *files.
qint64 makeCorpus(const QString &drive, double s, int *files)
{
    using namespace songbytes;
    // Fractions are cut and each kind keeps at least one file: a scale of 0.1 gives 43 MP3, 373
    // MIDI and 44 CDG. The playlist written below is in neither the file count nor the byte total.
    const int mp3 = std::max(1, int(436 * s)), midi = std::max(1, int(3734 * s)),
              cdg = std::max(1, int(446 * s));
    qint64 bytes = 0;
    *files = mp3 + midi + cdg;
    if (!QDir().mkpath(drive + QStringLiteral("System/Playlist"))
        || !write(drive + QStringLiteral("System/Playlist/Default.pls"), "[playlist]\n"))
        return -1;
    // One loop makes both kinds, MP3 first. n starts again at 0 for the CDG, so "Canzone 5.cdg"
    // lands beside "Canzone 5.mp3".
    for (int i = 0; i < mp3 + cdg; ++i) {
        const bool isMp3 = i < mp3;
        const int n = isMp3 ? i : i - mp3;
        const QString folder = drive + QStringLiteral("Karaoke/Artista %1/").arg(n / 40);
        // Only the first song of each 40 makes the folder. For the CDG it is mostly there already,
        // which mkpath accepts; at full scale CDG 440 still has to make "Artista 11", as the MP3
        // end at 435 in "Artista 10".
        if (n % 40 == 0 && !QDir().mkpath(folder))
            return -1;
        const QByteArray b = isMp3
                ? id3Tag({id3TextFrame("TIT2", 0, "Canzone " + QByteArray::number(n))}, 3, 256)
                        + noise(4 * 1024 * 1024 - 4096 + (n % 7) * 1024, n)
                : noise(250 * 1024 + (n % 5) * 512, 100000 + n);
        if (!write(folder + QStringLiteral("Canzone %1.%2").arg(n).arg(isMp3 ? "mp3" : "cdg"), b))
            return -1;
        bytes += b.size();
    }
    for (int n = 0; n < midi; ++n) {
        // The letter changes every 200 files: n = 3733 gives 18, so 'S'. Past 5,200 files the
        // letters start again at 'A', and names stay apart because they carry n.
        const QString folder = drive + QStringLiteral("MIDI/%1/").arg(QChar('A' + n / 200 % 26));
        if (n % 200 == 0 && !QDir().mkpath(folder))
            return -1;
        const QByteArray b = midiFile({midiTrack({midiMeta(0x03, "Base " + QByteArray::number(n)),
                                                  midiMeta(0x7F, noise(40 * 1024 + n % 997, n))})});
        if (!write(folder + QStringLiteral("Base %1.mid").arg(n), b))
            return -1;
        bytes += b.size();
    }
    return bytes;
}

// Takes a copy, so sorting leaves the caller's values in the order they were measured, which
// measure() still prints. An even count gives the upper of the two middle values, an empty one -1.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

bool run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    // The wait has no time limit, as a copy may take minutes. It also returns false for a program
    // that could not be started, so a missing tool is reported here like a failed one.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench_backup: %s %s failed (exit %d): %s\n", qPrintable(program),
                     qPrintable(args.join(QLatin1Char(' '))), p.exitCode(),
                     p.readAllStandardError().left(2000).constData());
        return false;
    }
    return true;
}

// Empties `folder` of everything but `keep` (the player's System folder), made anew when gone.
bool empty(const QString &folder, const QString &keep = QString())
{
    QDir d(folder);
    if (!d.exists())
        return QDir().mkpath(folder);
    for (const QString &name : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name != keep && !QDir(folder + QLatin1Char('/') + name).removeRecursively()
            && !QFile::remove(folder + QLatin1Char('/') + name))
            return false;
    ::sync();
    return true;
}

// Both calls return false to abandon the whole measurement. prepare must bring back the same
// starting state each time, since it runs before every timed call.
struct Side
{
    std::function<bool()> prepare; // not timed
    std::function<bool()> timed;
};

// Times `ours` and `cp` in turn; prints the row; the ratio of the medians of the pairs.
bool measure(const QString &figure, const Side &ours, const Side &cp, double goal, qint64 bytes,
             bool *met)
{
    std::vector<double> a, b, ratios;
    // Round -1 runs both sides in full but is dropped below, so the first counted pair already
    // finds warm caches.
    for (int i = -1; i < Pairs; ++i) {
        QElapsedTimer t;
        if (!ours.prepare())
            return false;
        t.start();
        if (!ours.timed())
            return false;
        const double x = t.nsecsElapsed() / 1e6;
        if (!cp.prepare())
            return false;
        t.restart();
        if (!cp.timed())
            return false;
        const double y = t.nsecsElapsed() / 1e6;
        if (i < 0)
            continue;
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(x / y);
    }
    // This is the median of the ratios, not the ratio of the medians. Ours 100, 200, 330 against
    // cp 100, 160, 300 gives 1.00, 1.25, 1.10 and so 1.10, where the medians alone would give 200
    // / 160 = 1.25.
    const double r = median(ratios);
    const double mb = bytes / 1e6;
    std::printf("bench_backup: %s: ours %.0f ms (%.0f MB/s), cp -r + sync -f %.0f ms, pairs:",
                qPrintable(figure), median(a), mb / (median(a) / 1000), median(b));
    for (double v : ratios)
        std::printf(" %.2f", v);
    std::printf("\n");
    // The verdict uses the unrounded ratio: 1.104 against a goal of 1.1 prints as 1.10x and still
    // says no.
    std::printf("ROW|%s|%.0f ms|%.0f ms|%.2fx|<= %.1fx|%s\n", qPrintable(figure), median(a),
                median(b), r, goal, r <= goal ? "yes" : "no");
    std::fflush(stdout);
    *met = *met && r <= goal;
    // A missed goal is not a failure: it only clears *met, which no later row sets again, and the
    // remaining rows are still measured.
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const double s = scale();
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench_backup-XXXXXX")), config;
    if (!work.isValid() || !config.isValid())
        return 1;
    const QString player = work.path() + QStringLiteral("/player/LIRANO4/");
    int files = 0;
    const qint64 bytes = makeCorpus(player, s, &files);
    if (bytes < 0) {
        std::fprintf(stderr, "bench_backup: cannot build the corpus\n");
        return 1;
    }
    ::sync();
    std::printf("bench_backup: %.0f MB in %d files, medians of %d pairs\n", bytes / 1e6, files,
                Pairs);
    // The local player is a plain folder: the tool takes it for the player as it takes the demo's.
    QDir().mkpath(config.path() + QStringLiteral("/Travox"));
    if (!write(config.path() + QStringLiteral("/Travox/Lirano4Manager.conf"),
               "[Device]\nSimulatedVolume=true\n"))
        return 1;
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/lirano4");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three point at the temporary folder, so the tool reads the settings written above and
    // not the user's own.
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(v), config.path());
    const QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();

    const QString ourCopy = work.path() + QStringLiteral("/backup-ours");
    const QString cpCopy = work.path() + QStringLiteral("/backup-cp");
    // The "/." makes cp copy the contents of the folder, hidden names included, into one that
    // exists; without it they would land one level deeper. The sync is part of the timed work, so
    // cp is charged for reaching the disk too.
    const auto cpInto = [&](const QString &from, const QString &to) {
        return run(QStringLiteral("cp"), {QStringLiteral("-r"), from + QStringLiteral("/."), to},
                   plain)
                && run(QStringLiteral("sync"), {QStringLiteral("-f"), to}, plain);
    };
    // met records the goals and ok whether the commands worked. Once ok is false the && chains
    // skip every later measurement.
    bool met = true;
    bool ok = true;
    // Backup, local to local: both copy into a folder that is not there yet.
    ok = ok
            && measure(QStringLiteral("lirano4 backup, local to local (vs cp -r + sync -f)"),
                       {[&] { return empty(ourCopy) && QDir(ourCopy).removeRecursively(); },
                        [&] {
                            // The copy left by the last round is kept: it is what both sides of
                            // the restore below read from.
                            return run(tool, {QStringLiteral("backup"), player, ourCopy}, env);
                        }},
                       {[&] { return empty(cpCopy); }, [&] { return cpInto(player, cpCopy); }},
                       LocalGoal, bytes, &met);
    // Restore, local to local: onto a player that holds its system only.
    const QString target = work.path() + QStringLiteral("/target/LIRANO4/");
    // Both restores write to this one folder, and each prepare empties it again except for System.
    ok = ok && QDir().mkpath(target + QStringLiteral("System"));
    ok = ok
            && measure(QStringLiteral("lirano4 restore, local to local (vs cp -r + sync -f)"),
                       {[&] { return empty(target, QStringLiteral("System")); },
                        [&] {
                            return run(tool, {QStringLiteral("restore"), target, ourCopy}, env);
                        }},
                       {[&] { return empty(target, QStringLiteral("System")); },
                        [&] { return cpInto(ourCopy, target); }},
                       LocalGoal, bytes, &met);

    // Without root the exit status rests on the local rows alone.
    if (::geteuid() != 0) {
        std::printf("bench_backup: the exFAT rows need root (a loop device and a FUSE mount): "
                    "skipped\n");
        return ok && met ? 0 : 1;
    }
    // Twice the corpus in whole units of 1024 * 1024 bytes, plus 256: 2,000,000,000 bytes give
    // 1907 * 2 + 256 = 4070.
    ExfatVolume volume(int(bytes / (1024 * 1024) * 2 + 256));
    if (!volume.isValid()) {
        std::printf("bench_backup: no exFAT volume (%s): the exFAT rows skipped\n",
                    qPrintable(volume.error()));
        return ok && met ? 0 : 1;
    }
    const QString drive = volume.drivePath();
    // Fills the volume once, untimed, for the backup row. It also brings the System folder that
    // the restore's prepare keeps.
    ok = ok && cpInto(player, volume.volumePath());
    ok = ok
            && measure(QStringLiteral("lirano4 backup, exFAT to local (vs cp -r + sync -f)"),
                       {[&] { return empty(ourCopy) && QDir(ourCopy).removeRecursively(); },
                        [&] {
                            return run(tool, {QStringLiteral("backup"), drive, ourCopy}, env);
                        }},
                       {[&] { return empty(cpCopy); },
                        [&] { return cpInto(volume.volumePath(), cpCopy); }},
                       ExfatGoal, bytes, &met);
    ok = ok
            && measure(QStringLiteral("lirano4 restore, local to exFAT (vs cp -r + sync -f)"),
                       {[&] { return empty(volume.volumePath(), QStringLiteral("System")); },
                        [&] {
                            // ourCopy now holds the backup taken from the exFAT volume, as the row
                            // before replaced the local one.
                            return run(tool, {QStringLiteral("restore"), drive, ourCopy}, env);
                        }},
                       {[&] { return empty(volume.volumePath(), QStringLiteral("System")); },
                        [&] { return cpInto(ourCopy, volume.volumePath()); }},
                       ExfatGoal, bytes, &met);
    return ok && met ? 0 : 1;
}
