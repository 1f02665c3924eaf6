/*
 * Turns each FILE into one JSON line, in the order given, and carries on after a file that cannot
 * be read. Such a file still gets its line, so output lines match arguments one to one. Lines are
 * gathered in a buffer, which is written out early whenever an error message has to appear.
 */
#include "command.h"

#include "songfile.h"

namespace {

// lirano4 info FILE...: one line of JSON per file with the metadata the player's database gets.
int runInfo(const CliArgs &given)
{
    const QStringList args = given.positional();
    if (args.isEmpty())
        return given.usageError(QStringLiteral("no FILE given"));
    // Once set to 1 it stays so, whatever the later files give.
    int status = 0;
    // The lines in batches of about 64 KB, one write each.
    QByteArray lines;
    for (const QString &path : args) {
        QString problem;
        const QByteArray line = songInfoJson(path, &problem);
        if (!problem.isEmpty()) {
            // Writes the waiting lines first, so the message does not overtake them. For good A,
            // bad B, good C the order is A's line, B's message, then the lines of B and C.
            cliWriteOut(lines.constData(), lines.size());
            lines.clear();
            cliErr() << "lirano4 info: " << path << ": " << problem << '\n';
            status = 1;
        }
        lines += line;
        lines += '\n';
        // Tested after a whole line was added, so a batch may pass 65536 bytes but never splits a
        // line.
        if (lines.size() >= 64 * 1024) {
            cliWriteOut(lines.constData(), lines.size());
            lines.clear();
        }
    }
    // Writes what is left below the batch size; nothing is left if the last file just filled a
    // batch.
    cliWriteOut(lines.constData(), lines.size());
    return status;
}

CliCommandRegistration reg({"info",
                            "FILE...",
                            "prints each song's metadata as one line of JSON",
                            &runInfo,
                            "FILE is an MP3, MIDI or MFX song. A file that cannot be read as a\n"
                            "song gets a line with its \"error\" and a message on standard error.\n"
                            "A FILE whose name starts with - goes after --.\n",
                            {},
                            "Exit status:\n"
                            "  0   every FILE was read\n"
                            "  1   some FILE cannot be read or is not a song\n"
                            "  64  usage error\n"});

} // namespace
