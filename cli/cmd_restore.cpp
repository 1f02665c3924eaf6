// lirano4 restore [DRIVE] SRC [--overwrite all|none]: a backup copied back onto the player.

#include "command.h"
#include "maintenancecommand.h"

#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Checks the arguments, then prepares a MaintenanceCommand with the drive, the backup folder and
// the answers to its question, and finally lets it run the restore procedure. Everything must be
// set before run(), whose result becomes the exit status.
int runRestore(const CliArgs &given)
{
    const QString name = QStringLiteral("restore");
    if (const int usage = folderCountError(given, 1, 2))
        return usage;
    const QStringList folders = given.positional();
    // Without the option the answer is none, so files on the player are replaced only on an
    // explicit request.
    const QString overwrite
            = given.isSet("overwrite") ? given.value("overwrite") : QStringLiteral("none");
    // Compared exactly: "All" or an empty value is a usage error, not a silent default.
    if (overwrite != QLatin1String("all") && overwrite != QLatin1String("none"))
        return given.usageError(
                QStringLiteral("--overwrite takes all or none, not \"%1\"").arg(overwrite));
    // SRC is the last argument in both forms: in "restore /b" it is /b and no drive is given, in
    // "restore /p /b" the drive is /p.
    const QFileInfo source(folders.last());
    if (!source.isDir()) {
        cliErr() << "lirano4 restore: \"" << folders.last()
                 << "\" is not a folder; give the folder of a backup.\n";
        return ExitFailed;
    }
    MaintenanceCommand command(name);
    // With a single folder useDrive() is not called, since that folder is SRC and must not be
    // taken for the player. A refused drive ends the command before the procedure starts.
    if (folders.size() == 2
        && !command.useDrive(folders.first(), QStringLiteral("writes files to it")))
        return ExitFailed;
    // Made absolute and tidied: from /home/u/x, "../b/" becomes /home/u/b.
    command.chooseFolder(QDir::cleanPath(source.absoluteFilePath()));
    // The question about each file that is already on the player.
    if (overwrite == QLatin1String("all"))
        command.answer(procedureTitle("File Esistente"), {Dialogs::YesToAll, Dialogs::Yes});
    else
        command.answer(procedureTitle("File Esistente"), {Dialogs::NoToAll, Dialogs::No});
    // The procedure is passed as a member pointer; the command calls it with the choices stored
    // above.
    return command.run(&MaintenanceProcedures::restoreSecurityCopyOfSongs);
}

CliCommandRegistration reg({"restore",
                            "[DRIVE] SRC [--overwrite all|none] [-v]",
                            "copies a backup in SRC back onto the player",
                            &runRestore,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. SRC is the folder a backup was made into. A file\n"
                            "that is already on the player is kept unless --overwrite all is\n"
                            "given. The boxes of the procedure are written to standard error.\n"
                            "Ctrl+C stops the copy at its next safe point; a file is never left\n"
                            "half copied.\n",
                            {{"overwrite", "all|none",
                              "keep the files already on the player\n"
                              "(none, the default) or replace them (all)"}},
                            "Exit status:\n"
                            "  0   done: the backup is on the player's disk\n"
                            "  1   no player found, DRIVE is not the player's drive, SRC is not a\n"
                            "      folder, or the restore failed\n"
                            "  2   refused: a file could not be copied\n"
                            "  3   stopped by Ctrl+C\n"
                            "  64  usage error\n",
                            /* verbose */ true});

} // namespace
