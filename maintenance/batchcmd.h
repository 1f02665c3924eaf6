#ifndef BATCHCMD_H
#define BATCHCMD_H

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Starts one outside program at a time for the maintenance steps and records when it has ended.
// The caller waits, if it wants to, by polling isFinished() while the event loop runs (delay()).
// No program started here can wait for an answer: its standard input is the null device.
class BatchCmd : public QObject
{
    Q_OBJECT
public:
    explicit BatchCmd(QObject *parent = nullptr);
    ~BatchCmd() override;

    // Starts `program` with `arguments`. With noPathCheck false the program file must exist (false
    // otherwise, nothing started) and it runs in its own folder; with noPathCheck true a bare name
    // is looked up by the system. True means the start was requested and had not failed 200 ms
    // later; a later start failure also ends the wait (see startFailed()).
    bool ExecuteSingleCmd(QString program, QStringList arguments, bool noPathCheck);
    // The same with one command line split by the process component's rules.
    bool ExecuteSingleCmd(QString commandLine, bool noPathCheck);

    // False while a program started by ExecuteSingleCmd runs; true once it has ended or could not
    // be started.
    bool isFinished() const { return finishedFlag; }
    // True when the last program could not be started at all.
    bool startFailed() const { return failedToStart; }
    // True when the last program ran to its end by itself with exit code 0.
    bool succeeded() const;
    int exitCode() const;
    // Everything the last program wrote (standard output and error merged).
    QByteArray output();
    // Ends the running program at once (it is killed, not asked) and waits for it to be gone.
    void stop();

    // Script mode: collect lines, write them to the script file, start it detached.
    void SetPath(QString path);
    void Clear();
    void Append(QString line);
    bool Execute();
    bool Delete();

signals:
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

public slots:
    void SingleCmdFinished(int exitCode);

private slots:
    void processError(QProcess::ProcessError error);

private:
    bool start(const QString &program, const QStringList &arguments, bool splitCommandLine,
               bool noPathCheck);

    QString scriptPath;
    QStringList scriptLines;
    QProcess process;
    bool finishedFlag = false;
    bool failedToStart = false;
    QMetaObject::Connection finishedConnection;
};

#endif // BATCHCMD_H
