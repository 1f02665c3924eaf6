#ifndef COMMAND_H
#define COMMAND_H

#include <QStringList>
#include <QTextStream>

// One sub-command of the lirano4 tool. Each command lives in its own file and registers itself
// with a static CliCommandRegistration, so adding a command touches no other file.
struct CliCommand
{
    const char *name;
    const char *usage;   // argument synopsis, e.g. "FILE..."
    const char *summary; // one line for --help
    // Arguments after the command name; returns the process exit status.
    int (*run)(const QStringList &args);
};

class CliCommandRegistration
{
public:
    explicit CliCommandRegistration(const CliCommand &command);
};

const QList<CliCommand> &cliCommands();

// Standard output and error as text streams (UTF-8).
QTextStream &cliOut();
QTextStream &cliErr();

#endif // COMMAND_H
