// The optimizer's whole run with work to do, on archives of 10,000 / 50,000 / 100,000 songs
// (L4_BENCH_RUN_SONGS, comma-separated), on a local folder and (as root) on an exFAT loop volume
// through mount.exfat-fuse. Every archive has loose songs at the root, covers and clips among the
// songs, files the player cannot play, folders of more than 1000 songs and playlists naming
// songs that move. Figures, each against a baseline measured in the same run on the same tree:
//  - `lirano4 optimize DRIVE` against the same plan applied as plain calls: the moves its dry run
//    printed as rename(), the deletions as unlink(), the playlists and the import file written
//    with open/write/close, the target folders made with mkdir, the first 4096 bytes of every
//    song read with open/read/close (the import file lists each with its title), and one sync
//    of the volume at the end (the run's "done" means on the device);
//  - `lirano4 undo DRIVE` of that run against the run;
//  - `lirano4 optimize DRIVE --dry-run` against the run, and its peak memory against the run's.
// Each round runs the dry run, the run, the undo (the archive is as it was, but for the deleted
// files, which are written again), then the plain calls and their reverse; the ratios are taken
// round by round (L4_BENCH_RUN_ROUNDS, 3 by default) and their medians shown.
#include "support/exfatvolume.h"
#include "support/songbytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const double RunGoal = 1.5;
const double UndoGoal = 0.35;
const double DryRunGoal = 0.25;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray song(int i)
{
    using namespace songbytes;
    static const char *const words[]
            = {"Amore", "Bella", "Ciao", "Domani", "Estate", "Gloria", "Hey",  "Luna", "Mare",
               "Notte", "Roma",  "Sole", "Tu",     "Vita",   "Zitti",  "(Io)", "Élan", "99"};
    const QByteArray title = QByteArray(words[i % 18]) + ' ' + QByteArray::number(i);
    return id3Tag({id3TextFrame("TPE1", 0, "Artist"), id3TextFrame("TIT2", 0, title)}, 3, 256)
            + mpegAudio(1024);
}

QString playlistLine(const QString &relative, int n)
{
    QString p = relative;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("\\sdmemory\\") + p + QStringLiteral("^%1^%2\r\n").arg(n % 3).arg(n);
}

// `songs` songs: 5% loose at the root, two folders of 1,100 per 10,000 songs to be split, the
// rest in albums of 100; a cover per 50 songs, a clip per 500 and a text per 200 among them; a
// playlist per 1,000 songs naming 200 of them, a third of those songs that move.
bool makeArchive(const QString &drive, int songs)
{
    const auto add = [&](const QString &relative, const QByteArray &bytes) {
        const QString path = drive + relative;
        const QString folder = QFileInfo(path).absolutePath();
        return (QFileInfo(folder).isDir() || QDir().mkpath(folder)) && write(path, bytes);
    };
    if (!add(QStringLiteral("AUTOEXEC.BAT"), "@echo off\r\nSystem\\Lirano\\Lirano.exe\r\n")
        || !add(QStringLiteral("System/Lirano/Lirano.exe"), "MZ lirano")
        || !add(QStringLiteral("System/GuiProc/GuiProc.exe"), "MZ guiproc"))
        return false;
    const int rootSongs = songs / 20;
    const int bigFolders = std::max(1, songs / 5000);
    const int bigSongs = 1100;
    QStringList named;
    int i = 0;
    for (; i < rootSongs; ++i) {
        const QString name = QStringLiteral("loose song %1.mp3").arg(i, 6, 10, QLatin1Char('0'));
        if (!add(name, song(i)))
            return false;
        if (i % 3 == 0)
            named << name;
    }
    for (int b = 0; b < bigFolders && i < songs; ++b)
        for (int k = 0; k < bigSongs && i < songs; ++k, ++i) {
            const QString name = QStringLiteral("Karaoke/Big %1/track %2.mp3").arg(b).arg(k);
            if (!add(name, song(i)))
                return false;
            if (k % 11 == 0)
                named << name;
        }
    for (int n = 0; i < songs; ++i, ++n) {
        const QString album = QStringLiteral("Artist %1/Album %2/").arg(n / 1000).arg(n / 100);
        const QString name = album + QStringLiteral("song %1.mp3").arg(n % 100);
        if (!add(name, song(i)))
            return false;
        if (n % 29 == 0)
            named << name;
        if (n % 50 == 0 && !add(album + QStringLiteral("cover %1.jpg").arg(n), "image"))
            return false;
        if (n % 500 == 0 && !add(album + QStringLiteral("clip %1.mp4").arg(n), "video"))
            return false;
        if (n % 200 == 0 && !add(album + QStringLiteral("notes %1.txt").arg(n), "notes"))
            return false;
    }
    for (int p = 0; p < std::max(1, songs / 1000); ++p) {
        QByteArray lines;
        for (int k = 0; k < 200 && !named.isEmpty(); ++k)
            lines += playlistLine(named.at((p * 200 + k * 7) % named.size()), k).toUtf8();
        if (!add(QStringLiteral("System/Playlist/list %1.pls").arg(p), lines))
            return false;
    }
    return true;
}

