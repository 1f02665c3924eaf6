// lirano4 check [DRIVE]: the system integrity check of the app's start, without a window.

#include "command.h"
#include "drivearg.h"
#include "maintenancecommand.h"

#include "device/filemanagerlirano.h"
#include "maintenance/systemintegrity.h"

namespace {

// Kept apart from 1, which stands for missing files, so a script can tell a damaged system from an
// absent player.
const int ExitNoPlayer = 2;

// The names of missing files go to standard output and the verdict to standard error, so a pipe
// receives bare file names and nothing else. Both ways of getting the drive end in the same
// missingFiles() call.
int runCheck(const CliArgs &given)
{
    const QString name = QStringLiteral("check");
    // Zero means the count of arguments is fine; any other value is already the exit status to
    // return.
    if (const int usage = folderCountError(given, 0, 1))
        return usage;
    const QStringList folders = given.positional();
    QString drive;
    if (!folders.isEmpty()) {
        drive = playerFolderArgument(name, folders.first(),
                                     QStringLiteral("checks the player's system files"));
        if (drive.isEmpty())
            return ExitNoPlayer;
        // A folder given by hand gets a slash at its end before missingFiles() sees it; a drive
        // that was looked for is passed on just as FindLiranoDrive() returns it.
        drive += QLatin1Char('/');
    } else {
        FileManagerLirano fileManager;
        drive = fileManager.FindLiranoDrive();
        if (drive.isEmpty()) {
            cliErr() << "lirano4 check: Lirano4 not found. Switch it on in its connection mode "
                        "and plug it in, or give the drive folder.\n";
            return ExitNoPlayer;
        }
    }
    const QStringList missing = SystemIntegrity::missingFiles(drive);
    for (const QString &file : missing)
        cliOut() << file << '\n';
    // Flushed before the verdict is written to the other stream, so that on a terminal the list
    // stands above the message about it.
    cliOut().flush();
    if (missing.isEmpty()) {
        cliErr() << "lirano4 check: the player's system files are all there.\n";
        return 0;
    }
    // With one file gone out of three required, this says 1 of 3 and the status is 1.
    cliErr() << "lirano4 check: " << missing.size() << " of the player's "
             << SystemIntegrity::requiredFiles().size()
             << " system files are missing (listed on standard output); reinstall the system "
                "with Lirano4Manager.\n";
    return 1;
}

CliCommandRegistration reg({"check",
                            "[DRIVE]",
                            "lists the player's system files that are missing",
                            &runCheck,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. The start file and the player's two programs must be\n"
                            "there, as the app checks them when the player is plugged in. Each\n"
                            "missing one is printed on its own line, relative to DRIVE. Nothing\n"
                            "is changed.\n",
                            {},
                            "Exit status:\n"
                            "  0   the system files are all there\n"
                            "  1   system files are missing (listed)\n"
                            "  2   no player found, or DRIVE is not the player's drive\n"
                            "  64  usage error\n"});

} // namespace
