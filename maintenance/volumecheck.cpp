/*
 * Decides whether a drive path may be erased and hands back either the volume's facts or a refusal
 * with its reason. The path is first resolved to a mount, then passes a chain of tests that ends
 * at the first failure; the label comes last because it is looked up by the device found earlier.
 * Outside macOS that lookup runs external programs and blocks the caller while they work.
 */
#include "volumecheck.h"

#include "device/playerfacts.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

namespace {

#ifndef Q_OS_MACOS
// Failure to start, a timeout, a crash and a non-zero exit code all give an empty string, the same
// as a program that printed nothing. The waits add up to about 16 seconds at worst: 5 to start, 10
// to finish, 1 after the kill.
QString runForLine(const QString &program, const QStringList &args)
{
    QProcess p;
    // A program that reads its input meets the end of file at once instead of waiting for it.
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
    // An ordinary user's PATH often lacks the sbin folders, so they are searched separately.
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
    // lsblk also lists the devices below the one asked for, one per line; only the first line of
    // the output is kept.
    if (!lsblk.isEmpty())
        return runForLine(lsblk, {QStringLiteral("-no"), QStringLiteral("LABEL"), device})
                .section(QLatin1Char('\n'), 0, 0)
                .trimmed();
    return QString();
#endif
}

namespace {

// Takes the target by value, so whatever the caller had filled in, such as device and label, goes
// out with the refusal.
VolumeCheck::Target refused(VolumeCheck::Target t, VolumeCheck::Refusal refusal,
                            const QString &reason)
{
    t.ok = false;
    t.refusal = refusal;
    t.reason = reason;
    return t;
}

} // namespace

VolumeCheck::Target VolumeCheck::formatTarget(const QString &drivePath)
{
    const MountTable::DriveVolume v = MountTable::volumeOfDrive(drivePath);
    if (!v.ok)
        return refused(
                {}, v.refusal == MountTable::DriveVolume::PlainFolder ? PlainFolder : NotThePlayer,
                v.reason);
    const Mount &m = v.mount;
    // The demo's folder is emptied; a folder no mount shows is not known to be safe to erase.
    if (v.simulated && m.isValid()) {
        // The mount point here is the folder itself, not that of the disk holding it; device and
        // label stay empty.
        Target t;
        t.ok = true;
        t.simulated = true;
        t.mountPoint = v.folder;
        return t;
    }
    if (!m.isValid())
        return refused({}, NotThePlayer,
                       QStringLiteral("no mounted volume is found holding it, so which disk it is "
                                      "on cannot be told"));
    // A disk mounted elsewhere too would be erased under the feet of that mount.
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
#ifdef Q_OS_MACOS
    t.label = QStorageInfo(v.folder).name();
#else
    t.label = labelOf(t.device);
#endif
    // A label that could not be read arrives here as an empty string and is tested like one that
    // was.
    if (!PlayerFacts::isVolumeName(t.label))
        return refused(t, NotThePlayer,
                       QStringLiteral("its label is \"") + t.label
                               + QStringLiteral("\", not LIRANO4"));
    t.ok = true;
    return t;
}