// Every file below the drive, relative, but the run's own (records, import file).
QStringList files(const QString &drive)
{
    QStringList out;
    QDirIterator it(drive, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = it.next().mid(drive.size());
        if (!rel.startsWith(QLatin1String(".l4optimizer.undo"))
            && rel != QLatin1String("LiranoImportDB.sql"))
            out << rel;
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Command
{
    double ms = -1;
    double peakMiB = 0;
};

// A command's wall time and peak memory; ms -1 when it did not end with status 0.
Command run(const QString &program, const QStringList &args, const QString &outputFile,
            const std::vector<QByteArray> &env)
{
    Command c;
    std::vector<QByteArray> argBytes;
    // L4_BENCH_STRACE=DIR: each command counted by strace -c into DIR (the times then are not
    // the command's own).
    static int traced = 0;
    const QString straceDir = qEnvironmentVariable("L4_BENCH_STRACE");
    if (!straceDir.isEmpty())
        for (const QString &a :
             {QStringLiteral("/usr/bin/strace"), QStringLiteral("-c"), QStringLiteral("-o"),
              QStringLiteral("%1/%2-%3.txt").arg(straceDir).arg(++traced).arg(args.first())})
            argBytes.push_back(QFile::encodeName(a));
    argBytes.push_back(QFile::encodeName(program));
    for (const QString &a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv, envp;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const QByteArray &e : env)
        envp.push_back(const_cast<char *>(e.constData()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out
            = QFile::encodeName(outputFile.isEmpty() ? QStringLiteral("/dev/null") : outputFile);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // L4_BENCH_STDERR=FILE: the commands' standard error appended there.
    const QByteArray err = qEnvironmentVariableIsSet("L4_BENCH_STDERR") ? qgetenv("L4_BENCH_STDERR")
                                                                        : QByteArray("/dev/null");
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return c;
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid)
        return c;
    const double ms = t.nsecsElapsed() / 1e6;
    c.peakMiB = usage.ru_maxrss / 1024.0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        c.ms = ms;
    else
        std::fprintf(stderr, "bench_optimizer_run: %s %s ended with status %d\n",
                     qPrintable(program), qPrintable(args.join(QLatin1Char(' '))),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return c;
}

struct Change
{
    enum Kind { Move, Delete, Playlist, ImportFile } kind;
    QString a, b;
};

bool readPlan(const QString &file, std::vector<Change> *plan)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        const QString op = o.value(QStringLiteral("op")).toString();
        if (op == QLatin1String("move"))
            plan->push_back({Change::Move, o.value(QStringLiteral("from")).toString(),
                             o.value(QStringLiteral("to")).toString()});
        else if (op == QLatin1String("delete"))
            plan->push_back({Change::Delete, o.value(QStringLiteral("path")).toString(), {}});
        else if (op == QLatin1String("playlist"))
            plan->push_back({Change::Playlist, o.value(QStringLiteral("path")).toString(), {}});
        else if (op == QLatin1String("import-file"))
            plan->push_back({Change::ImportFile, QStringLiteral("LiranoImportDB.sql"), {}});
        else
            return false;
    }
    return true;
}

// The folders of `path` not there yet, made (parents first) and added to *made.
bool makeParents(const QByteArray &path, QList<QByteArray> *made)
{
    const int slash = path.lastIndexOf('/');
    if (slash <= 0)
        return true;
    const QByteArray parent = path.left(slash);
    struct stat st;
    if (::stat(parent.constData(), &st) == 0)
        return true;
    if (!makeParents(parent, made))
        return false;
    if (::mkdir(parent.constData(), 0777) != 0 && errno != EEXIST)
        return false;
    made->append(parent);
    return true;
}

bool rewrite(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// What the plain calls need ready before they are timed: the bytes of the playlists and the
// import file the run wrote, and of the files it deletes.
struct PlainWork
{
    std::vector<Change> plan;
    QHash<QString, QByteArray> written; // playlists and the import file, as the run left them
    QHash<QString, QByteArray> before; // the same files and the deleted ones, before the run
    QList<QByteArray> made; // folders the plain calls made
    QList<QByteArray> songs; // the songs the import file lists, read for their titles
};

// The plan as plain calls, and one sync of the volume. Milliseconds, -1 when a call failed.
double applyPlain(const QString &drive, PlainWork *w)
{
    const QByteArray root = QFile::encodeName(drive);
    w->made.clear();
    QElapsedTimer t;
    t.start();
    // The import file names every song with its title: the head of each is read.
    char head[4096];
    for (const QByteArray &song : qAsConst(w->songs)) {
        const int fd = ::open(song.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::read(fd, head, sizeof head) <= 0)
            return -1;
        ::close(fd);
    }
    for (const Change &c : w->plan) {
        const QByteArray a = root + QFile::encodeName(c.a);
        switch (c.kind) {
        case Change::Move: {
            const QByteArray b = root + QFile::encodeName(c.b);
            if (::rename(a.constData(), b.constData()) != 0
                && (errno != ENOENT || !makeParents(b, &w->made)
                    || ::rename(a.constData(), b.constData()) != 0)) {
                std::fprintf(stderr, "bench_optimizer_run: rename %s: %s\n", a.constData(),
                             std::strerror(errno));
                return -1;
            }
            break;
        }
        case Change::Delete:
            if (::unlink(a.constData()) != 0) {
                std::fprintf(stderr, "bench_optimizer_run: unlink %s: %s\n", a.constData(),
                             std::strerror(errno));
                return -1;
            }
            break;
        case Change::Playlist:
        case Change::ImportFile:
            if (!rewrite(a, w->written.value(c.a))) {
                std::fprintf(stderr, "bench_optimizer_run: write %s: %s\n", a.constData(),
                             std::strerror(errno));
                return -1;
            }
            break;
        }
    }
    const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    const int file = ::open((root + "LiranoImportDB.sql").constData(), O_RDONLY);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0 && (file < 0 || ::fsync(file) == 0);
    ::close(fd);
    if (file >= 0)
        ::close(file);
    return synced ? t.nsecsElapsed() / 1e6 : -1;
}

// The plain calls taken back, so the next round starts from the same archive.
bool reversePlain(const QString &drive, PlainWork *w)
{
    const QByteArray root = QFile::encodeName(drive);
    for (auto c = w->plan.crbegin(); c != w->plan.crend(); ++c) {
        const QByteArray a = root + QFile::encodeName(c->a);
        if (c->kind == Change::Move) {
            // A folder moved aside (the split's holding folder) goes back once the folders
            // made in its old place are gone.
            for (int i = w->made.size() - 1; i >= 0; --i)
                if (w->made.at(i) == a || w->made.at(i).startsWith(a + '/'))
                    ::rmdir(w->made.at(i).constData());
            if (::rename((root + QFile::encodeName(c->b)).constData(), a.constData()) != 0) {
                std::fprintf(stderr, "bench_optimizer_run: rename back %s: %s\n", a.constData(),
                             std::strerror(errno));
                return false;
            }
        } else if (w->before.contains(c->a)) {
            if (!rewrite(a, w->before.value(c->a)))
                return false;
        } else if (::unlink(a.constData()) != 0) {
            return false;
        }
    }
    for (int i = w->made.size() - 1; i >= 0; --i)
        ::rmdir(w->made.at(i).constData());
    ::sync();
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void row(const QString &figure, const QString &ours, const QString &baseline, double ratio,
         const QString &goal, bool met)
{
    std::printf("ROW|%s|%s|%s|%.2f|%s|%s\n", qPrintable(figure), qPrintable(ours),
                qPrintable(baseline), ratio, qPrintable(goal), met ? "yes" : "no");
    std::fflush(stdout);
}

QString ms(double v)
{
    return QStringLiteral("%1 ms").arg(v, 0, 'f', 0);
}

// The rounds on one archive; false when a run failed or the archive did not come back.
bool benchDrive(const QString &drive, int songs, const QString &where, int rounds,
                const QString &tool, const std::vector<QByteArray> &env, const QString &scratch)
{
    QElapsedTimer built;
    built.start();
    if (!makeArchive(drive, songs)) {
        std::fprintf(stderr, "bench_optimizer_run: cannot build the archive on %s\n",
                     qPrintable(where));
        return false;
    }
    ::sync();
    const QStringList start = files(drive);
    std::printf("%s, %d songs: %d files built in %.1f s\n", qPrintable(where), songs,
                int(start.size()), built.nsecsElapsed() / 1e9);
    std::fflush(stdout);
    const QString planFile = scratch + QStringLiteral("/plan.jsonl");
    std::vector<double> runR, undoR, dryR, runMs, plainMs, undoMs, dryMs;
    double runPeak = 0, dryPeak = 0;
    int moves = 0;
    for (int r = 0; r < rounds; ++r) {
        const Command dry
                = run(tool, {QStringLiteral("optimize"), drive, QStringLiteral("--dry-run")},
                      planFile, env);
        PlainWork w;
        if (dry.ms < 0 || !readPlan(planFile, &w.plan))
            return false;
        moves = int(std::count_if(w.plan.begin(), w.plan.end(),
                                  [](const Change &c) { return c.kind == Change::Move; }));
        for (const Change &c : w.plan) {
            QFile f(drive + c.a);
            if (c.kind != Change::Move && f.open(QIODevice::ReadOnly))
                w.before.insert(c.a, f.readAll());
        }
        ::sync();
        const Command opt = run(tool, {QStringLiteral("optimize"), drive}, QString(), env);
        if (opt.ms < 0)
            return false;
        for (const Change &c : w.plan) {
            QFile f(drive + c.a);
            if ((c.kind == Change::Playlist || c.kind == Change::ImportFile)
                && f.open(QIODevice::ReadOnly))
                w.written.insert(c.a, f.readAll());
        }
        ::sync();
        const Command undo = run(tool, {QStringLiteral("undo"), drive}, QString(), env);
        if (undo.ms < 0)
            return false;
        // Back to the archive as built: the deleted files again, no import file.
        for (const Change &c : w.plan)
            if (c.kind == Change::Delete && !write(drive + c.a, w.before.value(c.a)))
                return false;
        QFile::remove(drive + QStringLiteral("LiranoImportDB.sql"));
        ::sync();
        if (files(drive) != start) {
            std::fprintf(stderr, "bench_optimizer_run: the undo did not bring the archive back\n");
            return false;
        }
        for (const QString &f : start)
            if (f.endsWith(QLatin1String(".mp3")))
                w.songs << QFile::encodeName(drive + f);
        const double plain = applyPlain(drive, &w);
        if (plain < 0 || !reversePlain(drive, &w)) {
            std::fprintf(stderr, "bench_optimizer_run: the plain calls failed (%s)\n",
                         plain < 0 ? "applied" : "taken back");
            return false;
        }
        if (files(drive) != start) {
            std::fprintf(stderr, "bench_optimizer_run: the plain calls did not come back\n");
            return false;
        }
        QFile::remove(drive + QStringLiteral("LiranoImportDB.sql"));
        ::sync();
        runMs.push_back(opt.ms);
        plainMs.push_back(plain);
        undoMs.push_back(undo.ms);
        dryMs.push_back(dry.ms);
        runR.push_back(opt.ms / plain);
        undoR.push_back(undo.ms / opt.ms);
        dryR.push_back(dry.ms / opt.ms);
        runPeak = std::max(runPeak, opt.peakMiB);
        dryPeak = std::max(dryPeak, dry.peakMiB);
        std::printf("  round %d: run %.0f ms (%.0f MiB), plain calls %.0f ms, undo %.0f ms, dry "
                    "run %.0f ms (%.0f MiB), %d moves\n",
                    r + 1, opt.ms, opt.peakMiB, plain, undo.ms, dry.ms, dry.peakMiB, moves);
        std::fflush(stdout);
    }
    const QString what = QStringLiteral("%1 songs, %2").arg(songs).arg(where);
    const double rr = median(runR), ur = median(undoR), dr = median(dryR);
    row(QStringLiteral("lirano4 optimize with work, %1 vs the plan as plain calls").arg(what),
        ms(median(runMs)), ms(median(plainMs)), rr, QStringLiteral("<= %1x").arg(RunGoal),
        rr <= RunGoal);
    row(QStringLiteral("lirano4 undo of that run, %1 vs the run").arg(what), ms(median(undoMs)),
        ms(median(runMs)), ur, QStringLiteral("<= %1").arg(UndoGoal), ur <= UndoGoal);
    row(QStringLiteral("lirano4 optimize --dry-run, %1 vs the run").arg(what), ms(median(dryMs)),
        ms(median(runMs)), dr, QStringLiteral("<= %1").arg(DryRunGoal), dr <= DryRunGoal);
    row(QStringLiteral("lirano4 optimize --dry-run peak memory, %1 vs the run").arg(what),
        QStringLiteral("%1 MiB").arg(dryPeak, 0, 'f', 0),
        QStringLiteral("%1 MiB").arg(runPeak, 0, 'f', 0), dryPeak / runPeak, QStringLiteral("<= 1"),
        dryPeak <= runPeak);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/lirano4");
    QList<int> sizes;
    for (const QString &s :
         qEnvironmentVariable("L4_BENCH_RUN_SONGS", QStringLiteral("10000,50000,100000"))
                 .split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes << s.toInt();
    const int rounds = qEnvironmentVariableIsSet("L4_BENCH_RUN_ROUNDS")
            ? qEnvironmentVariableIntValue("L4_BENCH_RUN_ROUNDS")
            : 3;
    const QString places = qEnvironmentVariable("L4_BENCH_RUN_ON", QStringLiteral("local,exfat"));
    QTemporaryDir config;
    std::vector<QByteArray> env;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        pe.insert(QString::fromLatin1(v), config.path());
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &k : pe.keys())
        env.push_back((k + QLatin1Char('=') + pe.value(k)).toLocal8Bit());
    // The local archive is a plain folder: the tool takes it for the player as it takes the
    // demo's, by a setting of its own (the exFAT volume is a real mount, checked as the player's).
    QTemporaryDir localConfig;
    std::vector<QByteArray> localEnv;
    {
        QDir().mkpath(localConfig.path() + QStringLiteral("/Travox"));
        QFile conf(localConfig.path() + QStringLiteral("/Travox/Lirano4Manager.conf"));
        if (!conf.open(QIODevice::WriteOnly) || conf.write("[Device]\nSimulatedVolume=true\n") < 0)
            return 1;
        QProcessEnvironment local = pe;
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            local.insert(QString::fromLatin1(v), localConfig.path());
        for (const QString &k : local.keys())
            localEnv.push_back((k + QLatin1Char('=') + local.value(k)).toLocal8Bit());
    }

    bool ok = true;
    for (int songs : qAsConst(sizes)) {
        if (places.contains(QLatin1String("local"))) {
            QTemporaryDir tmp;
            const QString drive = tmp.path() + QStringLiteral("/LIRANO4/");
            ok = tmp.isValid() && QDir().mkpath(drive)
                    && benchDrive(drive, songs, QStringLiteral("local folder"), rounds, tool,
                                  localEnv, localConfig.path())
                    && ok;
        }
        if (places.contains(QLatin1String("exfat"))) {
            const QString why = ExfatVolume::unavailableReason();
            if (!why.isEmpty()) {
                std::printf("ROW|lirano4 optimize with work, %d songs, exFAT (FUSE)|skipped "
                            "(%s)|-|-|-|no\n",
                            songs, qPrintable(why));
                continue;
            }
            // Sparse: a song takes one cluster of it.
            ExfatVolume vol(std::max(512, songs / 16));
            if (!vol.isValid()) {
                std::fprintf(stderr, "bench_optimizer_run: %s\n", qPrintable(vol.error()));
                ok = false;
                continue;
            }
            ok = benchDrive(vol.drivePath(), songs, QStringLiteral("exFAT (FUSE)"), rounds, tool,
                            env, config.path())
                    && ok;
        }
    }
    if (!ok)
        std::fprintf(stderr, "bench_optimizer_run: a run failed\n");
    return ok ? 0 : 1;
}
