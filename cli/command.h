#ifndef COMMAND_H
#define COMMAND_H

#include <functional>
#include <vector>
#include <QStringList>
#include <QTextStream>

#include <signal.h>

class QSocketNotifier;

// One sub-command of the lirano4 tool. Each command lives in its own file and registers itself
// with a static CliCommandRegistration, so adding a command touches no other file.
struct CliCommand
{
    const char *name;
    const char *usage; // argument synopsis, e.g. "FILE..."
    const char *summary; // one line for --help
    // Arguments after the command name; returns the process exit status. Never called when
    // they hold --help or -h: the command's usage is shown instead.
    int (*run)(const QStringList &args);
    // Shown by `lirano4 COMMAND --help` after the summary (options, exit statuses); may be null.
    const char *details = nullptr;
    // In place of run, for a command given tens of thousands of names: the same arguments as the
    // system gave them, each for the command to decode (decodedName) when it comes to it.
    int (*runNative)(const std::vector<const char *> &args) = nullptr;
};

// A command's usage error (a wrong option or argument): EX_USAGE of <sysexits.h>.
constexpr int ExitUsage = 64;

// The row of -q/--quiet for a command's "Options:"; main() takes the option off the arguments of
// every command, so a command only lists it.
#define CLI_QUIET_OPTION "  -q, --quiet    show no progress line\n"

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

// While it lives, the libraries' debug and info log lines are dropped unless `verbose`; warnings
// show too unless `quiet` (and not `verbose`): the command then says what matters itself.
class CliLogFilter
{
public:
    explicit CliLogFilter(bool verbose, bool quiet = false);
    ~CliLogFilter();
    CliLogFilter(const CliLogFilter &) = delete;
    CliLogFilter &operator=(const CliLogFilter &) = delete;
};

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
