#include "mounttable.h"

#include "device/playerfacts.h"
#include "fileops/folderpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSettings>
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
#endif

MountTable::DriveVolume refused(MountTable::DriveVolume v, MountTable::DriveVolume::Refusal refusal,
                                const QString &reason)
{
    v.ok = false;
    v.refusal = refusal;
    v.reason = reason;
    return v;
}

} // namespace

MountTable::Mount MountTable::mountOf(const QString &path)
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

bool MountTable::isSimulatedPlayer(const QString &folder)
{
    if (folder.isEmpty() || !PlayerFacts::isVolumeName(QFileInfo(folder).fileName()))
        return false;
    const QVariant value = QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"))
                                   .value(QStringLiteral("Device/SimulatedVolume"));
    if (value.type() == QVariant::Bool)
        return value.toBool();
    const QString real = FolderPaths::canonical(folder);
    for (const QString &entry : value.toStringList()) {
        const QString e = entry.trimmed();
        if (e.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || e == QLatin1String("1"))
            return true;
        if (QDir::isAbsolutePath(e) && !real.isEmpty() && FolderPaths::canonical(e) == real)
            return true;
    }
    return false;
}

MountTable::DriveVolume MountTable::volumeOfDrive(const QString &drivePath)
{
    DriveVolume v;
    v.folder = FolderPaths::canonical(drivePath);
    if (drivePath.isEmpty() || v.folder.isEmpty())
        return refused(v, DriveVolume::NotThePlayer,
                       QStringLiteral("the drive path does not exist"));
    // The player appears under its own name; a link leads to some other place.
    if (QFileInfo(FolderPaths::withoutTrailingSlash(drivePath)).isSymLink())
        return refused(v, DriveVolume::NotThePlayer,
                       QStringLiteral("it is a symbolic link to ") + v.folder);
    v.mount = mountOf(v.folder);
    // The simulated player is a plain folder; a volume mounted there is checked as any other.
    if ((!v.mount.isValid() || v.mount.mountPoint != v.folder) && isSimulatedPlayer(v.folder)) {
        v.ok = true;
        v.simulated = true;
        return v;
    }
    if (!v.mount.isValid())
        // Not a sign of a safe folder: the mount table may just not show it (a chroot).
        return refused(v, DriveVolume::NotThePlayer,
                       QStringLiteral("no mounted volume is found holding it, so which disk it is "
                                      "on cannot be told"));
    if (v.mount.mountPoint != v.folder)
        return refused(v, DriveVolume::PlainFolder,
                       QStringLiteral("it is not a mount point but a folder on the volume "
                                      "mounted at ")
                               + v.mount.mountPoint);
    // A bind mount shows a folder of some disk, not a volume of its own.
    if (v.mount.root != QLatin1String("/"))
        return refused(v, DriveVolume::PlainFolder,
                       QStringLiteral("it shows only the folder ") + v.mount.root
                               + QStringLiteral(" of ") + v.mount.device);
    const Mount root = mountOf(QStringLiteral("/"));
    const Mount home = mountOf(QDir::homePath());
    if (v.mount.mountPoint == QLatin1String("/")
        || (root.isValid() && v.mount.device == root.device)
        || (home.isValid()
            && (v.mount.device == home.device || v.mount.mountPoint == home.mountPoint)))
        return refused(v, DriveVolume::NotThePlayer,
                       QStringLiteral("it is the system's root or home volume"));
    v.ok = true;
    return v;
}
