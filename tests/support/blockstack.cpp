/*
 * Runs command-line tools for tests on block devices and looks after the processes behind them.
 * nbdStackUnavailable tells whether the machine has what is needed, and startNbdFuse then has
 * nbdfuse serve an NBD socket as a plain file. Background processes are followed through the file
 * system: pid files and log files by readSmall, /proc by alive and exfatDaemonOf. waitFor is the
 * polling loop that turns such checks into a wait with a time limit.
 */
#include "blockstack.h"
#include <QFileInfo>

#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace BlockStack {

// Returns the exit code, or -1 if the program does not start, runs out of time or crashes. output
// receives stdout and stderr together, and is left untouched when the start or the wait fails.
int run(const QString &program, const QStringList &args, QString *output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    // Gives the program end of file on its input, so one that reads stdin does not sit there until
    // the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool installed(const QString &tool)
{
    // The second search is for administration tools, as the PATH of an ordinary user often lacks
    // the sbin folders.
    return !QStandardPaths::findExecutable(tool).isEmpty()
            || !QStandardPaths::findExecutable(tool, {"/sbin", "/usr/sbin"}).isEmpty();
}

QString fuseUnmounter()
{
    return installed(QStringLiteral("fusermount3")) ? QStringLiteral("fusermount3")
                                                    : QStringLiteral("fusermount");
}

// A file that cannot be opened and an empty one both give an empty array, so callers can use it to
// poll for a file that is yet to be written.
QByteArray readSmall(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

bool writeSmall(const QString &path, const QByteArray &value)
{
    QFile f(path);
    // QFile buffers, so write() may report the full size before anything reaches the file; flush()
    // brings out the errors that come later.
    return f.open(QIODevice::WriteOnly) && f.write(value) == value.size() && f.flush();
}

bool alive(long pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    // The state letter stands two places after the bracket that closes the process name. The name
    // may hold brackets itself, hence the last one: in "812 (nbdfuse) Z 1" it is at 12 and the
    // state at 14. A zombie counts as dead, a line that cannot be parsed as alive.
    const int close = s.lastIndexOf(')');
    return close < 0 || close + 2 >= s.size() || s.at(close + 2) != 'Z';
}

long exfatDaemonOf(const QString &device)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool number = false;
        const long id = pid.toLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        // Arguments are compared whole, so /dev/loop1 does not match a daemon of /dev/loop10. If
        // none is found the result is 0, which is no entry in /proc.
        if (!args.isEmpty() && args.first().contains("exfat-fuse")
            && args.contains(QFile::encodeName(device)))
            return id;
    }
    return 0;
}

// process may be null, and then only the time limit ends the wait. ready() is asked before the
// process state, and once more after the time is up, so a timeout of 0 still checks once.
bool waitFor(QProcess *process, const std::function<bool()> &ready, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (ready())
            return true;
        if (process && process->state() == QProcess::NotRunning)
            return false;
        ::usleep(10000);
    }
    return ready();
}

// Returns the first reason found, as text for the user, or an empty string if nothing is lacking.
QString nbdStackUnavailable()
{
    if (geteuid() != 0)
        return QStringLiteral("a device of nbdkit needs root (loop devices and mounts)");
    const char *tools[][2] = {{"nbdkit", "nbdkit"},
                              {"nbdfuse", "libnbd-bin"},
                              {"losetup", "util-linux"},
                              {"mkfs.exfat", "exfatprogs"},
                              {"mount.exfat-fuse", "exfat-fuse"}};
    for (const auto &tool : tools) {
        if (!installed(QString::fromLatin1(tool[0])))
            return QStringLiteral("%1 is not installed (package %2, scripts/install-deps.sh)")
                    .arg(QString::fromLatin1(tool[0]), QString::fromLatin1(tool[1]));
    }
    if (!installed(QStringLiteral("fusermount3")) && !installed(QStringLiteral("fusermount")))
        return QStringLiteral("fusermount3 is not installed (package fuse3)");
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("/dev/fuse is missing");
    if (!QFile::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("no loop devices here (/dev/loop-control is missing)");
    return QString();
}

// Only the folder is made here; the disk file in it appears once nbdfuse serves it. The start
// counts as done when the pid file has content and the disk file exists. On failure, error gets
// the log's text and fuse still holds the QProcess.
bool startNbdFuse(const QString &workDir, const QString &socket, std::unique_ptr<QProcess> *fuse,
                  QString *file, QString *error)
{
    const QString folder = workDir + QStringLiteral("/nbd");
    *file = folder + QStringLiteral("/disk");
    QDir().mkpath(folder);
    const QString pidFile = workDir + QStringLiteral("/nbdfuse.pid");
    const QString log = workDir + QStringLiteral("/nbdfuse.log");
    *fuse = std::make_unique<QProcess>();
    (*fuse)->setStandardOutputFile(log);
    (*fuse)->setStandardErrorFile(log);
    (*fuse)->start(QStringLiteral("nbdfuse"),
                   {QStringLiteral("--pidfile"), pidFile, *file, QStringLiteral("--unix"), socket});
    const QString served = *file;
    if (!(*fuse)->waitForStarted(5000) || !waitFor(fuse->get(), [&] {
            return !readSmall(pidFile).isEmpty() && QFileInfo::exists(served);
        })) {
        *error = QStringLiteral("nbdfuse did not start: ") + QString::fromLocal8Bit(readSmall(log));
        return false;
    }
    return true;
}

} // namespace BlockStack
