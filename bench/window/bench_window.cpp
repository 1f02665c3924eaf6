// Whether the real window stays live on a slow player, measured from outside its process. The
// app (bin/Lirano4Manager of this build) runs on an X server of its own (Xvfb, -displayfd) and
// finds the slow player (exFAT at 20 MB/s, 64 MB of write-back) through its settings, as a user's
// computer finds the player. Beside it:
//  - l4_xping sends _NET_WM_PING to the window every 5 ms, one at a time, and times each reply
//    (the toolkit answers only from the window's event processing);
//  - l4_xdrag drops folders on the transfer page as a file manager's drag does (XDND);
//  - l4_xpress clicks the page buttons and answers the boxes (XTEST), at the places this program
//    reads from the same pages built here on the same display.
// Cases: a drop of 600 MB in one folder, a drop of 60 folders of 4 x 1 MB, the optimizer page on
// 8,000 songs, the backup and restore pages; for each the longest gap and the gaps over 100 ms.
// Then STOP on the optimizer page and Ctrl+C of `lirano4 optimize`, as medians of several runs.
//   L4_BENCH_SCALE (default 1) scales every count and size; L4_BENCH_RUNS (default 3) runs of
//   each case; L4_BENCH_STOPS (default 5) stops of each kind; L4_BENCH_STEPS (drop,optimize,
//   stop,backup) picks some of them.
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/slowplayer.h"
#include "support/songarchive.h"

#include "app/mainwindow.h"
#include "app/startup.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawnp() below, so that Xvfb inherits this program's environment.
extern char **environ;

