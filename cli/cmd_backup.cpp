// lirano4 backup [DRIVE] DEST: the songs' backup of the app's advanced page, into DEST.

#include "command.h"
#include "maintenancecommand.h"

#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Turns the command line into a scripted run of the backup procedure: the folders are parsed, the
// drive and destination handed to a MaintenanceCommand, and the replies to the procedure's boxes
// set up before run starts it. The registration at the end ties the command's name to runBackup
// and holds the help text, whose exit codes have to stay in step with what runBackup returns.
const char *const Usage = "[DRIVE] DEST [-v]";

int runBackup(const QStringList &args)
{
    MaintenanceArguments given;
    if (!parseMaintenanceArguments(QStringLiteral("backup"), Usage, args, 1, 2, true, {}, &given))
        return ExitUsage;
    MaintenanceCommand command(QStringLiteral("backup"));
    // DRIVE is present only when there are two folders. With one, first() would be DEST, so
    // useDrive is skipped and the player is left to be looked for.
    if (given.folders.size() == 2
        && !command.useDrive(given.folders.first(), QStringLiteral("copies its songs")))
        return ExitFailed;
    // last() is DEST in both forms. It is made absolute and tidy: from /home/u, out/../copy/
    // becomes /home/u/copy.
    command.chooseFolder(QDir::cleanPath(QFileInfo(given.folders.last()).absoluteFilePath()));
    // "N files will be copied, go on?" asks whether to make the backup: what this command is for.
    command.answer(procedureTitle("BackUp"), {Dialogs::Yes});
    // No answer is set here for this box, only the text that tells the user how to go on.
    command.advise(procedureTitle("Trovati alcuni files"),
                   QStringLiteral("DEST holds files, and the backup would delete them before it "
                                  "copies; give an empty or a new folder as DEST"));
    return command.run(&MaintenanceProcedures::makeSecurityCopyOfSongs, given.verbose);
}

CliCommandRegistration reg({"backup", Usage, "copies the player's songs and playlists into DEST",
                            &runBackup,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. DEST is a folder on the computer, empty or new (it\n"
                            "is made): a folder that holds files is refused, since the backup\n"
                            "would empty it first. The system folders are left out; from System\n"
                            "only the playlists are copied. The boxes of the procedure are\n"
                            "written to standard error. Ctrl+C stops the copy at its next safe\n"
                            "point.\n"
                            "\n"
                            "Options:\n"
                            "  -v, --verbose  show the log lines of the run too\n" CLI_QUIET_OPTION
                            "\n"
                            "Exit status:\n"
                            "  0   done: every file is in DEST and on its disk\n"
                            "  1   no player found, DRIVE is not the player's drive, or the\n"
                            "      backup failed\n"
                            "  2   refused: DEST holds files, or a file could not be copied\n"
                            "  3   stopped by Ctrl+C\n"
                            "  64  usage error\n"});

} // namespace
