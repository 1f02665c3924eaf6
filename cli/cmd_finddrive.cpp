/*
 * Looks for the connected player and prints its path alone on standard output, so that a script
 * can take the output as it is. When there is none, standard output stays empty, the reason goes
 * to standard error and the status is 1.
 */
#include "command.h"

#include "device/filemanagerlirano.h"
#include "device/osprograms.h"

namespace {

int runFindDrive(const CliArgs &given)
{
    if (!given.positional().isEmpty())
        return given.usageError(QStringLiteral("takes no arguments"));
    FileManagerLirano fileManager;
    const QString drive = fileManager.FindLiranoDrive();
    if (drive.isEmpty()) {
        // The folders searched are named in the message, joined with commas, so a user can see
        // when the volumes setting points elsewhere.
        cliErr()
                << "lirano4 find-drive: no Lirano4 player is connected (no volume named LIRANO4 in "
                << OsPrograms::volumesRoots().join(QStringLiteral(", ")) << ").\n";
        return 1;
    }
    cliOut() << drive << '\n';
    return 0;
}

CliCommandRegistration reg({"find-drive",
                            "",
                            "prints the player's drive path",
                            &runFindDrive,
                            "The player is the volume named LIRANO4 in the volumes folders\n"
                            "(setting Device/VolumesRoot).\n",
                            {},
                            "Exit status:\n"
                            "  0   found; its path is printed\n"
                            "  1   no player is connected\n"
                            "  64  usage error\n"});

} // namespace
