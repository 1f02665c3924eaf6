#ifndef DRIVEARG_H
#define DRIVEARG_H

#include <QString>

// The folder given as a command's DRIVE, resolved with links followed: its real path, or an empty
// string when it is not a folder or not named LIRANO4 (any letter case), said on standard error as
// "lirano4 COMMAND: ...". The name is checked on the resolved path, so a link named LIRANO4 cannot
// point the command at another folder. `what` ends the refusal's sentence: what the command does
// to the drive ("deletes files").
QString playerFolderArgument(const QString &command, const QString &drive, const QString &what);

// The same check said as "lirano4 COMMAND: "DRIVE" is not the player's drive: give a folder named
// LIRANO4.", for the commands that say it so.
QString playerDriveArgument(const QString &command, const QString &drive);

#endif // DRIVEARG_H
