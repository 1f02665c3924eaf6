#include "command.h"

#include "songfile.h"
#include "terminalprogress.h"

#include "device/filemanagerlirano.h"

#include <unistd.h>

namespace {

// One line per file: the path, a tab and the title the optimizer would sort the song by.
// Each file is opened once, by the reader: whether it can be read is told from that open, and
// only a file that cannot be is asked more (for the words of its message).
int runTitle(const QStringList &args)
{
    if (args.isEmpty()) {
        cliErr() << "Usage: lirano4 title FILE...\n";
        return 2;
    }
    FileManagerLirano fileManager;
    QTextStream &out = cliOut();
    // The lines go to the stream in batches of about the stream's own buffer: one call for many
    // lines, the same bytes.
    constexpr int Batch = 16 * 1024;
    QString lines;
    lines.reserve(Batch + 1024);
    int status = 0;
    QString title;
    TerminalProgress progress(cliErr(), cliShowsProgress());
    // Lines written to the same terminal would run into the progress line: it steps aside.
    const bool outOnTerminal = cliShowsProgress() && ::isatty(STDOUT_FILENO);
    progress.start(args.size());
    qint64 done = 0;
    for (const QString &arg : args) {
        progress.update(done++);
        FileManagerLirano::OpenFailure failure;
        // A file of no song extension is opened all the same, so that one that cannot be read is
        // told; no reader runs and the file name stands in, as in the optimizer.
        if (!fileManager.titleOfFile(arg, &title, &failure)) {
            progress.clear();
            cliErr() << "lirano4 title: " << arg << ": "
                     << songFileProblem(arg, failure.error, failure.mode,
                                        QStringLiteral("cannot be read (%1)"))
                     << '\n';
            status = 1;
            continue;
        }
        lines += arg;
        lines += QLatin1Char('\t');
        lines += title;
        lines += QLatin1Char('\n');
        if (lines.size() >= Batch) {
            if (outOnTerminal)
                progress.clear();
            out << lines;
            if (outOnTerminal)
                out.flush();
            lines.resize(0);
        }
    }
    progress.clear();
    out << lines;
    return status;
}

CliCommandRegistration reg({"title", "FILE...", "prints the title the optimizer sorts each song by",
                            &runTitle,
                            "One line per FILE: its path, a tab and the title. On a terminal a\n"
                            "progress line shows on standard error while the files are read.\n"
                            "\n"
                            "Options:\n" CLI_QUIET_OPTION "\n"
                            "Exit status:\n"
                            "  0   every FILE was read\n"
                            "  1   some FILE cannot be read\n"
                            "  2   usage error\n"});

} // namespace
