/*
 * Serves a private copy of an image through nbdkit, nbdfuse, a loop device and exfat-fuse, and can
 * cut that stack so the image keeps only what had arrived. The constructor brings the layers up
 * from the bottom and then starts a thread that polls the filter's state file; cuts are ordered
 * through a second small file. pull() takes the layers down from the top and runs fsck.exfat on
 * the image, after which plugBack() can mount it without the server. m_server separates the two
 * phases: while it is set pull() ends the device, and once it is null eject() does.
 */
#include "cutdevice.h"

#include "blockstack.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace BlockStack;

namespace {

// L4_BIN_DIR, when set, takes the place of the program's own folder.
QString filterModule()
{
    const QString dir = qEnvironmentVariable("L4_BIN_DIR", QCoreApplication::applicationDirPath());
    return dir + QStringLiteral("/nbdkit-l4cut-filter.so");
}

// The filter pads its numbers with blanks, so simplified() comes before the split: "writes 12
// flushes 3 cut 0" gives 12, 3 and false. A missing or incomplete line leaves both counts at -1,
// which cutAfterWrites() and cutAfterFlushes() take as "no server state".
CutDevice::Counts parseCounts(const QByteArray &line)
{
    CutDevice::Counts c;
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() >= 6 && f.at(0) == "writes" && f.at(2) == "flushes" && f.at(4) == "cut") {
        c.writes = f.at(1).toLongLong();
        c.flushes = f.at(3).toLongLong();
        c.cut = f.at(5) == "1";
    }
    return c;
}

// Gives up silently after 1000 rounds of 5 ms, about five seconds; a pid of 0 returns at once.
void waitGone(long pid)
{
    for (int i = 0; pid > 0 && alive(pid) && i < 1000; ++i)
        ::usleep(5000);
}

} // namespace

QString CutDevice::unavailableReason()
{
    QString why = nbdStackUnavailable();
    if (why.isEmpty() && !installed(QStringLiteral("fsck.exfat")))
        why = QStringLiteral("fsck.exfat is not installed (package exfatprogs)");
    if (why.isEmpty() && !QFileInfo::exists(filterModule()))
        why = QStringLiteral("the cut filter %1 is not built (it needs nbdkit-filter.h, package "
                             "nbdkit-plugin-dev)")
                      .arg(filterModule());
    return why;
}

bool CutDevice::makeImage(const QString &imagePath, int sizeMiB,
                          const std::function<bool(const QString &)> &fill, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    {
        // The inner scope closes the file before mkfs.exfat works on it.
        QFile img(imagePath);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(qint64(sizeMiB) * 1024 * 1024))
            return fail(QStringLiteral("cannot create ") + imagePath);
    }
    QString out;
    if (run(QStringLiteral("mkfs.exfat"),
            {QStringLiteral("-L"), QStringLiteral("LIRANO4"), imagePath}, &out)
        != 0)
        return fail(QStringLiteral("mkfs.exfat failed: ") + out);
    QTemporaryDir mnt;
    if (!mnt.isValid())
        return fail(QStringLiteral("no temporary folder"));
    if (run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), imagePath},
            &out)
        != 0)
        return fail(QStringLiteral("losetup failed: ") + out);
    // Errors and standard output share one string, so only the last line is taken as the device
    // name.
    const QString device = out.section(QLatin1Char('\n'), -1).trimmed();
    const QString volume = mnt.path() + QStringLiteral("/LIRANO4");
    QDir().mkpath(volume);
    bool ok = run(QStringLiteral("mount.exfat-fuse"), {device, volume}, &out) == 0;
    QString why = ok ? QString() : QStringLiteral("mount.exfat-fuse failed: ") + out;
    if (ok) {
        ok = fill(volume);
        if (!ok)
            why = QStringLiteral("the image could not be filled");
        // Looked up while the volume is still mounted, since the process is found by its device
        // and may be gone after umount.
        const long daemon = exfatDaemonOf(device);
        if (run(QStringLiteral("umount"), {volume}) != 0) {
            // The lazy unmount only clears the mount point for the cleanup below; the image still
            // counts as failed.
            run(QStringLiteral("umount"), {QStringLiteral("-l"), volume});
            ok = false;
            why = QStringLiteral("the filled image could not be unmounted");
        }
        // The file system's process can outlive the umount command, so the loop device is not let
        // go until it has ended or the wait has run out.
        waitGone(daemon);
    }
    run(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    return ok || fail(why);
}

