// The playlists following the songs the run moves: noted before each move, rewritten at the
// flush all or none.
#include "optimizer/archiveoptimizer.h"
#include "optimizer/playlistlinks.h"
#include "optimizer/runjournal.h"
#include "support/playervolume.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

class TestPlaylistLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void movesFollowedAtFlush();
    void flushIsAllOrNone_data();
    void flushIsAllOrNone();
    void caseTwinKeepsItsOwnLinks();
};

namespace {

// Three root songs, two of them named by two playlists (one line in another letter case), a
// folder to move them to, and the links of a run read from the playlists.
struct Songs
{
    PlayerVolume vol;
    QString d = vol.drivePath();
    ArchiveOptimizer opt;
    RunJournal journal {opt};
    PlaylistLinks links {opt, journal, &opt.playlistLinks};

    Songs()
    {
        vol.addFile("a.mp3", "a");
        vol.addFile("b.mp3", "b");
        vol.addFile("c.mp3", "c");
        vol.addFolder("X");
        vol.addPlaylist("p1.pls", {"\\sdmemory\\a.mp3^0^1"});
        vol.addPlaylist("p2.pls", {"\\sdmemory\\A.MP3^0^2", "\\sdmemory\\b.mp3^0^3"});
        opt.drivePath = d;
        links.read();
    }
};

} // namespace

void TestPlaylistLinks::movesFollowedAtFlush()
{
    Songs s;
    PlaylistLinks &links = s.links;
    const PlayerVolume &vol = s.vol;
    const QString &d = s.d;

    // No playlist names c.mp3: its move needs no note.
    QVERIFY(links.move(d + "c.mp3", d + "X/c.mp3"));
    QVERIFY(!vol.exists(ArchiveOptimizer::journalName()));
    // a.mp3 moves twice before the flush; its lines still name its first place until then.
    QVERIFY(links.move(d + "a.mp3", d + "X/a1.mp3"));
    QVERIFY(links.move(d + "X/a1.mp3", d + "X/a2.mp3"));
    QVERIFY(links.move(d + "b.mp3", d + "X/b.mp3"));
    // A run that dies now leaves the next one the moves in the journal.
    QVERIFY(vol.exists(ArchiveOptimizer::journalName()));
    QCOMPARE(vol.read("System/Playlist/p1.pls"), QByteArray("\\sdmemory\\a.mp3^0^1\r\n"));

    QVERIFY(links.flush());
    QCOMPARE(vol.read("System/Playlist/p1.pls"), QByteArray("\\sdmemory\\X\\a2.mp3^0^1\r\n"));
    QCOMPARE(vol.read("System/Playlist/p2.pls"),
             QByteArray("\\sdmemory\\X\\a2.mp3^0^2\r\n\\sdmemory\\X\\b.mp3^0^3\r\n"));
    QVERIFY(!vol.exists(ArchiveOptimizer::journalName()));
    QCOMPARE(QDir(vol.path("System/Playlist")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"p1.pls", "p2.pls"}));
}

void TestPlaylistLinks::flushIsAllOrNone_data()
{
    // Something new at a.mp3's old place, so its move cannot be undone.
    QTest::addColumn<bool>("undoBlocked");
    QTest::newRow("moves undone") << false;
    QTest::newRow("a move that cannot be undone") << true;
}

void TestPlaylistLinks::flushIsAllOrNone()
{
    QFETCH(bool, undoBlocked);
    Songs s;
    PlaylistLinks &links = s.links;
    PlayerVolume &vol = s.vol;
    const QString &d = s.d;
    QVERIFY(links.move(d + "a.mp3", d + "X/a.mp3"));
    QVERIFY(links.move(d + "b.mp3", d + "X/b.mp3"));
    if (undoBlocked)
        vol.addFile("a.mp3", "new a");
    // p2 cannot be read at the flush: p1 must not be rewritten either.
    QVERIFY(QFile::remove(vol.path("System/Playlist/p2.pls")));

    QVERIFY(!links.flush());
    QCOMPARE(vol.read("System/Playlist/p1.pls"), QByteArray("\\sdmemory\\a.mp3^0^1\r\n"));
    QCOMPARE(QDir(vol.path("System/Playlist")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"p1.pls"}));
    QCOMPARE(vol.read("b.mp3"), QByteArray("b"));
    QVERIFY(!vol.exists("X/b.mp3"));
    if (undoBlocked) {
        // Where it went is kept for the next run, which makes the playlists follow it.
        QCOMPARE(vol.read("X/a.mp3"), QByteArray("a"));
        QCOMPARE(vol.read("a.mp3"), QByteArray("new a"));
        QVERIFY(vol.exists(ArchiveOptimizer::journalName()));
        QCOMPARE(s.opt.problemFiles, QStringList({d + "b.mp3", d + "X/a.mp3"}));
    } else {
        QCOMPARE(vol.read("a.mp3"), QByteArray("a"));
        QVERIFY(!vol.exists("X/a.mp3"));
        QVERIFY(!vol.exists(ArchiveOptimizer::journalName()));
        QCOMPARE(s.opt.problemFiles, QStringList({d + "b.mp3", d + "a.mp3"}));
    }
}

void TestPlaylistLinks::caseTwinKeepsItsOwnLinks()
{
    // A disk that tells case apart: "my songs/a.mp3" beside the "My Songs/a.mp3" a root song
    // has just become. Moving the other one on must leave the root song's lines alone.
    Songs s;
    const QString &d = s.d;
    s.vol.addFile("my songs/a.mp3", "another a");
    s.vol.addFolder("My Songs");
    QVERIFY(s.links.move(d + "a.mp3", d + "My Songs/a.mp3"));
    QVERIFY(s.links.flush());
    QVERIFY(s.links.move(d + "my songs/a.mp3", d + "X/a.mp3"));
    QVERIFY(s.links.flush());
    QCOMPARE(s.vol.read("System/Playlist/p1.pls").trimmed(),
             QByteArray("\\sdmemory\\My Songs\\a.mp3^0^1"));
}

QTEST_GUILESS_MAIN(TestPlaylistLinks)
#include "tst_optimizer_playlists.moc"
