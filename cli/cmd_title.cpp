#include "command.h"

#include "songfile.h"

#include "device/filemanagerlirano.h"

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
    int status = 0;
    QString title;
    for (const QString &arg : args) {
        FileManagerLirano::OpenFailure failure;
        // Not a song extension: no reader runs and the file name stands in, as in the optimizer.
        if (!fileManager.titleOfFile(arg, &title, &failure)) {
            cliErr() << "lirano4 title: " << arg << ": "
                     << songFileProblem(arg, failure.error, failure.mode,
                                        QStringLiteral("cannot be read (%1)"))
                     << '\n';
            status = 1;
            continue;
        }
        out << arg << '\t' << title << '\n';
    }
    return status;
}

CliCommandRegistration reg({"title", "FILE...", "prints the title the optimizer sorts each song by",
                            &runTitle});

} // namespace
