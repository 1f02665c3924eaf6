// lirano4 undo [DRIVE] [--dry-run] [--list]
// Takes back the last optimizer run on the player from the record the run left on it.

#include "command.h"
#include "drivearg.h"
#include "terminalprogress.h"

#include "device/filemanagerlirano.h"
#include "optimizer/plannedchange.h"
#include "optimizer/runrecord.h"
#include "optimizer/runundo.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Finds the player's folder, from DRIVE or by searching, then either prints the run records kept
// there or has a RunUndo take a run back. The undo reports through callbacks while it works
// (planned changes, progress, deleted files) and through one Result at its end, which becomes
// messages and the exit status. The record table and the dry run's JSON lines go to standard
// output and all messages to standard error, so the output can be piped.
const int ExitLeft = 1;
const int ExitStopped = 3;

// A name as the JSON lines spell it: a newline or a quote in it cannot break the list.
QString quoted(const QString &path)
{
    return QString::fromUtf8(PlannedChange::jsonString(path));
}

// An empty list counts as success here, whereas runUndo returns ExitLeft when there is no record
// to take back.
int listRecords(const QString &folder)
{
    QVector<RunRecord::Info> records;
    QString why;
    if (!RunUndo::records(folder, &records, &why)) {
        cliErr() << "lirano4 undo: " << why << "\n";
        return ExitLeft;
    }
    if (records.isEmpty()) {
        cliErr() << "lirano4 undo: no record of an optimizer run on "
                 << QDir::toNativeSeparators(folder) << ".\n";
        return 0;
    }
    // Newest first, as undo takes them back; the one it takes next is marked.
    int next = records.size() - 1;
    // Records stand oldest first, so the search runs down from the last index past runs that
    // changed no files. With three records of which only the first changed files, next goes 2, 1,
    // 0. When none did, it ends at -1: no row is marked and the footer is left out. The bound is
    // tested first because at(-1) is out of range.
    while (next >= 0 && !records.at(next).changesFiles())
        --next;
    cliOut() << "   run  began (UTC)            moves  deletes  playlists  import file\n";
    for (int i = records.size() - 1; i >= 0; --i) {
        const RunRecord::Info &r = records.at(i);
        const QString began = r.began.isValid()
                ? r.began.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                : QStringLiteral("?");
        // The widths follow the header line: 6 columns for mark and number, two spaces, the
        // 19-character date padded to 21, then 7, 9 and 11. Change both together.
        cliOut() << (i == next ? "*" : " ") << QString::number(r.number).rightJustified(5) << "  "
                 << began.leftJustified(21) << QString::number(r.moves).rightJustified(7)
                 << QString::number(r.deletes).rightJustified(9)
                 << QString::number(r.playlists).rightJustified(11) << "  "
                 << (r.importFile ? "written" : "-") << "\n";
    }
    if (next >= 0)
        cliOut() << "* taken back by the next undo"
                 << (next < records.size() - 1 ? ", with the runs above it" : "") << "\n";
    cliOut().flush();
    return 0;
}

