/*
 * Reads the whole input into memory, compresses or expands it there, and writes the result in one
 * go. Each stage runs only if the one before succeeded, so a failed read or expansion never
 * touches the output. The helpers return false with the reason in problem, and runLzh alone prints
 * it and picks the status.
 */
#include "command.h"

#include "fileops/fileroot.h"
#include "fileops/regularfile.h"
#include "songmeta/lzhuff.h"

#include <cstdio>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// On true the bytes are in data; on false data is left alone and problem holds the full message. A
// single dash means standard input.
bool readInput(const QString &name, QByteArray &data, QString &problem)
{
    QFile in;
    if (name == QLatin1String("-")) {
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            problem = QStringLiteral("cannot read %1: %2").arg(name, in.errorString());
            return false;
        }
    } else {
        // A regular file only: a named pipe or a device is refused instead of waited on.
        QString why;
        if (!RegularFile::open(in, name, &why)) {
            // Asked only after the open has failed, to give a clearer reason. If the path does not
            // exist or is a regular file, the reason from RegularFile::open() stands.
            struct stat st;
            if (::stat(QFile::encodeName(name).constData(), &st) == 0 && !S_ISREG(st.st_mode))
                why = QStringLiteral("it is %1, not a regular file")
                              .arg(RegularFile::kindOf(st.st_mode));
            problem = QStringLiteral("cannot read %1: %2").arg(name, why);
            return false;
        }
    }
    data = in.readAll();
    return true;
}

bool writeOutput(const QString &name, const QByteArray &data, QString &problem)
{
    if (name == QLatin1String("-")) {
        QFile out;
        // The flush is part of the test because written bytes may still sit in a buffer: a full
        // disk behind a redirection can show up only here.
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(data) != data.size()
            || !out.flush()) {
            problem = QStringLiteral("cannot write to standard output");
            return false;
        }
        return true;
    }
    // Written whole or not at all: an existing OUT is only replaced by a complete result, and a
    // link at its name is replaced, never written through.
    const QString path = QFileInfo(name).absoluteFilePath();
    // The absolute path gives the writer its folder: out.bin in /tmp/a becomes root /tmp/a and
    // path /tmp/a/out.bin.
    AtomicWriter out(FileRoot(QFileInfo(path).absolutePath()), path);
    // The chain stops at the first step that fails, and errorString() is read straight after it.
    // Nothing takes OUT's place before commit().
    if (!out.open() || !out.write(data) || !out.commit()) {
        problem = QStringLiteral("cannot write %1").arg(out.errorString());
        return false;
    }
    return true;
}

// lirano4 lzh compress|expand [IN [OUT]]: the MFX files' LZHUF stream, stdin/stdout by default.
int runLzh(const CliArgs &given)
{
    const QStringList args = given.positional();
    if (args.isEmpty())
        return given.usageError(QStringLiteral("give compress or expand"));
    if (args.first() != QLatin1String("compress") && args.first() != QLatin1String("expand"))
        return given.usageError(
                QStringLiteral("\"%1\" is neither compress nor expand").arg(args.first()));
    if (args.size() > 3)
        return given.usageError(QStringLiteral("too many arguments"));
    // The first argument is the verb, so "expand a.bin" reads a.bin and writes to standard output.
    const QString input = args.value(1, QStringLiteral("-"));
    const QString output = args.value(2, QStringLiteral("-"));

    QByteArray in, out;
    QString problem;
    if (!readInput(input, in, problem)) {
        cliErr() << "lirano4 lzh: " << problem << '\n';
        return 1;
    }
    LzHuff codec;
    if (args.first() == QLatin1String("compress")) {
        // Only expand() reports failure, as its input may not be a valid stream; compress() takes
        // any bytes.
        codec.compress(in, out);
    } else if (!codec.expand(in, out)) {
        cliErr() << "lirano4 lzh: cannot expand " << (input == "-" ? "standard input" : input)
                 << ": " << codec.errorString() << '\n';
        return 1;
    }
    // The input has been read completely and closed by now, so IN and OUT may name the same file.
    if (!writeOutput(output, out, problem)) {
        cliErr() << "lirano4 lzh: " << problem << '\n';
        return 1;
    }
    return 0;
}

// The last value makes usage errors end with 2 here, as the help text says, in place of the 64 of
// the other commands.
CliCommandRegistration reg({"lzh",
                            "compress|expand [IN [OUT]]",
                            "compresses or expands an LZHUF stream as MFX files hold it",
                            &runLzh,
                            "IN and OUT default to standard input and output (\"-\"). OUT is\n"
                            "replaced only by a complete result.\n",
                            {},
                            "Exit status:\n"
                            "  0   done\n"
                            "  1   IN cannot be read or expanded, or OUT cannot be written\n"
                            "  2   usage error\n",
                            /* verbose */ false,
                            /* usageStatus */ 2});

} // namespace
