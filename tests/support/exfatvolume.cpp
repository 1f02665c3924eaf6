/*
 * Formats a temporary image file as exFAT, attaches it to a loop device and mounts it through
 * exfat-fuse. The loop device stays attached until the destructor, while unplug() and replug()
 * only take the mount away and bring it back, so the content survives between them. Before a new
 * mount, replug() waits for the previous file system process, because two of them must not work on
 * one image. Failed setup steps and mounts leave their reason in m_error.
 */
#include "exfatvolume.h"

#include "blockstack.h"

#include <csignal>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {
// Trims the merged output, so the constructor can use losetup's answer as a device name directly.
// A program that does not start or crashes gives -1.
int run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    // A tool that asks a question meets end of input instead of waiting for an answer.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
} // namespace

QString ExfatVolume::unavailableReason()
{
    if (geteuid() != 0)
        return QStringLiteral("exFAT loop volumes need root");
    for (const char *tool : {"mkfs.exfat", "losetup", "mount.exfat-fuse"}) {
        const QString t = QString::fromLatin1(tool);
        // The second search covers a PATH without the system folders.
        if (QStandardPaths::findExecutable(t).isEmpty()
            && QStandardPaths::findExecutable(t, {"/sbin", "/usr/sbin"}).isEmpty())
            return t + QStringLiteral(" is not installed (scripts/install-deps.sh)");
    }
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("/dev/fuse is missing");
    return QString();
}

ExfatVolume::ExfatVolume(int sizeMiB, const QString &label, const QString &mountName)
{
    m_error = unavailableReason();
    if (!m_error.isEmpty() || !m_tmp.isValid()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_root = m_tmp.path() + QStringLiteral("/mnt");
    m_mountPoint = m_root + QLatin1Char('/') + (mountName.isEmpty() ? label : mountName);
    m_image = m_tmp.path() + QStringLiteral("/volume.img");
    QDir().mkpath(m_mountPoint);
    {
        // Closed at the end of this scope, before mkfs.exfat opens it. The size is widened first,
        // since 2048 MiB is 2147483648 bytes, one more than a 32-bit int holds.
        QFile img(m_image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(qint64(sizeMiB) * 1024 * 1024)) {
            m_error = QStringLiteral("cannot create the image");
            return;
        }
    }
    QString out;
    if (run(QStringLiteral("mkfs.exfat"), {QStringLiteral("-L"), label, m_image}, &out) != 0) {
        m_error = QStringLiteral("mkfs.exfat failed: ") + out;
        return;
    }
    if (run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image},
            &out)
        != 0) {
        m_error = QStringLiteral("losetup failed: ") + out;
        return;
    }
    // Set before mounting, so the destructor detaches the device even when the mount fails.
    m_device = out;
    mount(false);
}

bool ExfatVolume::mount(bool readOnly)
{
    QStringList args;
    if (readOnly)
        args << QStringLiteral("-o") << QStringLiteral("ro");
    args << m_device << m_mountPoint;
    QString out;
    if (run(QStringLiteral("mount.exfat-fuse"), args, &out) != 0) {
        m_error = QStringLiteral("mount.exfat-fuse failed: ") + out;
        m_mounted = false;
        return false;
    }
    m_mounted = true;
    return true;
}

long ExfatVolume::daemonPid() const
{
    return BlockStack::exfatDaemonOf(m_device);
}

namespace {
// The name in parentheses may itself contain a parenthesis, so the state letter is sought after
// the last one: in "812 (a) b) Z 1" it is Z, a zombie, which counts as gone. A line that cannot be
// parsed counts as alive.
bool alive(long pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    const int close = s.lastIndexOf(')');
    return close < 0 || close + 2 >= s.size() || s.at(close + 2) != 'Z';
}
} // namespace

bool ExfatVolume::unplug()
{
    if (!m_mounted)
        return true;
    // Must come before umount, after which the process may no longer be found by its device.
    const long daemon = daemonPid();
    if (run(QStringLiteral("umount"), {m_mountPoint}) != 0) {
        // Busy: the device goes away under the open files. Ending the file-system process
        // (it writes out what it holds on the way) makes every further access fail, and a
        // second mount of the image can never meet a first one still alive.
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
        if (daemon > 0 && alive(daemon))
            ::kill(pid_t(daemon), SIGTERM);
    }
    // Waits at most 500 times 10 ms, about five seconds, for the process to finish writing.
    for (int i = 0; daemon > 0 && alive(daemon) && i < 500; ++i)
        ::usleep(10000);
    m_mounted = false;
    return true;
}

// Also works when nothing is mounted, since unplug() then returns at once; false means no loop
// device or a failed mount.
bool ExfatVolume::replug(bool readOnly)
{
    if (m_device.isEmpty())
        return false;
    unplug();
    return mount(readOnly);
}

bool ExfatVolume::remountReadOnly()
{
    return replug(true);
}

ExfatVolume::~ExfatVolume()
{
    // The mount goes before the loop device beneath it; the temporary folder with the image is
    // removed only after this body, with m_tmp.
    unplug();
    if (!m_device.isEmpty())
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
}
