// What the user feels on a slow player: exFAT on a device that moves 20 MB/s, on a computer that
// lets at most 64 MB of that disk wait in memory (as one with little free memory does). Each
// operation runs through the code the pages run, with their hooks, on the GUI thread:
//  - a drop of 300 songs of 4 MB and two videos of 200 MB (TransferCopy, as the transfer page);
//  - a backup and a restore of them (MaintenanceProcedures::SaveContents / RestoreContents with
//    a host and scripted answers, as the main window);
//  - deleting a folder of 5,000 files (FileRoot::removeTree with the page's hooks, then the
//    flush the transfer page does after a delete);
//  - `lirano4 optimize` over 8,000 songs (the binary; its event gaps from the same optimizer run
//    in this process, as the optimize page runs it).
// For each: the longest gap in event processing (a 10 ms timer records the longest time between
// its ticks), STOP latency (STOP pressed by a timer at a known moment, until the operation has
// returned), wall time against `cp -r` plus `sync` of the same files to the same player, and how
// long a `sync` takes right after "done". L4_BENCH_SCALE (default 1) scales every count and size;
// L4_BENCH_STEPS (drop,backup,delete,optimize) picks some of them.
#include "support/lirano4cli.h"
#include "support/procedurefixtures.h"
#include "support/scripteddialogs.h"
#include "support/slowplayer.h"
#include "support/songarchive.h"

#include "fileops/fileroot.h"
#include "maintenance/maintenanceprocedures.h"
#include "optimizer/archiveoptimizer.h"
#include "optimizer/songdatabasestep.h"
#include "transfer/transfercopy.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const qint64 MB = 1024 * 1024;
const int RateMBps = 20;
const qint64 WriteBackCap = 64 * MB;
const int TickMs = 10;
// STOP is pressed this long after the start (sooner for an operation that is over sooner).
const int StopAtMs = 1500;

const double GapGoalMs = 100;
const double StopGoalMs = 250;
const double SpeedGoal = 0.9;
const double SyncGoalMs = 100;

double scale()
{
    bool ok = false;
    const double s = qEnvironmentVariable("L4_BENCH_SCALE").toDouble(&ok);
    return ok && s > 0 ? s : 1.0;
}

int scaled(int n, int least)
{
    return std::max(least, int(std::lround(n * scale())));
}

void say(const char *format, const QString &text = QString())
{
    std::printf(format, qPrintable(text));
    std::fflush(stdout);
}

// The longest time between two ticks of a 10 ms timer: ticks come only while events are
// processed, so this is the longest the window went without painting or reading a click.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stopMs()
    {
        tick();
        m_timer.stop();
        return m_longest / 1e6;
    }
    // When the longest gap ended, from the start.
    double longestEndedAtMs() const { return m_longestAt / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestAt = now;
        }
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestAt = 0;
};

struct Run
{
    bool ok = false;
    double ms = -1;
    double gapMs = -1;
    double gapEndedAtMs = -1;
    double stopMs = -1; // from the moment STOP was pressed until the operation returned
    int stopAtMs = -1;
    int exitCode = -1;
};

QString ms(double v)
{
    return v < 0 ? QStringLiteral("-") : QStringLiteral("%1 ms").arg(v, 0, 'f', v < 10 ? 1 : 0);
}
QString seconds(double msValue)
{
    if (msValue >= 0 && msValue < 1000)
        return ms(msValue);
    return msValue < 0
            ? QStringLiteral("-")
            : QStringLiteral("%1 s").arg(msValue / 1000, 0, 'f', msValue < 10000 ? 2 : 1);
}

// The player everything runs on, and why it can no longer be measured on (its file-system
// process or its device's server ended): the figures after that would be the computer's own disk.
SlowPlayer *thePlayer = nullptr;
QString broken;

bool playerBroken()
{
    if (broken.isEmpty() && thePlayer) {
        broken = thePlayer->whatIsGone();
        if (!broken.isEmpty())
            say("bench_slowplayer: the slow player broke: %s\n", broken);
    }
    return !broken.isEmpty();
}

// The device lets a short burst through faster after a pause: every measured run starts from
// the same rested device, so none gets more of it than another.
void settle()
{
    ::usleep(2500 * 1000);
}

