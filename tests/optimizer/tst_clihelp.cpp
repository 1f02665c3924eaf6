// lirano4 --help and each command's own --help.

#include "support/lirano4cli.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The initial -1 stays when the tool did not start, crashed or ran too long. It is no status the
// tool lists, so a check for a given exit code fails then.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool to its end with a configuration folder and a second folder of its own, both
// removed on return, so no run sees what an earlier one stored there.
Run lirano4(const QStringList &args)
{
    QTemporaryDir config, nowhere;
    QProcess p;
    p.setProcessEnvironment(Lirano4Cli::environment(config.path(), nowhere.path()));
    p.start(Lirano4Cli::binary(), args);
    Run r;
    // Also taken when the program could not be started, since waitForFinished() then returns
    // false; a crash is caught by the exit status.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The command lines of `lirano4 --help`: command name -> (line, where its summary starts).
struct Listing
{
    // May be shorter than the other three lists, which have one entry for each row, options
    // included. Callers pair names.at(i) with summaries.at(i), which holds only while the command
    // rows come before all others.
    QStringList names;
    QStringList lines;
    QList<int> summaryColumns;
    QStringList summaries;
};

// Reads the rows after "Commands:" down to the end of the text, so the option rows below are taken
// in as well. Without that heading the result is empty, which the callers check for.
Listing listing(const QString &help)
{
    Listing l;
    const QStringList lines = help.split('\n');
    const int at = lines.indexOf("Commands:");
    // "  head  summary": the head has single spaces only, two or more end it.
    static const QRegularExpression row(QStringLiteral("^  (\\S+(?: \\S+)*)  +(\\S.*)$"));
    for (int i = at + 1; at >= 0 && i < lines.size(); ++i) {
        // For "  info FILE...  prints tags" the head is "info FILE...", the name is "info" and the
        // summary starts at column 16. Lines indented otherwise, headings and blank lines do not
        // match and are passed over.
        const QRegularExpressionMatch m = row.match(lines.at(i));
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1).section(' ', 0, 0);
        // Option rows and the COMMAND placeholder still count for the alignment, but they are not
        // commands that can be run.
        if (!name.startsWith('-') && name != "COMMAND")
            l.names << name;
        l.lines << lines.at(i);
        l.summaryColumns << m.capturedStart(2);
        l.summaries << m.captured(2);
    }
    return l;
}

// The statuses listed under "Exit status:", in order.
QList<int> listedStatuses(const QString &help)
{
    // Searching starts at the heading, so numbers further up are not taken for statuses. "  0
    // done" and "  64  usage error" give {0, 64}; a text without the heading gives an empty list,
    // which equals no row of help_data().
    QList<int> out;
    const int at = help.indexOf("Exit status:\n");
    if (at < 0)
        return out;
    static const QRegularExpression row(QStringLiteral("^  (\\d+)  +\\S"),
                                        QRegularExpression::MultilineOption);
    auto it = row.globalMatch(help.mid(at));
    while (it.hasNext())
        out << it.next().captured(1).toInt();
    return out;
}

} // namespace

// Runs the built tool as a separate process and judges it by exit code, standard output and
// standard error alone. The general listing is the source of the command names, so a new command
// is covered as soon as it is listed.
class TestCliHelp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listingAligned();
    void everyCommandAnswersHelp();
    void help_data();
    void help();
    // The tool runs where no window system is installed.
    void noGuiLibraryLinked();
    void noGuiLibraryLoaded();
    void usageErrorStatusListed_data();
    void usageErrorStatusListed();
    void quietTakenByEveryCommand();
};

// A skip in initTestCase() skips every test of the class, so a build without the tool does not
// show up as a row of failures.
void TestCliHelp::initTestCase()
{
    if (!QFileInfo(Lirano4Cli::binary()).isExecutable())
        QSKIP("the lirano4 tool is not built");
}

