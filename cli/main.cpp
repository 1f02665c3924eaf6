#include "command.h"
#include "terminalprogress.h"

#include "fileops/nativename.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace {
// A local static is built on first use. The registrations are static objects in several files
// whose order of construction is not fixed, so a plain global list might not exist yet when the
// first of them appends.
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
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand &a, const CliCommand &b) { return qstrcmp(a.name, b.name) < 0; });
    // The names only, so that the list fits in 80 columns: each command's synopsis is the first
    // line of its own --help.
    QList<QPair<QString, QString>> rows;
    for (const CliCommand &c : qAsConst(sorted))
        rows.append({QString::fromLatin1(c.name), QString::fromUtf8(c.summary)});
    rows.append({QString(), QString()});
    rows.append({QStringLiteral("COMMAND --help"),
                 QStringLiteral("prints that command's usage, options and exit statuses")});
    rows.append({QStringLiteral("-h, --help"), QStringLiteral("prints this text")});
    rows.append({QStringLiteral("--version"), QStringLiteral("prints the program's version")});
    // One column for every summary.
    int width = 0;
    for (const auto &row : qAsConst(rows))
        width = std::max(width, int(row.first.size()));
    for (const auto &row : qAsConst(rows)) {
        if (row.first.isEmpty())
            out << '\n';
        else
            out << "  " << row.first.leftJustified(width) << "  " << row.second << '\n';
    }
    out.flush();
}

// The options every command takes besides its own, after them in its help.
const CliOption verboseOption {"v,verbose", nullptr, "show the log lines of the run too"};
const CliOption quietOption {"q,quiet", nullptr, "show no progress line and no log line"};
const CliOption helpOption {"h,help", nullptr, "show this help"};

std::vector<CliOption> optionsOf(const CliCommand &c)
{
    std::vector<CliOption> all = c.options;
    if (c.verbose)
        all.push_back(verboseOption);
    all.push_back(quietOption);
    all.push_back(helpOption);
    return all;
}

QStringList namesOf(const CliOption &o)
{
    return QString::fromLatin1(o.names).split(QLatin1Char(','));
}

// "-n, --dry-run" or "--steps LIST": the option as it is typed.
QString optionHead(const CliOption &o)
{
    QStringList typed;
    for (const QString &name : namesOf(o))
        typed << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString head = typed.join(QStringLiteral(", "));
    if (o.valueName)
        head += QLatin1Char(' ') + QLatin1String(o.valueName);
    return head;
}

void printCommandHelp(const CliCommand &c)
{
    QTextStream &out = cliOut();
    QString summary = QString::fromUtf8(c.summary);
    if (!summary.isEmpty())
        summary[0] = summary.at(0).toUpper();
    out << "Usage: lirano4 " << (QString::fromLatin1(c.name) + QLatin1Char(' ') + c.usage).trimmed()
        << "\n\n"
        << summary << ".\n\n";
    if (c.description)
        out << QString::fromUtf8(c.description) << '\n';
    // The rows come from the options the parser is given: the help cannot list one it refuses.
    const std::vector<CliOption> options = optionsOf(c);
    int column = 17;
    for (const CliOption &o : options)
        column = std::max(column, 2 + int(optionHead(o).size()) + 2);
    out << "Options:\n";
    for (const CliOption &o : options) {
        const QStringList lines = QString::fromUtf8(o.help).split(QLatin1Char('\n'));
        out << ("  " + optionHead(o)).leftJustified(column) << lines.first() << '\n';
        for (int i = 1; i < lines.size(); ++i)
            out << QString(column, QLatin1Char(' ')) << lines.at(i) << '\n';
    }
    if (c.epilogue)
        out << '\n' << QString::fromUtf8(c.epilogue);
    out.flush();
}

bool quiet = false;
bool verboseLog = false;
QtMessageHandler previousHandler = nullptr;

void logHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // -q wins over -v: nothing but the command's own messages.
    if (type != QtFatalMsg && (quiet || (!verboseLog && type != QtCriticalMsg)))
        return;
    TerminalProgress::clearShown();
    previousHandler(type, context, message);
}

