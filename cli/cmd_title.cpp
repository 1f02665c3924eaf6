#include "command.h"

#include "songfile.h"

#include "device/filemanagerlirano.h"

#include <QFileInfo>

namespace {

// One line per file: the path, a tab and the title the optimizer would sort the song by.
int runTitle(const QStringList &args)
{
    if (args.isEmpty()) {
        cliErr() << "Usage: lirano4 title FILE...\n";
        return 2;
    }
    FileManagerLirano fileManager;
    int status = 0;
    for (const QString &arg : args) {
        QFileInfo info(arg);
        const QString problem = songFileProblem(arg, QStringLiteral("cannot be read (%1)"));
        if (!problem.isEmpty()) {
            cliErr() << "lirano4 title: " << arg << ": " << problem << '\n';
            status = 1;
            continue;
        }
        // Not a song extension: no reader runs and the file name stands in, as in the optimizer.
        const int kind = FileManagerLirano::songKindForSuffix(info.suffix());
        cliOut() << arg << '\t' << fileManager.getSongTitle(kind, &info) << '\n';
    }
    return status;
}

CliCommandRegistration reg({"title", "FILE...", "prints the title the optimizer sorts each song by",
                            &runTitle});

} // namespace
