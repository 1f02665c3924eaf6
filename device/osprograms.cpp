/*
 * Turns each task for the operating system into a program name and an argument list, and finds the
 * folders where volumes are mounted; nothing is started here. The platform is chosen at compile
 * time. On Linux the settings are consulted anew at each call, so a changed value takes effect
 * without a restart. A task with no program to run comes back as an empty ProgramCall, so callers
 * check isValid() before starting it.
 */
#include "osprograms.h"

#include "fileops/userlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#ifndef Q_OS_MACOS
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_MACOS
QSettings deviceSettings()
{
    return QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
}

QString userName()
{
    // The account database is asked first, by real user id; USER is only the fallback, since the
    // environment can lack it or differ from the account. Both can fail, and the result is then
    // empty.
    if (const passwd *pw = getpwuid(getuid()))
        if (pw->pw_name && *pw->pw_name)
            return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}
#endif

// An executable beside the application, or an empty string.
QString besideApplication(const QString &name)
{
    // applicationDirPath() needs an application object. Without one the result is empty, and on
    // Linux the callers go on to PATH.
    if (!QCoreApplication::instance())
        return QString();
    const QString candidate = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    const QFileInfo fi(candidate);
    return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
}

// One of the programs of the unar package: beside the application first, then (Linux) on PATH.
QString archiveProgram(const QString &name)
{
    const QString beside = besideApplication(name);
#ifdef Q_OS_MACOS
    return beside;
#else
    if (!beside.isEmpty())
        return beside;
    return QStandardPaths::findExecutable(name);
#endif
}

} // namespace

namespace OsPrograms {

QStringList volumesRoots()
{
#ifdef Q_OS_MACOS
    return {QStringLiteral("/Volumes")};
#else
    const QString key = QStringLiteral("Device/VolumesRoot");
    QSettings s = deviceSettings();
    // A key that is present wins even when its list is empty: the default roots are then not
    // tried.
    if (s.contains(key))
        return s.value(key).toStringList();
    const QString user = userName();
    if (user.isEmpty())
        return {};
    // Order matters to FindLiranoDrive, which returns the first matching volume: one under /media
    // is taken before one under /run/media.
    return {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
#endif
}

ProgramCall clearLockedFlag(const QString &path)
{
    return {UserLock::program(), UserLock::arguments(path)};
}

ProgramCall hideEntry(const QString &path)
{
#ifdef Q_OS_MACOS
    return {QStringLiteral("chflags"), {QStringLiteral("hidden"), path}};
#else
    Q_UNUSED(path);
    return {};
#endif
}

ProgramCall openFolder(const QString &folder)
{
#ifdef Q_OS_MACOS
    return {QStringLiteral("open"), {folder}};
#else
    return {QStringLiteral("xdg-open"), {folder}};
#endif
}

#ifdef Q_OS_MACOS
ProgramCall formatVolume(const QString &deviceNode, const QString &label)
{
    // diskutil itself with an argument list: the device node never passes through a shell.
    return {QStringLiteral("diskutil"),
            {QStringLiteral("eraseVolume"), QStringLiteral("ExFAT"), label, deviceNode}};
}
#endif

ProgramCall unpackArchive(const QString &archive, const QString &folder)
{
    const QString unar = unarProgram();
    if (unar.isEmpty())
        return {};
    return {unar, {archive, QStringLiteral("-o"), folder, QStringLiteral("-no-directory")}};
}

ProgramCall listArchive(const QString &archive)
{
    const QString lsar = lsarProgram();
    if (lsar.isEmpty())
        return {};
    return {lsar, {QStringLiteral("-j"), archive}};
}

QString unarProgram()
{
    return archiveProgram(QStringLiteral("unar"));
}

QString lsarProgram()
{
    return archiveProgram(QStringLiteral("lsar"));
}

QString formatProgram()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("diskutil");
#else
    const QString configured
            = deviceSettings().value(QStringLiteral("Device/FormatProgram")).toString().trimmed();
    // Blank text counts as not configured too, because the value was trimmed.
    if (configured.isEmpty()) {
        // The helper the package installs beside the program (bin/../libexec/lirano4manager).
        const QFileInfo installed(QCoreApplication::applicationDirPath()
                                  + QStringLiteral("/../libexec/lirano4manager/format-lirano4"));
        // The canonical path has the ".." and any links resolved.
        return installed.isFile() && installed.isExecutable() ? installed.canonicalFilePath()
                                                              : QString();
    }
    // A value with a slash is taken as a path and never searched for: if it is no executable file
    // the result is empty. A relative one is resolved against the working directory, not the
    // application's folder.
    if (configured.contains(QLatin1Char('/'))) {
        const QFileInfo fi(configured);
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    const QString beside = besideApplication(configured);
    if (!beside.isEmpty())
        return beside;
    return QStandardPaths::findExecutable(configured);
#endif
}

} // namespace OsPrograms
