#include "batchcmd.h"

#include "device/delay.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

BatchCmd::BatchCmd(QObject *parent) : QObject(parent)
{
    // A program that waits for an answer would never end the wait: give it no input at all.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process, &QProcess::errorOccurred, this, &BatchCmd::processError);
}

BatchCmd::~BatchCmd()
{
    // The process member is destroyed after this body and may still end a running program then;
    // the finished handler must not be called at that point.
    disconnect(finishedConnection);
}

bool BatchCmd::ExecuteSingleCmd(QString program, QStringList arguments, bool noPathCheck)
{
    return start(program, arguments, false, noPathCheck);
}

bool BatchCmd::ExecuteSingleCmd(QString commandLine, bool noPathCheck)
{
    return start(commandLine, {}, true, noPathCheck);
}

bool BatchCmd::start(const QString &program, const QStringList &arguments, bool splitCommandLine,
                     bool noPathCheck)
{
    if (!noPathCheck) {
        if (!QFile::exists(program))
            return false;
        process.setWorkingDirectory(QFileInfo(program).absolutePath());
    }
    // There is one process object, so a second start is refused and the running program's flags
    // stay untouched.
    if (process.state() != QProcess::NotRunning) {
        qWarning() << "BatchCmd : a program is still running, not starting" << program;
        return false;
    }

    // Without this, repeated starts would pile up handlers for the same signal.
    disconnect(finishedConnection);
    finishedConnection
            = connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                      [this](int code, QProcess::ExitStatus) { SingleCmdFinished(code); });
    // Reset before starting, because a failure can be reported from inside start() and must not be
    // overwritten.
    finishedFlag = false;
    failedToStart = false;

    if (splitCommandLine) {
        // Quotes keep spaces together: cp "a b" c becomes the program cp with the arguments a b
        // and c.
        QStringList parts = QProcess::splitCommand(program);
        const QString first = parts.isEmpty() ? QString() : parts.takeFirst();
        process.start(first, parts, QIODevice::ReadWrite);
    } else {
        process.start(program, arguments, QIODevice::ReadWrite);
    }
    delay(200);
    // A program that already ended within the delay also gives true, whatever its exit code.
    return !failedToStart;
}

void BatchCmd::SingleCmdFinished(int exitCode)
{
    Q_UNUSED(exitCode);
    disconnect(finishedConnection);
    finishedFlag = true;
}

void BatchCmd::processError(QProcess::ProcessError error)
{
    // Other errors, such as a crash, are followed by the finished signal, which ends the wait.
    if (error != QProcess::FailedToStart)
        return;
    // No finished notification follows a failed start: end the caller's wait here.
    qWarning() << "BatchCmd : cannot start" << process.program() << ":" << process.errorString();
    disconnect(finishedConnection);
    failedToStart = true;
    finishedFlag = true;
}

bool BatchCmd::succeeded() const
{
    // The flags are needed as well: a QProcess that never ran reports a normal exit with code 0.
    return finishedFlag && !failedToStart && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
}

int BatchCmd::exitCode() const
{
    return process.exitCode();
}

QByteArray BatchCmd::output()
{
    // Reading empties the buffer, so a second call returns only what came in since.
    return process.readAll();
}

void BatchCmd::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // An extractor asked to end politely may go on writing for seconds: STOP must end it now.
    process.kill();
    process.waitForFinished(2000);
}

void BatchCmd::SetPath(QString path)
{
    // A new path starts a new script: lines collected earlier are dropped.
    scriptPath = path;
    scriptLines = QStringList();
}

void BatchCmd::Clear()
{
    scriptLines.clear();
}

void BatchCmd::Append(QString line)
{
    scriptLines.append(line);
}

bool BatchCmd::Execute()
{
    if (scriptPath.isEmpty())
        return false;
    if (QFile::exists(scriptPath))
        QFile::remove(scriptPath);
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    {
        // The inner block destroys the stream, which flushes its buffer into the file before the
        // file is closed.
        QTextStream out(&script);
        for (const QString &line : qAsConst(scriptLines))
            out << line << "\n";
    }
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // The absolute path keeps a bare file name from being searched for in PATH.
    QProcess::startDetached(QFileInfo(scriptPath).absoluteFilePath(), {}, QDir::currentPath());
    delay(200);
    return true;
}

bool BatchCmd::Delete()
{
    if (scriptPath.isEmpty() || !QFile::exists(scriptPath))
        return false;
    return QFile::remove(scriptPath);
}
