#include "command.h"
#include "terminalprogress.h"

#include "fileops/nativename.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace {
QList<CliCommand> &registry()
{
    static QList<CliCommand> commands;
    return commands;
}

QString headOf(const CliCommand &c)
{
    return (QString::fromLatin1(c.name) + QLatin1Char(' ') + QString::fromUtf8(c.usage)).trimmed();
}

void printHelp(QTextStream &out)
{
    out << "Usage: lirano4 COMMAND [ARGUMENTS]\n\n"
        << "Works on the Lirano4 player's disk with the same settings as Lirano4Manager.\n\n"
        << "Commands:\n";
    QList<CliCommand> sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand &a, const CliCommand &b) { return qstrcmp(a.name, b.name) < 0; });
    QList<QPair<QString, QString>> rows;
    for (const CliCommand &c : qAsConst(sorted))
        rows.append({headOf(c), QString::fromUtf8(c.summary)});
    rows.append({QString(), QString()});
    rows.append({QStringLiteral("COMMAND --help"), QStringLiteral("that command's usage")});
    rows.append({QStringLiteral("--help"), QStringLiteral("this text")});
    rows.append({QStringLiteral("--version"), QStringLiteral("the program's version")});
    // One column for every summary, however long the longest synopsis is.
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

void printCommandHelp(const CliCommand &c)
{
    QString summary = QString::fromUtf8(c.summary);
    if (!summary.isEmpty())
        summary[0] = summary.at(0).toUpper();
    cliOut() << "Usage: lirano4 " << headOf(c) << "\n\n" << summary << ".\n";
    if (c.details)
        cliOut() << '\n' << QString::fromUtf8(c.details);
    cliOut().flush();
}

// The options main() reads are ASCII, and an ASCII argument is the same bytes in every encoding:
// they are told by their bytes, before any argument is decoded. Most arguments are names, told
// from an option by their first byte.
bool isOption(const char *arg, const char *option)
{
    return arg[0] == '-' && std::strcmp(arg, option) == 0;
}

bool asksForHelp(const std::vector<const char *> &args)
{
    return std::any_of(args.begin(), args.end(),
                       [](const char *a) { return isOption(a, "--help") || isOption(a, "-h"); });
}

bool quiet = false;

bool verboseLog = false;
bool quietLog = false;
QtMessageHandler previousHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!verboseLog && (type == QtDebugMsg || type == QtInfoMsg))
        return;
    if (!verboseLog && quietLog && type == QtWarningMsg)
        return;
    TerminalProgress::clearShown();
    previousHandler(type, context, message);
}

int interruptPipe[2] = {-1, -1};

extern "C" void interruptHandler(int)
{
    const char c = 1;
    ssize_t written = ::write(interruptPipe[1], &c, 1);
    (void)written;
}
} // namespace

CliLogFilter::CliLogFilter(bool verbose, bool quiet)
{
    verboseLog = verbose;
    quietLog = quiet;
    previousHandler = qInstallMessageHandler(quietHandler);
}

CliLogFilter::~CliLogFilter()
{
    quietLog = false;
    qInstallMessageHandler(previousHandler);
}

// A byte through a pipe: the signal handler may do nothing more, and the event loop sees it.
CliInterrupt::CliInterrupt(std::function<void()> onInterrupt)
    : m_onInterrupt(std::move(onInterrupt))
{
    if (::pipe(interruptPipe) != 0)
        return;
    for (int fd : interruptPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] {
        char buf[16];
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
    for (const CliCommand &c : registry()) {
        if (first == QLatin1String(c.name)) {
            std::vector<const char *> args(argv + 2, argv + argc);
            if (asksForHelp(args)) {
                printCommandHelp(c);
                return 0;
            }
            // Every command takes it, wherever it stands among the arguments before a "--".
            const auto end = std::find_if(args.begin(), args.end(),
                                          [](const char *a) { return isOption(a, "--"); });
            const auto kept = std::remove_if(args.begin(), end, [](const char *a) {
                return isOption(a, "--quiet") || isOption(a, "-q");
            });
            quiet = kept != end;
            args.erase(kept, end);
            int rc;
            if (c.runNative) {
                rc = c.runNative(args);
            } else {
                // Decoded once, the whole list: a command may get tens of thousands of names.
                QStringList decoded;
                decoded.reserve(int(args.size()));
                for (const char *a : args)
                    decoded.append(decodedName(a));
                rc = c.run(decoded);
            }
            cliOut().flush();
            cliErr().flush();
            return rc;
        }
    }
    cliErr() << "lirano4: unknown command \"" << first << "\". Try lirano4 --help.\n";
    cliErr().flush();
    return ExitUsage;
}
