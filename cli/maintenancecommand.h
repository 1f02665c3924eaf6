#ifndef MAINTENANCECOMMAND_H
#define MAINTENANCECOMMAND_H

#include "ui/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class MaintenanceProcedures;

// Exit statuses of the maintenance commands besides 0 (done) and ExitUsage.
constexpr int ExitFailed = 1; // no player, DRIVE not the player's, or the procedure failed
constexpr int ExitUnanswered = 2; // the procedure asked what no option of the command answers
constexpr int ExitInterrupted = 3; // Ctrl+C

class CliArgs;

// 0 when the command was given between `fewest` and `most` folders, else the usage error, said.
int folderCountError(const CliArgs &given, int fewest, int most);

// The title of one of the engine's boxes as the engine shows it, to name a question by.
QString procedureTitle(const char *title);

// One procedure of the maintenance engine run by a command, without a window: its questions and
// its folder chooser are answered by the command's options, its boxes written to standard error
// as "lirano4 COMMAND: TITLE: TEXT", its progress shown on the terminal line, and Ctrl+C presses
// its STOP. A question that no option answers is declined with the engine's escape answer and
// said, with what to do about it; the command then exits with ExitUnanswered.
class MaintenanceCommand
{
public:
    explicit MaintenanceCommand(const QString &name);
    ~MaintenanceCommand();
    MaintenanceCommand(const MaintenanceCommand &) = delete;
    MaintenanceCommand &operator=(const MaintenanceCommand &) = delete;

    // Works on the player's folder given as DRIVE instead of the one discovery finds; false (said)
    // when it is not the player's folder. `what` says what the command does to it.
    bool useDrive(const QString &drive, const QString &what);
    // The folder the procedure's one folder chooser gets; a second chooser is declined.
    void chooseFolder(const QString &folder);
    // The question titled `title` gets the first of `preferred` that it offers.
    void answer(const QString &title, const QList<Dialogs::Button> &preferred);
    // What to do about the question titled `title` when this command cannot answer it.
    void advise(const QString &title, const QString &advice);

    // The engine the command runs, for its settings.
    MaintenanceProcedures &procedures();

    // Runs `procedure` to its end (its writes on the disk) and returns the exit status: 0 done,
    // ExitInterrupted after Ctrl+C, ExitUnanswered after a declined question, else ExitFailed.
    int run(void (MaintenanceProcedures::*procedure)());

private:
    struct Parts;
    std::unique_ptr<Parts> d;
};

#endif // MAINTENANCECOMMAND_H