// Holds the general help to one layout: a single summary column for commands and options, and
// summaries that start with a verb ending in "s".
void TestCliHelp::listingAligned()
{
    const Run r = lirano4({"--help"});
    QCOMPARE(r.exitCode, 0);
    const Listing l = listing(r.out);
    QVERIFY2(l.names.contains("optimize") && l.names.contains("title"), qPrintable(r.out));
    // The count also guards the loop below: had the option rows not been recognised, their
    // alignment would go unchecked.
    QVERIFY2(l.lines.size() > l.names.size(), qPrintable(r.out)); // --help and --version too
    for (int i = 0; i < l.lines.size(); ++i) {
        QVERIFY2(l.summaryColumns.at(i) == l.summaryColumns.first(), qPrintable(r.out));
        // One form throughout: "prints ...", "copies ...".
        QVERIFY2(l.summaries.at(i).section(' ', 0, 0).endsWith('s'), qPrintable(l.lines.at(i)));
    }
    // A terminal of 80 columns shows it unbroken.
    for (const QString &line : r.out.split('\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    QVERIFY2(r.out.contains("\n  -h, --help "), qPrintable(r.out));
}

// Asks each listed command for its help in both spellings and compares the answer with that
// command's row in the general listing.
void TestCliHelp::everyCommandAnswersHelp()
{
    const Listing l = listing(lirano4({"--help"}).out);
    QVERIFY(!l.names.isEmpty());
    for (int i = 0; i < l.names.size(); ++i) {
        const QString &name = l.names.at(i);
        for (const char *flag : {"--help", "-h"}) {
            const Run r = lirano4({name, flag});
            const QString what = name + ' ' + flag + ":\n" + r.out + r.err;
            QVERIFY2(r.exitCode == 0, qPrintable(what));
            QVERIFY2(r.err.isEmpty(), qPrintable(what));
            // Its own synopsis, its summary as listed, and -h among its options (the manual
            // page is made from this text).
            const QString usage = r.out.section('\n', 0, 0);
            // The name has to be the whole first word of the synopsis: either the line ends there
            // or a space follows, so a longer name beginning alike does not pass.
            QVERIFY2(usage == "Usage: lirano4 " + name
                             || usage.startsWith("Usage: lirano4 " + name + ' '),
                     qPrintable(what));
            // The first letter is left out of the comparison, so "prints ..." in the listing also
            // matches "Prints ..." in the command's own text.
            QVERIFY2(r.out.contains(l.summaries.at(i).mid(1)), qPrintable(what));
            QVERIFY2(r.out.contains("\nOptions:\n") && r.out.contains("\n  -h, --help "),
                     qPrintable(what));
        }
    }
}

// Many rows put the help flag beside arguments that are wrong or name things that do not exist.
// Help has to win over them: exit code 0, nothing on standard error and nothing carried out.
void TestCliHelp::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("usage"); // the first line
    QTest::addColumn<QList<int>>("statuses"); // listed under "Exit status:"
    // Shared by import-sql, optimize and undated rows alike only where the full set applies; undo,
    // for one, has a shorter list of its own.
    const QList<int> runStatuses {0, 1, 2, 3, 4, 64};
    QTest::newRow("title --help, no such file asked about")
            << QStringList {"title", "--help"} << "Usage: lirano4 title FILE..."
            << QList<int> {0, 1, 2};
    QTest::newRow("after other arguments")
            << QStringList {"lzh", "expand", "in.bin", "-h"}
            << "Usage: lirano4 lzh compress|expand [IN [OUT]]" << QList<int> {0, 1, 2};
    QTest::newRow("tag, no field asked for")
            << QStringList {"tag", "song.mp3", "-h"}
            << "Usage: lirano4 tag FILE [--title T] [--artist A] [--genre G] [--key K]"
            << QList<int> {0, 1, 64};
    QTest::newRow("info") << QStringList {"info", "--help"} << "Usage: lirano4 info FILE..."
                          << QList<int> {0, 1, 64};
    QTest::newRow("find-drive") << QStringList {"find-drive", "--help"}
                                << "Usage: lirano4 find-drive" << QList<int> {0, 1, 64};
    QTest::newRow("import-sql, nothing run on the drive")
            << QStringList {"import-sql", "/nowhere/LIRANO4", "--help"}
            << "Usage: lirano4 import-sql [DRIVE] [-v]" << runStatuses;
    QTest::newRow("check") << QStringList {"check", "--help"} << "Usage: lirano4 check [DRIVE]"
                           << QList<int> {0, 1, 2, 64};
    QTest::newRow("backup, nothing copied")
            << QStringList {"backup", "/nowhere/LIRANO4", "/nowhere/dest", "-h"}
            << "Usage: lirano4 backup [DRIVE] DEST [--verify] [-v]" << QList<int> {0, 1, 2, 3, 64};
    QTest::newRow("restore, a bad value ignored")
            << QStringList {"restore", "/nowhere", "--overwrite", "some", "--help"}
            << "Usage: lirano4 restore [DRIVE] SRC [--overwrite all|none] [-v]"
            << QList<int> {0, 1, 2, 3, 64};
    QTest::newRow("update, nothing downloaded")
            << QStringList {"update", "--help"} << "Usage: lirano4 update [DRIVE] [-v]"
            << QList<int> {0, 1, 2, 3, 64};
    QTest::newRow("optimize, a bad option ignored")
            << QStringList {"optimize", "--steps", "shuffle", "-h"}
            << "Usage: lirano4 optimize [DRIVE] [--steps delete,move,split,database] [--dry-run] "
               "[-v]"
            << runStatuses;
    QTest::newRow("undo, after an unknown option")
            << QStringList {"undo", "--bogus", "--help"}
            << "Usage: lirano4 undo [DRIVE] [--dry-run] [--list] [-v]" << QList<int> {0, 1, 3, 64};
    // Two short options in one word: -h has to be found behind -q.
    QTest::newRow("info, -h among short options")
            << QStringList {"info", "-qh"} << "Usage: lirano4 info FILE..."
            << QList<int> {0, 1, 64};
}

// The synopsis is compared as a whole line and the statuses in order, so a changed option or exit
// code has to be changed in help_data() too.
void TestCliHelp::help()
{
    QFETCH(QStringList, args);
    QFETCH(QString, usage);
    QFETCH(QList<int>, statuses);
    const Run r = lirano4(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(r.out.section('\n', 0, 0), usage);
    QCOMPARE(listedStatuses(r.out), statuses);
}

// Looks at the list of link targets handed in by the build as one string. Qt5::Core must be in it,
// which shows that the list was really filled before the absence of the GUI libraries is taken as
// proof.
void TestCliHelp::noGuiLibraryLinked()
{
    const QStringList linked = QStringLiteral(L4_LIRANO4_LINKED).split(' ', Qt::SkipEmptyParts);
    QVERIFY2(linked.contains("Qt5::Core"), qPrintable(linked.join(' ')));
    for (const char *gui : {"Qt5::Gui", "Qt5::Widgets"})
        QVERIFY2(!linked.contains(gui),
                 qPrintable(QStringLiteral("%1 among the libraries lirano4 links: %2")
                                    .arg(gui, linked.join(' '))));
}

// Complements the check of the link targets: ldd also lists libraries that come in through other
// libraries, which the build's own list need not name.
void TestCliHelp::noGuiLibraryLoaded()
{
    const QString ldd = QStandardPaths::findExecutable("ldd");
    if (ldd.isEmpty())
        QSKIP("ldd is not installed, the libraries the tool loads cannot be listed");
    QProcess p;
    p.start(ldd, {Lirano4Cli::binary()});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QString libraries = QString::fromLocal8Bit(p.readAllStandardOutput());
    // Makes sure that the output is a real listing, because an empty one would contain no GUI
    // library either.
    QVERIFY2(libraries.contains("libQt5Core"), qPrintable(libraries));
    static const QRegularExpression gui(QStringLiteral("^.*(Widgets|Gui).*$"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = gui.match(libraries);
    QVERIFY2(!m.hasMatch(), qPrintable(m.captured(0).trimmed()));
}

// Each row is wrong in its form alone: a missing or surplus argument, an unknown option, or an
// option without a usable value. The first entry must be the command, since its help is asked for
// by that name.
void TestCliHelp::usageErrorStatusListed_data()
{
    QTest::addColumn<QStringList>("args"); // after the command; a usage error
    QTest::newRow("find-drive") << QStringList {"find-drive", "extra"};
    QTest::newRow("info") << QStringList {"info"};
    QTest::newRow("title") << QStringList {"title"};
    QTest::newRow("lzh") << QStringList {"lzh", "shrink"};
    QTest::newRow("tag") << QStringList {"tag", "song.mp3"};
    QTest::newRow("optimize") << QStringList {"optimize", "--steps", "shuffle"};
    QTest::newRow("import-sql") << QStringList {"import-sql", "--all"};
    QTest::newRow("check, two drives") << QStringList {"check", "/a/LIRANO4", "/b/LIRANO4"};
    QTest::newRow("backup without DEST") << QStringList {"backup"};
    QTest::newRow("backup, an unknown option") << QStringList {"backup", "dest", "--force"};
    QTest::newRow("restore, a bad --overwrite")
            << QStringList {"restore", ".", "--overwrite", "some"};
    QTest::newRow("restore, --overwrite without its value")
            << QStringList {"restore", ".", "--overwrite"};
    QTest::newRow("update, two drives") << QStringList {"update", "/a/LIRANO4", "/b/LIRANO4"};
    QTest::newRow("undo, two drives") << QStringList {"undo", "/a/LIRANO4", "/b/LIRANO4"};
    // An unknown option is said so, and is never taken for a name.
    QTest::newRow("info --bogus") << QStringList {"info", "--bogus"};
    QTest::newRow("title --bogus") << QStringList {"title", "a.mp3", "--bogus"};
    QTest::newRow("tag --bogus=value") << QStringList {"tag", "a.mp3", "--bogus=X"};
    // The name begins with a dash and no "--" stands before it, so it must be read as options and
    // refused, not looked up as a file.
    QTest::newRow("info, a name like an option before --") << QStringList {"info", "-q.mp3"};
    QTest::newRow("undo --bogus") << QStringList {"undo", "--bogus"};
    QTest::newRow("import-sql -x") << QStringList {"import-sql", "-x"};
    QTest::newRow("check --verbose, which it does not take") << QStringList {"check", "--verbose"};
    QTest::newRow("optimize --steps without its list") << QStringList {"optimize", "--steps"};
    QTest::newRow("backup --verify=yes, a flag") << QStringList {"backup", "dest", "--verify=yes"};
    // What follows "--" still counts as a file name, so this makes one more than the two that lzh
    // takes.
    QTest::newRow("lzh, a second file after --")
            << QStringList {"lzh", "compress", "in", "out", "--", "more"};
}

// A usage error exits with the status the command's help lists as "usage error", and says so
// on standard error without touching anything.
void TestCliHelp::usageErrorStatusListed()
{
    QFETCH(QStringList, args);
    // The expected status is read from the command's own help because it is not the same
    // everywhere: title lists 0, 1 and 2, while info lists 0, 1 and 64.
    const Run help = lirano4({args.first(), "--help"});
    static const QRegularExpression row(QStringLiteral("^  (\\d+)  +usage error"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = row.match(help.out);
    QVERIFY2(m.hasMatch(), qPrintable(help.out));
    const Run r = lirano4(args);
    QVERIFY2(r.exitCode == m.captured(1).toInt(), qPrintable(r.err));
    // Standard output must stay empty, so that a caller reading it never takes an error message
    // for a result.
    QVERIFY(r.out.isEmpty());
    // The synopsis of the error is the help's.
    QVERIFY2(r.err.startsWith("lirano4 " + args.first() + ": ")
                     && r.err.endsWith('\n' + help.out.section('\n', 0, 0) + '\n'),
             qPrintable(r.err));
    // This message would mean that the arguments had been used as file names before their form was
    // checked.
    QVERIFY2(!r.err.contains("no such file"), qPrintable(r.err));
}

// -q and --quiet are taken by every command, wherever they stand: the same result as without.
void TestCliHelp::quietTakenByEveryCommand()
{
    const Listing l = listing(lirano4({"--help"}).out);
    QVERIFY(!l.names.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath("notes.txt");
    QFile f(file);
    // The text is 6 bytes long, so a short write fails here and not later as a puzzling difference
    // between runs.
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("notes\n") == 6);
    f.close();
    // Arguments that each command takes and that change nothing.
    const QMap<QString, QStringList> args {
            {"find-drive", {}},
            {"info", {file}},
            {"title", {file}},
            {"lzh", {"compress", file, dir.filePath("out")}},
            {"tag", {file, "--title", "T"}},
            {"optimize", {dir.filePath("nowhere/LIRANO4")}},
            {"import-sql", {dir.filePath("nowhere/LIRANO4")}},
            {"check", {dir.filePath("nowhere/LIRANO4")}},
            {"backup", {dir.filePath("nowhere/LIRANO4"), dir.filePath("backup")}},
            {"restore", {dir.filePath("nowhere/LIRANO4"), dir.path()}},
            {"update", {dir.filePath("nowhere/LIRANO4")}},
            {"undo", {dir.filePath("nowhere/LIRANO4")}},
    };
    for (const QString &name : l.names) {
        // A command that is listed but has no entry in the table fails here, so a new command
        // cannot be left out unnoticed.
        QVERIFY2(args.contains(name), qPrintable("no arguments for " + name));
        // Each run has folders of its own: their names aside.
        static const QRegularExpression own(QStringLiteral("/tmp/[^ ]*-\\w{6}"));
        // The run without the flag is the measure for the other two. Names of temporary folders
        // differ from run to run, so a path such as "/tmp/tst_clihelp-AbC123" becomes "<tmp>"
        // before the texts are compared.
        Run plain = lirano4(QStringList {name} + args.value(name));
        plain.err.replace(own, "<tmp>");
        // The flag is tried right after the command and at the very end. All three runs share the
        // same files, so the later ones may meet what the first one left and must still answer
        // alike.
        for (const QStringList &quiet : {QStringList {name, "--quiet"} + args.value(name),
                                         QStringList {name} + args.value(name) << "-q"}) {
            Run r = lirano4(quiet);
            r.err.replace(own, "<tmp>");
            QVERIFY2(r.exitCode == plain.exitCode && r.out == plain.out && r.err == plain.err,
                     qPrintable(quiet.join(' ') + ":\n" + r.err + "\nwithout:\n" + plain.err));
        }
    }
}

// Creates a QCoreApplication and not a GUI one, so these tests also run on a machine without a
// window system.
QTEST_GUILESS_MAIN(TestCliHelp)
#include "tst_clihelp.moc"