CutDevice::CutDevice(const QString &image)
{
    m_error = unavailableReason();
    if (m_error.isEmpty() && !m_tmp.isValid())
        m_error = QStringLiteral("no temporary folder");
    if (!m_error.isEmpty())
        return;
    m_image = m_tmp.path() + QStringLiteral("/device.img");
    m_arm = m_tmp.path() + QStringLiteral("/arm");
    m_state = m_tmp.path() + QStringLiteral("/state");
    m_root = m_tmp.path() + QStringLiteral("/mnt");
    m_mountPoint = m_root + QStringLiteral("/LIRANO4");
    QDir().mkpath(m_mountPoint);
    if (!QFile::copy(image, m_image)) {
        m_error = QStringLiteral("cannot copy the image ") + image;
        return;
    }
    // Each teardown step checks whether its own layer exists, so pull() can also clear a stack
    // that stopped halfway. m_error keeps the reason.
    if (!startServer() || !startFile() || !attachAndMount(m_file, true, false)) {
        pull();
        return;
    }
    // Comes last because the thread opens the state file once and gives up if it is missing, so
    // the server has to be running first.
    m_watcher = std::thread([this] { watch(); });
}

CutDevice::~CutDevice()
{
    // The thread uses this object's members and must be joined before they go; destroying a
    // joinable std::thread would end the program.
    stopWatching();
    if (m_server)
        pull();
    // Does nothing after a pull(), which leaves neither a mount nor a device; it matters when
    // plugBack() was used.
    eject();
}

bool CutDevice::startServer()
{
    // A unix socket's name has room for about 100 bytes; a deep $TMPDIR gets a short folder.
    m_socket = m_tmp.path() + QStringLiteral("/nbd.sock");
    if (QFile::encodeName(m_socket).size() > 100) {
        // Held in a member because QTemporaryDir deletes its folder when destroyed, and the socket
        // is needed as long as the server.
        m_socketDir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/l4cut-XXXXXX"));
        if (!m_socketDir->isValid()) {
            m_error = QStringLiteral("no folder for the server's socket");
            return false;
        }
        m_socket = m_socketDir->path() + QStringLiteral("/nbd.sock");
    }
    const QString pidFile = m_tmp.path() + QStringLiteral("/nbdkit.pid");
    const QString log = m_tmp.path() + QStringLiteral("/nbdkit.log");
    m_server = std::make_unique<QProcess>();
    m_server->setStandardOutputFile(log);
    m_server->setStandardErrorFile(log);
    // In the foreground nbdkit stays the child that QProcess can wait for and end, and it exits by
    // itself if the test dies. The arm file need not exist yet: the filter takes a missing one as
    // no order.
    m_server->start(QStringLiteral("nbdkit"),
                    {QStringLiteral("--foreground"), QStringLiteral("--exit-with-parent"),
                     QStringLiteral("--unix"), m_socket, QStringLiteral("--pidfile"), pidFile,
                     QStringLiteral("--filter=") + filterModule(), QStringLiteral("file"),
                     QStringLiteral("file=") + m_image, QStringLiteral("l4cut-arm=") + m_arm,
                     QStringLiteral("l4cut-state=") + m_state});
    // nbdkit writes its pid file once it is ready for connections, so a filled file is the signal
    // that nbdfuse may connect.
    if (!m_server->waitForStarted(5000)
        || !waitFor(m_server.get(), [&] { return !readSmall(pidFile).isEmpty(); })) {
        m_error = QStringLiteral("nbdkit did not start: ") + QString::fromLocal8Bit(readSmall(log));
        return false;
    }
    return true;
}

