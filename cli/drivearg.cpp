/*
 * Turns a DRIVE argument into its canonical path, and accepts it only when the last part of that
 * path is the player's volume name. Both functions print their own refusal and return an empty
 * string, so a caller only tests for empty and returns its exit status.
 */
#include "drivearg.h"

#include "command.h"

#include "device/playerfacts.h"

#include <QFileInfo>

QString playerFolderArgument(const QString &command, const QString &drive, const QString &what)
{
    const QFileInfo given(drive);
    const QString real = given.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so this test has to come before
    // the name is taken from `real`.
    if (!given.isDir() || real.isEmpty()) {
        cliErr() << "lirano4 " << command << ": \"" << drive << "\" is not a folder.\n";
        return QString();
    }
    if (!PlayerFacts::isVolumeName(QFileInfo(real).fileName())) {
        cliErr() << "lirano4 " << command << ": refusing to work on \"" << drive
                 << "\": the player's drive is a folder named LIRANO4, and this command " << what
                 << ".\n";
        return QString();
    }
    return real;
}

QString playerDriveArgument(const QString &command, const QString &drive)
{
    // The name is checked on the resolved folder, so a link named LIRANO4 cannot point the
    // command at another one.
    const QFileInfo given(drive);
    const QString real = given.canonicalFilePath();
    if (!given.isDir() || real.isEmpty()
        || !PlayerFacts::isVolumeName(QFileInfo(real).fileName())) {
        cliErr() << "lirano4 " << command << ": \"" << drive
                 << "\" is not the player's drive: give a folder named LIRANO4.\n";
        return QString();
    }
    return real;
}
