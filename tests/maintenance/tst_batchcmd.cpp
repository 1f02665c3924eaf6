/*
 * Runs small shell programs through BatchCmd and checks what its flags and exit code say after
 * each kind of ending: success, failure, a forced stop and a failed start. Most tests start a
 * program with ExecuteSingleCmd, poll through waitFinished, and only then read the outcome. The
 * last test takes the other route, where lines are appended to a script file that is executed and
 * then deleted.
 */
#include "maintenancefixtures.h"

#include "device/delay.h"
#include "maintenance/batchcmd.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Polls the finished flag as the installation steps do; false when it did not come in time.
bool waitFinished(BatchCmd &cmd, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cmd.isFinished() && t.elapsed() < timeoutMs)
        delay(20);
    // The flag is read afresh, so a program that finishes during the last delay still counts even
    // though the time is up.
    return cmd.isFinished();
}
} // namespace

class TstBatchCmd : public QObject
{
    Q_OBJECT
private slots:
    void missingProgramStartsNothing()
    {
        BatchCmd cmd;
        QVERIFY(!cmd.ExecuteSingleCmd(QStringLiteral("/no/such/program"), {}, false));
        // A refused start leaves both flags false, so a caller that ignored the return value and
        // polled would wait in vain.
        QVERIFY(!cmd.isFinished());
        QVERIFY(!cmd.startFailed());
    }

    void finishedFlagFollowsEveryExit_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << 3;
    }
    void finishedFlagFollowsEveryExit()
    {
        QFETCH(int, code);
        BatchCmd cmd;
        // A bare name is found on PATH when the path check is off.
        QVERIFY(cmd.ExecuteSingleCmd(QStringLiteral("sh"),
                                     {QStringLiteral("-c"), QStringLiteral("exit %1").arg(code)},
                                     true));
        QVERIFY(waitFinished(cmd));
        QCOMPARE(cmd.succeeded(), code == 0);
        QCOMPARE(cmd.exitCode(), code);

        // The runner takes the next program and its flag starts again from false.
        QVERIFY(cmd.ExecuteSingleCmd(QStringLiteral("sh"),
                                     {QStringLiteral("-c"), QStringLiteral("sleep 0.5")}, true));
        // The half-second sleep keeps the second program alive long enough to see the flag false;
        // a value left over from the first run would fail here.
        QVERIFY(!cmd.isFinished());
        QVERIFY(waitFinished(cmd));
        QVERIFY(cmd.succeeded());
    }

    void stopEndsTheProgramAtOnce()
    {
        // exec puts sleep in the shell's place, and ignored signals stay ignored across it, so the
        // process to be ended is itself deaf to TERM and INT.
        BatchCmd cmd;
        // A program that ignores the polite signal: only killing it ends it.
        QVERIFY(cmd.ExecuteSingleCmd(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("trap '' TERM INT; exec sleep 30")}, true));
        QVERIFY(!cmd.isFinished());
        QElapsedTimer t;
        t.start();
        cmd.stop();
        QVERIFY(waitFinished(cmd, 2000));
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(!cmd.succeeded());
        cmd.stop(); // nothing running: nothing happens
    }

    void unstartableProgramEndsTheWait()
    {
        QTemporaryDir dir;
        const QString notExecutable = dir.path() + QStringLiteral("/unar");
        QVERIFY(writeFile(notExecutable, "not a program"));
        BatchCmd cmd;
        const bool started = cmd.ExecuteSingleCmd(notExecutable, {}, false);
        // The file exists but has no execute permission. The finished flag must come up even
        // though nothing ran, or a polling caller would never get out of its loop.
        QVERIFY(waitFinished(cmd, 3000));
        QVERIFY(cmd.startFailed());
        QVERIFY(!started);
        QVERIFY(!cmd.succeeded());
    }

    void programNeverWaitsForInput()
    {
        // cat would wait for ever on an open input; here it sees the end at once.
        BatchCmd cmd;
        QVERIFY(cmd.ExecuteSingleCmd(QStringLiteral("cat"), {}, true));
        QVERIFY(waitFinished(cmd, 5000));
    }

    void programRunsInItsOwnFolder()
    {
        QTemporaryDir dir;
        const QString script = dir.path() + QStringLiteral("/where.sh");
        // The relative name here.txt lands in the script's working directory, so finding it beside
        // the script already proves half of the case.
        QVERIFY(writeFile(script, "#!/bin/sh\npwd > here.txt\n"));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        BatchCmd cmd;
        QVERIFY(cmd.ExecuteSingleCmd(script, {}, false));
        QVERIFY(waitFinished(cmd));
        QFile out(dir.path() + QStringLiteral("/here.txt"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // pwd may print the path with links resolved, hence the canonical form; trimmed() drops
        // its newline.
        QCOMPARE(QString::fromLocal8Bit(out.readAll()).trimmed(),
                 QFileInfo(dir.path()).canonicalFilePath());
    }

    void scriptMode()
    {
        BatchCmd cmd;
        QVERIFY(!cmd.Execute()); // no path yet
        QVERIFY(!cmd.Delete());

        QTemporaryDir dir;
        const QString marker = dir.path() + QStringLiteral("/marker");
        cmd.SetPath(dir.path() + QStringLiteral("/job.sh"));
        cmd.Append(QStringLiteral("#!/bin/sh"));
        cmd.Append(QStringLiteral("echo ran > '%1'").arg(marker));
        QVERIFY(cmd.Execute());
        // Execute returning true does not show that the script has run yet, so the marker is
        // polled for before the script is deleted.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
        QVERIFY(cmd.Delete());
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/job.sh")));
        QVERIFY(!cmd.Delete());
    }
};

L4_MAINTENANCE_TEST(TstBatchCmd)
#include "tst_batchcmd.moc"
