/*
 * Builds a rate-limited exFAT volume out of stacked layers, measures what passes through its loop
 * device and takes the stack down again. Each step of start() uses what the step before it made,
 * and notes what it acquired in a member. tearDown() goes by those members alone, so it copes with
 * a stack that stopped halfway. The byte counters, the write-back cap and the cache dropping
 * address the loop device through m_device, so they have meaning only between a successful start()
 * and tearDown().
 */
#include "slowplayer.h"

#include "blockstack.h"

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace BlockStack;

QString SlowPlayer::unavailableReason()
{
    return nbdStackUnavailable();
}

SlowPlayer::SlowPlayer(int sizeMiB, int rateMBps, int writeDelayMs)
{
    m_error = unavailableReason();
    if (m_error.isEmpty() && !m_tmp.isValid())
        m_error = QStringLiteral("no temporary folder");
    if (!m_error.isEmpty())
        return;
    // What was started before the failing step is released here. tearDown() leaves m_error as it
    // is, so error() still gives the reason.
    if (!start(sizeMiB, rateMBps, writeDelayMs))
        tearDown();
}

SlowPlayer::~SlowPlayer()
{
    tearDown();
}

bool SlowPlayer::start(int sizeMiB, int rateMBps, int writeDelayMs)
{
    // The order matters: nbdfuse connects to the socket that the server has to be listening on.
    if (!startServer(sizeMiB, rateMBps, writeDelayMs) || !startFile())
        return false;

    QString out;
    // Direct I/O: the loop device reads and writes the served file without a page cache of its
    // own, so every byte it hands on goes through the rate limit.
    if (run(QStringLiteral("losetup"),
            {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("--direct-io=on"),
             m_file},
            &out)
        != 0) {
        m_error = QStringLiteral("losetup failed: ") + out;
        return false;
    }
    // The last line is taken, so warnings printed before the name do no harm: "some
    // warning\n/dev/loop3" gives "/dev/loop3". A newline at the very end would give an empty name,
    // which the next check turns down.
    m_device = out.section(QLatin1Char('\n'), -1).trimmed();
    if (!m_device.startsWith(QLatin1String("/dev/loop"))) {
        m_error = QStringLiteral("losetup gave no loop device: ") + out;
        // Cleared so that tearDown() does not run losetup -d on text that names no loop device.
        m_device.clear();
        return false;
    }
    if (run(QStringLiteral("mkfs.exfat"),
            {QStringLiteral("-L"), QStringLiteral("LIRANO4"), m_device}, &out)
        != 0) {
        m_error = QStringLiteral("mkfs.exfat failed: ") + out;
        return false;
    }
    m_root = m_tmp.path() + QStringLiteral("/mnt");
    m_mountPoint = m_root + QStringLiteral("/LIRANO4");
    QDir().mkpath(m_mountPoint);
    if (run(QStringLiteral("mount.exfat-fuse"), {m_device, m_mountPoint}, &out) != 0) {
        m_error = QStringLiteral("mount.exfat-fuse failed: ") + out;
        return false;
    }
    // Set only once the mount has succeeded, because isValid() reports it and tearDown() unmounts
    // by it.
    m_mounted = true;
    // Remembered so that whatIsGone() can tell when this very process has ended. A value of 0 or
    // less is passed over there.
    m_daemon = daemonPid();
    return true;
}

QString SlowPlayer::whatIsGone() const
{
    if (!m_mounted)
        return QStringLiteral("the volume is not mounted");
    // The findings are collected instead of stopping at the first, since the end of one layer can
    // take others with it.
    QStringList gone;
    if (m_daemon > 0 && !alive(m_daemon))
        gone << QStringLiteral("its file-system process (mount.exfat-fuse) has ended");
    if (m_server && m_server->state() == QProcess::NotRunning)
        gone << QStringLiteral("nbdkit has ended: ")
                        + QString::fromLocal8Bit(readSmall(m_tmp.path() + "/nbdkit.log"));
    if (m_fuse && m_fuse->state() == QProcess::NotRunning)
        gone << QStringLiteral("nbdfuse has ended: ")
                        + QString::fromLocal8Bit(readSmall(m_tmp.path() + "/nbdfuse.log"));
    // The mount table spells the mount point with octal escapes for blanks; ours has none.
    bool mounted = false;
    // Device and mount point must both match, so another volume mounted at the same place does not
    // count. If the table cannot be read, the volume is reported as no longer mounted.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (mounts.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : mounts.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() > 1 && f.at(0) == QFile::encodeName(m_device)
                && f.at(1) == QFile::encodeName(m_mountPoint))
                mounted = true;
        }
    }
    if (!mounted)
        gone << QStringLiteral("%1 is no longer mounted at %2").arg(m_device, m_mountPoint);
    return gone.join(QStringLiteral("; "));
}