// The parser's complaint in the tool's words, naming the argument as it was typed.
QString parseError(const QCommandLineParser &parser, const QStringList &args)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString &name = unknown.first();
        QString typed = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        for (const QString &a : args) {
            if (a == QLatin1String("--"))
                break;
            const bool match = name.size() == 1
                    ? a.startsWith(QLatin1Char('-')) && !a.startsWith(QLatin1String("--"))
                            && a.indexOf(name, 1) > 0
                    : a == typed || a.startsWith(typed + QLatin1Char('='));
            if (match) {
                typed = a;
                break;
            }
        }
        return QStringLiteral("unknown option \"%1\" (a name that starts with - goes after --)")
                .arg(typed);
    }
    // Qt's own texts: "Missing value after '--steps'.", "Unexpected value after '--verify'."
    const QString text = parser.errorText();
    const int from = text.indexOf(QLatin1Char('\'')), to = text.lastIndexOf(QLatin1Char('\''));
    if (from >= 0 && to > from) {
        const QString option = text.mid(from + 1, to - from - 1);
        if (text.startsWith(QLatin1String("Missing")))
            return QStringLiteral("%1 needs a value").arg(option);
        if (text.startsWith(QLatin1String("Unexpected")))
            return QStringLiteral("%1 takes no value").arg(option);
    }
    return text;
}

// Runs `c` on the arguments after its name: its parser made from its options, its help, its usage
// errors, the log's filter. For a `native` command, given tens of thousands of names, only the
// arguments that may be options are decoded for the parser; the others are one shared stand-in,
// mapped back to the system's bytes afterwards.
int runCommand(const CliCommand &c, char **first, char **last)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const CliOption &o : optionsOf(c)) {
        QCommandLineOption option(namesOf(o), QString::fromUtf8(o.help));
        if (o.valueName)
            option.setValueName(QString::fromLatin1(o.valueName));
        parser.addOption(option);
    }
    const QString standIn = QStringLiteral("\x01");
    // A native command given no argument that may be an option: every one is a name, the parser
    // is given none of them.
    const bool allNames
            = c.native && std::none_of(first, last, [](const char *a) { return *a == '-'; });
    QStringList args;
    args.reserve(allNames ? 1 : int(last - first) + 1);
    args.append(QStringLiteral("lirano4 ") + QLatin1String(c.name));
    for (char **a = first; a != last && !allNames; ++a)
        args.append(c.native && **a != '-' ? standIn : decodedName(*a));
    const bool parsed = parser.parse(args);
    if (parser.isSet(QStringLiteral("help"))) {
        printCommandHelp(c);
        return 0;
    }
    if (!parsed)
        return cliUsageError(c, parseError(parser, args.mid(1)));
    quiet = parser.isSet(QStringLiteral("quiet"));
    verboseLog = c.verbose && parser.isSet(QStringLiteral("verbose"));
    previousHandler = qInstallMessageHandler(logHandler);

    CliArgs given(c, parser);
    if (allNames) {
        given.native.assign(first, last);
    } else if (c.native) {
        // A stand-in is the next argument that is no option's; any other positional argument
        // (after "--") is the next one spelled as it, after the last one taken.
        const QStringList positional = parser.positionalArguments();
        given.native.reserve(size_t(positional.size()));
        char **plain = first;
        char **dashed = first;
        for (const QString &p : positional) {
            if (p.constData() == standIn.constData()) {
                while (**plain == '-')
                    ++plain;
                given.native.push_back(*plain++);
            } else {
                while (dashed != last && (**dashed != '-' || decodedName(*dashed) != p))
                    ++dashed;
                // Always found: the parser took it from these arguments.
                given.native.push_back(dashed != last ? *dashed++ : first[0]);
            }
        }
    }
    const int rc = c.run(given);
    cliOut().flush();
    cliErr().flush();
    return rc;
}

// Read end, then write end; -1 means closed.
int interruptPipe[2] = {-1, -1};

extern "C" void interruptHandler(int)
{
    const char c = 1;
    // write() is among the few calls allowed in a signal handler. The result can be dropped: if
    // the pipe is full, the bytes already in it wake the event loop just as well.
    ssize_t written = ::write(interruptPipe[1], &c, 1);
    (void)written;
}
} // namespace

