#include "volumecheck.h"

#include "device/playerfacts.h"
#include "fileops/folderpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

namespace {

#ifndef Q_OS_MACOS
// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromLocal8Bit(out);
}

QString runForLine(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args, QIODevice::ReadOnly);
    if (!p.waitForStarted(5000))
        return QString();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}
#endif

} // namespace

VolumeCheck::Mount VolumeCheck::mountOf(const QString &path)
{
    Mount best;
    const QString target = FolderPaths::canonical(path);
    if (target.isEmpty())
        return best;
#ifdef Q_OS_MACOS
    const QStorageInfo info(target);
    if (info.isValid()) {
        best.mountPoint = FolderPaths::withoutTrailingSlash(info.rootPath());
        best.device = QString::fromLocal8Bit(info.device());
        best.fsType = QString::fromLocal8Bit(info.fileSystemType());
    }
#else
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly))
        return best;
    // Fields: id parent major:minor root mount-point options [optional...] - type source super
    // A later line for the same mount point is mounted over the earlier one.
    QList<QPair<QByteArray, QByteArray>> devices; // major:minor and source of every mount
    QByteArray bestDevice;
    for (const QByteArray &line : mountinfo.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        const int dash = f.indexOf("-");
        if (f.size() < 5 || dash < 6 || dash + 2 >= f.size())
            continue;
        devices.append({f[2], f[dash + 2]});
        const QString mountPoint = unescapeMountField(f[4]);
        if (!FolderPaths::isInside(target, mountPoint))
            continue;
        if (best.isValid() && mountPoint.size() < best.mountPoint.size())
            continue;
        best.mountPoint = mountPoint;
        best.root = unescapeMountField(f[3]);
        best.fsType = QString::fromLocal8Bit(f[dash + 1]);
        best.device = unescapeMountField(f[dash + 2]);
        bestDevice = f[2];
    }
    if (best.isValid()) {
        // A FUSE mount may show its own device number: the source names the disk as well.
        const QByteArray source = QFile::encodeName(best.device);
        best.timesMounted = int(std::count_if(devices.begin(), devices.end(), [&](const auto &d) {
            return d.first == bestDevice || (source.startsWith("/dev/") && d.second == source);
        }));
    }
#endif
    return best;
}

QString VolumeCheck::labelOf(const QString &device)
{
    if (device.isEmpty())
        return QString();
#ifdef Q_OS_MACOS
    Q_UNUSED(device);
    return QString();
#else
    const QStringList sbin {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")};
    QString blkid = QStandardPaths::findExecutable(QStringLiteral("blkid"));
    if (blkid.isEmpty())
        blkid = QStandardPaths::findExecutable(QStringLiteral("blkid"), sbin);
    if (!blkid.isEmpty()) {
        const QString label = runForLine(blkid,
                                         {QStringLiteral("-s"), QStringLiteral("LABEL"),
                                          QStringLiteral("-o"), QStringLiteral("value"), device});
        if (!label.isEmpty())
            return label;
    }
    const QString lsblk = QStandardPaths::findExecutable(QStringLiteral("lsblk"));
    if (!lsblk.isEmpty())
        return runForLine(lsblk, {QStringLiteral("-no"), QStringLiteral("LABEL"), device})
                .section(QLatin1Char('\n'), 0, 0)
                .trimmed();
    return QString();
#endif
}

namespace {

VolumeCheck::Target refused(VolumeCheck::Target t, VolumeCheck::Refusal refusal,
                            const QString &reason)
{
    t.ok = false;
    t.refusal = refusal;
    t.reason = reason;
    return t;
}

// The demo's player is a plain folder named LIRANO4 (setting "Device/SimulatedVolume"); emptying
// it is all its formatting does.
bool simulatedPlayer(const QString &folder)
{
    return QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"))
                   .value(QStringLiteral("Device/SimulatedVolume"), false)
                   .toBool()
            && PlayerFacts::isVolumeName(QFileInfo(folder).fileName());
}

} // namespace

VolumeCheck::Target VolumeCheck::formatTarget(const QString &drivePath)
{
    const QString folder = FolderPaths::canonical(drivePath);
    if (drivePath.isEmpty() || folder.isEmpty())
        return refused({}, NotThePlayer, QStringLiteral("the drive path does not exist"));
    // The player appears under its own name; a link leads to some other place.
    if (QFileInfo(FolderPaths::withoutTrailingSlash(drivePath)).isSymLink())
        return refused({}, NotThePlayer, QStringLiteral("it is a symbolic link to ") + folder);
    const Mount m = mountOf(folder);
    if (!m.isValid())
        // Not a sign of a safe folder: the mount table may just not show it (a chroot).
        return refused({}, NotThePlayer,
                       QStringLiteral("no mounted volume is found holding it, so which disk it is "
                                      "on cannot be told"));

    if (m.mountPoint != folder) {
        if (simulatedPlayer(folder)) {
            Target t;
            t.ok = true;
            t.simulated = true;
            t.mountPoint = folder;
            return t;
        }
        return refused({}, PlainFolder,
                       QStringLiteral("it is not a mount point but a folder on the volume "
                                      "mounted at ")
                               + m.mountPoint);
    }
    return volumeTarget(m, folder);
}

VolumeCheck::Target VolumeCheck::volumeTarget(const Mount &m, const QString &folder)
{
    // Only a whole volume, mounted once, may be erased: a bind mount shows a folder of some disk,
    // and a disk mounted elsewhere too would be erased under the feet of that mount.
    if (m.root != QLatin1String("/"))
        return refused({}, PlainFolder,
                       QStringLiteral("it shows only the folder ") + m.root + QStringLiteral(" of ")
                               + m.device);
    if (m.timesMounted > 1)
        return refused({}, MountedTwice,
                       m.device + QStringLiteral(" is mounted at more than one place"));

    Target t;
    t.mountPoint = m.mountPoint;
    t.device = m.device;
    if (!t.device.startsWith(QLatin1String("/dev/")) || !QFileInfo::exists(t.device))
        return refused(t, NotThePlayer,
                       QStringLiteral("it is not on a disk device (") + m.device
                               + QLatin1Char(')'));

    const Mount root = mountOf(QStringLiteral("/"));
    const Mount home = mountOf(QDir::homePath());
    if (m.mountPoint == QLatin1String("/") || (root.isValid() && m.device == root.device)
        || (home.isValid() && (m.device == home.device || m.mountPoint == home.mountPoint)))
        return refused(t, NotThePlayer, QStringLiteral("it is the system's root or home volume"));

#ifdef Q_OS_MACOS
    t.label = QStorageInfo(folder).name();
#else
    Q_UNUSED(folder);
    t.label = labelOf(t.device);
#endif
    if (!PlayerFacts::isVolumeName(t.label))
        return refused(t, NotThePlayer,
                       QStringLiteral("its label is \"") + t.label
                               + QStringLiteral("\", not LIRANO4"));
    t.ok = true;
    return t;
}
