// The progress line of the lirano4 tool's long commands: its text, and when it is shown.

#include "cli/terminalprogress.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The child's standard output and error as a terminal shows them, both on one pseudo-terminal
// (`script`); "\r\n" is the terminal's own line end.
QByteArray onTerminal(const QStringList &args, const QProcessEnvironment &env)
{
    QString command = "'" + Lirano4Cli::binary() + "'";
    for (const QString &a : args)
        command += " '" + a + "'";
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("script", {"-qec", command, "/dev/null"});
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return "<timed out>";
    return p.readAllStandardOutput();
}

// A progress line drawn in place: a carriage return that is no line end, then "done/total files".
const QRegularExpression drawnLine(QStringLiteral("\r(?!\n)\\d+/\\d+ files"));

} // namespace

class TestTerminalProgress : public QObject
{
    Q_OBJECT
private slots:
    void line_data();
    void line();
    void pipeGetsNoProgress_data();
    void pipeGetsNoProgress();
    void terminalGetsProgress_data();
    void terminalGetsProgress();
};

void TestTerminalProgress::line_data()
{
    QTest::addColumn<qint64>("files");
    QTest::addColumn<qint64>("totalFiles");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    const qint64 none = -1;
    QTest::newRow("total not known: a rate, no share")
            << 7ll << 0ll << none << none << 3000ll << 80 << "7 files  2.3 files/s";
    QTest::newRow("first file, no rate yet")
            << 0ll << 3ll << none << none << 0ll << 80 << "0/3 files  0%";
    QTest::newRow("under a second: no rate")
            << 40ll << 100ll << none << none << 999ll << 80 << "40/100 files  40%";
    QTest::newRow("files only") << 50ll << 100ll << none << none << 2000ll << 80
                                << "50/100 files  50%  25 files/s  0:02 left";
    QTest::newRow("slow: a decimal, minutes") << 3ll << 100ll << none << none << 2000ll << 80
                                              << "3/100 files  3%  1.5 files/s  1:05 left";
    QTest::newRow("hours left") << 1ll << 10000ll << none << none << 10000ll << 80
                                << "1/10000 files  0%  0.1 files/s  27:46:30 left";
    QTest::newRow("bytes count for share, rate and time")
            << 10ll << 40ll << 250000000ll << 1000000000ll << 5000ll << 80
            << "10/40 files  250.0 MB/1.0 GB  25%  50.0 MB/s  0:15 left";
    QTest::newRow("small sizes in bytes") << 1ll << 2ll << 999ll << 2000ll << 1000ll << 80
                                          << "1/2 files  999 B/2.0 kB  49%  999 B/s  0:01 left";
    QTest::newRow("past the total: 100%, no time left")
            << 120ll << 100ll << none << none << 2000ll << 80 << "120/100 files  100%  60 files/s";
    QTest::newRow("cut to the terminal, one short")
            << 50ll << 100ll << none << none << 2000ll << 20 << "50/100 files  50%  ";
}

void TestTerminalProgress::line()
{
    QFETCH(qint64, files);
    QFETCH(qint64, totalFiles);
    QFETCH(qint64, bytes);
    QFETCH(qint64, totalBytes);
    QFETCH(qint64, elapsedMs);
    QFETCH(int, width);
    QFETCH(QString, line);
    ProgressCounts c;
    c.files = files;
    c.totalFiles = totalFiles;
    c.bytes = bytes;
    c.totalBytes = totalBytes;
    QCOMPARE(progressLine(c, elapsedMs, width), line);
}

void TestTerminalProgress::pipeGetsNoProgress_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("title") << "title";
    QTest::newRow("optimize") << "optimize";
    QTest::newRow("import-sql") << "import-sql";
    QTest::newRow("undo") << "undo";
}

// Standard error to a pipe (a log, a script): no progress line, whatever the command does.
void TestTerminalProgress::pipeGetsNoProgress()
{
    QFETCH(QString, command);
    PlayerVolume vol;
    QVERIFY(vol.isValid());
    QStringList songs;
    for (int i = 0; i < 300; ++i)
        songs << vol.addFile(QString("Pop/s%1.mid").arg(i), "MThd");
    QTemporaryDir config;
    QProcess p;
    p.setProcessEnvironment(Lirano4Cli::environment(config.path(), vol.mountRoot()));
    if (command == "undo") {
        // A run to take back, of every song.
        p.start(Lirano4Cli::binary(), {"optimize", "-q"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }
    p.setProcessChannelMode(QProcess::MergedChannels); // as `2>&1 | cat`
    p.start(Lirano4Cli::binary(),
            command == "title" ? QStringList {command} + songs : QStringList {command});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardOutput();
    QVERIFY2(!err.contains('\r') && !err.contains(" files"), err.constData());
    // Nor a share of it, line by line.
    QVERIFY2(!QString::fromUtf8(err).contains(QRegularExpression("\\d+%")), err.constData());
}

void TestTerminalProgress::terminalGetsProgress_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("shown");
    QTest::newRow("title") << QStringList {"title"} << true;
    QTest::newRow("title --quiet") << QStringList {"title", "--quiet"} << false;
    QTest::newRow("optimize") << QStringList {"optimize"} << true;
    QTest::newRow("optimize -q") << QStringList {"optimize", "-q"} << false;
}

// On a terminal: the line is drawn in place and taken away, and the output around it is whole;
// --quiet draws none.
void TestTerminalProgress::terminalGetsProgress()
{
    QFETCH(QStringList, args);
    QFETCH(bool, shown);
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("no script(1) for a pseudo-terminal");
    PlayerVolume vol;
    QVERIFY(vol.isValid());
    QStringList songs;
    for (int i = 0; i < 5; ++i)
        songs << vol.addFile(QString("Pop/s%1.mid").arg(i), "MThd");
    if (args.first() == "title")
        args += songs;
    QTemporaryDir config;
    const QByteArray out
            = onTerminal(args, Lirano4Cli::environment(config.path(), vol.mountRoot()));
    const QString text = QString::fromUtf8(out);
    QCOMPARE(text.contains(drawnLine), shown);
    QVERIFY2(!text.contains(QRegularExpression("\\d+ files")) || shown, out.constData());
    if (args.first() == "title") {
        // Every title line whole, each at the start, after a line end or after a cleared
        // progress line.
        for (const QString &song : qAsConst(songs))
            QVERIFY2(text.contains(QRegularExpression(
                             "(^|[\n\r])" + QRegularExpression::escape(song) + "\t[^\r\n]*\r\n")),
                     out.constData());
    } else {
        QVERIFY2(text.contains("lirano4 optimize: done."), out.constData());
    }
    if (shown) {
        // Cleared at the end: the last thing drawn before the final line is spaces and a return.
        const int last = text.lastIndexOf(drawnLine);
        QVERIFY2(text.indexOf(QRegularExpression("\r +\r"), last) > last, out.constData());
    }
}

QTEST_GUILESS_MAIN(TestTerminalProgress)
#include "tst_terminalprogress.moc"