// A byte through a pipe: the signal handler may do nothing more, and the event loop sees it.
CliInterrupt::CliInterrupt(std::function<void()> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt))
{
    // Without a pipe the object stays inert: m_installed remains false and Ctrl+C keeps the action
    // it had.
    if (::pipe(interruptPipe) != 0)
        return;
    // Both ends must not block: the drain loop below ends when a read finds the pipe empty, and
    // the handler can never hang in write().
    for (int fd : interruptPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] {
        char buf[16];
        // Emptying the pipe turns several quick presses into one call of the callback; otherwise
        // the notifier would fire again for the bytes left over.
        while (::read(interruptPipe[0], buf, sizeof buf) > 0) { }
        m_interrupted = true;
        if (m_onInterrupt)
            m_onInterrupt();
    });
    struct sigaction sa = {};
    sa.sa_handler = interruptHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &m_previous);
    m_installed = true;
}

CliInterrupt::~CliInterrupt()
{
    // The old handler comes back before the pipe is closed, so a late Ctrl+C cannot write to a
    // closed descriptor. The notifier also goes before the descriptor it watches.
    if (m_installed)
        ::sigaction(SIGINT, &m_previous, nullptr);
    delete m_notifier;
    for (int &fd : interruptPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool cliShowsProgress()
{
    return !quiet && ::isatty(STDERR_FILENO);
}

bool cliQuiet()
{
    return quiet;
}

CliArgs::CliArgs(const CliCommand &command, const QCommandLineParser &parser)
    : m_command(command), m_parser(parser)
{ }

bool CliArgs::isSet(const char *option) const
{
    return m_parser.isSet(QString::fromLatin1(option));
}

QString CliArgs::value(const char *option) const
{
    return m_parser.value(QString::fromLatin1(option));
}

QStringList CliArgs::positional() const
{
    return m_parser.positionalArguments();
}

int CliArgs::usageError(const QString &why) const
{
    return cliUsageError(m_command, why);
}

int cliUsageError(const CliCommand &command, const QString &why)
{
    cliErr() << "lirano4 " << command.name << ": " << why << "\n"
             << "Usage: lirano4 "
             << (QString::fromLatin1(command.name) + QLatin1Char(' ') + command.usage).trimmed()
             << '\n';
    cliErr().flush();
    return command.usageStatus;
}

CliCommandRegistration::CliCommandRegistration(const CliCommand &command)
{
    registry().append(command);
}

const QList<CliCommand> &cliCommands()
{
    return registry();
}

namespace {

// A stream that writes UTF-8 whatever the locale. Its codec is set once, when it is made: the
// lookup goes through the codec tables each time, and a command may print a line for each of
// 20,000 files.
class Utf8Stream : public QTextStream
{
public:
    explicit Utf8Stream(FILE *file) : QTextStream(file) { setCodec("UTF-8"); }
};

} // namespace

QTextStream &cliOut()
{
    static Utf8Stream out(stdout);
    return out;
}

void cliWriteOut(const char *utf8, qint64 size)
{
    QTextStream &out = cliOut();
    out.flush();
    // As the stream writes its text: to its device, flushed.
    QIODevice *device = out.device();
    device->write(utf8, size);
    if (auto *file = qobject_cast<QFileDevice *>(device))
        file->flush();
}

QTextStream &cliErr()
{
    static Utf8Stream err(stderr);
    return err;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Same settings store as the app, so "Device/VolumesRoot" and the rest apply to both.
    QCoreApplication::setOrganizationName(QStringLiteral("Travox"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("travox.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Lirano4Manager"));
    QCoreApplication::setApplicationVersion(QStringLiteral(L4_VERSION));

    if (argc < 2) {
        printHelp(cliErr());
        return ExitUsage;
    }
    const QString first = decodedName(argv[1]);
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
    for (const CliCommand &c : registry())
        if (first == QLatin1String(c.name))
            return runCommand(c, argv + 2, argv + argc);
    cliErr() << "lirano4: unknown command \"" << first << "\". Try lirano4 --help.\n";
    cliErr().flush();
    return ExitUsage;
}