bool CutDevice::startFile()
{
    m_fuseDir = m_tmp.path() + QStringLiteral("/nbd");
    // It may have mounted before it failed.
    m_fuseMounted = true;
    return startNbdFuse(m_tmp.path(), m_socket, &m_fuse, &m_file, &m_error);
}

// Used both for the served file and, by plugBack(), for the bare image. m_device is set before the
// mount and m_mounted after it, so teardown knows how far this got.
bool CutDevice::attachAndMount(const QString &file, bool directIo, bool readOnly)
{
    QString out;
    QStringList args {QStringLiteral("-f"), QStringLiteral("--show")};
    // Direct I/O: the loop device keeps no second copy of what it hands the device.
    if (directIo)
        args << QStringLiteral("--direct-io=on");
    if (run(QStringLiteral("losetup"), args << file, &out) != 0) {
        m_error = QStringLiteral("losetup failed: ") + out;
        return false;
    }
    m_device = out.section(QLatin1Char('\n'), -1).trimmed();
    if (!m_device.startsWith(QLatin1String("/dev/loop"))) {
        m_error = QStringLiteral("losetup gave no loop device: ") + out;
        // Cleared so that detachLoop() never hands losetup a name that is no loop device.
        m_device.clear();
        return false;
    }
    QStringList mountArgs;
    if (readOnly)
        mountArgs << QStringLiteral("-o") << QStringLiteral("ro");
    if (run(QStringLiteral("mount.exfat-fuse"), mountArgs << m_device << m_mountPoint, &out) != 0) {
        m_error = QStringLiteral("mount.exfat-fuse failed: ") + out;
        detachLoop();
        return false;
    }
    m_mounted = true;
    // Remembered so that watch() can kill the process at the cut without searching for it first.
    m_daemon = exfatDaemonOf(m_device);
    return true;
}

CutDevice::Counts CutDevice::counts() const
{
    return parseCounts(readSmall(m_state));
}

bool CutDevice::arm(const QByteArray &how)
{
    // Replaced whole, so the filter never reads half a line.
    const QString next = m_arm + QStringLiteral(".new");
    // Both names lie in the same folder, so rename() swaps the file in one step; the filter
    // notices the new inode, time or size at its next request.
    return writeSmall(next, how + '\n')
            && ::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_arm).constData())
            == 0;
}

// The filter counts from its start, so the present count is added: after 40 writes, n = 3 arms
// "writes 43" and the 44th is refused. A negative n counts as 0, which refuses the very next
// write.
bool CutDevice::cutAfterWrites(qint64 n)
{
    const Counts now = counts();
    return now.writes >= 0 && arm("writes " + QByteArray::number(now.writes + qMax<qint64>(0, n)));
}

// With 5 flushes answered, n = 2 arms "flushes 7": the 7th still succeeds and everything after it
// fails. Values below 1 become 1, because the filter tests this limit only while answering a
// flush.
bool CutDevice::cutAfterFlushes(qint64 n)
{
    const Counts now = counts();
    return now.flushes >= 0
            && arm("flushes " + QByteArray::number(now.flushes + qMax<qint64>(1, n)));
}

