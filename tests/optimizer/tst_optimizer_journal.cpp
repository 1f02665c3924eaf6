// The run's journal: what a run notes before its moves, and how the next run finishes the work
// of one that died.
#include "optimizer/archiveoptimizer.h"
#include "optimizer/runjournal.h"
#include "support/playervolume.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class TestRunJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void movesSurviveADeadRun_data();
    void movesSurviveADeadRun();
    void halfSplitPutBack_data();
    void halfSplitPutBack();
    void journalThatIsNoFile_data();
    void journalThatIsNoFile();
};

void TestRunJournal::journalThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a named pipe") << "fifo";
    QTest::newRow("a character device") << "device";
    QTest::newRow("a second link of a song") << "hardlink";
}

// Whatever stands in the journal's place is removed as a link there is: a pipe would hang the
// run for ever, a device would take its lines, a second link would write them into a song.
void TestRunJournal::journalThatIsNoFile()
{
    QFETCH(QString, kind);
    PlayerVolume vol;
    vol.pointSettingsHere();
    for (int i = 0; i < 5; ++i)
        vol.addFile(QStringLiteral("Big/Song %1.mp3").arg(i), "song");
    vol.addFile("Rock/Mine.mp3", "my song");
    const QByteArray journal = QFile::encodeName(vol.path(RunJournal::fileName()));
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(journal.constData(), 0644), 0);
    } else if (kind == "device") {
        if (::mknod(journal.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no character device can be made here (not root?)");
    } else {
        QCOMPARE(::link(QFile::encodeName(vol.path("Rock/Mine.mp3")).constData(),
                        journal.constData()),
                 0);
    }
    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.path(QString()));
    opt.bigFolderThreshold = 3;
    opt.subfolderCapacity = 3;
    opt.doDatabase = false;
    QElapsedTimer t;
    t.start();
    QVERIFY(opt.start_procedure());
    QVERIFY(t.elapsed() < 20000);
    QCOMPARE(vol.read("Rock/Mine.mp3"), QByteArray("my song"));
    struct stat st;
    // Gone with the run's end, or a regular file of the journal's own.
    QVERIFY(::lstat(journal.constData(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_nlink == 1));
    QVERIFY(!vol.exists("Big/Song 0.mp3")); // the split ran
}

void TestRunJournal::movesSurviveADeadRun_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // Whether the rename went through before the run died.
    QTest::addColumn<bool>("renamed");
    QTest::newRow("moved") << "song.mp3"
                           << "My Songs/song_1.mp3" << true;
    QTest::newRow("died before the rename") << "song.mp3"
                                            << "My Songs/song_1.mp3" << false;
    // The journal's own separators and escapes inside names.
    QTest::newRow("tab and hash") << "a\tb #1.mp3"
                                  << "My Songs/a\tb #1.mp3" << true;
    QTest::newRow("percent signs") << "100% a%41.mp3"
                                   << "My Songs/100% a%41_1.mp3" << true;
    QTest::newRow("accents, quote, ampersand")
            << QString::fromUtf8("Canzone è già l'R&B + Soul.mp3")
            << QString::fromUtf8("My Songs/Canzone è già l'R&B + Soul.mp3") << true;
}

void TestRunJournal::movesSurviveADeadRun()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, renamed);
    PlayerVolume vol;
    vol.addFile(from, "song");
    vol.addFolder("My Songs");
    vol.addPlaylist("p.pls", {playerPathOf(from) + "^0^7"});
    {
        ArchiveOptimizer dying;
        dying.drivePath = vol.drivePath();
        RunJournal journal(dying);
        journal.noteMove(vol.drivePath() + from, vol.drivePath() + to);
        journal.close();
    }
    if (renamed)
        QVERIFY(QFile::rename(vol.path(from), vol.path(to)));

    ArchiveOptimizer next;
    next.drivePath = vol.drivePath();
    RunJournal(next).recoverInterruptedRun();

    // The playlist names the song where it is.
    const QString now = renamed ? to : from;
    QCOMPARE(vol.read(now), QByteArray("song"));
    QCOMPARE(vol.read("System/Playlist/p.pls"), (playerPathOf(now) + "^0^7\r\n").toUtf8());
    QVERIFY(!vol.exists(ArchiveOptimizer::journalName()));
    QCOMPARE(next.problemCount, 0);
}

