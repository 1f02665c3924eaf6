#include "command.h"

#include "device/filemanagerlirano.h"

#include <QFile>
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
        QString problem;
        if (!info.exists()) {
            problem = QStringLiteral("no such file");
        } else if (info.isDir()) {
            problem = QStringLiteral("is a folder, not a song file");
        } else {
            QFile probe(arg);
            if (!probe.open(QIODevice::ReadOnly))
                problem = QStringLiteral("cannot be read (") + probe.errorString() + ')';
        }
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
