// lirano4 backup [DRIVE] DEST: the songs' backup of the app's advanced page, into DEST.

#include "command.h"
#include "maintenancecommand.h"

#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Turns the command line into one unattended run of the backup procedure. The arguments are
// checked first, then the drive, the destination and the replies to the procedure's questions are
// set on a MaintenanceCommand, and only then does run start the copy, whose result becomes the
// exit status. The registration object below ties this function to the word "backup" and its help.
int runBackup(const CliArgs &given)
{
    // A count other than one or two folders ends here, with the nonzero code handed on as the exit
    // status.
    if (const int usage = folderCountError(given, 1, 2))
        return usage;
    const QStringList folders = given.positional();
    MaintenanceCommand command(QStringLiteral("backup"));
    command.procedures().verifyBackups = given.isSet("verify");
    // Only two folders name a drive, the first one; a lone folder is DEST, and the player is then
    // looked for.
    if (folders.size() == 2
        && !command.useDrive(folders.first(), QStringLiteral("copies its songs")))
        return ExitFailed;
    // DEST is last in both forms. It is made absolute against the current folder and tidied: run
    // from /home/u, ../out/ becomes /home/out.
    command.chooseFolder(QDir::cleanPath(QFileInfo(folders.last()).absoluteFilePath()));
    // "N files will be copied, go on?" asks whether to make the backup: what this command is for.
    command.answer(procedureTitle("BackUp"), {Dialogs::Yes});
    // This box gets advice and no Yes, as agreeing to it would empty the folder. Both titles must
    // match the procedure's own wording, or the reply would miss its box.
    command.advise(procedureTitle("Trovati alcuni files"),
                   QStringLiteral("DEST holds files, and the backup would delete them before it "
                                  "copies; give an empty or a new folder as DEST"));
    return command.run(&MaintenanceProcedures::makeSecurityCopyOfSongs);
}

// Built during static initialisation, so runBackup is reached through the pointer given here. The
// option name "verify" must stay the same as the one runBackup passes to isSet, and the folder
// counts in the usage text must agree with its check.
CliCommandRegistration reg({"backup",
                            "[DRIVE] DEST [--verify] [-v]",
                            "copies the player's songs and playlists into DEST",
                            &runBackup,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. DEST is a folder on the computer, empty or new (it\n"
                            "is made): a folder that holds files is refused, since the backup\n"
                            "would empty it first. Every file is copied, hidden ones too; left\n"
                            "out are the player's system areas (from System only the playlists\n"
                            "are copied) and what the computer itself puts on a disk (.DS_Store,\n"
                            "._*, .Spotlight-V100, ...), counted in the closing line. The boxes\n"
                            "of the procedure are written to standard error. Ctrl+C stops the\n"
                            "copy at its next safe point.\n",
                            {{"verify", nullptr,
                              "read the backup back from its disk and compare it\n"
                              "with the player, file by file (size, then bytes)"}},
                            "Exit status:\n"
                            "  0   done: every file is in DEST and on its disk (with --verify:\n"
                            "      and read back the same as on the player)\n"
                            "  1   no player found, DRIVE is not the player's drive, the backup\n"
                            "      failed, or with --verify a file in DEST differs (named)\n"
                            "  2   refused: DEST holds files, or a file could not be copied\n"
                            "  3   stopped by Ctrl+C\n"
                            "  64  usage error\n",
                            /* verbose */ true});

} // namespace