void TestRunJournal::halfSplitPutBack_data()
{
    QTest::addColumn<bool>("unreadableName");
    QTest::newRow("all put back") << false;
    // It cannot be moved, so the holding folder stays and the next run tries again.
    QTest::newRow("a name that cannot be read") << true;
}

void TestRunJournal::halfSplitPutBack()
{
    QFETCH(bool, unreadableName);
    PlayerVolume vol;
    // The dead run had moved Alpha into A0 and made B0; a file named A0 was still held.
    vol.addFile("F/A0/Alpha.mp3", "alpha");
    vol.addFolder("F/B0");
    vol.addFile("F.old/Beta.mp3", "beta");
    vol.addFile("F.old/A0", "a file named A0");
    vol.addFile("F.old/notes.txt", "notes");
    const QByteArray unreadable = QFile::encodeName(vol.path("F.old")) + "/bad\xFF.mp3";
    if (unreadableName) {
        const int fd = ::open(unreadable.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    vol.addPlaylist("p.pls",
                    {"\\sdmemory\\F\\Alpha.mp3^0^1", "\\sdmemory\\F\\A0^0^2",
                     "\\sdmemory\\F\\Beta.mp3^0^3"});
    vol.addFile(ArchiveOptimizer::journalName(), "S\tF\tF.old\nM\tF/Alpha.mp3\tF/A0/Alpha.mp3\n");

    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.volumePath());
    opt.doDelete = opt.doMove = opt.doDatabase = false;
    QVERIFY(opt.start_procedure());

    // The file named A0 came back under a free name and its line followed it.
    QCOMPARE(vol.read("F/A0(1)"), QByteArray("a file named A0"));
    QCOMPARE(vol.read("F/notes.txt"), QByteArray("notes"));
    QCOMPARE(vol.read("F/A0/Alpha.mp3"), QByteArray("alpha"));
    if (unreadableName) {
        // Not finished: the journal stays, the folder is not split yet.
        QCOMPARE(::access(unreadable.constData(), F_OK), 0);
        QVERIFY(vol.exists(ArchiveOptimizer::journalName()));
        QCOMPARE(vol.read("F/Beta.mp3"), QByteArray("beta"));
        QCOMPARE(opt.trouble, ArchiveOptimizer::FilesNotHandled);
        QCOMPARE(vol.read("System/Playlist/p.pls"),
                 QByteArray("\\sdmemory\\F\\A0\\Alpha.mp3^0^1\r\n\\sdmemory\\F\\A0(1)^0^2\r\n"
                            "\\sdmemory\\F\\Beta.mp3^0^3\r\n"));
    } else {
        // Finished: the folder is split whatever its size, the holding folder and journal gone.
        QCOMPARE(opt.failCode, 0);
        QVERIFY(!vol.exists("F.old"));
        QVERIFY(!vol.exists(ArchiveOptimizer::journalName()));
        QCOMPARE(vol.read("F/B0/Beta.mp3"), QByteArray("beta"));
        QCOMPARE(vol.read("System/Playlist/p.pls"),
                 QByteArray("\\sdmemory\\F\\A0\\Alpha.mp3^0^1\r\n\\sdmemory\\F\\A0(1)^0^2\r\n"
                            "\\sdmemory\\F\\B0\\Beta.mp3^0^3\r\n"));
    }
}

QTEST_GUILESS_MAIN(TestRunJournal)
#include "tst_optimizer_journal.moc"
