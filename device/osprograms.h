#ifndef OSPROGRAMS_H
#define OSPROGRAMS_H

#include "playerfacts.h"

#include <QString>
#include <QStringList>

// One start of an operating-system program: always a program and an argument list, never a
// shell line, so a path is passed as it is whatever characters it holds.
struct ProgramCall
{
    QString program;
    QStringList arguments;

    // False when this platform has nothing to run for the call (the caller skips it) or the
    // program could not be found.
    bool isValid() const { return !program.isEmpty(); }
};

// The operating-system programs the system starts, per platform, in one place.
// macOS: chflags, open, diskutil, and unar and lsar beside the application.
// Linux: chmod, xdg-open, the formatting helper named by "Device/FormatProgram", unar and lsar
// beside the application or on PATH; the mount roots come from "Device/VolumesRoot".
namespace OsPrograms {

// Folders whose subfolders are mounted volumes ("/Volumes" on macOS).
QStringList volumesRoots();

// Clears the user-locked flag of one file or folder (not recursive).
ProgramCall clearLockedFlag(const QString &path);
// Hides one entry from the system file manager. Not valid on Linux (nothing to run there).
ProgramCall hideEntry(const QString &path);
// Opens a folder in the system file manager (start it detached).
ProgramCall openFolder(const QString &folder);
#ifdef Q_OS_MACOS
// Erases the volume on `deviceNode` and formats it exFAT with `label`. (On Linux the formatting
// helper of formatProgram() is started with the device node and the mount point.)
ProgramCall formatVolume(const QString &deviceNode,
                         const QString &label = QLatin1String(PlayerFacts::VolumeName));
#endif
// Unpacks `archive` directly into `folder` (no extra folder named after the archive).
// Not valid when unar cannot be found.
ProgramCall unpackArchive(const QString &archive, const QString &folder);
// Lists the entries of `archive` as JSON (lsar -j, from the same package as unar), without
// unpacking anything. Not valid when lsar cannot be found.
ProgramCall listArchive(const QString &archive);

// Full path of the unar program: beside the application first, then (Linux) on PATH.
// Empty when not found.
QString unarProgram();
// Full path of the lsar program, looked up as unar is. Empty when not found.
QString lsarProgram();
// The formatting helper: on Linux the setting "Device/FormatProgram" (a bare name is looked up
// on PATH), on macOS diskutil. Empty when not configured or not found.
QString formatProgram();

} // namespace OsPrograms

#endif // OSPROGRAMS_H