void CutDevice::watch()
{
    // One descriptor serves the whole watch, because the filter rewrites this file in place and
    // does not replace it.
    const int fd = ::open(QFile::encodeName(m_state).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[128];
    while (!m_stopWatch.load()) {
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        if (n > 0 && parseCounts(QByteArray(buf, int(n))).cut) {
            // The cable is gone: nothing the program or the file system does reaches the device
            // now, so they are stopped at once rather than left to fail request by request.
            if (m_victim.load() > 0)
                ::kill(pid_t(m_victim.load()), SIGKILL);
            // Second on purpose: the other way round, the program could run on for a moment
            // against a mount whose process is gone.
            if (m_daemon.load() > 0)
                ::kill(pid_t(m_daemon.load()), SIGKILL);
            break;
        }
        ::usleep(500);
    }
    ::close(fd);
}

void CutDevice::stopWatching()
{
    // Can be called repeatedly, since a joined thread is no longer joinable. Once it returns,
    // watch() sends no more signals, so the pids may be changed.
    m_stopWatch = true;
    if (m_watcher.joinable())
        m_watcher.join();
}

// SIGKILL gives the file system's process no chance to write out its buffers, which is what a
// pulled plug means.
void CutDevice::unmountHard()
{
    if (!m_mounted)
        return;
    const long daemon = m_daemon.load() > 0 ? m_daemon.load() : exfatDaemonOf(m_device);
    if (daemon > 0 && alive(daemon))
        ::kill(pid_t(daemon), SIGKILL);
    waitGone(daemon);
    // Whatever still holds a file open there gets errors from now on.
    run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    m_mounted = false;
    m_daemon = 0;
}

void CutDevice::unmountPolitely()
{
    if (!m_mounted)
        return;
    // The pid has to be found before umount; waiting for it afterwards gives the process time to
    // write out what it holds.
    const long daemon = exfatDaemonOf(m_device);
    if (run(QStringLiteral("umount"), {m_mountPoint}) != 0) {
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
        if (daemon > 0 && alive(daemon))
            ::kill(pid_t(daemon), SIGTERM);
    }
    waitGone(daemon);
    m_mounted = false;
    m_daemon = 0;
}

void CutDevice::detachLoop()
{
    if (m_device.isEmpty())
        return;
    run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    const QString backing = QStringLiteral("/sys/block/%1/loop/backing_file")
                                    .arg(m_device.section(QLatin1Char('/'), -1));
    // The kernel may put off the detach while the device is in use, so this waits until the
    // backing file entry is gone: for /dev/loop7 that is /sys/block/loop7/loop/backing_file. There
    // is no process to watch, hence the null.
    waitFor(
            nullptr, [&] { return !QFileInfo::exists(backing); }, 5000);
    m_device.clear();
}

void CutDevice::stopServer()
{
    // nbdfuse is the server's client, so it goes first; unmounting its folder makes it exit, and
    // it is killed only if it lingers.
    if (m_fuseMounted) {
        if (run(fuseUnmounter(), {QStringLiteral("-u"), m_fuseDir}) != 0)
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_fuseDir});
        m_fuseMounted = false;
    }
    if (m_fuse) {
        if (!m_fuse->waitForFinished(5000)) {
            m_fuse->kill();
            m_fuse->waitForFinished(2000);
        }
        m_fuse.reset();
    }
    if (m_server) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(2000);
        }
        // An empty m_server is what allows plugBack() and eject() to act.
        m_server.reset();
    }
}

CutDevice::Repair CutDevice::pull()
{
    Repair r;
    if (m_server) {
        // From here on the device refuses everything, also what the kernel writes out when the
        // file system's process dies and the loop device is let go.
        arm("now");
        stopWatching();
        // The watcher may have been stopped before it saw the cut, so the program is killed here
        // as well.
        if (m_victim.load() > 0)
            ::kill(pid_t(m_victim.load()), SIGKILL);
        unmountHard();
        detachLoop();
        stopServer();
    }
    // Without an image both statuses stay -1, so repaired() is false.
    if (m_image.isEmpty() || !QFileInfo::exists(m_image))
        return r;
    QString out;
    r.repairStatus = run(QStringLiteral("fsck.exfat"), {QStringLiteral("-y"), m_image}, &out);
    r.output = out;
    // The first status only says what the repair did; this second, read-only pass decides. 1
    // followed by 0 counts as repaired, 1 followed by 4 does not.
    r.checkStatus = run(QStringLiteral("fsck.exfat"), {QStringLiteral("-n"), m_image}, &out);
    if (r.checkStatus != 0)
        r.output += QStringLiteral("\n-- after the repair --\n") + out;
    return r;
}

// Mounts the image with no filter in between, so cuts have no effect here and the watcher is not
// started again. Refused while the served stack or an earlier mount is up, as two file systems
// must not share the image.
bool CutDevice::plugBack(bool readOnly)
{
    if (m_server || m_mounted)
        return false;
    return attachAndMount(m_image, false, readOnly);
}

void CutDevice::eject()
{
    if (m_server)
        return;
    unmountPolitely();
    detachLoop();
}
