// The split of one folder: what does not take part goes back under a free name, links as links.
#include "optimizer/archiveoptimizer.h"
#include "optimizer/foldersplit.h"
#include "support/playervolume.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Both split tests put the one song Alpha.mp3 in F, so F/A0 is the subfolder they look for
// afterwards. They also require F.old to be gone, so a holding folder left behind fails them.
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
