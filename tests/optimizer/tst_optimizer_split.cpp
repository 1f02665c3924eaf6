// The split of one folder: what does not take part goes back under a free name, links as links.
#include "optimizer/archiveoptimizer.h"
#include "optimizer/foldersplit.h"
#include "optimizer/songdatabasestep.h"
#include "songdb/databaseimportstep.h"
#include "songdb/sqlstatementbuilder.h"
#include "support/playervolume.h"
#include "support/songbytes.h"
#include "support/testvolume.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestFolderSplit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void leftoversTakeFreeNames_data();
    void leftoversTakeFreeNames();
    void linksGoBackAsLinks();
    void isHoldingOf_data();
    void isHoldingOf();
    void importLinesOfSplitSongs_data();
    void importLinesOfSplitSongs();
};

namespace {

// The files below `folder` of the volume, relative to the volume.
QStringList filesIn(const PlayerVolume &vol, const QString &folder)
{
    QStringList out;
    const QStringList all = vol.snapshot().keys();
    // The slash after the folder name keeps out siblings whose names merely start the same: for F,
    // "F/x" is taken and "F.old/x" is not.
    for (const QString &p : all)
        if (p.startsWith(folder + '/'))
            out << p;
    return out;
}

} // namespace

// Alpha.mp3 ends in F/A0, so a leftover called A0 cannot go back under its own name and gets
// "(1)". The name a0 counts as taken too, although a case-sensitive comparison would call it free.
void TestFolderSplit::leftoversTakeFreeNames_data()
{
    // A file that is not a song, named by a playlist, and the name it has after the split.
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<QString>("expected");
    QTest::newRow("named as a new subfolder") << "A0"
                                              << "A0(1)";
    QTest::newRow("case twin of a new subfolder") << "a0"
                                                  << "a0(1)";
    QTest::newRow("name still free") << "A0.txt"
                                     << "A0.txt";
}

void TestFolderSplit::leftoversTakeFreeNames()
{
    QFETCH(QString, leftover);
    QFETCH(QString, expected);
    PlayerVolume vol;
    vol.addFile("F/Alpha.mp3", "alpha");
    vol.addFile("F/" + leftover, "leftover");
    // The playlist names the leftover and not the song, so its line must follow a file that was
    // put back under a new name.
    vol.addPlaylist("p.pls", {playerPathOf("F/" + leftover) + "^0^1"});
    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();
    opt.followPlaylists();

    FolderSplit(opt).split(vol.path("F"), "F");

    QStringList files {"F/A0/Alpha.mp3", "F/" + expected};
    // The expected names need sorting because the order depends on the row: '(' and '.' come
    // before '/', so "F/A0(1)" precedes "F/A0/Alpha.mp3", while "F/a0(1)" follows it.
    files.sort();
    QCOMPARE(filesIn(vol, "F"), files);
    QCOMPARE(vol.read("F/" + expected), QByteArray("leftover"));
    // The test never asks for a flush, so split() itself has to leave the playlist rewritten and
    // the journal removed.
    QCOMPARE(vol.read("System/Playlist/p.pls"),
             (playerPathOf("F/" + expected) + "^0^1\r\n").toUtf8());
    QVERIFY(!vol.exists("F.old"));
    QVERIFY(!vol.exists(ArchiveOptimizer::journalName()));
    QCOMPARE(opt.problemCount, 0);
}

