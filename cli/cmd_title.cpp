#include "command.h"

#include "songfile.h"
#include "terminalprogress.h"

#include "device/filemanagerlirano.h"
#include "fileops/nativename.h"

#include <cstring>
#include <unistd.h>

namespace {

// The length of `name` when it is all ASCII, -1 otherwise.
int asciiLength(const char *name)
{
    const size_t n = std::strlen(name);
    unsigned char outside = 0; // without a branch per byte, so the loop runs wide
    for (size_t i = 0; i < n; ++i)
        outside |= static_cast<unsigned char>(name[i]);
    return outside < 0x80 ? int(n) : -1;
}

// One line per file: the path, a tab and the title the optimizer would sort the song by.
// Each file is opened once, by the reader: whether it can be read is told from that open, and
// only a file that cannot be is asked more (for the words of its message). Most names are ASCII
// and most titles an MP3 tag's first bytes hold: those lines are made of the bytes as they stand,
// with no string made for them, and only other names and files take QString's way.
int runTitle(const std::vector<const char *> &args)
{
    if (args.empty()) {
        cliErr() << "Usage: lirano4 title FILE...\n";
        return 2;
    }
    FileManagerLirano fileManager;
    // The lines go out in batches of about the text stream's own buffer: one call for many
    // lines, the same bytes.
    constexpr int Batch = 16 * 1024;
    QByteArray lines;
    lines.reserve(Batch + 1024);
    int status = 0;
    QString title;
    TerminalProgress progress(cliErr(), cliShowsProgress());
    // Lines written to the same terminal would run into the progress line: it steps aside.
    const bool outOnTerminal = cliShowsProgress() && ::isatty(STDOUT_FILENO);
    progress.start(qint64(args.size()));
    qint64 done = 0;
    for (const char *arg : args) {
        progress.update(done++);
        const int length = asciiLength(arg);
        bool quick = false;
        if (length >= 0) {
            const int lineStart = lines.size();
            lines.append(arg, length);
            lines.append('\t');
            quick = fileManager.appendFirstBlockTitle(arg, length, &lines);
            if (quick)
                lines.append('\n');
            else
                lines.resize(lineStart);
        }
        if (!quick) {
            const QString path = decodedName(arg);
            FileManagerLirano::OpenFailure failure;
            // A file of no song extension is opened all the same, so that one that cannot be read
            // is told; no reader runs and the file name stands in, as in the optimizer.
            if (!fileManager.titleOfFile(path, &title, &failure, length >= 0)) {
                progress.clear();
                cliErr() << "lirano4 title: " << path << ": "
                         << songFileProblem(path, failure.error, failure.mode,
                                            QStringLiteral("cannot be read (%1)"))
                         << '\n';
                status = 1;
                continue;
            }
            lines += path.toUtf8();
            lines += '\t';
            lines += title.toUtf8();
            lines += '\n';
        }
        if (lines.size() >= Batch) {
            if (outOnTerminal)
                progress.clear();
            cliWriteOut(lines);
            lines.resize(0);
        }
    }
    progress.clear();
    cliWriteOut(lines);
    return status;
}

CliCommandRegistration reg({"title", "FILE...", "prints the title the optimizer sorts each song by",
                            nullptr,
                            "One line per FILE: its path, a tab and the title. On a terminal a\n"
                            "progress line shows on standard error while the files are read.\n"
                            "\n"
                            "Options:\n" CLI_QUIET_OPTION "\n"
                            "Exit status:\n"
                            "  0   every FILE was read\n"
                            "  1   some FILE cannot be read\n"
                            "  2   usage error\n",
                            &runTitle});

} // namespace
