#include "command.h"

#include "songmeta/lzhuff.h"

#include <cstdio>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

namespace {

bool readInput(const QString &name, QByteArray &data, QString &problem)
{
    QFile in;
    const bool ok = name == QLatin1String("-")
            ? in.open(stdin, QIODevice::ReadOnly)
            : (in.setFileName(name), in.open(QIODevice::ReadOnly));
    if (!ok) {
        problem = QStringLiteral("cannot read %1: %2").arg(name, in.errorString());
        return false;
    }
    data = in.readAll();
    return true;
}

bool writeOutput(const QString &name, const QByteArray &data, QString &problem)
{
    if (name == QLatin1String("-")) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(data) != data.size()
            || !out.flush()) {
            problem = QStringLiteral("cannot write to standard output");
            return false;
        }
        return true;
    }
    // Written whole or not at all: an existing OUT is only replaced by a complete result.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        problem = QStringLiteral("cannot write %1: %2").arg(name, out.errorString());
        return false;
    }
    return true;
}

// lirano4 lzh compress|expand [IN [OUT]]: the MFX files' LZHUF stream, stdin/stdout by default.
int runLzh(const QStringList &args)
{
    if (args.isEmpty() || args.size() > 3
        || (args.first() != QLatin1String("compress") && args.first() != QLatin1String("expand"))) {
        cliErr() << "Usage: lirano4 lzh compress|expand [IN [OUT]]\n";
        return 2;
    }
    // The codec's debug lines are for the app's log, not for this tool's output.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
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
        codec.compress(in, out);
    } else if (!codec.expand(in, out)) {
        cliErr() << "lirano4 lzh: cannot expand " << (input == "-" ? "standard input" : input)
                 << ": " << codec.errorString() << '\n';
        return 1;
    }
    if (!writeOutput(output, out, problem)) {
        cliErr() << "lirano4 lzh: " << problem << '\n';
        return 1;
    }
    return 0;
}

CliCommandRegistration reg({"lzh", "compress|expand [IN [OUT]]",
                            "compresses or expands an LZHUF stream as MFX files hold it", &runLzh});

} // namespace
