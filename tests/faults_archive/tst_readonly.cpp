// A player disk mounted read-only, and locked files.

#include "faultsarchive.h"

#include "optimizer/archiveoptimizer.h"
#include "optimizer/ottimizza.h"
#include "support/lirano4cli.h"
#include "support/scripteddialogs.h"
#include "support/songbytes.h"

#include <QAction>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Runs the tool to its end and returns its exit code, or -1 if it did not start, crashed or took
// over a minute. In the timeout case err keeps what it held before; otherwise it gets stderr
// followed by stdout.
int runTool(const QStringList &args, QByteArray *err)
{
    // Declared before the process, so it is destroyed after it and the tool never outlives its
    // config folder.
    QTemporaryDir config;
    QProcess p;
    p.setProcessEnvironment(Lirano4Cli::environment(config.path(), config.path() + "/none"));
    p.start(Lirano4Cli::binary(), args);
    if (!p.waitForFinished(60000))
        return -1;
    *err = p.readAllStandardError() + p.readAllStandardOutput();
    // After a crash exitCode() means nothing, so the exit status is asked first.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The immutable attribute stands for the player's locked flag where root may otherwise change
// anything; it is taken off again whatever happens.
struct Locked
{
    QString root; // every file below it is unlocked at the end, wherever it went
    // execute() gives a negative number when chattr cannot be started, so a system without it
    // counts as not locked too.
    bool lock(const QString &path) { return QProcess::execute("chattr", {"+i", path}) == 0; }
    ~Locked()
    {
        if (!root.isEmpty())
            QProcess::execute("chattr", {"-R", "-i", root});
    }
};

} // namespace

void TestFaultsArchive::readOnlyVolume_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("copy") << "copy";
    QTest::newRow("delete") << "delete";
    QTest::newRow("optimizer page") << "optimizer";
    QTest::newRow("lirano4 optimize") << "tool optimize";
    // For the "tool" rows, what follows the first space is the command given to lirano4.
    QTest::newRow("lirano4 import-sql") << "tool import-sql";
}

