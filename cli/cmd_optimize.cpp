// lirano4 optimize [DRIVE] [--steps delete,move,split,database] [--dry-run]
// The optimizer run of the app's OTTIMIZZA button, without a window. --dry-run prints the
// changes the run would make, one JSON line each, and changes nothing.
// Exit status: 0 done, 1 no player, 2 song database not created, 3 stopped, 4 not everything
// could be done (files not moved or deleted, player disconnected, read-only disk), 64 usage.

#include "command.h"
#include "drivearg.h"
#include "optimizerrun.h"
#include "terminalprogress.h"

#include "optimizer/archiveoptimizer.h"
#include "optimizer/plannedchange.h"
#include "optimizer/songdatabasestep.h"

#include <QSet>

namespace {

const int ExitStopped = 3;
// Statuses 1 and 2 have no constant here; they are returned as plain numbers below.
const int ExitIncomplete = 4;

struct OptimizeArgs
{
    QString drive;
    bool dryRun = false;
    // parseArgs also takes its list of valid names from this default, so a new step has to be
    // added here as well as in runOptimize.
    QStringList steps {"delete", "move", "split", "database"};
};

// -1 when the arguments are good (in *out), else the exit status of the usage error.
int parseArgs(const CliArgs &given, OptimizeArgs *out)
{
    const QStringList drives = given.positional();
    if (drives.size() > 1)
        return given.usageError(QStringLiteral("only one DRIVE may be given"));
    out->drive = drives.value(0);
    out->dryRun = given.isSet("dry-run");
    if (!given.isSet("steps"))
        return -1;
    const QStringList allSteps = out->steps;
    out->steps.clear();
    for (QString s : given.value("steps").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        s = s.trimmed().toLower();
        if (!allSteps.contains(s))
            return given.usageError(QStringLiteral("unknown step \"%1\" (steps: %2)")
                                            .arg(s, allSteps.join(QLatin1Char(','))));
        out->steps.append(s);
    }
    if (out->steps.isEmpty())
        return given.usageError(QStringLiteral("--steps needs at least one step"));
    return -1;
}

// The run with its labels on standard error (not with -q), and on a terminal the progress as one
// line redrawn in place; nothing of the progress goes to a pipe or a file. False when it was
// stopped.
bool runWithProgress(ArchiveOptimizer &optimizer)
{
    TerminalProgress progress(cliErr(), cliShowsProgress());
    const QObject run; // the connections below end with the progress
    QObject::connect(&optimizer, &ArchiveOptimizer::updateLabelAction, &run,
                     [&](const QString &text) {
                         if (cliQuiet())
                             return;
                         progress.clear();
                         cliErr() << text << '\n';
                         cliErr().flush();
                     });
    return runOptimizer(optimizer, QStringLiteral("optimize"), progress);
}

// What the run's end means for the user, and the exit status.
int reportRun(const ArchiveOptimizer &optimizer, bool finished, bool dryRun)
{
    switch (optimizer.trouble) {
    case ArchiveOptimizer::NoTrouble:
        break;
    case ArchiveOptimizer::DriveReadOnly:
        cliErr() << "lirano4 optimize: the player's disk is read-only; nothing was changed.\n";
        return ExitIncomplete;
    case ArchiveOptimizer::DriveRefused:
        cliErr() << "lirano4 optimize: " << optimizer.driveRefusal << "; nothing was changed.\n";
        return ExitIncomplete;
    case ArchiveOptimizer::DriveLost:
        cliErr() << "lirano4 optimize: Lirano4 was disconnected during the run. Plug it in "
                    "again and run this command once more: it finishes the interrupted work.\n";
        return ExitIncomplete;
    case ArchiveOptimizer::FilesNotHandled: {
        // Names that cannot be read are told apart: no full disk or lock is to blame for them.
        QStringList others = optimizer.problemFiles;
        for (const QString &f : optimizer.undecodableFiles)
            others.removeOne(f);
        const int unreadable = optimizer.undecodableFiles.size();
        const int rest = optimizer.problemCount - unreadable;
        if (unreadable > 0) {
            cliErr() << "lirano4 optimize: " << unreadable
                     << " name(s) cannot be read (not valid UTF-8) and were left as they are:\n";
            for (const QString &f : qAsConst(optimizer.undecodableFiles))
                cliErr() << "  " << f << "\n";
        }
        if (rest > 0) {
            cliErr() << "lirano4 optimize: " << rest
                     << " file(s) could not be moved or deleted (disk full or locked files):\n";
            for (const QString &f : qAsConst(others))
                cliErr() << "  " << f << "\n";
            if (rest > others.size())
                cliErr() << "  ...\n";
        }
        if (optimizer.failCode == 2)
            break;
        // Stopped is what the user asked for, and says that the rest was not done either.
        if (!finished) {
            cliErr() << "lirano4 optimize: stopped.\n";
            return ExitStopped;
        }
        return ExitIncomplete;
    }
    }
    switch (optimizer.failCode) {
    case 0:
        break;
    case 1:
        cliErr() << "lirano4 optimize: Lirano4 not found. Switch it on in its connection mode "
                    "and plug it in, or give the drive folder.\n";
        return 1;
    default:
        cliErr() << "lirano4 optimize: the song database was not created.\n";
        return 2;
    }
    if (!finished) {
        cliErr() << "lirano4 optimize: stopped.\n";
        return ExitStopped;
    }
    if (dryRun) {
        cliErr() << "lirano4 optimize: dry run, nothing was changed.\n";
        return 0;
    }
    cliErr() << "lirano4 optimize: done. Switch Lirano4 off and on again to complete the "
                "procedure.\n";
    return 0;
}

int runOptimize(const CliArgs &args)
{
    OptimizeArgs given;
    const int usageError = parseArgs(args, &given);
    if (usageError >= 0)
        return usageError;

    ArchiveOptimizer optimizer;
    if (!given.drive.isEmpty()) {
        // This command deletes files: only ever the player's own folder.
        const QString real = playerFolderArgument(QStringLiteral("optimize"), given.drive,
                                                  QStringLiteral("deletes files"));
        if (real.isEmpty())
            return 1;
        optimizer.setDriveOverride(real);
    }
    optimizer.doDelete = given.steps.contains(QLatin1String("delete"));
    optimizer.doMove = given.steps.contains(QLatin1String("move"));
    optimizer.doSplit = given.steps.contains(QLatin1String("split"));
    optimizer.doDatabase = given.steps.contains(QLatin1String("database"));
    optimizer.databaseStep = songDatabaseStep();
    if (given.dryRun) {
        // The plan on stdout, a line a change, as the run would make them.
        optimizer.setDryRun(true);
        optimizer.setChangeObserver([](const PlannedChange &change) {
            cliOut() << QString::fromUtf8(change.toJsonLine()) << '\n';
            cliOut().flush();
        });
    }
    const bool finished = runWithProgress(optimizer);
    return reportRun(optimizer, finished, given.dryRun);
}

CliCommandRegistration reg({"optimize",
                            "[DRIVE] [--steps delete,move,split,database] [--dry-run] [-v]",
                            "tidies the song archive on the player (the app's OPTIMIZE)",
                            &runOptimize,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. Ctrl+C stops the run at its next safe point. On a\n"
                            "terminal a progress line shows each step's files done, the rate and\n"
                            "the time left.\n",
                            {{"steps", "LIST", "only these steps, comma-separated (default: all)"},
                             {"n,dry-run", nullptr,
                              "change nothing; print the changes the run would\n"
                              "make, in its order, one JSON line each on stdout:\n"
                              "{\"op\":\"move\",\"from\":P,\"to\":P},\n"
                              "{\"op\":\"delete\",\"path\":P},\n"
                              "{\"op\":\"playlist\",\"path\":P,\"lines\":N},\n"
                              "{\"op\":\"import-file\",\"insert\":N,\"delete\":M}\n"
                              "(paths relative to the drive); exit status as for\n"
                              "the run"}},
                            "Exit status:\n"
                            "  0   done\n"
                            "  1   no player found, or DRIVE is not the player's drive\n"
                            "  2   the song database was not created\n"
                            "  3   stopped\n"
                            "  4   not everything could be done (files not moved or deleted,\n"
                            "      player disconnected, read-only disk, DRIVE in use by another\n"
                            "      run or not the player's own volume)\n"
                            "  64  usage error\n",
                            /* verbose */ true});

} // namespace