namespace {

// 64-bit on purpose: file sizes and byte totals are products with it, and qint64 keeps them from
// overflowing an int.
const qint64 MB = 1024 * 1024;
const int RateMBps = 20;
const qint64 WriteBackCap = 64 * MB;
// The goal each case is judged by in addCaseRows(): a run meets it when its longest gap is at most
// this.
const double GapGoalMs = 100;

// Unset, unreadable, zero and negative values all count as 1, so a mistyped variable gives the
// full-size benchmark.
double scale()
{
    bool ok = false;
    const double s = qEnvironmentVariable("L4_BENCH_SCALE").toDouble(&ok);
    return ok && s > 0 ? s : 1.0;
}
// Rounds to the nearest whole number, then lifts to `least` so that a small scale still leaves
// something to measure. At scale 0.1, 60 folders become 6; at 0.01 they round to 1 and are raised
// to 2.
int scaled(int n, int least)
{
    return std::max(least, int(std::lround(n * scale())));
}
// A count of zero would leave a case without runs, so anything but a positive number falls back.
int envCount(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

void say(const QString &text)
{
    // Flushed line by line, so progress shows during the long runs even when the output goes to a
    // pipe or a file.
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void sleepMs(int ms)
{
    QThread::msleep(ulong(ms));
}

// The helper programs are looked for beside this one, not in PATH.
QString tool(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// A program to its end, its output returned.
QString run(const QString &program, const QStringList &args, int *status = nullptr)
{
    QProcess p;
    // The program's errors go straight to this program's stderr; the returned text is its standard
    // output alone, which callers parse.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // False when the program could not be started as well as when two minutes were not enough;
    // both give status -1, as a crash does.
    const bool ended = p.waitForFinished(120000);
    if (status)
        *status = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// ------------------------------------------------------------------------------ the display

// Xvfb on the first free display number, which it writes to -displayfd.
class VirtualDisplay
{
public:
    // Spawns Xvfb with the write end of a pipe as its -displayfd and waits for the number it
    // writes there. That number arrives once the server can take connections, so a true result
    // means the display can be used at once.
    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        // The child finds the pipe under the same descriptor number, because pipe() descriptors
        // stay open across exec.
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                       "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
        // These pointers lead into the strings of `args`, which must stay unchanged until the
        // spawn is done.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child has no use for the read end and gets it closed; the write end stays open in it
        // for the display number.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // This process's write end has just been closed. While it stayed open, a server that exits
        // early would give no end of file, and the read below would wait out its whole time limit.
        if (spawned != 0) {
            ::close(fds[0]);
            // The destructor signals a positive pid, so a failed spawn must leave zero here.
            m_pid = 0;
            return false;
        }
        std::string number;
        pollfd p {fds[0], POLLIN, 0};
        // Reads one character at a time up to the newline: "99\n" gives "99". The 15 s apply to
        // each wait, and a closed pipe ends the loop too.
        while (::poll(&p, 1, 15000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        // Nothing came: the server exited or took too long. The pid is kept, so the destructor
        // still ends and reaps it.
        if (number.empty())
            return false;
        m_name = QStringLiteral(":") + QString::fromStdString(number);
        return true;
    }
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    QString name() const { return m_name; }

private:
    pid_t m_pid = 0;
    QString m_name;
};

// Where the buttons are, in the main window: read from the same pages built here, on the same
// display with the same fonts, so they are laid out as in the app.
struct Places
{
    std::map<QString, QPoint> at; // "Page/child" -> centre in the window
    // (-1, -1) marks a place that was not found; App::click() tests for a negative x and refuses
    // to click.
    QPoint operator()(const QString &key) const
    {
        const auto it = at.find(key);
        return it == at.end() ? QPoint(-1, -1) : it->second;
    }
};

// Builds the main window in this process without putting it on screen and maps the centre of each
// wanted widget to window coordinates. A key is the object name of a page, a slash and the object
// name of a child in it; a name that is not found gets no entry.
Places readPlaces()
{
    Places places;
    MainWindow window;
    // The window goes through show() and its layout without being mapped, so it cannot cover or be
    // mistaken for the app's window.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    const QStringList wanted {
            "Check/pushButton",       "FirstMenu/pushBtnTransfer", "FirstMenu/pushBtnOptimize",
            "FirstMenu/pushBtnUpRes", "Transfer/stackedWidget",    "Ottimizza/Btn_Opt_Ok",
            "Avanzate/pushBtnBackup", "Avanzate/pushBtnRestore",   "MainWindow/pushButtonStop"};
    window.show();
    // A first pass just shows the pages, so that one round of event processing lays them all out
    // before any position is read.
    for (const QString &key : wanted) {
        QWidget *page = key.startsWith("MainWindow/")
                ? &window
                : window.findChild<QWidget *>(key.section('/', 0, 0));
        if (page && page != &window)
            page->show();
    }
    // Layouts are carried out by posted events; without this, positions would be read from widgets
    // that do not have their final geometry.
    QCoreApplication::processEvents();
    for (const QString &key : wanted) {
        QWidget *page = key.startsWith("MainWindow/")
                ? &window
                : window.findChild<QWidget *>(key.section('/', 0, 0));
        QWidget *child = page ? page->findChild<QWidget *>(key.section('/', 1)) : nullptr;
        if (child) {
            child->show();
            // Relative to the window's top left corner; App adds the place of the real window on
            // the screen.
            places.at[key] = child->mapTo(&window, child->rect().center());
        }
    }
    window.hide();
    return places;
}

// ------------------------------------------------------------------------------- the pinger

struct Gaps
{
    // Set once the summary line has been read; a run without it counts as not measured in
    // addCaseRows().
    bool ok = false;
    int pings = 0;
    // Negative while nothing was measured, which ms() and seconds() print as "-" and which fails
    // the goal test.
    double longestMs = -1;
    double longestAtMs = -1;
    int over = 0;
    double spanMs = 0;
    QVector<QPair<double, double>> slow; // when (from the start), how long
};

// l4_xping, for the whole run: it is also the display's least window manager.
class Pinger
{
public:
    // The wait for "ready" keeps callers from sending commands to, or starting the app under, a
    // pinger that is not running yet.
    bool start()
    {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(tool("l4_xping"), QStringList());
        return m_p.waitForStarted(5000) && readLine(5000) == QLatin1String("ready");
    }
    ~Pinger()
    {
        if (m_p.state() == QProcess::Running) {
            m_p.write("quit\n");
            // Asked to quit first and killed after 3 s; the second wait collects the process in
            // either case.
            if (!m_p.waitForFinished(3000))
                m_p.kill();
            m_p.waitForFinished(3000);
        }
    }
    // Each begin() must be paired with an end(), also when the case fails, or the next case would
    // start on a pinger still busy with this one.
    void begin(const QString &window) { send("start " + window); }
    // Stops the measurement and reads the report up to its "end" line. A null line, from a timeout
    // or a pinger that has exited, ends the loop too, and ok tells whether the summary came before
    // that.
    Gaps end()
    {
        Gaps g;
        send(QStringLiteral("stop"));
        // For example, "pings 2000 longest 130.5 at 4200.0 over100 1 span 10000.0" gives 2000
        // pings, one of them slow, the longest 130.5 ms at 4.2 s after the start.
        const QRegularExpression head(QStringLiteral(
                "^pings (\\d+) longest ([\\d.]+) at ([\\d.]+) over100 (\\d+) span ([\\d.]+)"));
        for (QString line; !(line = readLine(10000)).isNull() && line != QLatin1String("end");) {
            const auto m = head.match(line);
            if (m.hasMatch()) {
                g.ok = true;
                g.pings = m.captured(1).toInt();
                g.longestMs = m.captured(2).toDouble();
                g.longestAtMs = m.captured(3).toDouble();
                g.over = m.captured(4).toInt();
                g.spanMs = m.captured(5).toDouble();
            } else if (line.startsWith(QLatin1String("slow "))) {
                // "slow 4200.0 130.5" becomes the pair (4200.0, 130.5): the moment first, then the
                // length.
                g.slow.push_back(
                        {line.section(' ', 1, 1).toDouble(), line.section(' ', 2, 2).toDouble()});
            }
        }
        return g;
    }

private:
    void send(const QString &line)
    {
        m_p.write((line + QLatin1Char('\n')).toLatin1());
        // No event loop runs while the cases wait, so the line has to be pushed out here or it
        // would sit in QProcess's buffer.
        m_p.waitForBytesWritten(1000);
    }
    // Returns a null string on timeout or when the process is no longer running, which callers
    // tell apart from a line that came.
    QString readLine(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!m_p.canReadLine()) {
            if (t.elapsed() > ms || m_p.state() != QProcess::Running)
                return QString();
            // Waits in short slices, so that both the time limit and the process's state are
            // looked at again every 50 ms.
            m_p.waitForReadyRead(50);
        }
        return QString::fromLatin1(m_p.readLine()).trimmed();
    }
    QProcess m_p;
};

// --------------------------------------------------------------------------------- the app

struct Win
{
    // Kept as the text l4_xpress printed, and given back to the tools unchanged.
    QString id;
    // Position on the screen: added to a place inside the window, it gives the point to click.
    QPoint at;
    QSize size;
    QString title;
};

// One run of the real app with a temporary home of its own, so that runs share neither settings
// nor logs. It is driven from outside through the X tools and observed through its windows, its
// log files and /proc. The destructor ends the process.
class App
{
public:
    App(const QString &binary, const Places &places, const QString &mountRoot)
        : m_binary(binary), m_places(places), m_mountRoot(mountRoot)
    { }
    ~App() { quit(); }

    // Started, its check passed, on the first menu.
    bool start()
    {
        // A new folder at each start; the log search in logText() is confined to it.
        m_home = std::make_unique<QTemporaryDir>();
        const QString config = m_home->path() + QStringLiteral("/config");
        QDir().mkpath(config + QStringLiteral("/Travox"));
        QFile settings(config + QStringLiteral("/Travox/Lirano4Manager.conf"));
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        // The language is fixed too, since procedureOnPage() recognises the end of a procedure by
        // the title of a box.
        settings.write(
                QStringLiteral("[Application]\nLanguage=lang_it\n\n[Device]\nVolumesRoot=%1\n")
                        .arg(m_mountRoot)
                        .toUtf8());
        // Closed before the app is started, so the settings are on disk in full when it reads
        // them.
        settings.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        // logText() looks for the log files below this same folder.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_p.setProcessEnvironment(env);
        m_p.setWorkingDirectory(m_home->path());
        // Its console lines are in its log as well.
        m_p.setStandardOutputFile(QProcess::nullDevice());
        // With no pipe between the two programs, the app cannot be held up by output that this one
        // has not read, which would show as a gap.
        m_p.setStandardErrorFile(QProcess::nullDevice());
        m_p.start(m_binary, QStringList());
        if (!m_p.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            const QVector<Win> w = windows();
            // A first window narrower than 500 pixels is not taken for the main window, and the
            // search goes on for up to 20 s.
            if (!w.isEmpty() && w.first().size.width() >= 500) {
                // Position and id are read once and used for every later click and drop, so the
                // main window must stay where it is.
                m_main = w.first();
                break;
            }
            sleepMs(50);
        }
        // Still empty when the 20 s passed without a window wide enough.
        if (m_main.id.isEmpty())
            return false;
        // The check page counts to 100 in 2.5 s after the player is found (polled every 0.5 s).
        sleepMs(4000);
        // Leaves the check page for the first menu, from which the cases go on.
        return click("Check/pushButton", 800);
    }

    // May be called more than once: with the process gone, neither the log is appended again nor
    // anything signalled. The cases call it before they empty the player, and the destructor
    // covers the early returns.
    void quit()
    {
        // L4_BENCH_APPLOG=FILE keeps the app's log lines of every run there.
        const QString keep = qEnvironmentVariable("L4_BENCH_APPLOG");
        if (!keep.isEmpty()) {
            QFile f(keep);
            if (m_p.state() == QProcess::Running && f.open(QIODevice::Append))
                f.write(logText());
        }
        if (m_p.state() == QProcess::Running) {
            m_p.terminate();
            // SIGTERM gets 5 s to take effect before the process is killed.
            if (!m_p.waitForFinished(5000))
                m_p.kill();
            m_p.waitForFinished(5000);
        }
    }

    const Win &main() const { return m_main; }
    qint64 pid() const { return m_p.processId(); }

    // Asks l4_xpress for the windows of the app's process. Each line holds the id, x, y, width,
    // height and title: "0x1200004 10 20 900 600 Fatto" is a window of 900 x 600 at (10, 20).
    QVector<Win> windows() const
    {
        QVector<Win> found;
        const QStringList lines = run(tool("l4_xpress"), {"find", QString::number(m_p.processId())})
                                          .split('\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QStringList f = line.split(' ');
            // A line with fewer than five fields is no window. The title may be missing, or hold
            // spaces, so everything from the sixth field on is joined again.
            if (f.size() < 5)
                continue;
            found.push_back({f[0], QPoint(f[1].toInt(), f[2].toInt()),
                             QSize(f[3].toInt(), f[4].toInt()), f.mid(5).join(' ')});
        }
        return found;
    }
    // A box or dialog above the main window.
    Win box() const
    {
        // Any window but the main one counts as a box; the first in the list is returned, or an
        // empty Win when there is none.
        for (const Win &w : windows())
            if (w.id != m_main.id)
                return w;
        return Win();
    }
    Win waitBox(int ms) const
    {
        QElapsedTimer t;
        t.start();
        // Looks at least once, even with a limit of 0. Each look starts l4_xpress again.
        do {
            const Win w = box();
            if (!w.id.isEmpty())
                return w;
            sleepMs(20);
        } while (t.elapsed() < ms);
        return Win();
    }

    QPoint rootPoint(const QString &place) const { return m_main.at + m_places(place); }
    // True means that the click was sent, not that the app did anything with it. The pause
    // afterwards gives the page time to change; callers that time the reaction pass 0.
    bool click(const QString &place, int settleMs = 300)
    {
        const QPoint p = m_places(place);
        if (p.x() < 0)
            return false;
        const QPoint r = m_main.at + p;
        int status = -1;
        run(tool("l4_xpress"), {"click", QString::number(r.x()), QString::number(r.y())}, &status);
        sleepMs(settleMs);
        return status == 0;
    }
    // The key goes to the window named by its id, so an answer meant for one box is addressed to
    // that box.
    bool key(const Win &w, const QString &name)
    {
        int status = -1;
        run(tool("l4_xpress"), {"key", w.id, name}, &status);
        return status == 0;
    }
    bool type(const Win &w, const QString &text)
    {
        int status = -1;
        run(tool("l4_xpress"), {"type", w.id, text}, &status);
        return status == 0;
    }
    // Done only when the tool both ended well and printed "accepted"; a drag that the page refused
    // is a failure.
    bool drop(const QStringList &paths)
    {
        const QPoint r = rootPoint("Transfer/stackedWidget");
        int status = -1;
        const QString said = run(
                tool("l4_xdrag"),
                QStringList {m_main.id, QString::number(r.x()), QString::number(r.y())} + paths,
                &status);
        return status == 0 && said.trimmed() == QLatin1String("accepted");
    }

    // The log's lines from here on.
    void markLog() { m_logFrom = logText().size(); }
    // Reads the whole log again and searches what was added since markLog(), so a line of an
    // earlier run in the same app does not end the present one.
    bool logHas(const QString &text) const
    {
        return logText().mid(m_logFrom).contains(text.toUtf8());
    }

    // Whether the window's thread waits in poll(), as it does between events and only then
    // (the work's own event processing polls without waiting).
    bool waitsForEvents() const
    {
        // The kernel puts the number of the system call the main thread is blocked in first in
        // this file, or the word "running".
        QFile f(QStringLiteral("/proc/%1/syscall").arg(m_p.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // "7 0x..." gives 7, a wait in poll(); "running" is no number and gives 0, which is not
        // one of the two calls below. A file that cannot be opened also counts as not waiting.
        const int call = f.readAll().split(' ').value(0).toInt();
        return call == 7 || call == 271; // poll, ppoll (x86_64)
    }

private:
    // All log files below the data folder, one after the other. markLog() keeps a byte offset into
    // this text, which fits as long as the files only grow and come in the same order.
    QByteArray logText() const
    {
        QByteArray all;
        if (!m_home)
            return all;
        QDirIterator it(m_home->path() + QStringLiteral("/data"), {"log_*.txt"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    QString m_binary;
    Places m_places;
    QString m_mountRoot;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_p;
    Win m_main;
    // Byte offset into logText(), set by markLog(); 0 means the whole log.
    int m_logFrom = 0;
};

// ------------------------------------------------------------------------------ the files

bool writeNoise(const QString &path, qint64 size, int seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // One block of at most 1 MB is reused for the whole file, so large files need little memory.
    QByteArray block(int(std::min<qint64>(size, MB)), '\x5a');
    for (qint64 done = 0; done < size;) {
        // Each 4096-byte step starts with its offset in the file (8 bytes) and the seed (4 bytes),
        // so steps differ within a file and between files of different seeds. In the second
        // megabyte, k = 4096 is stamped 1052672. The condition keeps all 12 bytes inside a short
        // block.
        for (int k = 0; k + 12 <= block.size(); k += 4096) {
            const qint64 at = done + k;
            memcpy(block.data() + k, &at, sizeof at);
            memcpy(block.data() + k + 8, &seed, sizeof seed);
        }
        // The last piece may be shorter: a file of 2.5 MB is written as 1, 1 and 0.5 MB.
        const qint64 n = std::min<qint64>(block.size(), size - done);
        if (f.write(block.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

// The files below `folder`; with `within`, only those in a folder of that name's start.
QPair<int, qint64> tally(const QString &folder, const QString &within = QString())
{
    int n = 0;
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Matches the start of any folder or file name in the path: with "Folder ", "/Folder
        // 07/Song 1.mp3" counts, while the player's system files do not.
        if (!within.isEmpty() && !it.filePath().contains(QLatin1Char('/') + within))
            continue;
        ++n;
        bytes += it.fileInfo().size();
    }
    return {n, bytes};
}

void runQuiet(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    // No time limit here, unlike run(): copying to or syncing the slow device may take minutes.
    p.waitForFinished(-1);
}

// The player with nothing but its system files, everything on the device.
void emptyPlayer(SlowPlayer &player)
{
    const QString volume = player.volumePath();
    // The entries are listed and passed one by one, hidden ones too, because the volume folder
    // itself has to stay: it is the mount point.
    QStringList args {QStringLiteral("-rf")};
    for (const QString &name : QDir(volume).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot))
        args << volume + QLatin1Char('/') + name;
    // More than the "-rf" alone, that is, there is something to delete.
    if (args.size() > 1)
        runQuiet(QStringLiteral("rm"), args);
    PlayerVolume::onFolder(volume).addSystemFiles();
    // Waits until the volume's file system has written everything out, so that clearing it does
    // not slow down the run measured next.
    runQuiet(QStringLiteral("sync"), {QStringLiteral("-f"), volume});
}

// The device lets a short burst through faster after a pause: every run starts rested.
void settle()
{
    sleepMs(2500);
}

// -------------------------------------------------------------------------------- results

struct Row
{
    // Finished text, ready to print; "-" stands for a figure that does not apply or was not
    // measured.
    QString figure, ours, baseline, ratio, goal, met;
};
// Filled by the cases as they end and printed together by printTable().
std::vector<Row> rows;

QString ms(double v)
{
    return v < 0 ? QStringLiteral("-") : QStringLiteral("%1 ms").arg(v, 0, 'f', 0);
}
// Takes milliseconds, like every time in this program: 2540 gives "2.5 s".
QString seconds(double v)
{
    return v < 0 ? QStringLiteral("-") : QStringLiteral("%1 s").arg(v / 1000, 0, 'f', 1);
}
// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2, {1, 2, 3, 4} gives
// 2.5, and an empty list gives -1, which seconds() prints as "-".
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct CaseRun
{
    // Whether the work itself was completed; how long the gaps were does not enter into it.
    bool ok = false;
    double ms = -1;
    Gaps gaps;
    QString note;
};

void sayRun(const QString &what, int i, const CaseRun &r)
{
    QString slow;
    for (int k = 0; k < r.gaps.slow.size() && k < 12; ++k)
        slow += QStringLiteral(" %1@%2s")
                        .arg(r.gaps.slow[k].second, 0, 'f', 0)
                        .arg(r.gaps.slow[k].first / 1000, 0, 'f', 1);
    if (r.gaps.slow.size() > 12)
        slow += QStringLiteral(" ...");
    say(QStringLiteral("  %1 run %2: %3%4, %5 pings, longest gap %6 (%7 after the start), %8 "
                       "over 100 ms%9%10")
                .arg(what)
                .arg(i + 1)
                .arg(seconds(r.ms), r.ok ? QString() : QStringLiteral(" (failed)"))
                .arg(r.gaps.pings)
                .arg(ms(r.gaps.longestMs), seconds(r.gaps.longestAtMs))
                .arg(r.gaps.over)
                .arg(slow.isEmpty() ? QString() : QStringLiteral(":") + slow,
                     r.note.isEmpty() ? QString() : QStringLiteral(" (") + r.note + ')'));
}

// One row per case: the longest gap of each run, the gaps over 100 ms of each run.
void addCaseRows(const QString &what, const std::vector<CaseRun> &runs)
{
    QStringList longest, over, walls;
    // Two separate questions: whether every run gave a result, and whether every run kept to the
    // goal. One failed run makes the verdict "-", neither yes nor no.
    bool measured = !runs.empty(), met = true;
    for (const CaseRun &r : runs) {
        measured = measured && r.ok && r.gaps.ok;
        // The lower bound rules out the -1 of a run without figures. Longest gaps of 40, 95 and
        // 130 ms give "no", because of the last.
        met = met && r.gaps.longestMs >= 0 && r.gaps.longestMs <= GapGoalMs;
        longest << QString::number(r.gaps.longestMs, 'f', 0);
        over << QStringLiteral("%1/%2").arg(r.gaps.over).arg(r.gaps.pings);
        walls << QString::number(r.ms / 1000, 'f', 1);
    }
    const QString yes = !measured ? QStringLiteral("-")
            : met                 ? QStringLiteral("yes")
                                  : QStringLiteral("no");
    // There is no earlier figure to compare with here, so the baseline column carries the wall
    // times of the runs.
    rows.push_back({what + QStringLiteral(": longest window gap (runs)"),
                    longest.join(QStringLiteral(" / ")) + QStringLiteral(" ms"),
                    QStringLiteral("wall %1 s").arg(walls.join(QStringLiteral(" / "))), "-",
                    QStringLiteral("no gap over %1 ms").arg(GapGoalMs), yes});
    // The same verdict fits this row: a longest gap within 100 ms means that no gap was over it.
    rows.push_back({what + QStringLiteral(": gaps over 100 ms / pings (runs)"),
                    over.join(QStringLiteral(" / ")), "-", "-", QStringLiteral("0"), yes});
}

void printTable()
{
    const QStringList head {"figure", "ours", "baseline", "ratio", "goal", "met"};
    std::vector<int> width(6);
    auto cells = [](const Row &r) {
        return QStringList {r.figure, r.ours, r.baseline, r.ratio, r.goal, r.met};
    };
    // Every column is as wide as its longest cell, the heading included.
    for (int c = 0; c < 6; ++c)
        width[c] = head.at(c).size();
    for (const Row &r : rows)
        for (int c = 0; c < 6; ++c)
            width[c] = std::max(width[c], int(cells(r).at(c).size()));
    auto line = [&](const QStringList &c) {
        QString out;
        for (int i = 0; i < 6; ++i)
            out += (i ? QStringLiteral(" | ") : QString()) + c.at(i).leftJustified(width[i]);
        say(out);
    };
    line(head);
    QStringList rule;
    for (int i = 0; i < 6; ++i)
        rule << QString(width[i], QLatin1Char('-'));
    line(rule);
    for (const Row &r : rows)
        line(cells(r));
    // The same rows once more without padding, each behind a fixed "ROW|" mark, so that another
    // program can pick them out and split them.
    for (const Row &r : rows)
        std::printf("ROW|%s\n", qPrintable(cells(r).join(QLatin1Char('|'))));
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------- cases

struct Bench
{
    // Held by reference: main() owns the player and the pinger, and both outlive this struct.
    SlowPlayer &player;
    Pinger &pinger;
    Places places;
    QString binary;
    QString work;
    int runs = 3;
    int stops = 5;
};

// Drops `paths` on the transfer page, timed until the page logs the end of the copy.
CaseRun dropOnce(Bench &b, App &app, const QStringList &paths, QPair<int, qint64> expected,
                 const QString &into)
{
    CaseRun r;
    // Emptying and resting come before the clock is started, so they are not part of the time.
    emptyPlayer(b.player);
    settle();
    // The same app serves several drops, so its log already holds the end line of the one before.
    // The mark must be set before the drop, or that line would end this run at once.
    app.markLog();
    QElapsedTimer clock;
    clock.start();
    // Measuring starts before the drag, so a gap while the page takes the drop is counted.
    b.pinger.begin(app.main().id);
    if (!app.drop(paths)) {
        r.gaps = b.pinger.end();
        r.note = QStringLiteral("the drop was not taken");
        return r;
    }
    // Ends with the page's own log line, or after ten minutes. In the second case the check below
    // finds no such line and the run is failed.
    while (!app.logHas(QStringLiteral("Transfer : Fine Copia")) && clock.elapsed() < 600000) {
        const Win box = app.box();
        if (!box.id.isEmpty()) {
            r.note += QStringLiteral("box \"%1\" answered; ").arg(box.title);
            // A box would hold up the copy until it is answered; it is noted as well, since the
            // answer is part of the time.
            app.key(box, QStringLiteral("Return"));
        }
        sleepMs(10);
    }
    r.ms = clock.nsecsElapsed() / 1e6;
    r.gaps = b.pinger.end();
    // One dropped folder is counted by its own name; with many, `into` is empty and the files
    // below all folders starting with "Folder " are counted.
    const auto got = into.isEmpty() ? tally(b.player.volumePath(), QStringLiteral("Folder "))
                                    : tally(b.player.volumePath() + QLatin1Char('/') + into);
    // The log line is not enough: number and bytes of the files must match too. 150 songs of 4 MB
    // have to come out as 150 files and 629145600 bytes.
    r.ok = app.logHas(QStringLiteral("Transfer : Fine Copia")) && got == expected;
    if (got != expected)
        r.note += QStringLiteral("%1 files, %2 bytes on the player, not %3, %4")
                          .arg(got.first)
                          .arg(got.second)
                          .arg(expected.first)
                          .arg(expected.second);
    return r;
}

void benchDrops(Bench &b)
{
    // 600 MB in one folder: 150 songs of 4 MB.
    const QString one = b.work + QStringLiteral("/one/Big Album");
    // The songs are written once to the work folder and dropped again in each run, so all runs
    // copy the same data.
    const int songs = scaled(150, 3);
    for (int i = 0; i < songs; ++i)
        writeNoise(one + QStringLiteral("/Song %1.mp3").arg(i, 3, 10, QChar('0')), 4 * MB, i);
    // 60 folders of 4 songs of 1 MB.
    QStringList many;
    const int folders = scaled(60, 2);
    for (int f = 0; f < folders; ++f) {
        const QString folder = b.work + QStringLiteral("/many/Folder %1").arg(f, 2, 10, QChar('0'));
        for (int i = 0; i < 4; ++i)
            writeNoise(folder + QStringLiteral("/Song %1.mp3").arg(i), MB, 1000 + 4 * f + i);
        many << folder;
    }
    emptyPlayer(b.player);
    // One app for all drops of both kinds; dropOnce() empties the player between them while the
    // transfer page stays open.
    App app(b.binary, b.places, b.player.mountRoot());
    if (!app.start() || !app.click("FirstMenu/pushBtnTransfer", 1500)) {
        say("drops: the app did not reach the transfer page");
        return;
    }
    say(QStringLiteral("drop of %1 MB in one folder (%2 songs of 4 MB):")
                .arg(songs * 4)
                .arg(songs));
    std::vector<CaseRun> runs;
    for (int i = 0; i < b.runs; ++i) {
        runs.push_back(
                dropOnce(b, app, {one}, {songs, songs * 4 * MB}, QStringLiteral("Big Album")));
        sayRun(QStringLiteral("drop"), i, runs.back());
    }
    addCaseRows(QStringLiteral("drop of %1 MB into one folder").arg(songs * 4), runs);

    say(QStringLiteral("drop of %1 folders of 4 x 1 MB:").arg(folders));
    runs.clear();
    for (int i = 0; i < b.runs; ++i) {
        // 60 folders give 240 files and 251658240 bytes.
        runs.push_back(dropOnce(b, app, many, {4 * folders, 4 * folders * MB}, QString()));
        sayRun(QStringLiteral("drop"), i, runs.back());
    }
    addCaseRows(QStringLiteral("drop of %1 folders of 4 x 1 MB").arg(folders), runs);
    app.quit();
    emptyPlayer(b.player);
}

struct Archive
{
    QString local;
    int songs = 0;
};

Archive makeArchive(Bench &b)
{
    Archive a;
    SongArchive::Layout layout;
    layout.bigFolders = 2;
    layout.bigFolderSongs = scaled(3950, 20);
    layout.otherSongs = scaled(100, 10);
    a.local = b.work + QStringLiteral("/archive");
    QDir().mkpath(a.local);
    SongArchive::build(a.local, layout);
    // 2 x 3950 + 100 = 8000 songs at scale 1; at 0.1 it is 2 x 395 + 10 = 800.
    a.songs = 2 * layout.bigFolderSongs + layout.otherSongs;
    return a;
}

// Brings the player to the same state before each optimizer run, since a run changes what is on
// it.
void putArchive(Bench &b, const Archive &a)
{
    emptyPlayer(b.player);
    // The "/." copies what is in the folder, hidden files too, into the volume's root instead of
    // adding a folder named "archive" there.
    runQuiet(QStringLiteral("cp"),
             {QStringLiteral("-a"), a.local + QStringLiteral("/."), b.player.volumePath()});
    PlayerVolume::onFolder(b.player.volumePath()).addSystemFiles();
    // The files just copied would otherwise still be in memory, and the run would read them from
    // there and not from the slow device.
    b.player.dropCaches();
    settle();
}

// The optimizer page's run, from its OK button until it lets go of the player. With stopAtMs,
// STOP is pressed then and confirmed; *stopMs is from the confirmation to the end.
CaseRun optimizeOnPage(Bench &b, App &app, int stopAtMs = -1, double *stopMs = nullptr)
{
    CaseRun r;
    const QString volume = b.player.volumePath();
    // Expects the app on the first menu, where App::start() leaves it.
    if (!app.click("FirstMenu/pushBtnOptimize", 800)) {
        r.note = QStringLiteral("no optimizer page");
        return r;
    }
    QElapsedTimer clock;
    // Only full runs are pinged; a stop run is timed and nothing else.
    if (stopAtMs < 0)
        b.pinger.begin(app.main().id);
    clock.start();
    // No pause after the click, so that sampling starts while the run is beginning.
    app.click("Ottimizza/Btn_Opt_Ok", 0);
    // The run is over when the window's thread has waited for events for IdleMs on end (a
    // box the run shows is answered: the run goes on after it).
    const int IdleMs = 1500;
    // Busy is three samples in a row outside poll(): answering a ping takes less than that.
    bool started = false, stopped = false;
    // `idle` runs while the window's thread is quiet, and being invalid means that the run is busy
    // or has not begun. `confirmed` runs from the answer to the STOP box.
    QElapsedTimer confirmed, idle;
    double endMs = -1;
    int busy = 0;
    while (clock.elapsed() < 900000) {
        // Counts samples in a row outside poll(), and one waiting sample sets it back to 0. A
        // count of 1 or 2 neither starts the run nor ends a quiet stretch.
        busy = app.waitsForEvents() ? 0 : busy + 1;
        if (busy >= 3) {
            started = true;
            idle.invalidate();
        } else if (busy == 0 && started && !idle.isValid()) {
            idle.start();
            // The end is put where the quiet stretch begins, not where it has lasted long enough:
            // quiet from 62.0 s ends the loop at about 63.5 s, but the run took 62.0 s. If work
            // resumes, a later stretch overwrites both times.
            endMs = clock.nsecsElapsed() / 1e6;
            if (stopMs && stopped && confirmed.isValid())
                *stopMs = confirmed.nsecsElapsed() / 1e6;
        }
        // Nothing busy was seen within 20 s, so the click did not lead to a run.
        if (!started && clock.elapsed() > 20000)
            break;
        // The moment is a lower limit: STOP is pressed once, and not before the run has been seen
        // working.
        if (stopAtMs >= 0 && started && !stopped && clock.elapsed() >= stopAtMs) {
            stopped = true;
            app.click("MainWindow/pushButtonStop", 0);
            const Win box = app.waitBox(5000);
            // Started just before the key is sent, so the way of the key to the app is part of the
            // stop time.
            confirmed.start();
            app.key(box, QStringLiteral("Return"));
            // A quiet stretch from before the confirmation, such as waiting behind the STOP box,
            // must not be taken for the end.
            idle.invalidate();
            continue;
        }
        const Win box = app.box();
        if (!box.id.isEmpty()) {
            if (stopAtMs < 0 || stopped)
                r.note += QStringLiteral("box \"%1\" answered; ").arg(box.title);
            app.key(box, QStringLiteral("Return"));
            // Behind a box the window waits for events too; without this, a box left open for 1.5
            // s would look like the end of the run.
            idle.invalidate();
            continue;
        }
        if (idle.isValid() && idle.elapsed() >= IdleMs)
            break;
        sleepMs(2);
    }
    // A time noted along the way counts only when STOP was confirmed and the loop ended on a quiet
    // window.
    if (stopMs && !(stopped && idle.isValid()))
        *stopMs = -1;
    r.ms = idle.isValid() ? endMs : -1;
    if (stopAtMs < 0)
        r.gaps = b.pinger.end();
    else
        r.gaps.ok = true;
    // A run that was still busy at the limit of 900 s has no valid `idle` and is a failure.
    r.ok = started && idle.isValid();
    if (!started)
        r.note += QStringLiteral("the run did not start");
    return r;
}

// A child whose SIGINT does what Ctrl+C does in a terminal, even when this program runs in the
// background of a script (which ignores SIGINT for its children).
class InterruptibleProcess : public QProcess
{
protected:
    // Runs in the child between fork and exec. An ignored signal stays ignored across exec, so the
    // default has to be put back here; only async-signal-safe calls such as signal() belong in
    // this place.
    void setupChildProcess() override { ::signal(SIGINT, SIG_DFL); }
};

// `lirano4 optimize` on the player; with stopAtMs, SIGINT then. Returns the milliseconds from
// the start (or from the SIGINT) to its exit, or -1.
double optimizeCli(Bench &b, int stopAtMs, int *status)
{
    QTemporaryDir config;
    InterruptibleProcess p;
    p.setProcessEnvironment(Lirano4Cli::environment(config.path(), config.path() + "/none"));
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/lirano4"),
            {QStringLiteral("optimize"), b.player.volumePath()});
    // On this path *status is left as the caller set it.
    if (!p.waitForStarted(10000))
        return -1;
    QElapsedTimer sent;
    while (p.state() == QProcess::Running) {
        // A valid `sent` shows that the signal is out already, so it goes out once, even though
        // the loop goes on until the exit.
        if (stopAtMs >= 0 && !sent.isValid() && clock.elapsed() >= stopAtMs) {
            ::kill(pid_t(p.processId()), SIGINT);
            sent.start();
        }
        // Serves as the 5 ms pause of the loop, yet returns as soon as the process ends, so the
        // exit is not timed late.
        p.waitForFinished(5);
    }
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // The program may end before its moment to stop comes; there is no stop time then.
    if (stopAtMs >= 0)
        return sent.isValid() ? sent.nsecsElapsed() / 1e6 : -1;
    return clock.nsecsElapsed() / 1e6;
}

void benchOptimize(Bench &b, bool gaps, bool stopsToo)
{
    const Archive a = makeArchive(b);
    say(QStringLiteral("optimizer page on %1 songs:").arg(a.songs));
    std::vector<CaseRun> runs;
    std::vector<double> walls;
    // Full runs are needed for the stops as well: their median decides when STOP is pressed.
    for (int i = 0; i < (gaps || stopsToo ? b.runs : 0); ++i) {
        putArchive(b, a);
        App app(b.binary, b.places, b.player.mountRoot());
        if (!app.start()) {
            say("  the app did not start");
            return;
        }
        runs.push_back(optimizeOnPage(b, app));
        sayRun(QStringLiteral("optimize"), i, runs.back());
        // A failed run has no usable length and would move the moments of the stops.
        if (runs.back().ok)
            walls.push_back(runs.back().ms);
    }
    if (gaps)
        addCaseRows(QStringLiteral("optimizer page, %1 songs").arg(a.songs), runs);
    if (!stopsToo)
        return;

    // STOP at moments spread over the first 70% of a run: each stop finishes what it is in the
    // middle of, so the moment matters.
    const double wall = median(walls);
    // Covers the -1 that median() gives when no full run succeeded.
    if (wall <= 0) {
        say("  no full run to place the stops in");
        return;
    }
    std::vector<double> page, cli;
    QStringList pageRuns, cliRuns;
    for (int i = 0; i < b.stops; ++i) {
        // Five stops fall at 0.1, 0.25, 0.4, 0.55 and 0.7 of the run: with 60 s, at 6, 15, 24, 33
        // and 42 s. The max() avoids dividing by zero when there is a single stop, which then
        // falls at 0.1.
        const int at = int(wall * (0.1 + 0.6 * i / std::max(1, b.stops - 1)));
        putArchive(b, a);
        App app(b.binary, b.places, b.player.mountRoot());
        double stopMs = -1;
        if (app.start()) {
            const CaseRun r = optimizeOnPage(b, app, at, &stopMs);
            if (!r.note.isEmpty())
                say(QStringLiteral("  (%1)").arg(r.note));
        }
        app.quit();
        // A stop that gave no time stays out of the median but is still listed among the runs.
        if (stopMs >= 0)
            page.push_back(stopMs);
        pageRuns << QStringLiteral("%1 at %2").arg(seconds(stopMs), seconds(at));
        say(QStringLiteral("  STOP on the page at %1: ended %2 later")
                    .arg(seconds(at), seconds(stopMs)));
    }
    int status = -1;
    putArchive(b, a);
    // The command line program gets a full run of its own to place its stops in, since its time
    // need not be the page's.
    const double cliWall = optimizeCli(b, -1, &status);
    say(QStringLiteral("  lirano4 optimize: %1 (status %2)").arg(seconds(cliWall)).arg(status));
    // Without a full run there is no moment to choose, and the loop is skipped.
    for (int i = 0; i < b.stops && cliWall > 0; ++i) {
        const int at = int(cliWall * (0.1 + 0.6 * i / std::max(1, b.stops - 1)));
        putArchive(b, a);
        const double stopMs = optimizeCli(b, at, &status);
        // 3: stopped; 0: it was done before the signal was read.
        if (stopMs >= 0 && status == 3)
            cli.push_back(stopMs);
        cliRuns << QStringLiteral("%1 at %2").arg(seconds(stopMs), seconds(at));
        say(QStringLiteral("  Ctrl+C of lirano4 optimize at %1: exited %2 later (status %3)")
                    .arg(seconds(at), seconds(stopMs))
                    .arg(status));
    }
    // The ratio is the median stop against the whole run: 1.2 s of 60 s gives 0.02. An empty list
    // must not reach min_element(), whose result could not be read then, so it is shown as "-".
    auto stopRow = [&](const QString &what, const std::vector<double> &v, double full) {
        rows.push_back(
                {what,
                 QStringLiteral("median %1 of %2 (%3 - %4)")
                         .arg(seconds(median(v)))
                         .arg(v.size())
                         .arg(seconds(v.empty() ? -1 : *std::min_element(v.begin(), v.end())),
                              seconds(v.empty() ? -1 : *std::max_element(v.begin(), v.end()))),
                 QStringLiteral("whole run %1").arg(seconds(full)),
                 full > 0 && !v.empty() ? QString::number(median(v) / full, 'f', 2)
                                        : QStringLiteral("-"),
                 QStringLiteral("as short as it can be"), "-"});
    };
    stopRow(QStringLiteral("STOP on the optimizer page, %1 songs").arg(a.songs), page, wall);
    stopRow(QStringLiteral("Ctrl+C of lirano4 optimize, %1 songs").arg(a.songs), cli, cliWall);
    say(QStringLiteral("  page stops: %1").arg(pageRuns.join(", ")));
    say(QStringLiteral("  Ctrl+C: %1").arg(cliRuns.join(", ")));
    emptyPlayer(b.player);
}

// Chooses `folder` in the page's folder box: typed, then Return (a second one when the name's
// completion took the first). `accepting` is called just before the first Return.
bool chooseFolder(App &app, const QString &folder, const std::function<void()> &accepting)
{
    const Win box = app.waitBox(10000);
    if (box.id.isEmpty())
        return false;
    // Gives the box time to take keys; those sent earlier could be lost.
    sleepMs(500);
    // Whatever the box shows in its name field goes: the name typed replaces it.
    app.key(box, QStringLiteral("ctrl+a"));
    app.type(box, folder);
    sleepMs(300);
    const QString shot = qEnvironmentVariable("L4_BENCH_SHOT");
    // A picture of the display with the name typed in. It is taken before `accepting`, so it does
    // not count in the measured time.
    if (!shot.isEmpty())
        run(QStringLiteral("sh"), {"-c", QStringLiteral("xwd -root | convert xwd:- %1").arg(shot)});
    accepting();
    // Stops as soon as the box is gone or another one has taken its place, so no further Return
    // lands in a box of the procedure itself.
    for (int i = 0; i < 3 && app.box().id == box.id; ++i) {
        app.key(box, QStringLiteral("Return"));
        // A short pause after the first Return, which normally closes the box; longer ones when it
        // has to be repeated.
        sleepMs(i == 0 ? 50 : 400);
    }
    // True when the box closed, which does not prove that a folder was chosen; procedureOnPage()
    // finds out whether the procedure runs.
    return app.box().id != box.id;
}

// From the folder's choice (its Return) until the page says "Fatto".
CaseRun procedureOnPage(Bench &b, App &app, const QString &button, const QString &folder)
{
    CaseRun r;
    QElapsedTimer clock;
    const bool clicked = app.click(button, 500);
    // Clock and pinger are started from inside chooseFolder(), right before the Return, so opening
    // the box and typing the name are left out.
    if (!clicked || !chooseFolder(app, folder, [&] {
            clock.start();
            b.pinger.begin(app.main().id);
        })) {
        // A valid clock means that the pinger was started along with it and has to be stopped on
        // this way out too.
        if (clock.isValid())
            b.pinger.end();
        r.note = QStringLiteral("the folder could not be chosen");
        return r;
    }
    // A window that waits for events for 5 s with no box up is not doing the procedure (the
    // folder box closed without a choice).
    QElapsedTimer idle;
    while (clock.elapsed() < 600000) {
        // Any sample outside poll() starts the 5 s over; work in progress keeps the clock from
        // getting that far.
        if (!app.waitsForEvents())
            idle.invalidate();
        else if (!idle.isValid())
            idle.start();
        if (idle.isValid() && idle.elapsed() > 5000 && app.box().id.isEmpty()) {
            r.note += QStringLiteral("the procedure did not start");
            break;
        }
        const Win box = app.box();
        if (!box.id.isEmpty()) {
            idle.invalidate();
            // The box of this title is the sign of success; it is left open here and closed after
            // the measurement has ended.
            if (box.title == QLatin1String("Fatto")) {
                r.ok = true;
                break;
            }
            // Any other box is a procedure gone wrong (a folder not the one typed): refused,
            // so nothing of it is emptied or replaced.
            r.note += QStringLiteral("box \"%1\" refused; ").arg(box.title);
            app.key(box, QStringLiteral("Escape"));
            sleepMs(200);
        }
        sleepMs(5);
    }
    // Time and gaps are taken before the last box is answered, so closing it is not measured.
    r.ms = clock.nsecsElapsed() / 1e6;
    r.gaps = b.pinger.end();
    const Win done = app.box();
    if (!done.id.isEmpty())
        app.key(done, QStringLiteral("Return"));
    sleepMs(500);
    return r;
}

void benchBackupRestore(Bench &b)
{
    // The player holds what the many-folder drop brought: 60 folders of 4 x 1 MB.
    const int folders = scaled(60, 2);
    const QString local = b.work + QStringLiteral("/content");
    for (int f = 0; f < folders; ++f)
        for (int i = 0; i < 4; ++i)
            writeNoise(local
                               + QStringLiteral("/Folder %1/Song %2.mp3")
                                         .arg(f, 2, 10, QChar('0'))
                                         .arg(i),
                       MB, 5000 + 4 * f + i);
    // The yardstick for both directions: what the backup holds and what comes back must equal this
    // in number and bytes.
    const QPair<int, qint64> content = tally(local);
    std::vector<CaseRun> backups, restores;
    say(QStringLiteral("backup and restore of %1 folders of 4 x 1 MB:").arg(folders));
    for (int i = 0; i < b.runs; ++i) {
        emptyPlayer(b.player);
        runQuiet(QStringLiteral("cp"),
                 {QStringLiteral("-a"), local + QStringLiteral("/."), b.player.volumePath()});
        b.player.dropCaches();
        settle();
        const QString backup = b.work + QStringLiteral("/backup");
        // Emptied for each run, so files of the run before cannot make up for missing ones.
        QDir(backup).removeRecursively();
        QDir().mkpath(backup);
        App app(b.binary, b.places, b.player.mountRoot());
        if (!app.start() || !app.click("FirstMenu/pushBtnUpRes", 800)) {
            say("  the app did not reach the backup page");
            return;
        }
        CaseRun r = procedureOnPage(b, app, "Avanzate/pushBtnBackup", backup);
        // Counts the song folders alone; other files that lie beside them do not upset the
        // comparison.
        const auto saved = tally(backup, QStringLiteral("Folder "));
        r.ok = r.ok && saved == content;
        if (saved != content)
            r.note += QStringLiteral("the backup holds %1 files, %2 bytes")
                              .arg(saved.first)
                              .arg(saved.second);
        backups.push_back(r);
        sayRun(QStringLiteral("backup"), i, r);

        // The songs are removed while the app is still open, so what is counted after the restore
        // can only have come from the backup.
        emptyPlayer(b.player);
        // Without a path, sync covers all file systems: the backup just made is written out before
        // the restore is timed.
        runQuiet(QStringLiteral("sync"), {});
        settle();
        r = procedureOnPage(b, app, "Avanzate/pushBtnRestore", backup);
        const auto back = tally(b.player.volumePath(), QStringLiteral("Folder "));
        r.ok = r.ok && back == content;
        if (back != content)
            r.note += QStringLiteral("the player holds %1 files, %2 bytes")
                              .arg(back.first)
                              .arg(back.second);
        restores.push_back(r);
        sayRun(QStringLiteral("restore"), i, r);
        app.quit();
    }
    addCaseRows(QStringLiteral("backup page, %1 files").arg(content.first), backups);
    addCaseRows(QStringLiteral("restore page, %1 files").arg(content.first), restores);
    emptyPlayer(b.player);
}

// Keeps the debug and information messages of the pages built here out of the results; warnings
// and worse still reach stderr.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char **argv)
{
    // A computer that cannot provide the slow player or the display gives a skip with exit code 0;
    // code 1 is kept for tools not built, a pinger that does not start and a player that broke.
    const QString unavailable = SlowPlayer::unavailableReason();
    if (!unavailable.isEmpty()) {
        say(QStringLiteral("bench_window: skipped: %1").arg(unavailable));
        return 0;
    }
    // Declared before the QApplication and so destroyed after it: the server must outlive this
    // program's own connection to it.
    VirtualDisplay display;
    if (!display.start()) {
        say(QStringLiteral("bench_window: skipped: Xvfb could not be started"));
        return 0;
    }
    // Set before the QApplication is constructed, which connects to the display named here.
    qputenv("DISPLAY", display.name().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // This process's own settings: it builds the pages only to read where their buttons are.
    QTemporaryDir home;
    // Has to precede Startup::initSettings(), so that the pages do not read or change the settings
    // of whoever runs the benchmark.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    QApplication qapp(argc, argv);
    qInstallMessageHandler(quiet);
    // Settings and fonts come before readPlaces(): other fonts would give other button sizes, and
    // the clicks would miss.
    Startup::initSettings();
    Startup::initFonts();

    const QString binary
            = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Lirano4Manager");
    for (const QString &t : {binary, tool("l4_xping"), tool("l4_xdrag"), tool("l4_xpress")})
        if (!QFileInfo(t).isExecutable()) {
            say(QStringLiteral("bench_window: %1 is not built").arg(t));
            return 1;
        }
    const Places places = readPlaces();

    Pinger pinger;
    if (!pinger.start()) {
        say("bench_window: l4_xping did not start");
        return 1;
    }
    // At scale 0.1 the 1024 would become 102, so the lower limit makes it 128.
    const int sizeMiB = int(scaled(1024, 128));
    say(QStringLiteral("bench_window: scale %1, display %2, a player of %3 MiB at %4 MB/s, "
                       "write-back capped at %5 MB")
                .arg(scale())
                .arg(display.name())
                .arg(sizeMiB)
                .arg(RateMBps)
                .arg(WriteBackCap / MB));
    SlowPlayer player(sizeMiB, RateMBps);
    if (!player.isValid()) {
        say(QStringLiteral("bench_window: skipped: %1").arg(player.error()));
        return 0;
    }
    // Not fatal: the run goes on without the cap, and the line tells the reader of the figures.
    if (!player.capWriteBack(WriteBackCap))
        say(QStringLiteral("bench_window: %1; measured without the cap").arg(player.error()));

    // Holds the songs, the archive and the backups; it is removed with everything in it at the
    // end.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench_window-XXXXXX"));
    Bench b {player, pinger, places, binary, work.path()};
    b.runs = envCount("L4_BENCH_RUNS", 3);
    b.stops = envCount("L4_BENCH_STOPS", 5);
    const QStringList only
            = qEnvironmentVariable("L4_BENCH_STEPS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // An empty or unset list picks every step.
    auto wanted = [&](const char *name) { return only.isEmpty() || only.contains(name); };

    if (wanted("drop"))
        benchDrops(b);
    // The two steps share one call, so that the full runs are made once and serve both the gaps
    // and the placing of the stops.
    if (wanted("optimize") || wanted("stop"))
        benchOptimize(b, wanted("optimize"), wanted("stop"));
    if (wanted("backup"))
        benchBackupRestore(b);

    say(QString());
    printTable();
    say(QStringLiteral("\ngaps: the time each _NET_WM_PING took to come back (one out at a time, "
                       "every 5 ms); STOP: from the confirmation of STOP (SIGINT for lirano4) to "
                       "the end of the run."));
    // Looked at after all cases: the table is printed anyway, but the exit code tells that its
    // figures cannot be relied on.
    const QString gone = player.whatIsGone();
    if (!gone.isEmpty())
        say(QStringLiteral("bench_window: the slow player broke: %1").arg(gone));
    return gone.isEmpty() ? 0 : 1;
}