bool SlowPlayer::startServer(int sizeMiB, int rateMBps, int writeDelayMs)
{
    // A unix socket's name has room for about 100 bytes; a deep $TMPDIR gets a short folder.
    m_socket = m_tmp.path() + QStringLiteral("/nbd.sock");
    if (QFile::encodeName(m_socket).size() > 100) {
        m_socketDir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/l4nbd-XXXXXX"));
        if (!m_socketDir->isValid()) {
            m_error = QStringLiteral("no folder for the server's socket");
            return false;
        }
        m_socket = m_socketDir->path() + QStringLiteral("/nbd.sock");
    }
    const QString pidFile = m_tmp.path() + QStringLiteral("/nbdkit.pid");
    const QString log = m_tmp.path() + QStringLiteral("/nbdkit.log");
    // In the foreground nbdkit stays the direct child, so m_server's state and terminate() concern
    // the server itself, and it also ends when the test process dies. The rate is given in bits:
    // 20 megabytes a second become "rate=160M".
    QStringList args {QStringLiteral("--foreground"), QStringLiteral("--exit-with-parent"),
                      QStringLiteral("--unix"), m_socket, QStringLiteral("--pidfile"), pidFile,
                      QStringLiteral("--filter=rate"), QStringLiteral("--filter=delay"),
                      QStringLiteral("memory"), QStringLiteral("size=%1M").arg(sizeMiB),
                      // Bits a second.
                      QStringLiteral("rate=%1M").arg(rateMBps * 8)};
    if (writeDelayMs > 0)
        args << QStringLiteral("delay-write=%1ms").arg(writeDelayMs);
    m_server = std::make_unique<QProcess>();
    m_server->setStandardOutputFile(log);
    m_server->setStandardErrorFile(log);
    m_server->start(QStringLiteral("nbdkit"), args);
    // A started process is not yet a listening one. nbdkit writes its pid file when it is ready
    // for connections, so a non-empty file is the signal to go on.
    if (!m_server->waitForStarted(5000)
        || !waitFor(m_server.get(), [&] { return !readSmall(pidFile).isEmpty(); })) {
        m_error = QStringLiteral("nbdkit did not start: ") + QString::fromLocal8Bit(readSmall(log));
        return false;
    }
    return true;
}

bool SlowPlayer::startFile()
{
    m_fuseDir = m_tmp.path() + QStringLiteral("/nbd");
    // It may have mounted before it failed.
    m_fuseMounted = true;
    return startNbdFuse(m_tmp.path(), m_socket, &m_fuse, &m_file, &m_error);
}

QString SlowPlayer::deviceName() const
{
    // "/dev/loop3" gives "loop3"; with no device the name is empty.
    return m_device.section(QLatin1Char('/'), -1);
}

qint64 SlowPlayer::bytesWritten() const
{
    // Fields of /sys/block/<dev>/stat: reads, merged, sectors read, ms, writes, merged,
    // sectors written, ... (sectors of 512 bytes whatever the device's own size).
    const QList<QByteArray> f = readSmall(QStringLiteral("/sys/block/%1/stat").arg(deviceName()))
                                        .simplified()
                                        .split(' ');
    // Index 6 counts from 0. A value of 2048 there means 2048 * 512 = 1048576 bytes; with too few
    // fields the result is -1, which a caller must not take for a count.
    return f.size() > 6 ? f.at(6).toLongLong() * 512 : -1;
}

qint64 SlowPlayer::bytesRead() const
{
    const QList<QByteArray> f = readSmall(QStringLiteral("/sys/block/%1/stat").arg(deviceName()))
                                        .simplified()
                                        .split(' ');
    return f.size() > 2 ? f.at(2).toLongLong() * 512 : -1;
}

QString SlowPlayer::bdiFile(const char *name) const
{
    return QStringLiteral("/sys/block/%1/bdi/%2").arg(deviceName(), QString::fromLatin1(name));
}

bool SlowPlayer::capWriteBack(qint64 bytes)
{
    if (m_device.isEmpty())
        return false;
    // The old settings are read on the first call only. A second call with another limit would
    // otherwise save the first cap as the setting to put back.
    if (!m_capped) {
        m_oldStrictLimit = QString::fromLatin1(readSmall(bdiFile("strict_limit")));
        m_oldMaxBytes = QString::fromLatin1(readSmall(bdiFile("max_bytes")));
        m_oldMaxRatio = QString::fromLatin1(readSmall(bdiFile("max_ratio")));
    }
    // Without strict_limit a disk may fill memory up to the machine-wide threshold, whatever its
    // own share; max_bytes is that share (older kernels have only a percentage of the threshold).
    bool ok = writeSmall(bdiFile("strict_limit"), "1");
    if (QFileInfo::exists(bdiFile("max_bytes")))
        ok = writeSmall(bdiFile("max_bytes"), QByteArray::number(bytes)) && ok;
    else
        ok = writeSmall(bdiFile("max_ratio"), "1") && ok;
    // Set even when a write failed, so that uncapWriteBack() also puts back a cap that was applied
    // in part.
    m_capped = true;
    if (!ok)
        m_error = QStringLiteral("the write-back of %1 cannot be capped").arg(m_device);
    return ok;
}

