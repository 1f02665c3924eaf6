#include "maintenancecommand.h"

#include "command.h"
#include "drivearg.h"
#include "terminalprogress.h"

#include "maintenance/maintenanceprocedures.h"
#include "maintenance/procedurehost.h"
#include "maintenance/progressview.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// A box's text on one line: its lines joined by spaces.
QString oneLine(const QString &text)
{
    // Blank lines vanish and each line is trimmed: "Copy failed\n\n  disk full " becomes "Copy
    // failed disk full".
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines.join(QLatin1Char(' '));
}

// The shared progress bar, action label and STOP button of the procedures, on the terminal: the
// bar as the progress line while it counts entries ("%v"), the action texts as lines of their
// own unless --quiet, and STOP as the flag Ctrl+C sets.
class CliHost : public ProcedureHost, public ProgressView
{
public:
    CliHost() : line(cliErr(), cliShowsProgress()) { }

    bool isAbortPressed() const override { return abort; }
    // As the window's STOP: the engine clears it where its own clean-up must run (a half-placed
    // update taken away after a stop); Ctrl+C is kept apart for the exit status.
    void setAbortPressed(bool pressed) override { abort = pressed; }
    QString langDbInfo(int) const override { return QString(); }
    ProgressView *progress() override { return this; }
    void setProgressVisible(bool) override
    {
        // Back to a percentage format, so no count is shown until the procedure sets a format with
        // "%v" again. The maximum is kept.
        format = QStringLiteral("%p%");
        value = 0;
        restart();
    }
    QWidget *hostWidget() override { return nullptr; }

    void setProgressRange(int, int max) override
    {
        // Setting the same maximum again must not start the line anew and lose what it shows.
        if (max == maximum)
            return;
        maximum = max;
        restart();
    }
    int progressMaximum() const override { return maximum; }
    void setProgressValue(int v) override
    {
        value = v;
        // A progress bar may be reset with a negative value; the line gets 0 then, while
        // progressValue() still returns the value as it was set.
        if (counting())
            line.update(qMax(v, 0));
    }
    int progressValue() const override { return value; }
    void setProgressFormat(const QString &f) override
    {
        if (f == format)
            return;
        format = f;
        restart();
    }
    void setProgressBarVisible(bool visible) override
    {
        if (!visible)
            line.clear();
    }
    void repaintProgress() override { }
    // A download: one file, its bytes.
    void setProgressBytes(qint64 done, qint64 total) override
    {
        // A changed total is taken as a new download. The starting value -2 lets the first call
        // start the line even when the total is given as 0 or -1.
        if (total != bytesTotal) {
            bytesTotal = total;
            line.start(1, total);
        }
        // The file counts as done only when all its bytes are there: of 1000 bytes, 400 gives 0
        // files and 1000 gives 1. With a total of 0 or less it stays at 0 and only the bytes move.
        line.update(total > 0 && done >= total ? 1 : 0, done);
    }
    void setActionText(const QString &text) override
    {
        // A text set twice in a row is printed once.
        if (text.isEmpty() || text == action)
            return;
        action = text;
        if (cliQuiet())
            return;
        line.clear();
        cliErr() << oneLine(text) << '\n';
        cliErr().flush();
    }
    void setActionVisible(bool) override { }
    void setStopButtonVisible(bool) override { }

    // Called from the Ctrl+C callback in run(). The procedure sees it through isAbortPressed().
    void pressStop()
    {
        interrupted = true;
        abort = true;
    }
    TerminalProgress line;

private:
    // Only a count of entries is a count of files; a percentage or a busy bar shows no line.
    bool counting() const { return maximum > 0 && format.contains(QLatin1String("%v")); }
    // With a maximum of 120 and the format "%v/%m" the line starts at 120 entries; with "%p%" it
    // starts with 0.
    void restart() { line.start(counting() ? maximum : 0); }

    bool abort = false;
    bool interrupted = false;
    int maximum = 0;
    int value = 0;
    qint64 bytesTotal = -2; // none shown yet
    QString format = QStringLiteral("%p%");
    QString action;
};

// The procedure's boxes, questions and folder chooser, answered from the command's options.
class CliDialogs : public Dialogs
{
public:
    // Advice is looked up by a box's title, so each key is the translated title. These entries are
    // only defaults: advise() with the same title replaces them.
    CliDialogs(const QString &command, CliHost &host) : command(command), host(host)
    {
        // The same for every command: a file that did not copy is not skipped silently, and
        // the erase belongs to the app.
        advice.insert(procedureTitle("Errore sulla copia"),
                      QStringLiteral("a file could not be copied (the warning above says why) and "
                                     "this command does not go on without it; free space or "
                                     "unlock the file and run the command again"));
        const QString erase = QStringLiteral(
                "erasing the player's disk is done in Lirano4Manager only, never by lirano4");
        advice.insert(procedureTitle("Cancellazione Drive"), erase);
        advice.insert(procedureTitle("Azzeramento HD Lirano4"), erase);
    }