// Runs `op` on this thread; it processes events through its hooks meanwhile. With stopAtMs,
// `stop` is set at that moment.
Run timed(const std::function<bool(const bool &stop)> &op, int stopAtMs = -1)
{
    Run run;
    if (playerBroken())
        return run;
    settle();
    run.stopAtMs = stopAtMs;
    bool stop = false;
    QTimer stopper;
    stopper.setSingleShot(true);
    stopper.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stopper, &QTimer::timeout, [&] { stop = true; });
    GapMeter meter;
    QElapsedTimer clock;
    clock.start();
    meter.start();
    if (stopAtMs >= 0)
        stopper.start(stopAtMs);
    run.ok = op(stop);
    run.ms = clock.nsecsElapsed() / 1e6;
    run.gapMs = meter.stopMs();
    run.gapEndedAtMs = meter.longestEndedAtMs();
    if (stopAtMs >= 0 && stop)
        run.stopMs = run.ms - stopAtMs;
    if (playerBroken())
        run.ok = false;
    return run;
}

// A child whose Ctrl+C does what it does in a terminal, even when this program was started
// in the background of a script (which ignores SIGINT for it and, through it, for its children).
class InterruptibleProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::signal(SIGINT, SIG_DFL); }
};

// A program to its end; with stopAtMs it gets SIGINT at that moment (Ctrl+C, cp's STOP).
Run timedProcess(const QString &program, const QStringList &args, int stopAtMs = -1,
                 const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                 QStringList *errorLines = nullptr)
{
    Run run;
    if (playerBroken())
        return run;
    settle();
    run.stopAtMs = stopAtMs;
    InterruptibleProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    QByteArray pending;
    if (!errorLines)
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        QObject::connect(&p, &QProcess::readyReadStandardError, [&] {
            pending += p.readAllStandardError();
            for (int nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1))
                *errorLines << QStringLiteral("%1 %2").arg(
                        seconds(clock.elapsed()), QString::fromLocal8Bit(pending.left(nl)));
        });
    QEventLoop loop;
    QObject::connect(&p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    bool stopped = false;
    QTimer stopper;
    stopper.setSingleShot(true);
    stopper.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (p.state() == QProcess::Running) {
            ::kill(pid_t(p.processId()), SIGINT);
            stopped = true;
        }
    });
    clock.start();
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return run;
    if (stopAtMs >= 0)
        stopper.start(std::max(0, stopAtMs - int(clock.elapsed())));
    if (p.state() == QProcess::Running)
        loop.exec();
    run.ms = clock.nsecsElapsed() / 1e6;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.ok = run.exitCode == 0;
    if (stopped)
        run.stopMs = run.ms - stopAtMs;
    if (playerBroken())
        run.ok = false;
    return run;
}

bool runQuiet(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// `sync` of the disk that holds `path` (syncfs: the other disks of the machine do not count).
double syncMs(const QString &path)
{
    QElapsedTimer t;
    t.start();
    if (!runQuiet(QStringLiteral("sync"), {QStringLiteral("-f"), path}))
        return -1;
    return t.nsecsElapsed() / 1e6;
}

double idleGapMs()
{
    // The application's first events (the platform, fonts) are not part of any operation.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return timed([](const bool &) {
               QElapsedTimer t;
               t.start();
               while (t.elapsed() < 1000)
                   QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
               return true;
           })
            .gapMs;
}

// Every entry of a folder, not the folder itself, and the removal flushed.
void empty(const QString &folder)
{
    QStringList args {QStringLiteral("-rf")};
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot))
        args << folder + QLatin1Char('/') + name;
    if (args.size() > 1)
        runQuiet(QStringLiteral("rm"), args);
    runQuiet(QStringLiteral("sync"), {QStringLiteral("-f"), folder});
}

QPair<int, qint64> tally(const QString &folder)
{
    int n = 0;
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
        bytes += it.fileInfo().size();
    }
    return {n, bytes};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file of `size` bytes whose every 4 KB differ from every other file's.