// Each branch leaves the words the user got in said, and the checks at the end are shared by all
// of them.
void TestFaultsArchive::readOnlyVolume()
{
    QFETCH(QString, operation);
    TEST_VOLUME(vol, true, 64);
    SongArchive::Layout layout;
    layout.bigFolderSongs = 20;
    SongArchive::build(vol.path(), layout);
    vol.player.addFile("Rock/old.mp3", "L4 old");
    // Everything that writes to the volume has to come before the remount, this reference state
    // included.
    const SongArchive::State before = SongArchive::take(vol.path());
    QVERIFY(vol.exfat->remountReadOnly());

    ScriptedDialogs dialogs;
    dialogs.answers << Dialogs::Yes; // the delete's question
    QString said;
    if (operation == "copy") {
        QTemporaryDir source;
        QVERIFY(songbytes::writeFile(source.filePath("new.mp3"), "L4 new"));
        QVERIFY(openTransfer(vol.drive()));
        QVERIFY(dropOnZone({QUrl::fromLocalFile(source.filePath("new.mp3"))}));
        QCOMPARE(dialogs.titles(), QStringList {"Copia non completata"});
        said = dialogs.asked.last().text;
    } else if (operation == "delete") {
        QVERIFY(openTransfer(vol.drive()));
        QVERIFY(selectInTable({"Rock", "Pop"}));
        transferPage->findChild<QAction *>("actionDeleteSelectedItems")->trigger();
        // The delete goes on after trigger() returns; its closing message can be expected only
        // once the page is idle.
        QVERIFY(QTest::qWaitFor([this] { return !transferPage->isRunning(); }));
        QCOMPARE(dialogs.titles(), (QStringList {"Cancella file", "Cancellazione non completata"}));
        said = dialogs.asked.last().text;
    } else if (operation == "optimizer") {
        Ottimizza page;
        QSignalSpy result(&page, &Ottimizza::backFromOttimizzaToEndOttimizza);
        page.startAllOptimization();
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first().first().toInt(), int(ArchiveOptimizer::FailIncomplete));
        QCOMPARE(dialogs.titles(), QStringList {"Ottimizzazione non completata"});
        said = dialogs.asked.last().text;
    } else {
        QByteArray err;
        // "tool import-sql" gives "import-sql".
        const QString command = operation.section(' ', 1);
        const int status = runTool({command, vol.path()}, &err);
        QCOMPARE(status, command == "optimize" ? 4 : 2);
        said = QString::fromUtf8(err);
        // The tool's own sentence, in English; the log lines of the run only with -v.
        QVERIFY2(said.contains("read-only") && !said.contains("sola lettura"), qPrintable(said));
        // Matches any line that starts with one word and " : ", the form of log lines such as
        // "createDiffDatabaseImportFile : cannot write".
        QVERIFY2(!said.contains(QRegularExpression(QStringLiteral("^\\S+ : "),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(said));
    }
    // Said plainly, and nothing was tried: not a file has changed.
    QVERIFY2(said.contains("sola lettura") || said.contains("read-only"), qPrintable(said));
    QCOMPARE(SongArchive::take(vol.path()).files, before.files);
}

void TestFaultsArchive::lockedFiles()
{
    PlayerVolume vol; // a folder of the computer's disk, where the attribute exists
    vol.pointSettingsHere();
    vol.addSystemFiles();
    vol.addFile("root.mp3", "L4 root song");
    vol.addFile("Pop/notes.txt", "L4 notes");
    vol.addFile("Pop/cover.jpg", "L4 cover");
    // Four songs against the threshold of 3 set below make Big a folder to split.
    for (int i = 0; i < 4; ++i)
        vol.addFile(QStringLiteral("Big/b%1.mp3").arg(i), "L4 big " + QByteArray::number(i));
    // Both songs named here get locked, so the playlist is tested with songs that cannot be moved.
    vol.addPlaylist("p.pls", {"\\sdmemory\\root.mp3^0^1", "\\sdmemory\\Big\\b2.mp3^0^2"});
    // Declared after vol, so the attribute is taken off before vol is destroyed.
    Locked locked;
    // Set before the first lock: QSKIP returns from the function, and files locked up to then must
    // still be unlocked.
    locked.root = vol.volumePath();
    // One file for each kind of work: a root song to move, an unsupported file to delete, an image
    // to move and a song in a folder to split.
    for (const QString &p : {"root.mp3", "Pop/notes.txt", "Pop/cover.jpg", "Big/b2.mp3"})
        if (!locked.lock(vol.path(p)))
            QSKIP("the immutable attribute cannot be set here");
    const SongArchive::State before = SongArchive::take(vol.volumePath());

    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.volumePath());
    opt.bigFolderThreshold = 3;
    opt.doDatabase = false;
    QVERIFY(opt.start_procedure());

    // Every locked file is still there, named to the user; the others were handled.
    QCOMPARE(opt.failCode, int(ArchiveOptimizer::FailIncomplete));
    QCOMPARE(opt.trouble, ArchiveOptimizer::FilesNotHandled);
    for (const QString &p : {"root.mp3", "Pop/notes.txt", "Pop/cover.jpg", "Big/b2.mp3"})
        QVERIFY2(opt.troubleText().contains(vol.path(p)), qPrintable(opt.troubleText()));
    // Big/b2.mp3 is not looked for by path, since the split may have left it in a holding folder.
    QVERIFY(vol.exists("root.mp3"));
    QVERIFY(vol.exists("Pop/notes.txt"));
    QVERIFY(vol.exists("Pop/cover.jpg"));
    const SongArchive::State after = SongArchive::take(vol.volumePath());
    // Leftovers are not checked, as a song that cannot be moved may keep its holding folder in
    // place.
    const QStringList wrong = SongArchive::problems(
            before, after, SongArchive::CheckAll & ~SongArchive::CheckLeftovers);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));

    // The transfer page's delete says which items stayed.
    ScriptedDialogs dialogs;
    dialogs.answers << Dialogs::Yes;
    QVERIFY(openTransfer(vol.drivePath()));
    QVERIFY(selectInTable({"root.mp3"}));
    transferPage->findChild<QAction *>("actionDeleteSelectedItems")->trigger();
    QVERIFY(QTest::qWaitFor([this] { return !transferPage->isRunning(); }));
    QCOMPARE(dialogs.titles(), (QStringList {"Cancella file", "Cancellazione non completata"}));
    // The lock still holds here, because locked lives until the function ends.
    QVERIFY(vol.exists("root.mp3"));
}