    Button ask(const DialogRequest &request) override
    {
        // A box with one button tells; it asks nothing.
        if (request.buttons.size() <= 1) {
            say(request.title.trimmed() + QStringLiteral(": ") + oneLine(request.text));
            // Counted so that run() knows whether the user has already been given a reason.
            ++told;
            return request.buttons.isEmpty() ? Ok : request.buttons.first().first;
        }
        const auto rule = answers.constFind(request.title);
        if (rule != answers.constEnd()) {
            // The command's order of preference decides, not the order of the buttons: with A, B
            // preferred and a box offering C, B the answer is B. When none of the preferred
            // buttons is offered, the question is declined as if it had no rule.
            for (Button preferred : *rule)
                for (const auto &offered : request.buttons)
                    if (offered.first == preferred)
                        return preferred;
        }
        refuse(QStringLiteral("the question \"%1: %2\"")
                       .arg(request.title.trimmed(), oneLine(request.text)),
               advice.value(request.title,
                            QStringLiteral("no option of this command answers it; run this "
                                           "procedure in Lirano4Manager")));
        return NoButton;
    }

    QString chooseDirectory(QWidget *, const QString &caption, const QString &) override
    {
        // The folder is handed out once. A second chooser in the same run is declined, so the
        // procedure cannot use one folder for two purposes.
        if (!folder.isEmpty() && !folderChosen) {
            folderChosen = true;
            return folder;
        }
        refuse(QStringLiteral("the folder chooser \"%1\"").arg(oneLine(caption)),
               QStringLiteral("this command chooses one folder only, the one it is given"));
        return QString();
    }

    const QString command;
    CliHost &host;
    QString folder;
    bool folderChosen = false;
    QHash<QString, QList<Button>> answers;
    QHash<QString, QString> advice;
    bool refused = false;
    int told = 0;

private:
    void say(const QString &text)
    {
        host.line.clear();
        cliErr() << "lirano4 " << command << ": " << text << '\n';
        cliErr().flush();
    }
    // Declined with the escape answer, as a user closing the box would: the engine ends the step.
    void refuse(const QString &what, const QString &todo)
    {
        // This flag outlives the box: run() returns ExitUnanswered for it even if the procedure
        // went on to finish.
        refused = true;
        say(QStringLiteral("declined %1: %2.").arg(what, todo));
    }
};

} // namespace

QString procedureTitle(const char *title)
{
    // Looks the title up in the "MainWindow" context, so the result equals a box title translated
    // there in the same language. The key has to match exactly, or an answer or advice is not
    // found.
    return QCoreApplication::translate("MainWindow", title);
}

// The order of the members matters: they are built as declared, and both the dialogs and the
// procedures are handed the host. They are destroyed the other way round, so the host goes after
// both.
struct MaintenanceCommand::Parts
{
    explicit Parts(const QString &name) : name(name), dialogs(name, host), procedures(&host) { }
    const QString name;
    CliHost host;
    CliDialogs dialogs;
    MaintenanceProcedures procedures;
};

MaintenanceCommand::MaintenanceCommand(const QString &name) : d(std::make_unique<Parts>(name))
{ }

// Defined here because the unique_ptr needs the complete Parts to delete it.
MaintenanceCommand::~MaintenanceCommand() = default;

// Must precede run(). On false the refusal has been printed and no override is set, so the caller
// should leave with a failure and not run the procedure.
bool MaintenanceCommand::useDrive(const QString &drive, const QString &what)
{
    const QString real = playerFolderArgument(d->name, drive, what);
    if (real.isEmpty())
        return false;
    d->procedures.setDriveOverride(real);
    return true;
}

MaintenanceProcedures &MaintenanceCommand::procedures()
{
    return d->procedures;
}

void MaintenanceCommand::chooseFolder(const QString &folder)
{
    d->dialogs.folder = folder;
}

// `preferred` lists the acceptable buttons, best first. A second call for the same title replaces
// the first.
void MaintenanceCommand::answer(const QString &title, const QList<Dialogs::Button> &preferred)
{
    d->dialogs.answers.insert(title, preferred);
}

void MaintenanceCommand::advise(const QString &title, const QString &advice)
{
    d->dialogs.advice.insert(title, advice);
}

int MaintenanceCommand::run(void (MaintenanceProcedures::*procedure)())
{
    Dialogs::setInstance(&d->dialogs);
    bool interrupted;
    {
        CliInterrupt guard([this] {
            d->host.line.clear();
            cliErr() << "lirano4 " << d->name << ": stopping at the next safe point...\n";
            cliErr().flush();
            d->host.pressStop();
        });
        // The procedure returns once its writes are on the disk (the engine flushes them).
        (d->procedures.*procedure)();
        interrupted = guard.interrupted();
    }
    Dialogs::setInstance(nullptr);
    d->host.line.clear();

    if (interrupted) {
        cliErr() << "lirano4 " << d->name
                 << ": stopped at a safe point; no file was left half copied.\n";
        return ExitInterrupted;
    }
    if (d->dialogs.refused)
        return ExitUnanswered;
    if (d->procedures.procedureDone())
        return 0;
    if (d->dialogs.told == 0)
        cliErr() << "lirano4 " << d->name << ": the procedure did not complete.\n";
    return ExitFailed;
}

int folderCountError(const CliArgs &given, int fewest, int most)
{
    const int n = given.positional().size();
    if (n < fewest)
        return given.usageError(QStringLiteral("a folder is missing"));
    if (n > most)
        return given.usageError(QStringLiteral("too many arguments"));
    return 0;
}
