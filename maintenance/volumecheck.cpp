#include "volumecheck.h"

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

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString canonical(const QString &path)
{
    const QString c = QFileInfo(withoutTrailingSlash(path)).canonicalFilePath();
    return c.isEmpty() ? QString() : withoutTrailingSlash(c);
}

#ifndef Q_OS_MACOS
bool isInside(const QString &path, const QString &folder)
{
    return path == folder || folder == QLatin1String("/")
            || path.startsWith(folder + QLatin1Char('/'));
}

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
    const QString target = canonical(path);
    if (target.isEmpty())
        return best;
#ifdef Q_OS_MACOS
    const QStorageInfo info(target);
    if (info.isValid()) {
        best.mountPoint = withoutTrailingSlash(info.rootPath());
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
        if (!isInside(target, mountPoint))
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

VolumeCheck::Target VolumeCheck::formatTarget(const QString &drivePath)
{
    Target t;
    const QString folder = canonical(drivePath);
    if (drivePath.isEmpty() || folder.isEmpty()) {
        t.reason = QStringLiteral("the drive path does not exist");
        t.refusal = NotThePlayer;
        return t;
    }
    // The player appears under its own name; a link leads to some other place.
    if (QFileInfo(withoutTrailingSlash(drivePath)).isSymLink()) {
        t.reason = QStringLiteral("it is a symbolic link to ") + folder;
        t.refusal = NotThePlayer;
        return t;
    }
    const Mount m = mountOf(folder);
    if (!m.isValid()) {
        t.reason = QStringLiteral("no volume is mounted there");
        t.refusal = NotThePlayer;
        return t;
    }

    if (m.mountPoint != folder) {
        // The demo's player is a plain folder; emptying it is all its formatting does.
        const bool simulated = QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"))
                                       .value(QStringLiteral("Device/SimulatedVolume"), false)
                                       .toBool();
        if (simulated
            && QFileInfo(folder).fileName().compare(QLatin1String("LIRANO4"), Qt::CaseInsensitive)
                    == 0) {
            t.ok = true;
            t.simulated = true;
            t.mountPoint = folder;
            return t;
        }
        t.reason = QStringLiteral("it is not a mount point but a folder on the volume mounted at ")
                + m.mountPoint;
        t.refusal = PlainFolder;
        return t;
    }

    // Only a whole volume, mounted once, may be erased: a bind mount shows a folder of some disk,
    // and a disk mounted elsewhere too would be erased under the feet of that mount.
    if (m.root != QLatin1String("/")) {
        t.reason = QStringLiteral("it shows only the folder ") + m.root + QStringLiteral(" of ")
                + m.device;
        t.refusal = PlainFolder;
        return t;
    }
    if (m.timesMounted > 1) {
        t.reason = m.device + QStringLiteral(" is mounted at more than one place");
        t.refusal = MountedTwice;
        return t;
    }

    t.mountPoint = m.mountPoint;
    t.device = m.device;
    if (!t.device.startsWith(QLatin1String("/dev/")) || !QFileInfo::exists(t.device)) {
        t.reason = QStringLiteral("it is not on a disk device (") + m.device + QLatin1Char(')');
        t.refusal = NotThePlayer;
        return t;
    }

    const Mount root = mountOf(QStringLiteral("/"));
    const Mount home = mountOf(QDir::homePath());
    if (m.mountPoint == QLatin1String("/") || (root.isValid() && m.device == root.device)
        || (home.isValid() && (m.device == home.device || m.mountPoint == home.mountPoint))) {
        t.reason = QStringLiteral("it is the system's root or home volume");
        t.refusal = NotThePlayer;
        return t;
    }

#ifdef Q_OS_MACOS
    t.label = QStorageInfo(folder).name();
#else
    t.label = labelOf(t.device);
#endif
    if (t.label.compare(QLatin1String("LIRANO4"), Qt::CaseInsensitive) != 0) {
        t.reason = QStringLiteral("its label is \"") + t.label + QStringLiteral("\", not LIRANO4");
        t.refusal = NotThePlayer;
        return t;
    }
    t.ok = true;
    return t;
}
