// lirano4 update [DRIVE]: the latest system update downloaded and placed on the player.

#include "command.h"
#include "maintenancecommand.h"

#include "maintenance/maintenanceprocedures.h"

namespace {

// Checks the number of folders, ties a MaintenanceCommand to the given drive if there is one, and
// hands it the procedure to run. Each step can end the command with its own status, and the status
// of the procedure's run is returned as it is.
int runUpdate(const CliArgs &given)
{
    // Zero means the count is right, from none to one folder; anything else is already the exit
    // status.
    if (const int usage = folderCountError(given, 0, 1))
        return usage;
    const QStringList folders = given.positional();
    MaintenanceCommand command(QStringLiteral("update"));
    // The empty test comes first: it guards first() and skips the drive check when no DRIVE was
    // given.
    if (!folders.isEmpty()
        && !command.useDrive(folders.first(), QStringLiteral("replaces its system update")))
        return ExitFailed;
    // Passed as a pointer to member, so the command object decides when the procedure is called.
    return command.run(&MaintenanceProcedures::updateLiranoWithLastRelease);
}

// No usageStatus is given, so usage errings end with the default ExitUsage, the 64 in the text
// below.
CliCommandRegistration reg({"update",
                            "[DRIVE] [-v]",
                            "downloads the latest system update onto the player",
                            &runUpdate,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. The update comes from the download server of the\n"
                            "setting Network/DownloadBaseUrl; an archive with an entry that\n"
                            "would land outside its folder, or a link, is refused whole. The\n"
                            "player applies the update at its next start. The songs are not\n"
                            "touched. On a terminal a progress line shows the download's bytes\n"
                            "and the copy's files. Ctrl+C stops at the next safe point; a\n"
                            "half-placed update is taken away again.\n",
                            {},
                            "Exit status:\n"
                            "  0   done: the update is on the player's disk\n"
                            "  1   no player found, DRIVE is not the player's drive, or the\n"
                            "      download, the unpacking or the copy failed\n"
                            "  2   refused: the procedure asked what no option answers\n"
                            "  3   stopped by Ctrl+C\n"
                            "  64  usage error\n",
                            /* verbose */ true});

} // namespace