bool writeNoise(const QString &path, qint64 size, int seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(int(std::min<qint64>(size, MB)), '\x5a');
    for (qint64 done = 0; done < size;) {
        for (int k = 0; k < block.size(); k += 4096) {
            const qint64 at = done + k;
            memcpy(block.data() + k, &at, sizeof at);
            memcpy(block.data() + k + 8, &seed, sizeof seed);
        }
        const qint64 n = std::min<qint64>(block.size(), size - done);
        if (f.write(block.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

// ------------------------------------------------------------------------------------ table

struct Row
{
    QString figure, ours, baseline, ratio, goal, met;
};
std::vector<Row> rows;

QString number(double v)
{
    return v < 0 || !std::isfinite(v) ? QStringLiteral("-") : QString::number(v, 'f', 2);
}
QString yesNo(bool measured, bool met)
{
    return !measured ? QStringLiteral("-") : met ? QStringLiteral("yes") : QStringLiteral("no");
}

// The four figures of one operation.
void addRows(const QString &what, const Run &full, const Run &stopped, double oursSyncMs,
             double idleGap, const Run &baseline, const Run &baselineStopped, double baselineSyncMs,
             const QString &gapNote = QString())
{
    if (playerBroken()) {
        rows.push_back({what + QStringLiteral(": not measured, the player broke"), "-", "-", "-",
                        "-", "-"});
        return;
    }
    QString ours = QStringLiteral("  ours: %1%2, longest gap %3 (ended %4 after the start), then "
                                  "sync %5")
                           .arg(seconds(full.ms), full.ok ? QString() : QStringLiteral(" (failed)"),
                                ms(full.gapMs), seconds(full.gapEndedAtMs), ms(oursSyncMs));
    if (stopped.stopAtMs >= 0)
        ours += QStringLiteral("; STOP at %1: %2")
                        .arg(ms(stopped.stopAtMs),
                             stopped.stopMs >= 0
                                     ? QStringLiteral("returned %1 later").arg(ms(stopped.stopMs))
                                     : QStringLiteral("ended before it"));
    QString base = QStringLiteral("  baseline: %1%2 + sync %3")
                           .arg(seconds(baseline.ms),
                                baseline.ok ? QString() : QStringLiteral(" (failed)"),
                                ms(baselineSyncMs));
    if (baselineStopped.stopAtMs >= 0)
        base += QStringLiteral("; SIGINT at %1: %2")
                        .arg(ms(baselineStopped.stopAtMs),
                             baselineStopped.stopMs >= 0 ? QStringLiteral("exited %1 later")
                                                                   .arg(ms(baselineStopped.stopMs))
                                                         : QStringLiteral("ended before it"));
    std::printf("%s\n%s\n", qPrintable(ours), qPrintable(base));
    std::fflush(stdout);
    const bool gapMeasured = full.gapMs >= 0;
    rows.push_back({what + QStringLiteral(": longest event gap") + gapNote, ms(full.gapMs),
                    ms(idleGap) + QStringLiteral(" idle"),
                    gapMeasured ? number(full.gapMs / idleGap) : QStringLiteral("-"),
                    QStringLiteral("<= %1 ms").arg(GapGoalMs),
                    yesNo(gapMeasured && full.ok, full.gapMs <= GapGoalMs)});
    const bool stopMeasured = stopped.stopMs >= 0;
    rows.push_back({what + QStringLiteral(": STOP latency"),
                    stopMeasured ? ms(stopped.stopMs) : QStringLiteral("ended first"),
                    baselineStopped.stopMs >= 0
                            ? ms(baselineStopped.stopMs) + QStringLiteral(" (SIGINT)")
                            : QStringLiteral("-"),
                    stopMeasured && baselineStopped.stopMs > 0
                            ? number(stopped.stopMs / baselineStopped.stopMs)
                            : QStringLiteral("-"),
                    QStringLiteral("<= %1 ms").arg(StopGoalMs),
                    yesNo(stopMeasured, stopped.stopMs <= StopGoalMs)});
    const double totalBaseline = baseline.ms + baselineSyncMs;
    const bool wallMeasured = full.ok && baseline.ok && full.ms > 0;
    const double speed = wallMeasured ? totalBaseline / full.ms : -1;
    rows.push_back({what + QStringLiteral(": wall time (speed vs baseline)"),
                    full.ok ? seconds(full.ms) : QStringLiteral("failed"),
                    baseline.ok ? seconds(totalBaseline) : QStringLiteral("failed"), number(speed),
                    QStringLiteral(">= %1").arg(SpeedGoal),
                    yesNo(wallMeasured, speed >= SpeedGoal)});
    rows.push_back({what + QStringLiteral(": sync right after done"), ms(oursSyncMs),
                    ms(baselineSyncMs),
                    oursSyncMs >= 0 && baselineSyncMs > 0 ? number(oursSyncMs / baselineSyncMs)
                                                          : QStringLiteral("-"),
                    QStringLiteral("< %1 ms").arg(SyncGoalMs),
                    yesNo(full.ok && oursSyncMs >= 0, oursSyncMs < SyncGoalMs)});
}

void printTable()
{
    const QStringList head {"figure", "ours", "baseline", "ratio", "goal", "met"};
    std::vector<int> width(6);
    for (int c = 0; c < 6; ++c)
        width[c] = head.at(c).size();
    auto cells = [](const Row &r) {
        return QStringList {r.figure, r.ours, r.baseline, r.ratio, r.goal, r.met};
    };
    for (const Row &r : rows) {
        const QStringList c = cells(r);
        for (int i = 0; i < 6; ++i)
            width[i] = std::max(width[i], c.at(i).size());
    }
    auto line = [&](const QStringList &c) {
        QString out;
        for (int i = 0; i < 6; ++i)
            out += (i ? QStringLiteral(" | ") : QString()) + c.at(i).leftJustified(width[i]);
        std::printf("%s\n", qPrintable(out));
    };
    line(head);
    QStringList rule;
    for (int i = 0; i < 6; ++i)
        rule << QString(width[i], QLatin1Char('-'));
    line(rule);
    for (const Row &r : rows)
        line(cells(r));
    // The same rows for the one table of `make bench`.
    for (const Row &r : rows)
        std::printf("ROW|%s\n", qPrintable(cells(r).join(QLatin1Char('|'))));
    std::fflush(stdout);
}

// --------------------------------------------------------------------------------- the work

struct Drop
{
    QString album; // a folder of songs
    QStringList videos; // files dropped beside it
    int files = 0;
    qint64 bytes = 0;
    QStringList urls() const { return QStringList {album + QLatin1Char('/')} + videos; }
};

bool makeDrop(const QString &folder, Drop *drop)
{
    const int songs = scaled(300, 3);
    const qint64 songSize = 4 * MB;
    const qint64 videoSize = std::max<qint64>(4 * MB, qint64(200 * MB * scale()) & ~4095LL);
    drop->album = folder + QStringLiteral("/Album");
    for (int i = 0; i < songs; ++i)
        if (!writeNoise(drop->album + QStringLiteral("/Song %1.mp3").arg(i, 3, 10, QChar('0')),
                        songSize, i))
            return false;
    for (int i = 0; i < 2; ++i) {
        const QString video = folder + QStringLiteral("/Video %1.mp4").arg(i + 1);
        if (!writeNoise(video, videoSize, 1000 + i))
            return false;
        drop->videos << video;
    }
    drop->files = songs + 2;
    drop->bytes = songs * songSize + 2 * videoSize;
    return true;
}

// The transfer page's drop: count, copy each dropped item into the folder shown, flush.
bool dropThroughPage(const Drop &drop, const QString &drivePath, const QString &intoFolder,
                     const bool &stop)
{
    TransferCopy copier;
    copier.stopRequested = [&stop] { return stop; };
    copier.processEvents = [] { QCoreApplication::processEvents(); };
    copier.askOverwrite = [](const QString &) { return TransferCopy::AnswerNo; };
    int count = 0;
    for (const QString &url : drop.urls()) {
        QCoreApplication::processEvents();
        count += copier.countFiles(url);
        if (stop)
            return false;
    }
    copier.overwriteAnswer = TransferCopy::AnswerNone;
    copier.setDrive(drivePath);
    for (const QString &url : drop.urls()) {
        copier.copyItem(url, intoFolder);
        if (stop)
            break;
    }
    QCoreApplication::processEvents();
    const bool flushed = copier.finishDrop();
    return flushed && !stop && count == drop.files && copier.copiedCount == drop.files
            && copier.failedCount == 0;
}

QStringList cpArgs(const QStringList &sources, const QString &into)
{
    return QStringList {QStringLiteral("-r")} + sources + QStringList {into};
}

int stopMoment(double baselineMs)
{
    return baselineMs > 0 ? std::min(StopAtMs, int(baselineMs / 2)) : StopAtMs;
}

// The main window's side of the procedures, whose STOP is the benchmark's timer.
class BenchHost : public FakeHost
{
public:
    const bool *pressed = nullptr;
    bool isAbortPressed() const override { return abort || (pressed && *pressed); }
};

bool procedure(const std::function<bool(MaintenanceProcedures &)> &step, const bool &stop)
{
    ScriptedDialogs dialogs;
    // "Saranno copiati N files": yes; anything else takes its default.
    dialogs.onAsk = [&dialogs](const DialogRequest &r) {
        if (r.title == QLatin1String("BackUp"))
            dialogs.answers.enqueue(Dialogs::Yes);
    };
    BenchHost host;
    host.pressed = &stop;
    MaintenanceProcedures procs(&host);
    const bool ok = step(procs);
    if (!dialogs.titles().isEmpty())
        say("  (asked: %s)\n", dialogs.titles().join(QStringLiteral(", ")));
    return ok && !stop;
}

void benchDrop(SlowPlayer &player, const Drop &drop, double idleGap)
{
    const QString volume = player.volumePath();
    say("drop: %s\n", QStringLiteral("%1 files, %2 MB").arg(drop.files).arg(drop.bytes / MB));
    empty(volume);
    const Run baseline = timedProcess(QStringLiteral("cp"), cpArgs(drop.urls(), volume));
    const double baselineSync = syncMs(volume);
    const bool baselineWhole = tally(volume) == qMakePair(drop.files, drop.bytes);
    empty(volume);
    const int stopAt = stopMoment(baseline.ms + baselineSync);
    const Run baselineStopped
            = timedProcess(QStringLiteral("cp"), cpArgs(drop.urls(), volume), stopAt);
    empty(volume);
    const Run stopped = timed(
            [&](const bool &stop) {
                return dropThroughPage(drop, player.drivePath(), volume, stop);
            },
            stopAt);
    empty(volume);
    const Run full = timed([&](const bool &stop) {
        return dropThroughPage(drop, player.drivePath(), volume, stop);
    });
    const double oursSync = syncMs(volume);
    const bool whole = tally(volume) == qMakePair(drop.files, drop.bytes);
    Run b = baseline;
    b.ok = baseline.ok && baselineWhole;
    Run f = full;
    f.ok = full.ok && whole;
    addRows(QStringLiteral("drop (TransferCopy)"), f, stopped, oursSync, idleGap, b,
            baselineStopped, baselineSync);
    // The player keeps the drop: it is what the backup saves.
}

void benchBackupRestore(SlowPlayer &player, const Drop &drop, const QString &work, double idleGap)
{
    const QString volume = player.volumePath();
    const QString drive = player.drivePath();
    const QStringList onPlayer {volume + QStringLiteral("/Album"),
                                volume + QStringLiteral("/Video 1.mp4"),
                                volume + QStringLiteral("/Video 2.mp4")};
    auto freshFolder = [&](const QString &name) {
        const QString f = work + QLatin1Char('/') + name;
        QDir(f).removeRecursively();
        QDir().mkpath(f);
        return f;
    };

    say("backup: %s\n", QStringLiteral("%1 files from the player").arg(drop.files));
    player.dropCaches();
    const QString cpDest = freshFolder(QStringLiteral("backup-cp"));
    const Run baseline = timedProcess(QStringLiteral("cp"), cpArgs(onPlayer, cpDest));
    const double baselineSync = syncMs(cpDest);
    const int stopAt = stopMoment(baseline.ms + baselineSync);
    player.dropCaches();
    const Run baselineStopped = timedProcess(
            QStringLiteral("cp"), cpArgs(onPlayer, freshFolder("backup-cp-stop")), stopAt);
    player.dropCaches();
    const QString stopDest = freshFolder(QStringLiteral("backup-stop"));
    const Run stopped = timed(
            [&](const bool &stop) {
                return procedure(
                        [&](MaintenanceProcedures &p) { return p.SaveContents(drive, stopDest); },
                        stop);
            },
            stopAt);
    player.dropCaches();
    const QString backup = freshFolder(QStringLiteral("backup"));
    Run full = timed([&](const bool &stop) {
        return procedure([&](MaintenanceProcedures &p) { return p.SaveContents(drive, backup); },
                         stop);
    });
    const double oursSync = syncMs(backup);
    full.ok = full.ok && tally(backup) == qMakePair(drop.files, drop.bytes);
    Run b = baseline;
    b.ok = baseline.ok && tally(cpDest) == qMakePair(drop.files, drop.bytes);
    addRows(QStringLiteral("backup (SaveContents)"), full, stopped, oursSync, idleGap, b,
            baselineStopped, baselineSync);
    for (const QString &f : {"backup-cp", "backup-cp-stop", "backup-stop"})
        QDir(work + QLatin1Char('/') + f).removeRecursively();
    if (full.ok) {
        // The check before an erase: the backup read back from its disk, against the player.
        // Baseline: diff -r of the same two trees, both read from their disks too.
        player.dropCaches();
        QProcess::execute(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("sync; echo 3 > /proc/sys/vm/drop_caches")});
        const Run vBaseline
                = timedProcess(QStringLiteral("diff"), {QStringLiteral("-r"), volume, backup});
        player.dropCaches();
        QProcess::execute(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("sync; echo 3 > /proc/sys/vm/drop_caches")});
        const Run verify = timed([&](const bool &stop) {
            return procedure(
                    [&](MaintenanceProcedures &p) { return p.VerifyBackup(drive, backup); }, stop);
        });
        say("verify: %s\n",
            QStringLiteral("ours %1 (%2), longest gap %3; diff -r %4; the backup "
                           "itself took %5")
                    .arg(seconds(verify.ms),
                         verify.ok ? QStringLiteral("match") : QStringLiteral("FAILED"),
                         ms(verify.gapMs), seconds(vBaseline.ms), seconds(full.ms)));
        rows.push_back({QStringLiteral("verify (VerifyBackup): wall time"), seconds(verify.ms),
                        seconds(vBaseline.ms) + QStringLiteral(" (diff -r)"),
                        vBaseline.ms > 0 ? number(verify.ms / vBaseline.ms) : QStringLiteral("-"),
                        QStringLiteral("-"), yesNo(verify.ok, true)});
    }
    if (!full.ok) {
        say("restore: skipped, the backup is not whole\n");
        return;
    }

    say("restore: %s\n", QStringLiteral("%1 files onto the player").arg(drop.files));
    // Both read the backup from memory: it was just written.
    QStringList backupEntries;
    for (const QString &name : QDir(backup).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        backupEntries << backup + QLatin1Char('/') + name;
    empty(volume);
    const Run rBaseline = timedProcess(QStringLiteral("cp"), cpArgs(backupEntries, volume));
    const double rBaselineSync = syncMs(volume);
    Run rb = rBaseline;
    rb.ok = rBaseline.ok && tally(volume) == qMakePair(drop.files, drop.bytes);
    empty(volume);
    const int rStopAt = stopMoment(rBaseline.ms + rBaselineSync);
    const Run rBaselineStopped
            = timedProcess(QStringLiteral("cp"), cpArgs(backupEntries, volume), rStopAt);
    empty(volume);
    const Run rStopped = timed(
            [&](const bool &stop) {
                return procedure(
                        [&](MaintenanceProcedures &p) { return p.RestoreContents(backup, drive); },
                        stop);
            },
            rStopAt);
    empty(volume);
    Run rFull = timed([&](const bool &stop) {
        return procedure([&](MaintenanceProcedures &p) { return p.RestoreContents(backup, drive); },
                         stop);
    });
    const double rOursSync = syncMs(volume);
    rFull.ok = rFull.ok && tally(volume) == qMakePair(drop.files, drop.bytes);
    addRows(QStringLiteral("restore (RestoreContents)"), rFull, rStopped, rOursSync, idleGap, rb,
            rBaselineStopped, rBaselineSync);
    QDir(backup).removeRecursively();
    empty(volume);
}

void benchDelete(SlowPlayer &player, const QString &work, double idleGap)
{
    const QString volume = player.volumePath();
    const int files = scaled(5000, 50);
    const QString name = QStringLiteral("Old Karaoke");
    const QString local = work + QLatin1Char('/') + name;
    for (int i = 0; i < files; ++i)
        if (!writeNoise(local + QStringLiteral("/Song %1.mid").arg(i, 4, 10, QChar('0')), 8192, i))
            return;
    const QString target = volume + QLatin1Char('/') + name;
    auto put = [&] {
        empty(volume);
        runQuiet(QStringLiteral("cp"), cpArgs({local}, volume));
        runQuiet(QStringLiteral("sync"), {QStringLiteral("-f"), volume});
    };
    auto removeThroughPage = [&](const bool &stop) {
        FileRoot root(volume);
        const bool removed
                = root.removeTree(target, WorkHooks::forEventLoop([&stop] { return stop; }));
        QCoreApplication::processEvents();
        return root.syncDisk() && removed && !stop;
    };
    say("delete: %s\n", QStringLiteral("a folder of %1 files").arg(files));
    put();
    Run baseline = timedProcess(QStringLiteral("rm"), {QStringLiteral("-rf"), target});
    const double baselineSync = syncMs(volume);
    baseline.ok = baseline.ok && !QFileInfo::exists(target);
    const int stopAt = stopMoment(baseline.ms + baselineSync);
    put();
    const Run baselineStopped
            = timedProcess(QStringLiteral("rm"), {QStringLiteral("-rf"), target}, stopAt);
    put();
    const Run stopped = timed(removeThroughPage, stopAt);
    put();
    Run full = timed(removeThroughPage);
    const double oursSync = syncMs(volume);
    full.ok = full.ok && !QFileInfo::exists(target);
    addRows(QStringLiteral("delete (FileRoot::removeTree)"), full, stopped, oursSync, idleGap,
            baseline, baselineStopped, baselineSync);
    empty(volume);
    QDir(local).removeRecursively();
}

// The least any split of the big folders must do: read the head of every song and move it into
// a subfolder of 900.
bool bareSplit(const QString &volume)
{
    for (const QString &folder : {QStringLiteral("Big"), QStringLiteral("Rock/Classics")}) {
        const QString path = volume + QLatin1Char('/') + folder;
        const QStringList names = QDir(path).entryList(QDir::Files, QDir::Name);
        QByteArray head(4096, '\0');
        for (int i = 0; i < names.size(); ++i) {
            QFile f(path + QLatin1Char('/') + names.at(i));
            if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                f.read(head.data(), head.size());
        }
        for (int i = 0; i < names.size(); ++i) {
            const QString sub = path + QStringLiteral("/S%1").arg(i / 900);
            if (i % 900 == 0)
                QDir().mkdir(sub);
            if (!QFile::rename(path + QLatin1Char('/') + names.at(i),
                               sub + QLatin1Char('/') + names.at(i)))
                return false;
        }
    }
    return true;
}

// The lines of `lirano4 optimize` that name its steps: no percentages, and of a run of counts
// ("Scansione cartelle in corso... [250]", "[500]", ...) only the last.
QStringList stepLines(const QStringList &lines)
{
    QStringList steps;
    for (const QString &line : lines) {
        if (line.contains(QLatin1Char('%')))
            continue;
        const QString text = line.section(QLatin1Char(' '), 2);
        if (!steps.isEmpty() && text.contains(QLatin1Char('['))
            && steps.last().section(QLatin1Char(' '), 2).section(QLatin1Char('['), 0, 0)
                    == text.section(QLatin1Char('['), 0, 0))
            steps.removeLast();
        steps << line;
    }
    return steps;
}

void benchOptimize(SlowPlayer &player, const QString &work, double idleGap)
{
    const QString volume = player.volumePath();
    const QString binary
            = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/lirano4");
    if (!QFileInfo(binary).isExecutable()) {
        say("optimize: skipped, %s is not built\n", binary);
        return;
    }
    SongArchive::Layout layout;
    layout.bigFolders = 2;
    layout.bigFolderSongs = scaled(3950, 20);
    layout.otherSongs = scaled(100, 10);
    const QString local = work + QStringLiteral("/archive");
    QDir().mkpath(local);
    const int files = SongArchive::build(local, layout);
    auto put = [&] {
        empty(volume);
        runQuiet(QStringLiteral("cp"),
                 {QStringLiteral("-a"), local + QStringLiteral("/."), volume});
        player.dropCaches();
    };
    QTemporaryDir config;
    const QProcessEnvironment env = Lirano4Cli::environment(config.path(), config.path() + "/none");
    const QStringList args {QStringLiteral("optimize"), volume};

    say("optimize: %s\n",
        QStringLiteral("%1 songs (%2 files)")
                .arg(2 * layout.bigFolderSongs + layout.otherSongs)
                .arg(files));
    put();
    Run baseline;
    {
        QElapsedTimer t;
        t.start();
        baseline.ok = bareSplit(volume);
        baseline.ms = t.nsecsElapsed() / 1e6;
    }
    const double baselineSync = syncMs(volume);
    QStringList fullLines, stoppedLines;
    put();
    const Run full = timedProcess(binary, args, -1, env, &fullLines);
    const double oursSync = syncMs(volume);
    if (!full.ok)
        say("  lirano4 optimize ended with status %s:\n    ",
            QString::number(full.exitCode)
                    + fullLines.mid(std::max(0, fullLines.size() - 10)).join("\n    "));
    // Where the time goes, and where a STOP went: the steps as the tool reports them.
    say("  the full run:\n    %s\n", stepLines(fullLines).join("\n    "));
    const int stopAt = stopMoment(full.ms);
    put();
    Run stopped = timedProcess(binary, args, stopAt, env, &stoppedLines);
    if (stopped.stopMs >= 0 && stopped.exitCode != 3) {
        say("  the stopped run ended with status %s, not 3 (stopped)\n",
            QString::number(stopped.exitCode));
        // Done before the stop was read: no STOP latency to speak of.
        if (stopped.exitCode == 0)
            stopped.stopMs = -1;
    }
    say("  the stopped run, SIGINT at %s\n",
        seconds(stopAt) + QStringLiteral(":\n    ") + stepLines(stoppedLines).join("\n    "));
    // The gaps of the same run, as the optimize page drives it in the window's process.
    put();
    Run inProcess = timed([&](const bool &) {
        ArchiveOptimizer optimizer;
        optimizer.setDriveOverride(volume);
        optimizer.databaseStep = songDatabaseStep();
        optimizer.stopRequested = false;
        return optimizer.start_procedure() && optimizer.failCode == 0;
    });
    Run f = full;
    f.gapMs = inProcess.gapMs;
    f.gapEndedAtMs = inProcess.gapEndedAtMs;
    addRows(QStringLiteral("optimize (lirano4)"), f, stopped, oursSync, idleGap, baseline, Run(),
            baselineSync, QStringLiteral(" (in process)"));
    say("  baseline: read 4 KB of each song of the big folders and move it into a subfolder "
        "of 900, then sync%s\n");
    empty(volume);
    QDir(local).removeRecursively();
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Travox"));
    QCoreApplication::setApplicationName(QStringLiteral("Lirano4Manager"));
    qInstallMessageHandler(quiet);

    const double s = scale();
    const qint64 dropBytes
            = scaled(300, 3) * 4 * MB + 2 * std::max<qint64>(4 * MB, qint64(200 * MB * s));
    const int sizeMiB = int(dropBytes * 5 / 4 / MB) + 256;
    say("bench_slowplayer: %s\n",
        QStringLiteral("scale %1 (L4_BENCH_SCALE), a player of %2 MiB at %3 MB/s, write-back of "
                       "that disk capped at %4 MB")
                .arg(s)
                .arg(sizeMiB)
                .arg(RateMBps)
                .arg(WriteBackCap / MB));
    SlowPlayer player(sizeMiB, RateMBps);
    if (!player.isValid()) {
        say("bench_slowplayer: skipped: %s\n", player.error());
        return 0;
    }
    if (!player.capWriteBack(WriteBackCap))
        say("bench_slowplayer: %s; measured without the cap\n", player.error());

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench_slowplayer-XXXXXX"));
    Drop drop;
    // L4_BENCH_STEPS=delete,optimize runs only those (the backup needs the drop before it).
    const QStringList only
            = qEnvironmentVariable("L4_BENCH_STEPS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    auto wanted = [&](const QString &name) { return only.isEmpty() || only.contains(name); };
    const bool dropping = wanted("drop") || wanted("backup");
    if (!work.isValid() || (dropping && !makeDrop(work.path() + QStringLiteral("/drop"), &drop))) {
        say("bench_slowplayer: cannot create the files to drop\n");
        return 1;
    }
    const double idleGap = idleGapMs();

    thePlayer = &player;
    const std::vector<std::pair<QStringList, std::function<void()>>> benches {
            {{"drop", "backup"}, [&] { benchDrop(player, drop, idleGap); }},
            {{"backup"}, [&] { benchBackupRestore(player, drop, work.path(), idleGap); }},
            {{"delete"}, [&] { benchDelete(player, work.path(), idleGap); }},
            {{"optimize"}, [&] { benchOptimize(player, work.path(), idleGap); }}};
    for (const auto &bench : benches)
        if (!playerBroken() && std::any_of(bench.first.begin(), bench.first.end(), wanted))
            bench.second();

    std::printf("\n");
    printTable();
    say("\nbaselines: cp -r (rm -rf for the delete) of the same files to the same place, then "
        "sync -f; STOP baseline: the same tool sent SIGINT at the same moment; gaps: the same "
        "timer in an idle event loop.%s\n");
    return broken.isEmpty() ? 0 : 1;
}