void SlowPlayer::uncapWriteBack()
{
    if (!m_capped)
        return;
    // max_ratio first: the kernel refuses a max_bytes above what the ratio allows.
    if (!m_oldMaxRatio.isEmpty())
        writeSmall(bdiFile("max_ratio"), m_oldMaxRatio.toLatin1());
    if (!m_oldMaxBytes.isEmpty())
        writeSmall(bdiFile("max_bytes"), m_oldMaxBytes.toLatin1());
    if (!m_oldStrictLimit.isEmpty())
        writeSmall(bdiFile("strict_limit"), m_oldStrictLimit.toLatin1());
    // The next capWriteBack() then reads the current settings afresh.
    m_capped = false;
}

bool SlowPlayer::dropCaches()
{
    if (!m_mounted)
        return false;
    bool ok = true;
    {
        // Writing out comes first, because POSIX_FADV_DONTNEED does not drop pages that are still
        // dirty. Any descriptor on the volume would do for syncfs(); the mount folder always has
        // one to offer.
        const int fd = ::open(QFile::encodeName(m_mountPoint).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = fd >= 0 && ::syncfs(fd) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    // The volume's files keep what was read or written through them until told otherwise.
    QDirIterator it(m_mountPoint, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        // A file that does not open is passed over and leaves the result as it was.
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    // The file system reads the device through the device's own cache.
    const int dev = ::open(QFile::encodeName(m_device).constData(), O_RDONLY | O_CLOEXEC);
    if (dev >= 0) {
        // The ioctl stands before "&& ok" so that it runs even when syncfs() failed.
        ok = ::ioctl(dev, BLKFLSBUF, 0) == 0 && ok;
        ::close(dev);
    } else {
        ok = false;
    }
    // The lowest layer on this side is the served file. Dropping its pages is only advice to the
    // kernel, so it has no part in the result.
    const int file = ::open(QFile::encodeName(m_file).constData(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
        ::close(file);
    }
    return ok;
}

long SlowPlayer::daemonPid() const
{
    return exfatDaemonOf(m_device);
}

bool SlowPlayer::unmountVolume()
{
    // Looked up before the unmount, so the wait below still knows which process to watch.
    const long daemon = daemonPid();
    if (run(QStringLiteral("umount"), {m_mountPoint}) != 0) {
        // Still busy (a test that failed with a file open): detach it and end its file system.
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
        if (daemon > 0 && alive(daemon))
            ::kill(pid_t(daemon), SIGTERM);
    }
    // The loop device is free only once the file-system process has closed it.
    for (int i = 0; daemon > 0 && alive(daemon) && i < 1000; ++i)
        ::usleep(10000);
    // The wait lasts at most 1000 * 10 ms, about 10 seconds. The result is also true when no
    // process was found to wait for.
    return daemon <= 0 || !alive(daemon);
}

void SlowPlayer::tearDown()
{
    // Goes first, while the loop device is still attached: the settings are reached through
    // m_device, which is cleared further down. Each part resets its own mark, so the destructor
    // can run this again after a failed start.
    uncapWriteBack();
    if (m_mounted) {
        unmountVolume();
        m_mounted = false;
    }
    if (!m_device.isEmpty()) {
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
        // losetup -d may return before the kernel has let go of the device. The backing_file entry
        // disappears when it has, and until then the served file is still in use and nbdfuse's
        // mount would be busy.
        const QString backing = QStringLiteral("/sys/block/%1/loop/backing_file").arg(deviceName());
        waitFor(
                nullptr, [&] { return !QFileInfo::exists(backing); }, 5000);
        m_device.clear();
    }
    if (m_fuseMounted) {
        // A busy mount is detached lazily, so the steps after it can go on.
        if (run(fuseUnmounter(), {QStringLiteral("-u"), m_fuseDir}) != 0)
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_fuseDir});
        m_fuseMounted = false;
    }
    if (m_fuse) {
        // nbdfuse ends by itself once its mount is gone, so it is given 5 seconds before being
        // killed.
        if (!m_fuse->waitForFinished(5000)) {
            m_fuse->kill();
            m_fuse->waitForFinished(2000);
        }
        m_fuse.reset();
    }
    if (m_server) {
        // The server goes last, after its client nbdfuse. Unlike nbdfuse it has to be told to
        // stop, and it gets the same 5 seconds before the kill.
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(2000);
        }
        m_server.reset();
    }
}
