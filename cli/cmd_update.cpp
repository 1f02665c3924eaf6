// lirano4 update [DRIVE]: the latest system update downloaded and placed on the player.

#include "command.h"
#include "maintenancecommand.h"

#include "maintenance/maintenanceprocedures.h"

namespace {

// Shared by the registration and the parser's error message, so --help and a usage error show the
// same synopsis.
const char *const Usage = "[DRIVE] [-v]";

// Parses, fixes the drive if one was given, and leaves the rest to MaintenanceCommand, whose run()
// also works out the exit status.
int runUpdate(const QStringList &args)
{
    MaintenanceArguments given;
    // Takes zero or one folder, allows -v and knows no option with a value: both "update A B" and
    // "update --force" end here with 64, the reason already printed.
    if (!parseMaintenanceArguments(QStringLiteral("update"), Usage, args, 0, 1, true, {}, &given))
        return ExitUsage;
    MaintenanceCommand command(QStringLiteral("update"));
    // The drive has to be set before run(). The phrase completes the refusal "...and this command
    // replaces its system update". With no folder given, no override is set.
    if (!given.folders.isEmpty()
        && !command.useDrive(given.folders.first(), QStringLiteral("replaces its system update")))
        return ExitFailed;
    // No answers are registered for this command, so a box with two or more buttons is declined,
    // and the run then ends as refused unless Ctrl+C came first.
    return command.run(&MaintenanceProcedures::updateLiranoWithLastRelease, given.verbose);
}

CliCommandRegistration reg({"update", Usage,
                            "downloads the latest system update and places it on the player",
                            &runUpdate,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. The update comes from the download server of the\n"
                            "setting Network/DownloadBaseUrl; an archive with an entry that\n"
                            "would land outside its folder, or a link, is refused whole. The\n"
                            "player applies the update at its next start. The songs are not\n"
                            "touched. On a terminal a progress line shows the download's bytes\n"
                            "and the copy's files. Ctrl+C stops at the next safe point; a\n"
                            "half-placed update is taken away again.\n"
                            "\n"
                            "Options:\n"
                            "  -v, --verbose  show the log lines of the run too\n" CLI_QUIET_OPTION
                            "\n"
                            "Exit status:\n"
                            "  0   done: the update is on the player's disk\n"
                            "  1   no player found, DRIVE is not the player's drive, or the\n"
                            "      download, the unpacking or the copy failed\n"
                            "  2   refused: the procedure asked what no option answers\n"
                            "  3   stopped by Ctrl+C\n"
                            "  64  usage error\n"});

} // namespace