// Puts two links beside the song, one to a file and one to a folder outside the drive. After the
// split both must still be links with their old targets, and the outside folder must hold the same
// single file with the same bytes.
void TestFolderSplit::linksGoBackAsLinks()
{
    QTemporaryDir decoy;
    QVERIFY(decoy.isValid());
    QFile keep(decoy.filePath("keep.mp3"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("outside the drive");
    keep.close();
    PlayerVolume vol;
    vol.addFile("F/Alpha.mp3", "alpha");
    // A link with a song's name is no song: it is neither read nor moved into a subfolder.
    QVERIFY(QFile::link(decoy.filePath("keep.mp3"), vol.path("F/Beta.mp3")));
    QVERIFY(QFile::link(decoy.path(), vol.path("F/Outside")));
    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();

    FolderSplit(opt).split(vol.path("F"), "F");

    QCOMPARE(QFileInfo(vol.path("F/Beta.mp3")).symLinkTarget(), decoy.filePath("keep.mp3"));
    QCOMPARE(QFileInfo(vol.path("F/Outside")).symLinkTarget(), decoy.path());
    // Folders and hidden entries are listed too, so a subfolder or temporary made through the
    // F/Outside link would show up here.
    QCOMPARE(QDir(decoy.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"keep.mp3"}));
    QVERIFY(keep.open(QIODevice::ReadOnly));
    QCOMPARE(keep.readAll(), QByteArray("outside the drive"));
    QCOMPARE(vol.read("F/A0/Alpha.mp3"), QByteArray("alpha"));
    QVERIFY(!vol.exists("F.old"));
}

// A holding folder's path is the folder's own path, then ".old", then digits or nothing up to the
// end. Whatever follows the digits, even one letter or a slash, makes it another folder.
void TestFolderSplit::isHoldingOf_data()
{
    QTest::addColumn<QString>("holding");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("expected");
    QTest::newRow(".old") << "/d/F.old"
                          << "/d/F" << true;
    QTest::newRow(".old and digits") << "/d/F.old12"
                                     << "/d/F" << true;
    QTest::newRow("a letter after the digits") << "/d/F.old1a"
                                               << "/d/F" << false;
    QTest::newRow("a longer word") << "/d/F.older"
                                   << "/d/F" << false;
    QTest::newRow("inside the holding folder") << "/d/F.old/x"
                                               << "/d/F" << false;
    QTest::newRow("another folder's") << "/d/G.old"
                                      << "/d/F" << false;
    QTest::newRow("the folder itself") << "/d/F"
                                       << "/d/F" << false;
}

void TestFolderSplit::isHoldingOf()
{
    QFETCH(QString, holding);
    QFETCH(QString, folder);
    QFETCH(bool, expected);
    QCOMPARE(FolderSplit::isHoldingOf(holding, folder), expected);
}

QTEST_GUILESS_MAIN(TestFolderSplit)
#include "tst_optimizer_split.moc"

void TestFolderSplit::importLinesOfSplitSongs_data()
{
    QTest::addColumn<bool>("exfat");
    QTest::newRow("folder") << false;
    QTest::newRow("exFAT") << true;
}

void TestFolderSplit::importLinesOfSplitSongs()
{
    // The database step builds the lines of the songs the split placed from what the split read
    // of them: each line must be the one a read of the song where it ends up gives.
    using namespace songbytes;
    QFETCH(bool, exfat);
    TEST_VOLUME(disk, exfat, 64);
    PlayerVolume &vol = disk.player;
    vol.addSystemFiles();
    for (int i = 0; i < 14; ++i)
        vol.addFile(QStringLiteral("Big/s%1.mp3").arg(i),
                    titledMp3("Title " + QByteArray::number(i % 3), quint32(i)));
    vol.addFile("Big/e.mp3",
                id3Tag({id3TextFrame("TIT2", 3, "\xc3\x89xito \xe6\x97\xa5\xe6\x9c\xac", 4)}, 4)
                        + mpegAudio(400));
    vol.addFile("Big/q.mp3", titledMp3("It's a b\\", 21));
    vol.addFile("Big/q.cdg", "companion");
    vol.addFile(QString::fromUtf8("Big/\xc3\xa7"
                                  "a.mp3"),
                titledMp3("\xe7"
                          "a va",
                          22));
    // No title: the line takes the name the song has at the end, here not its own.
    vol.addFile("Big/dup.mp3", mpegAudio(600));
    vol.addFile("Big/D0/dup.mp3", titledMp3("Dup already there", 23));
    vol.addFile("Big/m.mid", midiFile({midiTrack({midiMeta(0x03, "T\xc3\xadtulo MIDI")})}));
    // Renamed by the database step after the split.
    vol.addFile("Big/r.midi", midiFile({midiTrack({midiMeta(0x03, "Renamed")})}));
    vol.addFile("Big/broken.mp3", "not a song");

    ArchiveOptimizer o;
    o.bigFolderThreshold = 20;
    o.subfolderCapacity = 10;
    o.setDriveOverride(vol.volumePath());
    o.doDelete = o.doMove = false;
    // Before the database step: the songs the split left values for, at the places the step
    // walks, and every song the split placed (all of them but the one it moved in its folder).
    QStringList known, placed;
    const ArchiveOptimizer::DatabaseStep step = songDatabaseStep();
    o.databaseStep = [&](ArchiveOptimizer &run) {
        for (const QString &p : vol.snapshot().keys()) {
            if (!run.songValuesAt(run.drivePath + p).isEmpty())
                known << p;
            if (p.startsWith("Big/") && !p.endsWith(".cdg") && p != "Big/D0/dup.mp3"
                && !p.endsWith("/broken.mp3"))
                placed << p;
        }
        step(run);
    };
    QVERIFY(o.start_procedure());
    QCOMPARE(o.failCode, 0);
    QVERIFY(vol.exists("Big/D0/dup(1).mp3"));
    QVERIFY(vol.exists("Big/R0/r.mid"));
    QVERIFY(vol.exists("InvalidFiles/broken.mp3"));
    QCOMPARE(placed.size(), 20);
    QCOMPARE(known, placed);
    // Nothing is kept past the run.
    QVERIFY(o.songValuesAt(vol.drivePath() + placed.first()).isEmpty());

    const SqlStatementBuilder builder(vol.drivePath());
    QStringList inserted;
    const QStringList lines = QString::fromUtf8(vol.read(DatabaseImportStep::importFileName()))
                                      .split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (!line.startsWith("INSERT"))
            continue;
        QString path, metadata;
        QVERIFY2(builder.splitImportQuery(line, &path, &metadata), qPrintable(line));
        QCOMPARE(line + '\n', builder.createImportQueryFromPath(path));
        inserted << path.mid(vol.drivePath().size());
    }
    QStringList songs;
    for (const QString &p : vol.snapshot().keys())
        if (p.startsWith("Big/") && !p.endsWith(".cdg"))
            songs << p;
    inserted.sort();
    songs.sort();
    QCOMPARE(inserted, songs);
    QVERIFY(lines.contains(
            "INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,"
            "bpm,[key],marker) VALUES ('\\sdmemory\\Big\\D0\\dup(1).mp3','dup(1).mp3',"
            "'dup(1).mp3','<unknown>','<unknown>','','1','<unknown>','0','','0')"));
}