int runUndo(const CliArgs &given)
{
    const QStringList drives = given.positional();
    if (drives.size() > 1)
        return given.usageError(QStringLiteral("only one DRIVE may be given"));
    // value(0) gives an empty string when there is no argument, so a DRIVE typed as "" also starts
    // the search for the player.
    const QString drive = drives.value(0);
    const bool dryRun = given.isSet("dry-run");
    const bool list = given.isSet("list");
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
        // The refusal has already been said on standard error when this comes back empty; only the
        // status is left to give.
        folder = playerDriveArgument(QStringLiteral("undo"), drive);
        if (folder.isEmpty())
            return ExitLeft;
    }
    // Returns before a RunUndo exists, so --list wins when --dry-run is given too.
    if (list)
        return listRecords(folder);

    RunUndo undo(folder);
    undo.setDryRun(dryRun);
    if (dryRun)
        undo.setChangeObserver([](const PlannedChange &change) {
            cliOut() << QString::fromUtf8(change.toJsonLine()) << '\n';
            cliOut().flush();
        });
    // The files that cannot come back, told once: before the record goes when it goes.
    bool deletedTold = false;
    // Called from the hook below and again after the run. An empty list returns before the flag is
    // set, so files that turn up only in the final result are still told.
    auto tellDeleted = [&deletedTold](const RunUndo::Result &result) {
        if (deletedTold || result.deleted.isEmpty())
            return;
        deletedTold = true;
        cliErr() << "lirano4 undo: " << result.deleted.size()
                 << " unsupported file(s) the run deleted cannot come back:\n";
        for (const QString &path : qAsConst(result.deleted))
            cliErr() << "  " << quoted(path) << "\n";
        cliErr().flush();
    };
    RunUndo::Result r;
    bool stop = false;
    {
        // Off in a dry run, whose JSON lines may go to the same terminal. The callbacks set on the
        // undo below refer to this object, so run() has to be called inside this block.
        TerminalProgress progress(cliErr(), cliShowsProgress() && !dryRun);
        // A call with done at 0 opens the line with the total; every call, that one included, then
        // moves it.
        undo.setProgress([&progress](int done, int total) {
            if (done == 0)
                progress.start(total);
            progress.update(done);
        });
        // The progress line is cleared first, or the list of files would run into it.
        undo.setBeforeRecordGoes([&](const RunUndo::Result &result) {
            progress.clear();
            tellDeleted(result);
        });
        // Ctrl+C: the undo stops between two lines of the record, all it did noted, and the
        // next undo goes on from there.
        CliInterrupt guard([&] {
            progress.clear();
            cliErr() << "lirano4 undo: stopping at the next safe point...\n";
            cliErr().flush();
            // CliInterrupt calls this from the event loop and not from the signal handler, which
            // is why a plain bool and stream output will do here.
            stop = true;
        });
        undo.setStopFlag(&stop);
        r = undo.run();
    }
    // The order matters: a drive error, a missing record and a stop each return early, so the
    // lists further down are printed only for an undo that ran to its end.
    if (!r.driveError.isEmpty()) {
        cliErr() << "lirano4 undo: " << r.driveError << "\n";
        return ExitLeft;
    }
    if (r.noRecord) {
        cliErr() << "lirano4 undo: nothing to take back: no record of an optimizer run on "
                 << QDir::toNativeSeparators(folder) << ".\n";
        return ExitLeft;
    }
    // Decided by the result and not by the stop flag, which tells only that Ctrl+C was pressed.
    if (r.stopped) {
        cliErr() << "lirano4 undo: stopped; " << r.movedBack
                 << " file(s) moved back. Run it again to take back the rest.\n";
        return ExitStopped;
    }
    tellDeleted(r);
    if (!r.notInImportFile.isEmpty()) {
        cliErr() << "lirano4 undo: " << r.notInImportFile.size()
                 << " song(s) are left out of the import file: they cannot be read, or the "
                    "player cannot use them under the names they have again:\n";
        // The closing slash makes the match end at a folder name: under /media/LIRANO4 the path
        // /media/LIRANO4/a/b.mp3 is shown as a/b.mp3, while /media/LIRANO42/b.mp3 stays whole.
        const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
        for (const QString &path : qAsConst(r.notInImportFile))
            cliErr() << "  " << quoted(path.startsWith(prefix) ? path.mid(prefix.size()) : path)
                     << "\n";
    }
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
    // Only things left behind make the status 1. Deleted files and songs missing from the import
    // file are reported without changing it.
    return r.left.isEmpty() ? 0 : ExitLeft;
}

// Built before main() runs, which puts the command in the registry. The long option names here
// must match those runUndo passes to isSet.
CliCommandRegistration reg({"undo",
                            "[DRIVE] [--dry-run] [--list] [-v]",
                            "takes back the last optimize run on the player",
                            &runUndo,
                            "DRIVE is the player's folder (named LIRANO4); without it the player\n"
                            "is looked for. Every file the run moved goes back to its old path,\n"
                            "split folders are merged back, playlists get their old bytes back,\n"
                            "and the import file is written anew when the run wrote one. Files\n"
                            "the run deleted cannot come back: they are listed. Files added since\n"
                            "the run stay where they are; a moved file that is gone, or whose old\n"
                            "place is taken, is reported and left. An undo that was interrupted\n"
                            "goes on where it stopped when run again; Ctrl+C stops it at its next\n"
                            "safe point. The records of the last ten runs (the app's too) are\n"
                            "kept: each undo takes back the newest one that changed files, so\n"
                            "undo again to go further back. On a terminal a progress line shows\n"
                            "on standard error.\n",
                            {{"n,dry-run", nullptr,
                              "change nothing; print what would be taken back, one\n"
                              "JSON line each on stdout, in the form of the\n"
                              "optimize command's dry run"},
                             {"l,list", nullptr,
                              "list the runs kept, newest first (date, moves,\n"
                              "deletes), and change nothing"}},
                            "Exit status:\n"
                            "  0   all taken back (or listed)\n"
                            "  1   something was reported and left, no record of a run, no\n"
                            "      player found, or DRIVE is not the player's drive\n"
                            "  3   stopped (Ctrl+C); run it again to go on\n"
                            "  64  usage error\n",
                            /* verbose */ true});

} // namespace
