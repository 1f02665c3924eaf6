// lirano4 import-sql [DRIVE] [-v]
// The optimizer's song-database step on its own, as a run of the optimizer with only that step:
// a run left unfinished is completed first, and the playlists follow the songs it renames.

#include "command.h"
#include "drivearg.h"

#include "optimizerrun.h"
#include "terminalprogress.h"

#include "optimizer/archiveoptimizer.h"
#include "optimizer/songdatabasestep.h"
#include "songdb/databaseimportstep.h"

#include <QDir>
#include <QFileInfo>

namespace {

// As lirano4 optimize where the meaning is the same.
const int ExitNoPlayer = 1;
// Also covers a player that goes away or refuses the run before the file is written.
const int ExitNotWritten = 2;
const int ExitStopped = 3;
// The weakest failure: it is returned only when the import step itself ended well but the run had
// other problems.
const int ExitIncomplete = 4;

// Shared by the outcomes where the import file is absent because of an error. An empty error gives
// the plain sentence, otherwise the reason follows a colon.
void notCreated(const QString &importFilePath, const QString &error)
{
    cliErr() << "lirano4 import-sql: the import file " << QDir::toNativeSeparators(importFilePath)
             << " could not be created";
    if (!error.isEmpty())
        cliErr() << ": " << error;
    cliErr() << ".\n";
}

// Sets up an optimizer with one step, runs it, then works out the exit status from three sources
// in turn: the optimizer's failCode, the step's own result, and the problems gathered over the
// whole run.
int runImportSql(const CliArgs &given)
{
    const QStringList drives = given.positional();
    if (drives.size() > 1)
        return given.usageError(QStringLiteral("at most one argument, the player's drive folder"));
    // Without an argument this is an empty string, and no override is set: the optimizer then
    // looks for the player itself.
    const QString drive = drives.value(0);

    ArchiveOptimizer optimizer;
    if (!drive.isEmpty()) {
        // The step renames and moves songs.
        const QString real = playerDriveArgument(QStringLiteral("import-sql"), drive);
        if (real.isEmpty())
            return ExitNoPlayer;
        // The path returned by the check is used from here on, not the text the user typed.
        optimizer.setDriveOverride(real);
    }
    // All four switches are set explicitly, so the run does not depend on the optimizer's
    // defaults.
    optimizer.doDelete = false;
    optimizer.doMove = false;
    optimizer.doSplit = false;
    optimizer.doDatabase = true;
    // Tells a result delivered by the step from the untouched r. Without it, a run that ended
    // early would be reported from a status nobody set.
    bool ran = false;
    DatabaseImportStep::Result r;
    // The callback writes to r and ran by reference, which works because the run takes place
    // inside this function while both are alive.
    optimizer.databaseStep = songDatabaseStep({}, [&](const DatabaseImportStep::Result &result) {
        r = result;
        ran = true;
    });

    {
        // The inner block ends the progress object's life before any of the messages below are
        // printed.
        TerminalProgress progress(cliErr(), cliShowsProgress());
        runOptimizer(optimizer, QStringLiteral("import-sql"), progress);
    }

    // Comes before drivePath is used, since without a player there is no drive to name in a
    // message.
    if (optimizer.failCode == 1) {
        cliErr() << "lirano4 import-sql: no Lirano4 player found; nothing was changed.\n";
        return ExitNoPlayer;
    }
    // Built here for the early exits, where the step has given no usable path of its own.
    const QString importFilePath = optimizer.drivePath + DatabaseImportStep::importFileName();
    if (ran && r.status == DatabaseImportStep::NoPlayer) {
        // Gone between the start of the run and the step.
        notCreated(importFilePath, QStringLiteral("the player was disconnected"));
        return ExitNotWritten;
    }
    if (!ran) {
        // The run ended before the step: nothing was renamed and no import file written.
        if (optimizer.trouble == ArchiveOptimizer::DriveRefused) {
            notCreated(importFilePath, optimizer.driveRefusal);
            return ExitNotWritten;
        }
        if (optimizer.trouble == ArchiveOptimizer::DriveReadOnly) {
            notCreated(importFilePath, QStringLiteral("the player's disk is read-only"));
            return ExitNotWritten;
        }
        if (optimizer.trouble == ArchiveOptimizer::DriveLost) {
            notCreated(importFilePath, QStringLiteral("the player was disconnected"));
            return ExitNotWritten;
        }
        // None of the three drive troubles applies, so a run that never reached the step is
        // reported as stopped.
        cliErr() << "lirano4 import-sql: stopped; no import file written.\n";
        return ExitStopped;
    }

    // Kept in a variable instead of returned at once, so that the songs moved or left behind are
    // listed below whatever became of the import file.
    int status = 0;
    switch (r.status) {
    case DatabaseImportStep::NoPlayer: // returned above
    case DatabaseImportStep::NotCreated:
        notCreated(r.importFilePath, r.error);
        status = ExitNotWritten;
        break;
    case DatabaseImportStep::Stopped:
        cliErr() << "lirano4 import-sql: stopped; no import file written.\n";
        status = ExitStopped;
        break;
    // An up-to-date list counts as success: status stays 0 although no file was written.
    case DatabaseImportStep::NothingToWrite:
        cliOut() << "The player's song list is up to date: 0 INSERT lines, 0 DELETE lines; no "
                    "import file written.\n";
        break;
    case DatabaseImportStep::Written:
        cliOut() << "Wrote " << QDir::toNativeSeparators(r.importFilePath) << ": " << r.insertLines
                 << " INSERT lines, " << r.deleteLines << " DELETE lines";
        if (r.fullRebuild)
            cliOut() << " (no songs read from the player's database: its song list is rebuilt)";
        cliOut() << ".\n";
        break;
    }
    // Moved songs are work done and go to standard output; those left in place are problems and go
    // to standard error.
    for (const QString &moved : r.invalidFiles)
        cliOut() << "Unreadable song moved to " << QDir::toNativeSeparators(moved) << "\n";
    for (const QString &left : r.notHandled)
        cliErr() << "lirano4 import-sql: left where it is (not moved, or its name cannot be read): "
                 << QDir::toNativeSeparators(left) << "\n";
    // The rest of the run's problems: a rename undone because a playlist naming the song could
    // not be written, a run left unfinished that could not be completed.
    for (const QString &f : qAsConst(optimizer.problemFiles)) {
        // Files printed by the loop above are skipped. With a and b in problemFiles and a in
        // notHandled, only b is printed here.
        if (!r.notHandled.contains(f))
            cliErr() << "lirano4 import-sql: could not be renamed or followed in the playlists: "
                     << QDir::toNativeSeparators(f) << "\n";
    }
    // The count can be higher than the number of names kept: 120 problems with 100 names end in
    // one line of dots.
    if (optimizer.problemCount > optimizer.problemFiles.size())
        cliErr() << "  ...\n";
    // A missing or stopped import file outranks the other problems, so 2 or 3 is returned even if
    // some renames failed as well.
    if (status != 0)
        return status;
    // Reached only when the step ended in Written or NothingToWrite, so the loss of the drive
    // makes the run incomplete, not unwritten.
    if (optimizer.trouble == ArchiveOptimizer::DriveLost) {
        cliErr() << "lirano4 import-sql: Lirano4 was disconnected during the run. Plug it in "
                    "again and run this command once more.\n";
        return ExitIncomplete;
    }
    return optimizer.problemCount > 0 ? ExitIncomplete : 0;
}

CliCommandRegistration reg(
        {"import-sql",
         "[DRIVE] [-v]",
         "writes the song-database import file (LiranoImportDB.sql)",
         &runImportSql,
         "DRIVE is the player's folder (named LIRANO4); without it the player\n"
         "is looked for. Songs get names the player accepts on the way, and the\n"
         "playlists that name them follow. Ctrl+C stops before the import file\n"
         "is written. On a terminal a progress line shows the songs read.\n",
         {},
         "Exit status:\n"
         "  0   the import file was written, or the player's song list is up\n"
         "      to date\n"
         "  1   no player found, or DRIVE is not the player's drive\n"
         "  2   the import file could not be written (read-only or full disk,\n"
         "      player disconnected or in use by another run)\n"
         "  3   stopped; no import file written\n"
         "  4   the import file was written, but some songs could not be\n"
         "      renamed or moved, or a playlist could not follow them\n"
         "  64  usage error\n",
         /* verbose */ true});

} // namespace
