#include "command.h"

#include <QCoreApplication>
#include <QSettings>
#include <cstdio>

namespace {
QList<CliCommand> &registry()
{
    static QList<CliCommand> commands;
    return commands;
}

void printHelp(QTextStream &out)
{
    out << "Usage: lirano4 COMMAND [ARGUMENTS]\n\n"
        << "Works on the Lirano4 player's disk with the same settings as Lirano4Manager.\n\n"
        << "Commands:\n";
    QList<CliCommand> sorted = registry();
    std::sort(sorted.begin(), sorted.end(), [](const CliCommand &a, const CliCommand &b) {
        return qstrcmp(a.name, b.name) < 0;
    });
    for (const CliCommand &c : sorted) {
        QString head = QString::fromLatin1(c.name) + QLatin1Char(' ') + QString::fromLatin1(c.usage);
        out << "  " << head.leftJustified(40) << ' ' << c.summary << '\n';
    }
    out << "\n  --help                                   this text\n"
        << "  --version                                the program's version\n";
    out.flush();
}
} // namespace

CliCommandRegistration::CliCommandRegistration(const CliCommand &command)
{
    registry().append(command);
}

const QList<CliCommand> &cliCommands()
{
    return registry();
}

QTextStream &cliOut()
{
    static QTextStream out(stdout);
    out.setCodec("UTF-8");
    return out;
}

QTextStream &cliErr()
{
    static QTextStream err(stderr);
    err.setCodec("UTF-8");
    return err;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Same settings store as the app, so "Device/VolumesRoot" and the rest apply to both.
    QCoreApplication::setOrganizationName(QStringLiteral("Travox"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("travox.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Lirano4Manager"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1"));

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printHelp(cliErr());
        return 2;
    }
    const QString first = args.takeFirst();
    if (first == QLatin1String("--help") || first == QLatin1String("-h")
        || first == QLatin1String("help")) {
        printHelp(cliOut());
        return 0;
    }
    if (first == QLatin1String("--version")) {
        cliOut() << "lirano4 " << QCoreApplication::applicationVersion() << '\n';
        cliOut().flush();
        return 0;
    }
    for (const CliCommand &c : registry()) {
        if (first == QLatin1String(c.name)) {
            int rc = c.run(args);
            cliOut().flush();
            cliErr().flush();
            return rc;
        }
    }
    cliErr() << "lirano4: unknown command \"" << first << "\". Try lirano4 --help.\n";
    cliErr().flush();
    return 2;
}
