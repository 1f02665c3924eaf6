// lirano4 undo [DRIVE] [--dry-run]
// Takes back the last optimizer run on the player from the record the run left on it.

#include "command.h"
#include "drivearg.h"
#include "terminalprogress.h"

#include "device/filemanagerlirano.h"
#include "optimizer/plannedchange.h"
#include "optimizer/runundo.h"

#include <QDir>
#include <QFileInfo>

namespace {

const int ExitLeft = 1;

int usage(const QString &why)
{
    cliErr() << "lirano4 undo: " << why << "\n"
             << "Usage: lirano4 undo [DRIVE] [--dry-run] [--verbose]\n";
    return ExitUsage;
}

int runUndo(const QStringList &args)
{
    QString drive;
    bool verbose = false;
    bool dryRun = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--verbose") || a == QLatin1String("-v"))
            verbose = true;
        else if (a == QLatin1String("--dry-run") || a == QLatin1String("-n"))
            dryRun = true;
        else if (a.startsWith(QLatin1Char('-')))
            return usage(QStringLiteral("unknown option \"%1\"").arg(a));
        else if (drive.isEmpty())
            drive = a;
        else
            return usage(QStringLiteral("only one DRIVE may be given"));
    }
    QString folder;
    if (drive.isEmpty()) {
        FileManagerLirano fileManager;
        folder = fileManager.FindLiranoDrive();
        if (folder.isEmpty()) {
            cliErr() << "lirano4 undo: Lirano4 not found. Switch it on in its connection mode "
                        "and plug it in, or give the drive folder.\n";
            return ExitLeft;
        }
    } else {
        folder = playerDriveArgument(QStringLiteral("undo"), drive);
        if (folder.isEmpty())
            return ExitLeft;
    }

    RunUndo undo(folder);
    undo.setDryRun(dryRun);
    if (dryRun)
        undo.setChangeObserver([](const PlannedChange &change) {
            cliOut() << QString::fromUtf8(change.toJsonLine()) << '\n';
            cliOut().flush();
        });
    // The files that cannot come back, told once: before the record goes when it goes.
    bool deletedTold = false;
    auto tellDeleted = [&deletedTold](const RunUndo::Result &result) {
        if (deletedTold || result.deleted.isEmpty())
            return;
        deletedTold = true;
        cliErr() << "lirano4 undo: " << result.deleted.size()
                 << " unsupported file(s) the run deleted cannot come back:\n";
        for (const QString &path : qAsConst(result.deleted))
            cliErr() << "  " << path << "\n";
        cliErr().flush();
    };
    RunUndo::Result r;
    {
        const CliLogFilter log(verbose);
        TerminalProgress progress(cliErr(), cliShowsProgress() && !dryRun);
        undo.setProgress([&progress](int done, int total) {
            if (done == 0)
                progress.start(total);
            progress.update(done);
        });
        undo.setBeforeRecordGoes([&](const RunUndo::Result &result) {
            progress.clear();
            tellDeleted(result);
        });
        r = undo.run();
    }
    if (!r.driveError.isEmpty()) {
        cliErr() << "lirano4 undo: " << r.driveError << "\n";
        return ExitLeft;
    }
    if (r.noRecord) {
        cliErr() << "lirano4 undo: nothing to take back: no record of an optimizer run on "
                 << QDir::toNativeSeparators(folder) << ".\n";
        return ExitLeft;
    }
    tellDeleted(r);
    if (!r.left.isEmpty()) {
        cliErr() << "lirano4 undo: " << r.left.size() << " thing(s) could not be taken back:\n";
        for (const QString &sentence : qAsConst(r.left))
            cliErr() << "  " << sentence << "\n";
    }
    if (dryRun)
        cliErr() << "lirano4 undo: dry run, nothing was changed.\n";
    else if (r.left.isEmpty())
        cliErr() << "lirano4 undo: done, " << r.movedBack
                 << " file(s) moved back. Switch Lirano4 off and on again to complete the "
                    "procedure.\n";
    return r.left.isEmpty() ? 0 : ExitLeft;
}

CliCommandRegistration reg({"undo", "[DRIVE] [--dry-run] [-v]",
                            "take back the last optimize run on the player", &runUndo,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. Every file the run moved goes back to its old path,\n"
                            "split folders are merged back, playlists get their old bytes back,\n"
                            "and the import file is written anew when the run wrote one. Files\n"
                            "the run deleted cannot come back: they are listed. Files added since\n"
                            "the run stay where they are; a moved file that is gone, or whose old\n"
                            "place is taken, is reported and left. An undo that was interrupted\n"
                            "goes on where it stopped when run again. On a terminal a progress\n"
                            "line shows on standard error.\n"
                            "\n"
                            "Options:\n"
                            "  -n, --dry-run  change nothing; print what would be taken back, one\n"
                            "                 JSON line each on stdout, in the form of the\n"
                            "                 optimize command's dry run\n"
                            "  -v, --verbose  show the log lines too\n" CLI_QUIET_OPTION "\n"
                            "Exit status:\n"
                            "  0   all taken back\n"
                            "  1   something was reported and left, no record of a run, no\n"
                            "      player found, or DRIVE is not the player's drive\n"
                            "  64  usage error\n"});

} // namespace
