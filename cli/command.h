#ifndef COMMAND_H
#define COMMAND_H

#include <functional>
#include <vector>
#include <QStringList>
#include <QTextStream>

#include <signal.h>

class QCommandLineParser;
class QSocketNotifier;

// A command's usage error (a wrong option or argument): EX_USAGE of <sysexits.h>.
constexpr int ExitUsage = 64;

// One option of a command, besides the -h/--help, -q/--quiet (and -v/--verbose) every command
// takes: its names without dashes ("n,dry-run"), the name of its value ("LIST"; null for a
// flag) and its text for the help's "Options:" (lines after the first one are indented to it).
struct CliOption
{
    const char *names;
    const char *valueName;
    const char *help;
};

class CliArgs;

// One sub-command of the lirano4 tool. Each command lives in its own file and registers itself
// with a static CliCommandRegistration, so adding a command touches no other file. Its arguments
// are parsed by one QCommandLineParser made from this description (main.cpp), so "--",
// "--opt=value", -h/--help, the usage errors and the help's "Options:" are the same everywhere.
struct CliCommand
{
    const char *name;
    const char *usage; // argument synopsis, e.g. "FILE..."
    const char *summary; // one line for --help, in the form "prints ..."
    // The parsed arguments; returns the process exit status. Never called when they hold -h or
    // --help before a "--": the command's help is shown instead.
    int (*run)(const CliArgs &args);
    // Shown by `lirano4 COMMAND --help` after the summary, before "Options:"; may be null.
    const char *description = nullptr;
    // The command's own options, in the order the help lists them.
    std::vector<CliOption> options = {};
    // Shown after "Options:" (a list of values, "Exit status:").
    const char *epilogue = nullptr;
    // It takes -v/--verbose: the libraries' log lines are shown.
    bool verbose = false;
    // The exit status of a usage error.
    int usageStatus = ExitUsage;
    // For a command given tens of thousands of names: the positional arguments are also kept as
    // the system gave them (CliArgs::native), each for the command to decode (decodedName) when
    // it comes to it, and only an argument that starts with "-" is decoded for the parser. Its
    // options take no value.
    bool native = false;
};

// A command's arguments as its parser took them.
class CliArgs
{
public:
    CliArgs(const CliCommand &command, const QCommandLineParser &parser);

    bool isSet(const char *option) const;
    QString value(const char *option) const;
    // The arguments that are no options, in order; everything after "--" is one.
    QStringList positional() const;
    // The same as the system gave them; only for a command that is `native`.
    std::vector<const char *> native;

    // Says the usage error `why` with the command's synopsis on standard error; returns the
    // command's usage status.
    int usageError(const QString &why) const;

private:
    const CliCommand &m_command;
    const QCommandLineParser &m_parser;
};

// The usage error `why` of `command`, said as `CliArgs::usageError` says it; returns its status.
int cliUsageError(const CliCommand &command, const QString &why);

class CliCommandRegistration
{
public:
    explicit CliCommandRegistration(const CliCommand &command);
};

const QList<CliCommand> &cliCommands();

// Standard output and error as text streams (UTF-8).
QTextStream &cliOut();
QTextStream &cliErr();
// `size` bytes already in UTF-8 to standard output, after what cliOut() holds.
void cliWriteOut(const char *utf8, qint64 size);

// Whether a long command shows its progress line (terminalprogress.h): standard error is a
// terminal and -q/--quiet was not given.
bool cliShowsProgress();
// -q/--quiet was given: no progress of any kind.
bool cliQuiet();

// The libraries' log lines (their qDebug, qInfo and qWarning, written for the app's log) reach
// standard error only with -v/--verbose: a command says what matters itself, in English. With
// -q/--quiet not even a critical one does. Set by main() for the whole command.

// While it lives, SIGINT (Ctrl+C) calls `onInterrupt` from the event loop the work keeps
// turning, so a stop arrives at the next checkpoint exactly like the STOP button.
class CliInterrupt
{
public:
    explicit CliInterrupt(std::function<void()> onInterrupt);
    ~CliInterrupt();
    CliInterrupt(const CliInterrupt &) = delete;
    CliInterrupt &operator=(const CliInterrupt &) = delete;
    bool interrupted() const { return m_interrupted; }

private:
    std::function<void()> m_onInterrupt;
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous = {};
    bool m_installed = false;
    bool m_interrupted = false;
};

#endif // COMMAND_H
