#include "exfatvolume.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {
int run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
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

bool ExfatVolume::unplug()
{
    if (!m_mounted)
        return true;
    if (run(QStringLiteral("umount"), {m_mountPoint}) != 0)
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    m_mounted = false;
    return true;
}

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
    unplug();
    if (!m_device.isEmpty())
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
}
