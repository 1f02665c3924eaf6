// lirano4 restore [DRIVE] SRC [--overwrite all|none]: a backup copied back onto the player.

#include "command.h"
#include "maintenancecommand.h"

#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Used for the usage errors and for the registration, so the two cannot differ.
const char *const Usage = "[DRIVE] SRC [--overwrite all|none] [-v]";

// Options and source folder are checked before the drive is looked at. The command object is then
// given its folder and its answers in advance, so the procedure can run without a window.
int runRestore(const QStringList &args)
{
    const QString name = QStringLiteral("restore");
    const QString overwriteOption = QStringLiteral("--overwrite");
    MaintenanceArguments given;
    // At least one folder and at most two: SRC is required, DRIVE is optional.
    if (!parseMaintenanceArguments(name, Usage, args, 1, 2, true, {overwriteOption}, &given))
        return ExitUsage;
    // Without the option the value is "none", so files already on the player are replaced only on
    // request.
    const QString overwrite = given.values.value(overwriteOption, QStringLiteral("none"));
    if (overwrite != QLatin1String("all") && overwrite != QLatin1String("none"))
        return maintenanceUsage(
                name, Usage,
                QStringLiteral("--overwrite takes all or none, not \"%1\"").arg(overwrite));
    // SRC is the last folder in both forms, "restore SRC" and "restore DRIVE SRC". The parser has
    // made sure that there is at least one, which last() needs.
    const QFileInfo source(given.folders.last());
    // Also true for a path that does not exist, so a mistyped SRC ends here before the player is
    // touched.
    if (!source.isDir()) {
        cliErr() << "lirano4 restore: \"" << given.folders.last()
                 << "\" is not a folder; give the folder of a backup.\n";
        return ExitFailed;
    }
    MaintenanceCommand command(name);
    // With a single folder, first() is SRC itself, so the drive is set only when two were given.
    if (given.folders.size() == 2
        && !command.useDrive(given.folders.first(), QStringLiteral("writes files to it")))
        return ExitFailed;
    // Stands in for the folder the user would pick in a window. The path is made absolute and
    // tidied: from /data/work, "../old/./copy" becomes "/data/old/copy".
    command.chooseFolder(QDir::cleanPath(source.absoluteFilePath()));
    // The question about each file that is already on the player.
    if (overwrite == QLatin1String("all"))
        command.answer(procedureTitle("File Esistente"), {Dialogs::YesToAll, Dialogs::Yes});
    else
        command.answer(procedureTitle("File Esistente"), {Dialogs::NoToAll, Dialogs::No});
    // The folder and the answers have to be in place before this call, which starts the procedure;
    // its result becomes the exit status.
    return command.run(&MaintenanceProcedures::restoreSecurityCopyOfSongs, given.verbose);
}

// The default named in this text has to match the fallback value that runRestore uses for
// --overwrite.
CliCommandRegistration reg({"restore", Usage, "copies a backup in SRC back onto the player",
                            &runRestore,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. SRC is the folder a backup was made into. A file\n"
                            "that is already on the player is kept unless --overwrite all is\n"
                            "given. The boxes of the procedure are written to standard error.\n"
                            "Ctrl+C stops the copy at its next safe point; a file is never left\n"
                            "half copied.\n"
                            "\n"
                            "Options:\n"
                            "  --overwrite all|none  keep the files already on the player\n"
                            "                        (none, the default) or replace them (all)\n"
                            "  -v, --verbose  show the log lines of the run too\n" CLI_QUIET_OPTION
                            "\n"
                            "Exit status:\n"
                            "  0   done: the backup is on the player's disk\n"
                            "  1   no player found, DRIVE is not the player's drive, SRC is not a\n"
                            "      folder, or the restore failed\n"
                            "  2   refused: a file could not be copied\n"
                            "  3   stopped by Ctrl+C\n"
                            "  64  usage error\n"});

} // namespace
