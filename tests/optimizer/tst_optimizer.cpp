/*
 * Runs the archive optimizer against fixture player volumes and compares what is on disk before
 * and after. Each fixture file carries its own bytes, so a snapshot of paths and content hashes,
 * turned round by byHash, shows whether a file stayed, moved, doubled or vanished. The tests drive
 * it at four levels: single ArchiveOptimizer calls, the whole procedure, the Ottimizza page with
 * its signals, and the command line program as a child process. Where single steps are called,
 * scan_directories must come first, because it fills the lists the moving and splitting steps work
 * from.
 */
#include "optimizer/archiveoptimizer.h"
#include "optimizer/endottimizza.h"
#include "optimizer/ottimizza.h"
#include "resources/resources.h"
#include "support/exfatvolume.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/songbytes.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every fixture file gets its own bytes, so a content hash tells where it went.
QByteArray plain(const QString &tag)
{
    // Tags must differ within one fixture: two files with the same tag share a hash, and a check
    // that a hash is found in exactly one place would then fail. These bytes hold no song title,
    // so the expected folder of such a song follows its file name, as Alpha 1.mp3 going to A0.
    return QByteArray("L4TEST ") + tag.toUtf8();
}

QByteArray mp3Titled(const QString &title, const QString &tag)
{
    using namespace songbytes;
    // The title frame stands at the head of the file and the unique marker at the very end, so the
    // tag still reads as a tag while the hash differs for each song. Titles have to stay within
    // Latin-1, since toLatin1 cannot carry other characters.
    return id3Tag({id3TextFrame("TIT2", 0, title.toLatin1())}) + mpegAudio(64) + plain(tag);
}

QByteArray midiTitled(const QString &trackName, const QString &tag)
{
    using namespace songbytes;
    // Meta event 0x03 is the track name in a standard MIDI file, the one place this fixture states
    // a title. The note gives the track something to play, and the marker after the last track
    // makes the hash unique.
    return midiFile({midiTrack({midiMeta(0x03, trackName.toLatin1()), midiNote()})}) + plain(tag);
}

QByteArray mfxTitled(const QString &title, const QString &tag)
{
    // Here the title sits in the file header itself, not in a tag or an event, which makes a third
    // way of stating a title for the split to read.
    return songbytes::mfxHeader("_MF3", title.toLatin1()) + plain(tag);
}

// Files below a folder (hidden ones too), relative and sorted.
QStringList filesBelow(const QString &folder)
{
    // Empty folders do not show in the result, so a test that cares about a leftover folder has to
    // ask for it separately. The iterator gives no useful order, hence the sort. It goes by
    // character code: capitals come before small letters and accented letters last, so E0/Zulu.mp3
    // precedes E0/éclair.mp3 in the expected lists.
    QStringList out;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(base.relativeFilePath(it.next()));
    out.sort();
    return out;
}

QByteArray hashOf(const QByteArray &bytes)
{
    // The same form as the values in PlayerVolume::snapshot(), lower-case hex of the SHA-1, so the
    // two can be compared directly and used as keys into byHash().
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

QStringList sorted(QStringList l)
{
    // The list is taken by value, so the caller's own list keeps its order. The order matches that
    // of filesBelow().
    l.sort();
    return l;
}

// A real exFAT volume when the row asks for one (skipping when it cannot be had), else a folder.
struct Volume
{
    // Declared before the player, so it is destroyed after it: the player object goes first, then
    // the volume it lies on.
    std::unique_ptr<ExfatVolume> exfat;
    PlayerVolume player;
    // Empty means the volume is usable. The constructor cannot skip a test itself, so it leaves
    // the reason here for the VOLUME macro.
    QString skipReason;

    // Without exFAT the default-made player, a plain folder, is kept. With it, that player is
    // replaced by one on the mounted volume, but only after the volume proved valid; on failure
    // the constructor returns early with skipReason set.
    explicit Volume(bool onExfat)
    {
        if (onExfat) {
            exfat = std::make_unique<ExfatVolume>(64);
            if (!exfat->isValid()) {
                skipReason = exfat->error();
                return;
            }
            player = PlayerVolume::onFolder(exfat->volumePath());
        }
    }
};

// A macro and not a function, because QSKIP and QVERIFY return from the function they stand in and
// that has to be the test itself. It expands to several statements, so it cannot be the body of an
// unbraced if. The name given becomes a reference into a local called nameHolder, through which
// tests reach the exFAT volume, as in volHolder.exfat.
#define VOLUME(name, onExfat) \
    Volume name##Holder(onExfat); \
    if (!name##Holder.skipReason.isEmpty()) \
        QSKIP(qPrintable(name##Holder.skipReason)); \
    PlayerVolume &name = name##Holder.player; \
    QVERIFY(name.isValid())

QString binary()
{
    return Lirano4Cli::binary();
}

QProcessEnvironment cliEnvironment(const QString &configHome, const QString &mountRoot)
{
    // Every test that starts the program passes a temporary configHome of its own, and picks with
    // mountRoot which player, if any, discovery can find.
    return Lirano4Cli::environment(configHome, mountRoot);
}

} // namespace

// Qt Test runs these slots in the order declared. A slot ending in _data fills the table for the
// slot of the same name, which then runs once for each row; a new table needs both halves declared
// here, or its rows are never used.
class TestOptimizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void wholeRun_data();
    void wholeRun();
    void readOnlyVolumeLosesNothing();

    void rootFileNames_data();
    void rootFileNames();
    void rootFilesStayWhenMySongsIsAFile();
    void changeLinkInPlayList_data();
    void changeLinkInPlayList();

    void scanClassification_data();
    void scanClassification();
    void bigFolders_data();
    void bigFolders();
    void scanLists_data();
    void scanLists();

    void relocation_data();
    void relocation();

    void titleLetter_data();
    void titleLetter();
    void holdingFolderFor_data();
    void holdingFolderFor();
    void split2500();
    void splitByTitleWithCompanions();

    void stopDuringStep_data();
    void stopDuringStep();
    void runSequence_data();
    void runSequence();
    void noSecondRunWhileRunning();
    void checkBoxRules();
    void resultPage_data();
    void resultPage();
    void pagesFollowLanguage();

    void cli_data();
    void cli();
    void cliInterrupt_data();
    void cliInterrupt();
};

void TestOptimizer::initTestCase()
{
    // Runs once, before all the tests. Test mode has to be on before anything asks QStandardPaths
    // for a folder, so the user's own folders are not used. The resources are set up here because
    // later tests read the images and the language file from them.
    QStandardPaths::setTestModeEnabled(true);
    initL4tResources();
}

// ---------------------------------------------------------------- the whole run

void TestOptimizer::wholeRun_data()
{
    // Both rows share one set of expected results, so the run has to give the same names on a
    // folder that may tell letter case apart and on exFAT, which does not.
    QTest::addColumn<bool>("exfat");
    QTest::newRow("folder") << false;
    QTest::newRow("exfat") << true;
}

void TestOptimizer::wholeRun()
{
    // Compares a snapshot from before the run with one from after it. First a loop gives every
    // original file one of three fates: left where it was, deleted, or found exactly once
    // somewhere. Then the exact new places, the split folders and the rewritten playlists are
    // checked by name.
    QFETCH(bool, exfat);
    VOLUME(vol, exfat);

    vol.addSystemFiles();
    // The list mixes files the run must leave alone (the system names, the protected folders, the
    // hidden file) with files it must move or delete. Pairs matter: My Songs/song.mp3 already
    // holds the name that Song.MP3 from the root wants, and the two cover.jpg files compete for
    // one place in Images.
    for (const QString &p : {"travoxdev",
                             "LiranoImportDB.sql",
                             "LiranoUpdate/LiranoUpdate.l4",
                             "InvalidFiles/broken.mp3",
                             "System/notes.txt",
                             "Systematic/readme.txt",
                             "Bridges/bridge.mp3",
                             "Images/Old/old.jpg",
                             "ImagesOld/p.png",
                             "My Songs/song.mp3",
                             "Pop/cover.jpg",
                             "Pop/notes.txt",
                             "Pop/x.mp3",
                             "Pop/x.cdg",
                             "Song.MP3",
                             "cover.jpg",
                             "readme.txt",
                             "clip.final.mp4",
                             "Ballad.kar",
                             ".hidden",
                             "Karaoke.old/earlier.mp3"})
        vol.addFile(p, plain(p));
    // The big folder (limits lowered so the fixture stays small): titles come from the files.
    for (int i = 1; i <= 6; ++i)
        vol.addFile(QString("Karaoke/Alpha %1.mp3").arg(i), plain(QString("alpha%1").arg(i)));
    // Together with the six Alpha songs and Zulu.mp3, Karaoke now directly holds 13 songs and
    // companions: 6 Alpha, 4 Beta, orphan.cdg, éclair.mp3 and Zulu.mp3. That is one over the limit
    // of 12 set below, so the folder is split. The picture is not counted, and Live has its own
    // count.
    for (const QString &p :
         QStringList {"Karaoke/Beta 1.mp3", "Karaoke/Beta 1.cdg", "Karaoke/Beta 2.mp3",
                      "Karaoke/Beta 3.mp3", "Karaoke/orphan.cdg", "Karaoke/Live/live.mp3",
                      "Karaoke/cover2.jpg", QString::fromUtf8("Karaoke/éclair.mp3")})
        vol.addFile(p, plain(p));
    // File name and title disagree on purpose: the song must land under E for Echo, not under Z.
    vol.addFile("Karaoke/Zulu.mp3", mp3Titled("Echo", "zulu"));
    // The first entry spells the name in another letter case than the file on disk and must still
    // follow it. The last one has no fields and must come through unchanged.
    vol.addPlaylist("Favourites.pls",
                    {"\\sdmemory\\SONG.mp3^0^12", "\\sdmemory\\Karaoke\\Alpha 1.mp3^1^250",
                     "\\sdmemory\\Pop\\x.mp3^0^3", "# no fields here"});
    // This playlist ends its lines with a bare line feed, which the rewrite has to keep.
    vol.addPlaylist("Second.pls", {"\\sdmemory\\Song.MP3^2^7"}, "\n");

    const QMap<QString, QByteArray> before = vol.snapshot();
    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.volumePath());
    // With 5 files to a subfolder the six Alpha songs need two: five in A0 and the sixth in A1.
    opt.bigFolderThreshold = 12;
    opt.subfolderCapacity = 5;
    QVERIFY(opt.start_procedure());
    QCOMPARE(opt.failCode, 0);
    const QMap<QString, QByteArray> after = vol.snapshot();
    // The snapshot turned round, from content hash to the paths holding it. A hash with two paths
    // means a file was copied and not removed; one that is absent means it was lost or deleted.
    const QMap<QByteArray, QStringList> placed = PlayerVolume::byHash(after);

    const QStringList deleted {"readme.txt", "Pop/notes.txt"};
    // The slash at the end keeps the names apart: System/ does not cover Systematic/, so that
    // folder is listed on its own.
    const QStringList untouchedFolders {"System/", "LiranoUpdate/", "InvalidFiles/", "Systematic/",
                                        "Karaoke.old/"};
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // Playlists are left out of this loop because their content is meant to change, and so
        // their hashes too. They are compared byte for byte further down.
        const QString &path = it.key();
        if (path.startsWith("System/Playlist/"))
            continue;
        const bool stays = path == "AUTOEXEC.BAT" || path == "travoxdev"
                || path == "LiranoImportDB.sql" || path == ".hidden"
                || std::any_of(untouchedFolders.begin(), untouchedFolders.end(),
                               [&](const QString &f) { return path.startsWith(f); });
        // A file that stays is looked up by its path, so it must keep both place and content. For
        // the others the old path means nothing, and the hash decides.
        if (stays)
            QVERIFY2(after.value(path) == it.value(), qPrintable(path));
        else if (deleted.contains(path))
            QVERIFY2(!placed.contains(it.value()), qPrintable(path));
        else
            QVERIFY2(placed.value(it.value()).size() == 1, qPrintable(path));
    }

    // Where things went.
    QCOMPARE(after.value("My Songs/Song_1.MP3"), before.value("Song.MP3"));
    QCOMPARE(after.value("My Songs/Ballad.kar"), before.value("Ballad.kar"));
    QCOMPARE(after.value("Videos/clip.final.mp4"), before.value("clip.final.mp4"));
    // Which of the two pictures gets the plain name depends on the order of the scan, so the
    // places are pooled and only the pair is checked.
    QCOMPARE(sorted(placed.value(before.value("cover.jpg"))
                    + placed.value(before.value("Pop/cover.jpg"))),
             QStringList({"Images/cover.jpg", "Images/cover_1.jpg"}));
    QCOMPARE(after.value("Images/cover2.jpg"), before.value("Karaoke/cover2.jpg"));
    QCOMPARE(after.value("Images/Old/old.jpg"), before.value("Images/Old/old.jpg"));
    QCOMPARE(after.value("ImagesOld/p.png"), before.value("ImagesOld/p.png"));
    // Live/live.mp3 stays in its own folder, and orphan.cdg stays where it was because no song
    // shares its name. The picture is gone from here, as the image step runs before the split.
    QCOMPARE(filesBelow(vol.path("Karaoke")),
             QStringList({"A0/Alpha 1.mp3", "A0/Alpha 2.mp3", "A0/Alpha 3.mp3", "A0/Alpha 4.mp3",
                          "A0/Alpha 5.mp3", "A1/Alpha 6.mp3", "B0/Beta 1.cdg", "B0/Beta 1.mp3",
                          "B0/Beta 2.mp3", "B0/Beta 3.mp3", "E0/Zulu.mp3",
                          QString::fromUtf8("E0/éclair.mp3"), "Live/live.mp3", "orphan.cdg"}));
    // Karaoke.old existed from the start, so Karaoke.old1 is the next name the split would take
    // for its holding folder. It must be gone once the run is over.
    QVERIFY(!vol.exists("Karaoke.old1"));

    // Playlists name the new places, fields and line ends as they were.
    QCOMPARE(vol.read("System/Playlist/Favourites.pls"),
             QByteArray("\\sdmemory\\My Songs\\Song_1.MP3^0^12\r\n"
                        "\\sdmemory\\Karaoke\\A0\\Alpha 1.mp3^1^250\r\n"
                        "\\sdmemory\\Pop\\x.mp3^0^3\r\n"
                        "# no fields here\r\n"));
    QCOMPARE(vol.read("System/Playlist/Second.pls"),
             QByteArray("\\sdmemory\\My Songs\\Song_1.MP3^2^7\n"));
    // Also shows that rewriting left no temporary file beside the playlists, hidden ones included.
    QCOMPARE(QDir(vol.path("System/Playlist")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"Favourites.pls", "Second.pls"}));
}

void TestOptimizer::readOnlyVolumeLosesNothing()
{
    // Gives each step that changes files something to do: a root song with a playlist entry, an
    // unsupported file, a picture, and a folder of 4 songs over a limit of 3. Nothing can be
    // written, so the snapshots must be equal.
    VOLUME(vol, true);
    vol.addSystemFiles();
    vol.addFile("song.mp3", plain("root song"));
    vol.addFile("Pop/notes.txt", plain("notes"));
    vol.addFile("Pop/pic.jpg", plain("pic"));
    for (int i = 0; i < 4; ++i)
        vol.addFile(QString("Big/s%1.mp3").arg(i), plain(QString::number(i)));
    vol.addPlaylist("p.pls", {"\\sdmemory\\song.mp3^0^1"});
    const QMap<QString, QByteArray> before = vol.snapshot();
    // The fixture has to be complete by now, as nothing can be added after the remount.
    QVERIFY(volHolder.exfat->remountReadOnly());

    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.volumePath());
    opt.bigFolderThreshold = 3;
    // The call is still expected to return true here. The proof lies in the snapshot, not in the
    // return value.
    QVERIFY(opt.start_procedure());
    QCOMPARE(vol.snapshot(), before);
}

// ---------------------------------------------------------------- root files and playlists

void TestOptimizer::rootFileNames_data()
{
    // Names are compared without regard to letter case, and a taken name gets _1, _2 and so on
    // before its suffix. The rows go from a free name to root files that clash with each other as
    // well as with My Songs.
    QTest::addColumn<QStringList>("inMySongs");
    QTest::addColumn<QStringList>("rootFiles");
    QTest::addColumn<QStringList>("expected"); // in My Songs, one for each root file
    // The run died after its moves: the next run finds the files moved and only the journal.
    QTest::addColumn<bool>("fromJournal");
    QTest::newRow("free name") << QStringList() << QStringList {"song.mp3"}
                               << QStringList {"song.mp3"} << false;
    QTest::newRow("taken") << QStringList {"song.mp3"} << QStringList {"song.mp3"}
                           << QStringList {"song_1.mp3"} << false;
    // Both a.mp3 and a_1.mp3 are taken, so counting goes on to a_2.mp3.
    QTest::newRow("taken twice") << QStringList {"a.mp3", "a_1.mp3"} << QStringList {"a.mp3"}
                                 << QStringList {"a_2.mp3"} << false;
    QTest::newRow("taken in other case") << QStringList {"song.mp3"} << QStringList {"Song.MP3"}
                                         << QStringList {"Song_1.MP3"} << false;
    // The number goes before a dot even when there is no suffix, so readme becomes readme_1. with
    // the dot at the end.
    QTest::newRow("no suffix") << QStringList {"readme"} << QStringList {"readme"}
                               << QStringList {"readme_1."} << false;
    // Only a disk that tells case apart holds both; each playlist line follows its own file.
    QTest::newRow("case twins") << QStringList() << QStringList {"Song.mp3", "song.mp3"}
                                << QStringList {"Song.mp3", "song_1.mp3"} << false;
    // SONG.MP3 blocks both. Song.mp3 takes Song_1.mp3, and that in turn blocks song_1.mp3 for the
    // second file, which ends as song_2.mp3.
    QTest::newRow("case twins, name taken")
            << QStringList {"SONG.MP3"} << QStringList {"Song.mp3", "song.mp3"}
            << QStringList {"Song_1.mp3", "song_2.mp3"} << false;
    QTest::newRow("case twins from the journal")
            << QStringList() << QStringList {"Song.mp3", "song.mp3"}
            << QStringList {"Song.mp3", "song_1.mp3"} << true;
}

void TestOptimizer::rootFileNames()
{
    // Covers two ways to the same end state. Normally the files start in the root and the scan
    // moves them. With fromJournal they already lie in My Songs under their new names, the
    // playlist still names the old ones, and a full run has to finish the job from the journal
    // alone.
    QFETCH(QStringList, inMySongs);
    QFETCH(QStringList, rootFiles);
    QFETCH(QStringList, expected);
    QFETCH(bool, fromJournal);
    PlayerVolume vol;
    for (const QString &n : inMySongs)
        vol.addFile("My Songs/" + n, plain(n));
    QStringList lines, moved;
    QByteArray journal;
    for (int i = 0; i < rootFiles.size(); ++i) {
        // The content is tagged with the root name even when the file is put straight into My
        // Songs, so the checks below can tell which original each file was.
        vol.addFile(fromJournal ? "My Songs/" + expected.at(i) : rootFiles.at(i),
                    plain(rootFiles.at(i)));
        // The last field is the index, so two lines that differ only in letter case stay
        // distinguishable: for the twins, ^0^0 must follow Song.mp3 and ^0^1 must follow song.mp3.
        lines << playerPathOf(rootFiles.at(i)) + QString("^0^%1").arg(i);
        moved << playerPathOf("My Songs/" + expected.at(i)) + QString("^0^%1").arg(i);
        // A journal line is the letter M, the old path and the new path, separated by tabs and
        // ended by a line feed. Both paths are relative to the volume.
        journal += "M\t" + rootFiles.at(i).toUtf8() + "\tMy Songs/" + expected.at(i).toUtf8()
                + '\n';
    }
    vol.addPlaylist("p.pls", lines);
    if (fromJournal)
        vol.addFile(ArchiveOptimizer::journalName(), journal);
    const QMap<QString, QByteArray> before = vol.snapshot();

    ArchiveOptimizer opt;
    if (fromJournal) {
        opt.setDriveOverride(vol.volumePath());
        // With all four steps off, the playlist has to be brought up to date by the journal and
        // not by one of the steps.
        opt.doDelete = opt.doMove = opt.doSplit = opt.doDatabase = false;
        QVERIFY(opt.start_procedure());
        QCOMPARE(opt.failCode, 0);
        QVERIFY(!vol.exists(ArchiveOptimizer::journalName()));
    } else {
        // drivePath must end with a slash; file names are appended to it directly.
        opt.drivePath = vol.drivePath();
        opt.scan_directories();
    }

    for (int i = 0; i < rootFiles.size(); ++i) {
        QVERIFY(!vol.exists(rootFiles.at(i)));
        QCOMPARE(vol.read("My Songs/" + expected.at(i)), plain(rootFiles.at(i)));
    }
    for (const QString &n : inMySongs)
        QCOMPARE(vol.read("My Songs/" + n), plain(n));
    // Compares the whole playlist, so order, fields and line ends are covered as well as the new
    // paths.
    QCOMPARE(vol.read("System/Playlist/p.pls"), moved.join("\r\n").toUtf8() + "\r\n");
    // The number of files must not change, except that a journal which has been worked off is
    // removed.
    QCOMPARE(vol.snapshot().size(), before.size() - (fromJournal ? 1 : 0));
}

void TestOptimizer::rootFilesStayWhenMySongsIsAFile()
{
    // A plain file takes the name the folder needs, so the folder cannot be made. The root song
    // must then stay put, and the playlist must not name a place the song never reached.
    PlayerVolume vol;
    vol.addFile("My Songs", plain("a file where the folder should be"));
    vol.addFile("song.mp3", plain("song"));
    const QString playlist = vol.addPlaylist("p.pls", {"\\sdmemory\\song.mp3^0^1"});
    const QMap<QString, QByteArray> before = vol.snapshot();

    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();
    opt.scan_directories();

    QCOMPARE(vol.snapshot(), before);
    QCOMPARE(vol.read("System/Playlist/p.pls"), QByteArray("\\sdmemory\\song.mp3^0^1\r\n"));
    Q_UNUSED(playlist)
}

void TestOptimizer::changeLinkInPlayList_data()
{
    // Each row moves a.mp3 from the root to My Songs. The columns hold raw bytes rather than
    // strings, because what matters is that everything except the changed path comes back byte for
    // byte, text that is not valid UTF-8 included.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("fields kept") << QByteArray("\\sdmemory\\a.mp3^1^250\r\n")
                                 << QByteArray("\\sdmemory\\My Songs\\a.mp3^1^250\r\n");
    // The old path is found whatever its letter case, and the new one is written as given by the
    // caller, not in the case of the old line.
    QTest::newRow("other letter case") << QByteArray("\\SDMEMORY\\A.MP3^0^1\n")
                                       << QByteArray("\\sdmemory\\My Songs\\a.mp3^0^1\n");
    QTest::newRow("other lines kept byte for byte")
            << QByteArray(
                       "\\sdmemory\\b.mp3^0^1\r\n\\sdmemory\\a.mp3^0^2\r\nodd \xff\xfe bytes\r\n")
            << QByteArray(
                       "\\sdmemory\\b.mp3^0^1\r\n\\sdmemory\\My Songs\\a.mp3^0^2\r\nodd \xff\xfe "
                       "bytes\r\n");
    QTest::newRow("named twice") << QByteArray("\\sdmemory\\a.mp3^0^1\n\\sdmemory\\a.mp3^0^2\n")
                                 << QByteArray("\\sdmemory\\My Songs\\a.mp3^0^1\n"
                                               "\\sdmemory\\My Songs\\a.mp3^0^2\n");
    // The match has to cover the whole path up to the first ^, since a.mp3 is also the beginning
    // of a.mp3.old.
    QTest::newRow("longer name untouched") << QByteArray("\\sdmemory\\a.mp3.old^0^1\n")
                                           << QByteArray("\\sdmemory\\a.mp3.old^0^1\n");
    // The folder counts too: a file of the same name in Pop is another song.
    QTest::newRow("same name elsewhere untouched") << QByteArray("\\sdmemory\\Pop\\a.mp3^0^1\n")
                                                   << QByteArray("\\sdmemory\\Pop\\a.mp3^0^1\n");
    // The mark sits in front of the first path, so it has to be set aside for the comparison and
    // put back in the output.
    QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBF\\sdmemory\\a.mp3^0^1\n")
            << QByteArray("\xEF\xBB\xBF\\sdmemory\\My Songs\\a.mp3^0^1\n");
    // Found by fuzz_playlist: the rest of the line after a NUL, line end included, was dropped.
    QTest::newRow("NUL inside the line")
            << QByteArray("\\sdmemory\\a.mp3^0^1") + '\0' + "x\r\n\\sdmemory\\b.mp3^0^2\r\n"
            << QByteArray("\\sdmemory\\My Songs\\a.mp3^0^1") + '\0'
                    + "x\r\n\\sdmemory\\b.mp3^0^2\r\n";
    // No line end may be added where the playlist had none.
    QTest::newRow("last line without line end")
            << QByteArray("\\sdmemory\\a.mp3^3^4") << QByteArray("\\sdmemory\\My Songs\\a.mp3^3^4");
}

void TestOptimizer::changeLinkInPlayList()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    PlayerVolume vol;
    // Written as a raw file, not through addPlaylist, so that the bytes under test are exactly
    // those of the row.
    const QString playlist = vol.addFile("System/Playlist/p.pls", content);
    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();
    // Twice, as when a playlist names the song twice: the second call changes nothing.
    for (int i = 0; i < 2; ++i) {
        // The paths are absolute disk paths, while the playlist holds the player's own form
        // starting with \sdmemory\. A playlist without a matching line also counts as success, as
        // in the second round and in the rows left untouched.
        QVERIFY(opt.changeLinkInPlayList(playlist, vol.drivePath() + "a.mp3",
                                         vol.drivePath() + "My Songs/a.mp3"));
        QCOMPARE(vol.read("System/Playlist/p.pls"), expected);
    }
    // The folder must hold the playlist and nothing else, so no working copy is left behind.
    QCOMPARE(QDir(vol.path("System/Playlist")).entryList(QDir::Files | QDir::Hidden),
             QStringList {"p.pls"});
}

// ---------------------------------------------------------------- inventory

void TestOptimizer::scanClassification_data()
{
    // listedAs names the one list the file belongs in. An empty string means none of the three,
    // either because the place or name is exempt or because the file is a song or companion.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("listedAs");
    QTest::newRow("text file") << "Pop/notes.txt"
                               << "unsupported";
    // The name is exempt in the root only; in any other folder the same file is unsupported. The
    // row named import file is its counterpart.
    QTest::newRow("import file elsewhere") << "Pop/LiranoImportDB.sql"
                                           << "unsupported";
    QTest::newRow("AUTOEXEC.BAT") << "AUTOEXEC.BAT"
                                  << "";
    QTest::newRow("travoxdev") << "travoxdev"
                               << "";
    QTest::newRow("import file") << "LiranoImportDB.sql"
                                 << "";
    QTest::newRow("in System") << "System/x.txt"
                               << "";
    // The exemption goes by how the folder name begins, so Systematic is covered by System.
    // ImagesOld is covered by Images in the same way.
    QTest::newRow("prefix Systematic") << "Systematic/x.txt"
                                       << "";
    QTest::newRow("in LiranoUpdate") << "LiranoUpdate/x.txt"
                                     << "";
    QTest::newRow("in InvalidFiles") << "InvalidFiles/x.txt"
                                     << "";
    QTest::newRow("in a travoxdev folder") << "travoxdev/x.txt"
                                           << "";
    QTest::newRow("hidden file") << "Pop/.x.txt"
                                 << "";
    QTest::newRow("in a hidden folder") << ".trash/x.txt"
                                        << "";
    QTest::newRow("image") << "My Songs/a.jpg"
                           << "image";
    QTest::newRow("image upper case") << "Pop/A.JPEG"
                                      << "image";
    // Pictures already below Images are not listed at any depth, so they are not pulled out of
    // their subfolders.
    QTest::newRow("image in Images/Old") << "Images/Old/a.jpg"
                                         << "";
    QTest::newRow("image in ImagesOld") << "ImagesOld/a.png"
                                        << "";
    QTest::newRow("video") << "Pop/v.mp4"
                           << "video";
    QTest::newRow("video in Videos") << "Videos/v.avi"
                                     << "";
    QTest::newRow("song") << "Pop/a.MP3"
                          << "";
    QTest::newRow("companion") << "Pop/a.cdg"
                               << "";
}

void TestOptimizer::scanClassification()
{
    // Scans a volume holding just this one file and looks for it in the three lists.
    QFETCH(QString, path);
    QFETCH(QString, listedAs);
    PlayerVolume vol;
    vol.addFile(path, plain(path));
    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();
    opt.scan_directories();

    // The lists hold absolute paths, so the comparison needs one as well.
    const QString full = vol.path(path);
    auto listed = [&](const QFileInfoList &l) {
        return std::any_of(l.begin(), l.end(),
                           [&](const QFileInfo &fi) { return fi.absoluteFilePath() == full; });
    };
    QCOMPARE(listed(opt.unsupportedFiles), listedAs == "unsupported");
    QCOMPARE(listed(opt.imageFiles), listedAs == "image");
    QCOMPARE(listed(opt.videoFiles), listedAs == "video");
    // Adds up the lists so that a file listed twice, or some other entry nobody expected, fails
    // the row too.
    QCOMPARE(opt.unsupportedFiles.size() + opt.imageFiles.size() + opt.videoFiles.size(),
             listedAs.isEmpty() ? 0 : 1);
    // The scan also moves root files to My Songs. Reading the file at its old path shows that the
    // exempt root names were left in place.
    QCOMPARE(vol.read(path), plain(path));
}

void TestOptimizer::bigFolders_data()
{
    // A folder is big with more than 1000 songs and companions together: 1000 is not enough, 600 +
    // 401 = 1001 is. Below Bridges songs do not count but companions do, so 1001 songs there leave
    // the folder out and 1001 CDG files bring it in.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("songs");
    QTest::addColumn<int>("cdgs");
    QTest::addColumn<bool>("big");
    QTest::newRow("1000 songs") << "Rock" << 1000 << 0 << false;
    QTest::newRow("600 songs and 401 CDG") << "Rock" << 600 << 401 << true;
    QTest::newRow("songs in Bridges not counted") << "Bridges/Set" << 1001 << 0 << false;
    QTest::newRow("companions in Bridges counted") << "Bridges/Set" << 0 << 1001 << true;
}

void TestOptimizer::bigFolders()
{
    QFETCH(QString, folder);
    QFETCH(int, songs);
    QFETCH(int, cdgs);
    QFETCH(bool, big);
    PlayerVolume vol;
    for (int i = 0; i < songs; ++i)
        vol.addFile(QString("%1/s%2.mp3").arg(folder).arg(i));
    for (int i = 0; i < cdgs; ++i)
        vol.addFile(QString("%1/c%2.cdg").arg(folder).arg(i));
    // A smaller big folder deeper down comes first.
    for (int i = 0; i < 1001; ++i)
        vol.addFile(QString("Deep/er/down/s%1.kar").arg(i));
    // No limits are set here, so this test holds the default threshold in place.
    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();
    opt.scan_directories();

    QStringList found;
    for (const QFileInfo &fi : qAsConst(opt.bigFolders))
        found.append(fi.absoluteFilePath());
    // Compared without sorting: the order of the list is the order in which folders are split, and
    // a deeper folder has to come before one nearer the root.
    QStringList expected {vol.path("Deep/er/down")};
    if (big)
        expected.append(vol.path(folder));
    QCOMPARE(found, expected);
}

// The walk's lists on one small tree of each kind of entry the walk meets, on disks where
// writability is known without asking for each file (a folder, read-only mounts) and where it
// is asked (exFAT through FUSE). Entries: "PATH" a file, "ro:PATH" a file without write
// permission, "link:PATH>TARGET" a symbolic link, "raw:PATH" a file whose percent-encoded name
// is not valid UTF-8.
void TestOptimizer::scanLists_data()
{
    // The four disks differ in whether they can be written, whether they keep file permissions and
    // whether they can hold links or names that are not valid UTF-8. The lists expected are
    // otherwise the same for all of them.
    QTest::addColumn<QString>("disk"); // folder, folder read-only, exfat, exfat read-only
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<QStringList>("videos");
    QTest::addColumn<QStringList>("unsupported");
    QTest::addColumn<QStringList>("big");
    QTest::addColumn<QStringList>("problems");

    // The hidden entries, the picture already in Images and the file in System must appear in no
    // list. The two ro: files must be listed or counted like the others, although their
    // permissions have to be changed first.
    const QStringList common {"Pop/a.mp3",
                              "Pop/a.cdg",
                              "Pop/B.MP3",
                              "ro:Pop/locked.jpg",
                              "ro:Pop/locked.mp3",
                              "Pop/.hidden.txt",
                              ".trash/t.avi",
                              "Pop/.Hidden folder/h.jpg",
                              "Rock/Live/1999/deep.png",
                              "Rock/Live/1999/deep.mp4",
                              "Rock/Live/notes.txt",
                              "Rock/s1.kar",
                              "Images/i.jpg",
                              "System/x.txt"};
    // None of the links may turn up in a list: a link to a song with a picture's name, one to a
    // folder that would have the walk visit Rock twice, and one that leads nowhere.
    const QStringList links {"link:Pop/link.jpg>a.mp3", "link:Pop/linked folder>../Rock",
                             "link:Pop/dangling.txt>nowhere"};
    // The bytes FF, E9 and FE cannot stand where they do in UTF-8. The third name also starts with
    // a dot, so it is passed over like any hidden file and is not a problem to report.
    const QStringList raw {"raw:Pop/bad%FF.mp3", "raw:Rock/Caf%E9/in.jpg", "raw:Pop/.bad%FE"};
    const QStringList images {"Pop/locked.jpg", "Rock/Live/1999/deep.png"};
    const QStringList videos {"Rock/Live/1999/deep.mp4"};
    const QStringList unsupported {"Rock/Live/notes.txt"};
    const QStringList big {"Pop"}; // over the threshold of 2: a.mp3, a.cdg, B.MP3, locked.mp3
    // Bytes that cannot be decoded are shown as \xFF and the like. The folder is reported once and
    // not entered, which is why in.jpg is among neither the images nor the problems.
    const QStringList problems {"Pop/bad\\xFF.mp3", "Rock/Caf\\xE9"};
    for (const QString disk : {"folder", "folder read-only"})
        QTest::newRow(qPrintable(disk)) << disk << common + links + raw << images << videos
                                        << unsupported << big << problems;
    // exFAT holds neither links nor names that are not Unicode.
    for (const QString disk : {"exfat", "exfat read-only"})
        QTest::newRow(qPrintable(disk))
                << disk << common << images << videos << unsupported << big << QStringList();
}

void TestOptimizer::scanLists()
{
    // Builds the tree, makes it read-only where the row asks for that, and works out for itself
    // which files are not writable. It then scans with a logging chmod first on the PATH and
    // compares both the lists and the files chmod was asked to unlock.
    QFETCH(QString, disk);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, images);
    QFETCH(QStringList, videos);
    QFETCH(QStringList, unsupported);
    QFETCH(QStringList, big);
    QFETCH(QStringList, problems);
    const bool onExfat = disk.startsWith("exfat");
    const bool readOnly = disk.endsWith("read-only");
    if (readOnly && !onExfat && ::geteuid() != 0)
        QSKIP("a read-only bind mount needs root");
    VOLUME(vol, onExfat);

    QStringList walked; // the files the walk looks at
    for (const QString &e : qAsConst(entries)) {
        const QString rest = e.section(':', 1);
        if (e.startsWith("link:")) {
            const QString at = vol.path(rest.section('>', 0, 0));
            QDir().mkpath(QFileInfo(at).absolutePath());
            // The target is written into the link as it stands, so a.mp3 and ../Rock are relative
            // to the folder the link lies in.
            QVERIFY(QFile::link(rest.section('>', 1), at));
        } else if (e.startsWith("raw:")) {
            const QByteArray name = QByteArray::fromPercentEncoding(rest.toLatin1());
            if (FolderNames::isDecodable(name))
                QSKIP("file names are not decoded as UTF-8 here");
            // Made byte for byte: a decoded name would not be the same name.
            QByteArray at = QFile::encodeName(vol.volumePath());
            const QList<QByteArray> parts = name.split('/');
            for (int i = 0; i + 1 < parts.size(); ++i) {
                // Folders such as Pop or Rock are there already from the earlier entries, so an
                // existing folder is no error. The last part is the file and is left to open()
                // below.
                at += '/' + parts.at(i);
                QVERIFY(::mkdir(at.constData(), 0755) == 0 || errno == EEXIST);
            }
            at += '/' + parts.last();
            // O_EXCL makes a name that already exists fail, so the row cannot pass on a file left
            // by another entry.
            const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        } else {
            const QString path = e.startsWith("ro:") ? rest : e;
            vol.addFile(path, plain(path));
            // exFAT keeps no permissions: there the file stays writable.
            if (e.startsWith("ro:"))
                QVERIFY(QFile::setPermissions(vol.path(path),
                                              QFile::ReadOwner | QFile::ReadGroup
                                                      | QFile::ReadOther)
                        || onExfat);
            // The hidden files and those in System are not looked at by the walk, so they must not
            // appear among the files expected to be unlocked.
            if (!path.startsWith('.') && !path.contains("/.") && !path.startsWith("System/"))
                walked << path;
        }
    }

    // The read-only mounts: the same tree seen through a read-only bind mount, or the exFAT
    // volume mounted again read-only.
    QTemporaryDir bindRoot;
    QString drive = vol.volumePath();
    // Declared after bindRoot and therefore destroyed before it: the mount has to go before
    // QTemporaryDir deletes its folder, or the deletion would reach through into the fixture.
    // Being a destructor, it also runs when a check fails and returns early.
    struct Unmount
    {
        QString at;
        ~Unmount()
        {
            if (!at.isEmpty())
                QProcess::execute("umount", {at});
        }
    } unmount;
    if (readOnly && onExfat) {
        QVERIFY(volHolder.exfat->remountReadOnly());
    } else if (readOnly) {
        drive = bindRoot.filePath("LIRANO4");
        QVERIFY(QDir().mkpath(drive));
        // Linux takes two steps for this: a bind mount is made first and turned read-only by a
        // remount. The path is given to unmount between the two, so a failure of the second step
        // still undoes the first.
        if (QProcess::execute("mount", {"--bind", vol.volumePath(), drive}) != 0)
            QSKIP("bind mounts cannot be made here");
        unmount.at = drive;
        if (QProcess::execute("mount", {"-o", "remount,bind,ro", drive}) != 0)
            QSKIP("bind mounts cannot be made read-only here");
    }

    // What the walk must try to unlock: the files its user cannot write.
    QStringList locked;
    // Asked of the system rather than taken from the ro: marks, because the answer depends on who
    // runs the test. Root may write to a file without write permission, and exFAT does not keep
    // the permission, so there the list is empty. On a read-only mount it holds all the files
    // walked.
    for (const QString &path : qAsConst(walked))
        if (::access(QFile::encodeName(drive + '/' + path).constData(), W_OK) != 0)
            locked << drive + '/' + path;
    if (readOnly)
        QCOMPARE(locked.size(), walked.size());

    // The flag program stands in for itself and says what it was asked.
    QTemporaryDir bin;
    const QString chmodLog = bin.filePath("chmod.log");
    // Has to be looked up before the PATH is changed; afterwards the search would find the script,
    // which would then start itself.
    const QString realChmod = QStandardPaths::findExecutable("chmod");
    QVERIFY(!realChmod.isEmpty());
    {
        QFile script(bin.filePath("chmod"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script appends its arguments to the log and hands over to the real program, so
        // permissions really change. Both paths go into one arg() call, so a percent sign in the
        // first is not taken for a place marker.
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nexec '%2' \"$@\"\n")
                             .arg(chmodLog, realChmod)
                             .toUtf8());
        // Closed before it is run: the text must have reached the disk, and a file still open for
        // writing cannot be executed.
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    // Put in front of the old PATH and not in its place, so that other programs are still found.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    ArchiveOptimizer opt;
    opt.drivePath = drive + '/';
    opt.bigFolderThreshold = 2;
    opt.scan_directories();
    // Restored before the first check, as a failing check returns at once and would leave the
    // changed PATH to later tests.
    qputenv("PATH", path);

    auto relative = [&](const QFileInfoList &list) {
        QStringList out;
        for (const QFileInfo &fi : list)
            out << fi.absoluteFilePath().mid(drive.size() + 1);
        // The 1 stands for the slash after the drive, which drive itself lacks. Sorting takes the
        // order of the walk out of the comparison.
        return sorted(out);
    };
    QCOMPARE(relative(opt.imageFiles), sorted(images));
    QCOMPARE(relative(opt.videoFiles), sorted(videos));
    QCOMPARE(relative(opt.unsupportedFiles), sorted(unsupported));
    QCOMPARE(relative(opt.bigFolders), sorted(big));
    QStringList shown;
    for (const QString &p : qAsConst(opt.problemFiles))
        shown << p.mid(drive.size() + 1);
    QCOMPARE(sorted(shown), sorted(problems));
    QCOMPARE(opt.problemCount, problems.size());

    QStringList unlocked;
    QFile log(chmodLog);
    // If chmod was never called there is no log, and the empty list is then the right answer.
    // Otherwise a line reads u+w -- and the path, and mid(7) cuts off those seven characters. The
    // walk is thus expected to make one call for each file.
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray &line : log.readAll().split('\n'))
            if (line.startsWith("u+w -- "))
                unlocked << QString::fromUtf8(line.mid(7));
    // Works in both directions: no locked file was left out, and chmod was not started for files
    // that could be written already.
    QCOMPARE(sorted(unlocked), sorted(locked));
    // On a writable disk the unlocking must also have worked, not just been tried.
    if (!readOnly)
        for (const QString &path : qAsConst(walked))
            QVERIFY2(::access(QFile::encodeName(drive + '/' + path).constData(), W_OK) == 0,
                     qPrintable(path));
    for (const QString &path : qAsConst(walked))
        QCOMPARE(vol.read(path), plain(path));
}

// ---------------------------------------------------------------- relocation

void TestOptimizer::relocation_data()
{
    // expected names everything that should lie in Images and Videos afterwards, the existing
    // files included.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("incoming");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("into a new folder")
            << QStringList() << QStringList {"Pop/cover.jpg"} << QStringList {"Images/cover.jpg"};
    // Two songs folders each bring a cover.jpg. They take _1 and _2, and the row leaves open which
    // takes which.
    QTest::newRow("numbered after collisions")
            << QStringList {"Images/cover.jpg"} << QStringList {"Pop/cover.jpg", "Rock/cover.jpg"}
            << QStringList {"Images/cover.jpg", "Images/cover_1.jpg", "Images/cover_2.jpg"};
    // The incoming file keeps its own spelling and gets the number. In the sorted list the
    // capitals come first.
    QTest::newRow("collision in other letter case")
            << QStringList {"Images/cover.jpg"} << QStringList {"Pop/COVER.JPG"}
            << QStringList {"Images/COVER_1.JPG", "Images/cover.jpg"};
    // The number goes before the first dot, not the last, so the name becomes clip_1.final.mp4 and
    // not clip.final_1.mp4.
    QTest::newRow("first dot splits the name")
            << QStringList {"Videos/clip.final.mp4"} << QStringList {"Pop/clip.final.mp4"}
            << QStringList {"Videos/clip.final.mp4", "Videos/clip_1.final.mp4"};
    QTest::newRow("images and videos")
            << QStringList() << QStringList {"Pop/a.png", "Pop/b.wmv", "Rock/c.BMP"}
            << QStringList {"Images/a.png", "Images/c.BMP", "Videos/b.wmv"};
}

void TestOptimizer::relocation()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, incoming);
    QFETCH(QStringList, expected);
    PlayerVolume vol;
    for (const QString &p : existing + incoming)
        vol.addFile(p, plain(p));
    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();
    // The scan fills the lists of images and videos; the two calls after it move what is listed.
    opt.scan_directories();
    opt.move_files();
    opt.move_videos();

    const QMap<QString, QByteArray> after = vol.snapshot();
    QStringList media;
    for (const QString &p : after.keys())
        if (p.startsWith("Images/") || p.startsWith("Videos/"))
            media.append(p);
    QCOMPARE(media, sorted(expected));
    // A file already in place must not be overwritten by a newcomer, so it must still have its own
    // content under its own name.
    for (const QString &p : existing)
        QCOMPARE(after.value(p), hashOf(plain(p)));
    const QMap<QByteArray, QStringList> placed = PlayerVolume::byHash(after);
    for (const QString &p : incoming) {
        QVERIFY2(!vol.exists(p), qPrintable(p));
        QCOMPARE(placed.value(hashOf(plain(p))).size(), 1);
    }
    // The fixtures here hold nothing but pictures and videos, so any further file would be a
    // leftover or a copy.
    QCOMPARE(after.size(), expected.size());
}

// ---------------------------------------------------------------- split

void TestOptimizer::titleLetter_data()
{
    // The letter picks the subfolder in a split. An opening double quote, parenthesis or
    // apostrophe is passed over, accents are dropped, small letters become capitals and digits
    // stand for themselves. Whatever else comes first, or an empty title, gives #.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("letter");
    QTest::newRow("plain") << "The Wall"
                           << "T";
    QTest::newRow("lower case") << "zebra"
                                << "Z";
    QTest::newRow("double quotes") << "\"Hello\""
                                   << "H";
    QTest::newRow("parenthesis") << "(I Can't Get No)"
                                 << "I";
    QTest::newRow("apostrophe") << "'Round Midnight"
                                << "R";
    QTest::newRow("digit") << "99 Luftballons"
                           << "9";
    // This mark is not among the characters passed over, so the title goes under # although a
    // letter follows.
    QTest::newRow("inverted question mark") << QString::fromUtf8("¿Qué?") << "#";
    QTest::newRow("accent") << QString::fromUtf8("Éxito") << "E";
    QTest::newRow("lower accent") << QString::fromUtf8("über") << "U";
    QTest::newRow("opening parenthesis alone") << "("
                                               << "#";
    // After the quote only the next character is looked at: the dash gives #, and the x behind it
    // is not reached.
    QTest::newRow("quote then symbol") << "\"-x"
                                       << "#";
    QTest::newRow("empty") << ""
                           << "#";
    // Characters that Unicode treats as variants of a plain digit or letter count as that digit or
    // letter, here 1 and, in the next row, A.
    QTest::newRow("circled digit") << QString::fromUtf8("①st") << "1";
    QTest::newRow("ordinal indicator") << QString::fromUtf8("ªb") << "A";
    QTest::newRow("not a letter") << "-"
                                  << "#";
    QTest::newRow("directory marker") << QString(QChar(0)) << "#";
}

void TestOptimizer::titleLetter()
{
    QFETCH(QString, title);
    QFETCH(QString, letter);
    QCOMPARE(ArchiveOptimizer::titleLetter(title), letter);
}

void TestOptimizer::holdingFolderFor_data()
{
    // Each row lists what lies beside the folder F, with file: in front of a plain file.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList() << "F.old";
    QTest::newRow("F.old taken") << QStringList {"F.old"} << "F.old1";
    // The next number is added to the name already tried and does not replace its number: F.old,
    // then F.old1, then F.old12.
    QTest::newRow("F.old1 taken too") << QStringList {"F.old", "F.old1"} << "F.old12";
    // The comparison ignores letter case even on a disk that tells it apart.
    QTest::newRow("taken in other case") << QStringList {"f.OLD"} << "F.old1";
    QTest::newRow("taken by a file") << QStringList {"file:F.old"} << "F.old1";
}

void TestOptimizer::holdingFolderFor()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    PlayerVolume vol;
    vol.addFolder("F");
    // Both branches are cast to void because a conditional expression needs one type for its two
    // sides, and the results are not wanted. mid(5) drops the prefix file:.
    for (const QString &e : existing)
        e.startsWith("file:") ? (void)vol.addFile(e.mid(5)) : (void)vol.addFolder(e);
    QCOMPARE(ArchiveOptimizer::holdingFolderFor(vol.path("F")), vol.path(expected));
}

void TestOptimizer::split2500()
{
    // Runs with the default limits. All titles begin with A, and with 900 files to a subfolder
    // 2500 songs fill A0 and A1 and leave 2500 - 2 * 900 = 700 for A2.
    PlayerVolume vol;
    // The number is padded to four digits so that order by name is order by number; that is why
    // song 0000 can be expected in A0 and song 2499 in A2.
    for (int i = 0; i < 2500; ++i)
        vol.addFile(QString("Karaoke/A song %1.mp3").arg(i, 4, 10, QChar('0')),
                    plain(QString::number(i)));
    const QMap<QString, QByteArray> before = vol.snapshot();
    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();
    opt.scan_directories();
    opt.lirano_optimizer();

    QCOMPARE(QDir(vol.path("Karaoke")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"A0", "A1", "A2"}));
    // count() also counts the entries . and .., hence the 2 taken off.
    QCOMPARE(QDir(vol.path("Karaoke/A0")).count() - 2, 900u);
    QCOMPARE(QDir(vol.path("Karaoke/A1")).count() - 2, 900u);
    QCOMPARE(QDir(vol.path("Karaoke/A2")).count() - 2, 700u);
    QVERIFY(vol.exists("Karaoke/A0/A song 0000.mp3"));
    QVERIFY(vol.exists("Karaoke/A2/A song 2499.mp3"));
    QVERIFY(!vol.exists("Karaoke.old"));
    // Each song has its own content, so an equal number of distinct hashes means that none was
    // lost.
    QCOMPARE(PlayerVolume::byHash(vol.snapshot()).size(), PlayerVolume::byHash(before).size());
}

void TestOptimizer::splitByTitleWithCompanions()
{
    PlayerVolume vol;
    // Covers companions in several shapes: a suffix in capitals, one that is no known song format
    // (a2.bak), and a CDG without a song. X0 stands for a subfolder an earlier split left behind.
    const QStringList plainFiles {"Karaoke/X0/x.mp3",   "Karaoke/x.mp3",      "Karaoke/x.cdg",
                                  "Karaoke/x.DAT",      "Karaoke/a1.mp3",     "Karaoke/a1.cdg",
                                  "Karaoke/a2.mp3",     "Karaoke/a2.bak",     "Karaoke/a3.mp3",
                                  "Karaoke/Live/l.mp3", "Karaoke/lonely.cdg", "Karaoke/cover.jpg"};
    for (const QString &p : plainFiles)
        vol.addFile(p, plain(p));
    // Three kinds of file whose title lies inside, each with a name under another letter: y1 must
    // go under X, b under B and m under M. The middle one agrees with its name and differs only in
    // format.
    vol.addFile("Karaoke/y1.mp3", mp3Titled("Xylophone", "y1"));
    vol.addFile("Karaoke/b.mid", midiTitled("Bravo", "b"));
    vol.addFile("Karaoke/m.mf3", mfxTitled("Mike", "m"));
    // An empty folder of the user's that happens to have the holding folder's usual name. It has
    // to survive, so the split must use another name and clear that one away.
    vol.addFolder("Karaoke.old");
    const QMap<QString, QByteArray> before = vol.snapshot();

    ArchiveOptimizer opt;
    opt.drivePath = vol.drivePath();
    opt.bigFolderThreshold = 5;
    // A song and its companions stay together. a1 and a2 bring one companion each and fill A0 with
    // four files, so a3.mp3 opens A1.
    opt.subfolderCapacity = 4;
    opt.scan_directories();
    opt.lirano_optimizer();

    // x.mp3 finds an x.mp3 left in X0 by an earlier run: it and its companions become x(1);
    // X0 is then full (4 files), so the next X title opens X1. Companions count towards the 4.
    QCOMPARE(filesBelow(vol.path("Karaoke")),
             QStringList({"A0/a1.cdg", "A0/a1.mp3", "A0/a2.bak", "A0/a2.mp3", "A1/a3.mp3",
                          "B0/b.mid", "Live/l.mp3", "M0/m.mf3", "X0/x(1).cdg", "X0/x(1).dat",
                          "X0/x(1).mp3", "X0/x.mp3", "X1/y1.mp3", "cover.jpg", "lonely.cdg"}));
    // The song from the earlier run keeps its name and content; the newcomer is the one renamed.
    QCOMPARE(vol.read("Karaoke/X0/x.mp3"), plain("Karaoke/X0/x.mp3"));
    QCOMPARE(vol.read("Karaoke/X0/x(1).mp3"), plain("Karaoke/x.mp3"));
    // Renaming writes the companion's suffix in small letters, so x.DAT ends as x(1).dat.
    QCOMPARE(vol.read("Karaoke/X0/x(1).dat"), plain("Karaoke/x.DAT"));
    QVERIFY(QFileInfo(vol.path("Karaoke.old")).isDir());
    QVERIFY(!vol.exists("Karaoke.old1"));
    QCOMPARE(vol.snapshot().size(), before.size());
    // Compares the hashes themselves and not just their number, so each content from before must
    // still be there.
    QCOMPARE(PlayerVolume::byHash(vol.snapshot()).keys(), PlayerVolume::byHash(before).keys());
}

// ---------------------------------------------------------------- the page and the run sequence

namespace {

// The page on a fixture player found by discovery, with a recorded database step.
struct PageRun
{
    PlayerVolume vol;
    // Built before the constructor body points the settings at vol, so the player has to be looked
    // up when a run starts and not when the page is made.
    Ottimizza page;
    int databaseCalls = 0;
    // Needs the page to exist, so it is declared after it. One signal is one arrival at the result
    // page, with the fail code as its argument.
    QSignalSpy result {&page, &Ottimizza::backFromOttimizzaToEndOttimizza};

    PageRun()
    {
        vol.addSystemFiles();
        vol.addFile("song.mp3", plain("root song"));
        vol.addFile("Pop/notes.txt", plain("notes"));
        vol.addFile("Pop/pic.jpg", plain("pic"));
        vol.addFile("Pop/clip.mp4", plain("clip"));
        // Both folders hold 4 songs against a limit of 3. Big2/Deeper lies deeper and is therefore
        // split first, which the tests that stop between two folders rely on.
        for (int i = 0; i < 4; ++i) {
            vol.addFile(QString("Big1/a%1.mp3").arg(i), plain(QString("big1 %1").arg(i)));
            vol.addFile(QString("Big2/Deeper/a%1.mp3").arg(i), plain(QString("big2 %1").arg(i)));
        }
        vol.pointSettingsHere();
        page.archiveOptimizer()->bigFolderThreshold = 3;
        // Replaces the real database step by a counter. The lambda keeps a pointer to this object,
        // so a PageRun must stay where it was made.
        page.archiveOptimizer()->databaseStep = [this](ArchiveOptimizer &) { ++databaseCalls; };
        page.show();
    }
    // The song's title comes from its name, a0, so after a split it lies in A0. One song stands
    // for the whole folder.
    bool split(const QString &folder) const { return vol.exists(folder + "/A0/a0.mp3"); }
    QCheckBox *box(const char *name) { return page.findChild<QCheckBox *>(name); }
};

} // namespace

void TestOptimizer::stopDuringStep_data()
{
    // stopAt is the beginning of the label shown as a step starts, and done lists the steps whose
    // effect must be seen on disk. A stop before the split ends the run without a result page; a
    // stop during the split still leads there.
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<bool>("locked"); // the unsupported file cannot be deleted
    QTest::addColumn<bool>("resultPage");
    QTest::addColumn<int>("failCode"); // on the result page
    QTest::addColumn<QStringList>("done");
    // In the order the run takes them, so mid(0, n) gives what was finished when step n was
    // interrupted. Moving the root files belongs to the scan and comes first.
    const QStringList all {"root", "delete", "images", "videos", "Big2/Deeper", "Big1", "database"};
    QTest::newRow("scan") << "Scansione cartelle in corso..." << false << false << 0
                          << QStringList();
    QTest::newRow("deletion") << "Cancellazione file non supportati..." << false << false << 0
                              << QStringList(all.mid(0, 1));
    QTest::newRow("images") << "Spostamento immagini..." << false << false << 0
                            << QStringList(all.mid(0, 2));
    QTest::newRow("videos") << "Spostamento video..." << false << false << 0
                            << QStringList(all.mid(0, 3));
    // The folder in hand is finished, the next one skipped, and the run goes on.
    QTest::newRow("split") << "Ottimizzazione cartelle (1/2)" << false << true << 0
                           << QStringList {"root",   "delete",      "images",
                                           "videos", "Big2/Deeper", "database"};
    // A file that could not be deleted is told, and the stop is still a stop.
    QTest::newRow("images, after a file was not deleted")
            << "Spostamento immagini..." << true << false << 0 << QStringList {"root"};
    // delete is missing from the list because the file could not be removed, and that failure
    // decides the code on the result page. The cast is there because the column was declared as
    // int.
    QTest::newRow("split, after a file was not deleted")
            << "Ottimizzazione cartelle (1/2)" << true << true
            << int(ArchiveOptimizer::FailIncomplete)
            << QStringList {"root", "images", "videos", "Big2/Deeper", "database"};
}

void TestOptimizer::stopDuringStep()
{
    QFETCH(QString, stopAt);
    QFETCH(bool, locked);
    QFETCH(bool, resultPage);
    QFETCH(int, failCode);
    QFETCH(QStringList, done);
    ScriptedDialogs dialogs;
    PageRun run;
    const QString notes = run.vol.path("Pop/notes.txt");
    // The immutable flag stops even root from deleting the file. It must be taken off again before
    // the fixture is cleared away: this object is declared after run and so destroyed before it,
    // also when a check returns early.
    struct Unlock
    {
        QString path;
        ~Unlock()
        {
            if (!path.isEmpty())
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        }
    } unlock;
    if (locked) {
        if (QStandardPaths::findExecutable(QStringLiteral("chattr")).isEmpty()
            || QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), notes}) != 0)
            QSKIP("chattr +i is not available here");
        // Set only after the flag was really applied, so the destructor has nothing to undo
        // otherwise.
        unlock.path = notes;
    }
    bool stopped = false;
    connect(&run.page, &Ottimizza::updateLabelAction, this, [&](const QString &text) {
        // The slot runs inside the emit, so the stop arrives at a known point of the run without
        // any timing. The flag makes sure it is pressed once, even if the label comes again.
        if (!stopped && text.startsWith(stopAt)) {
            stopped = true;
            run.page.on_stopActionPressed();
        }
    });
    run.page.startAllOptimization();

    QVERIFY(stopped);
    QCOMPARE(run.result.size(), resultPage ? 1 : 0);
    if (resultPage)
        QCOMPARE(run.result.first().first().toInt(), failCode);
    // The dialog must appear for the undeleted file and only then; the stop itself asks nothing.
    QCOMPARE(dialogs.titles(),
             locked ? QStringList {"Ottimizzazione non completata"} : QStringList());
    if (locked)
        QVERIFY2(dialogs.asked.first().text.contains(notes),
                 qPrintable(dialogs.asked.first().text));
    // Each effect on disk has to be present exactly when its step is in done, so a step that ran
    // after the stop fails the row as surely as one that did not run.
    QCOMPARE(run.vol.exists("My Songs/song.mp3"), done.contains("root"));
    QCOMPARE(!run.vol.exists("Pop/notes.txt"), done.contains("delete"));
    QCOMPARE(run.vol.exists("Images/pic.jpg"), done.contains("images"));
    QCOMPARE(run.vol.exists("Videos/clip.mp4"), done.contains("videos"));
    QCOMPARE(run.split("Big2/Deeper"), done.contains("Big2/Deeper"));
    QCOMPARE(run.split("Big1"), done.contains("Big1"));
    QCOMPARE(run.databaseCalls, done.contains("database") ? 1 : 0);
    // Every control works again; after a stop the step boxes stay unlocked until the next show.
    for (const char *name : {"Check_Delete", "Check_Split", "Check_Optimize"})
        QVERIFY(run.box(name)->isEnabled());
    QVERIFY(run.page.findChild<QPushButton *>("Btn_Opt_Ok")->isEnabled());
}

void TestOptimizer::runSequence_data()
{
    // untick names the boxes to switch off before the run. The list of effects leaves out what was
    // switched off, except that the root files move whenever a scan is needed.
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<QStringList>("untick");
    QTest::addColumn<int>("failCode");
    QTest::addColumn<QStringList>("done");
    QTest::newRow("everything") << true << QStringList() << 0
                                << QStringList {"root", "delete", "images", "split", "database"};
    // With no player the run still ends on the result page, with code 1, and the volume is
    // untouched.
    QTest::newRow("player unplugged") << false << QStringList() << 1 << QStringList();
    QTest::newRow("only the database")
            << true << QStringList {"Check_Delete", "Check_Move", "Check_Split"} << 0
            << QStringList {"database"};
    // The split needs the scan's folder list, and the scan moves the root files.
    QTest::newRow("only the split")
            << true << QStringList {"Check_Delete", "Check_Move", "Check_Database"} << 0
            << QStringList {"root", "split"};
    QTest::newRow("only the deletion")
            << true << QStringList {"Check_Move", "Check_Split", "Check_Database"} << 0
            << QStringList {"root", "delete"};
}

void TestOptimizer::runSequence()
{
    QFETCH(bool, plugged);
    QFETCH(QStringList, untick);
    QFETCH(int, failCode);
    QFETCH(QStringList, done);
    PageRun run;
    QTemporaryDir empty;
    if (!plugged) {
        // Has to come after PageRun, whose constructor points the same settings at the fixture. An
        // empty folder as the root leaves discovery nothing to find.
        QSettings s(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
        s.setValue(QStringLiteral("Device/VolumesRoot"), QStringList {empty.path()});
    }
    if (!untick.isEmpty()) {
        // The step boxes are locked while this one is ticked, and a click on a disabled box does
        // nothing, so it has to be unticked first.
        run.box("Check_Optimize")->click();
        for (const QString &name : untick)
            run.box(qPrintable(name))->click();
    }
    QSignalSpy visible(&run.page, &Ottimizza::setProgressBarVisible);
    run.page.findChild<QPushButton *>("Btn_Opt_Ok")->click();

    QCOMPARE(run.result.size(), 1);
    QCOMPARE(run.result.first().first().toInt(), failCode);
    // Two signals: the progress bar is shown once and hidden once, also when the run fails at the
    // start.
    QCOMPARE(visible.size(), 2);
    QCOMPARE(visible.last().first().toBool(), false);
    QCOMPARE(run.vol.exists("My Songs/song.mp3"), done.contains("root"));
    QCOMPARE(!run.vol.exists("Pop/notes.txt"), done.contains("delete"));
    QCOMPARE(run.vol.exists("Images/pic.jpg"), done.contains("images"));
    QCOMPARE(run.split("Big1"), done.contains("split"));
    QCOMPARE(run.databaseCalls, done.contains("database") ? 1 : 0);
}

void TestOptimizer::noSecondRunWhileRunning()
{
    // Starts a run and, from inside its first label, tries to start others. A second run would
    // show the scan label again and raise scans above 1.
    PageRun run;
    int scans = 0;
    bool buttonLocked = true;
    connect(&run.page, &Ottimizza::updateLabelAction, this, [&](const QString &text) {
        if (!text.startsWith("Scansione cartelle in corso..."))
            return;
        ++scans;
        // The page shown again and both ways of starting a run, in the middle of the run.
        run.page.hide();
        run.page.show();
        // Showing the page resets its controls, so the button is checked after that: the reset
        // must not unlock it during a run. The flag can only go from true to false, so one bad
        // moment is remembered.
        buttonLocked
                = buttonLocked && !run.page.findChild<QPushButton *>("Btn_Opt_Ok")->isEnabled();
        run.page.startAllOptimization();
        run.page.findChild<QPushButton *>("Btn_Opt_Ok")->click();
    });
    run.page.startAllOptimization();
    QCOMPARE(scans, 1);
    QVERIFY(buttonLocked);
    // One result and one database step confirm that the attempts were dropped, not queued for
    // later.
    QCOMPARE(run.result.size(), 1);
    QCOMPARE(run.databaseCalls, 1);
}

void TestOptimizer::checkBoxRules()
{
    PageRun run;
    const char *steps[] = {"Check_Delete", "Check_Move", "Check_Split", "Check_Database"};
    // A failing QCOMPARE in a lambda returns from the lambda only. The failure is recorded all the
    // same, but the test goes on to its next line.
    auto expectSteps = [&](bool checked, bool enabled) {
        for (const char *name : steps) {
            QCOMPARE(run.box(name)->isChecked(), checked);
            QCOMPARE(run.box(name)->isEnabled(), enabled);
        }
    };
    ArchiveOptimizer *opt = run.page.archiveOptimizer();
    expectSteps(true, false);
    QVERIFY(run.box("Check_Optimize")->isChecked());

    run.box("Check_Optimize")->click(); // unticked: the steps unlock, still ticked
    expectSteps(true, true);
    run.box("Check_Delete")->click();
    run.box("Check_Move")->click();
    run.box("Check_Split")->click();
    // The boxes must reach the optimizer's switches as they are clicked, before any run starts.
    QVERIFY(!opt->doDelete && !opt->doMove && !opt->doSplit);

    run.box("Check_Optimize")->click(); // ticked again: all four ticked and locked
    expectSteps(true, false);
    QVERIFY(opt->doDelete && opt->doMove && opt->doSplit);

    // Leaves the page in an untidy state, with two steps off and everything unlocked, so that the
    // reset by the next show has something to put right.
    run.box("Check_Optimize")->click();
    run.box("Check_Split")->click();
    run.box("Check_Database")->click();
    run.page.hide();
    run.page.show(); // showing again resets everything
    expectSteps(true, false);
    QVERIFY(run.box("Check_Optimize")->isChecked() && run.box("Check_Optimize")->isEnabled());
    QVERIFY(opt->doSplit);

    QSignalSpy back(&run.page, &Ottimizza::backFromOttimizzaToFirstMenu);
    run.page.findChild<QPushButton *>("pushBtnBack")->click();
    QCOMPARE(back.size(), 1);
}

void TestOptimizer::resultPage_data()
{
    // Code 0 is success; 1 and 2 are different failures that share one title, text and picture.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("image");
    const QString failTitle = "Ottimizzazione non completata correttamente";
    const QString failText = "Riesegui la procedura di ottimizzazione";
    QTest::newRow("success") << 0 << "Ottimizzazione completata con successo"
                             << "Scollegare il Lirano4 dalla porta USB\nSpegnerlo e riaccenderlo "
                                "per completare la procedura"
                             << ":/imgs/ok.png";
    QTest::newRow("player not found") << 1 << failTitle << failText << ":/imgs/ko.png";
    QTest::newRow("database not created") << 2 << failTitle << failText << ":/imgs/ko.png";
}

void TestOptimizer::resultPage()
{
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, image);
    EndOttimizza page;
    QVERIFY(!page.isVisible());
    page.setFailCodeAndShow(code == 0 ? 1 : 0); // a previous result must not linger
    page.setFailCodeAndShow(code);
    QVERIFY(page.isVisible());
    QCOMPARE(page.findChild<QLabel *>("label_titolo")->text(), title);
    QCOMPARE(page.findChild<QLabel *>("label_descr")->text(), description);
    // Skipped if the picture is not among the resources; the texts are checked in any case.
    if (QFile::exists(image)) {
        const QPixmap *shown = page.findChild<QLabel *>("label_image")->pixmap();
        QVERIFY(shown);
        // Turned into images so that the pixels are compared.
        QCOMPARE(shown->toImage(), QPixmap(image).toImage());
    }
    QSignalSpy back(&page, &EndOttimizza::backFromEndOttimizzaToFirstMenu);
    page.findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(back.size(), 1);
}

void TestOptimizer::pagesFollowLanguage()
{
    // Both pages exist before the language changes, so the texts already on display have to be
    // replaced, not just those set later.
    EndOttimizza result;
    Ottimizza page;
    result.setFailCodeAndShow(0);
    QTranslator english;
    QVERIFY(english.load(":/language/lang_en.qm"));
    QCoreApplication::installTranslator(&english);
    // The pages learn of the change through posted events. No event loop runs here, so they are
    // delivered by hand.
    QCoreApplication::sendPostedEvents();

    auto label = [&](const char *name) { return result.findChild<QLabel *>(name)->text(); };
    QCOMPARE(label("label_titolo"), QString("Successfully completed optimization"));
    QCOMPARE(label("label_descr"),
             QString("Disconnect the Lirano4 from the USB port\nTurn it off "
                     "and on again to complete the procedure"));
    // This time the text is set while English is active. The title is translated, while the
    // description is expected in its Italian form.
    result.setFailCodeAndShow(2);
    QCOMPARE(label("label_titolo"), QString("Optimization not completed correctly"));
    QCOMPARE(label("label_descr"), QString("Riesegui la procedura di ottimizzazione"));
    QCOMPARE(page.findChild<QPushButton *>("Btn_Opt_Ok")->text(), QString("OPTIMIZE"));
    QCOMPARE(page.findChild<QCheckBox *>("Check_Move")->text(), QString("Move images\nand videos"));

    // Puts Italian back and shows that the way back works too: the title is now that of code 2,
    // the last one set.
    QCoreApplication::removeTranslator(&english);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(label("label_titolo"), QString("Ottimizzazione non completata correttamente"));
    QCOMPARE(page.findChild<QPushButton *>("Btn_Opt_Ok")->text(), QString("OTTIMIZZA"));
}

// ---------------------------------------------------------------- lirano4 optimize

void TestOptimizer::cli_data()
{
    // $DRIVE stands for the fixture volume and $ROOT for the folder above it; the test fills them
    // in. Exit code 1 is a refused or missing drive, 64 a mistake in the arguments, and in both
    // cases done is empty.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mountRoot"); // where discovery looks: "vol" or "empty"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("done");
    QTest::newRow("another folder refused")
            << QStringList {"$ROOT/Music"} << "vol" << 1 << "refusing" << QStringList();
    // The name is right, but it is a link to the Music folder, so accepting it would let the run
    // loose on files that belong to no player.
    QTest::newRow("link named LIRANO4 refused")
            << QStringList {"$ROOT/link/LIRANO4"} << "vol" << 1 << "refusing" << QStringList();
    QTest::newRow("missing folder")
            << QStringList {"$ROOT/gone/LIRANO4"} << "vol" << 1 << "not a folder" << QStringList();
    QTest::newRow("unknown step") << QStringList {"$DRIVE", "--steps", "delete,shuffle"} << "vol"
                                  << 64 << "unknown step" << QStringList();
    // Discovery is given an empty root, so the run can succeed only through the path in the
    // arguments. The slash at its end must not matter. No split is listed because the fixture has
    // no big folder.
    QTest::newRow("run on DRIVE") << QStringList {"$DRIVE/"} << "empty" << 0
                                  << "Operazione completata"
                                  << QStringList {"root", "delete", "images", "database"};
    QTest::newRow("DRIVE in other case")
            << QStringList {"$ROOT/lirano4"} << "empty" << 0 << "Operazione completata"
            << QStringList {"root", "delete", "images", "database"};
    QTest::newRow("run on the discovered player")
            << QStringList() << "vol" << 0 << "done"
            << QStringList {"root", "delete", "images", "database"};
    // Asking for the move alone still moves the root song, since that is part of the scan.
    QTest::newRow("only some steps") << QStringList {"--steps=move", "$DRIVE"} << "empty" << 0
                                     << "Spostamento immagini" << QStringList {"root", "images"};
    QTest::newRow("no player") << QStringList() << "empty" << 1 << "not found" << QStringList();
    // An argument error must be found before any work starts, even though the drive named beside
    // it is good.
    QTest::newRow("unknown option, nothing done")
            << QStringList {"$DRIVE", "--bogus"} << "vol" << 64 << "unknown option \"--bogus\""
            << QStringList();
    QTest::newRow("DRIVE after --, -q")
            << QStringList {"-q", "--", "$DRIVE"} << "empty" << 0 << "done"
            << QStringList {"root", "delete", "images", "database"};
    QTest::newRow("log lines with -v")
            << QStringList {"$DRIVE", "-v"} << "empty" << 0
            << "scan_directories :" << QStringList {"root", "delete", "images", "database"};
}

void TestOptimizer::cli()
{
    // Starts the real program on a small volume and judges it by its exit code, by what it writes
    // to standard error and by the files left behind.
    QFETCH(QStringList, args);
    QFETCH(QString, mountRoot);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QStringList, done);
    const bool otherCase = QString(QTest::currentDataTag()) == "DRIVE in other case";
    PlayerVolume vol(otherCase ? "lirano4" : "LIRANO4");
    vol.addSystemFiles();
    vol.addFile("song.mp3", mp3Titled("Song", "song"));
    vol.addFile("Pop/notes.txt", plain("notes"));
    vol.addFile("Pop/pic.jpg", plain("pic"));
    const QString root = vol.mountRoot();
    QDir().mkpath(root + "/Music");
    // A file the optimizer would delete on a player, put in a folder that is none. It has to be
    // there at the end in every row, whatever the arguments were.
    QFile::copy(vol.path("Pop/notes.txt"), root + "/Music/notes.txt");
    QDir().mkpath(root + "/link");
    QFile::link(root + "/Music", root + "/link/LIRANO4");
    QTemporaryDir config, empty;

    for (QString &a : args)
        a.replace("$DRIVE", vol.volumePath()).replace("$ROOT", root);
    QProcess p;
    p.setProcessEnvironment(
            cliEnvironment(config.path(), mountRoot == "vol" ? root : empty.path()));
    p.start(binary(), QStringList {"optimize"} + args);
    QVERIFY2(p.waitForFinished(60000), qPrintable(binary()));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Comes before the exit code, which means nothing if the program crashed.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    // The run's log lines only when asked for.
    QCOMPARE(err.contains(QRegularExpression(QStringLiteral("^\\S+ : "),
                                             QRegularExpression::MultilineOption)),
             args.contains("-v"));
    QCOMPARE(vol.exists("My Songs/song.mp3"), done.contains("root"));
    // Looks in My Songs too, so that a file merely moved there does not pass for deleted.
    QCOMPARE(!vol.exists("Pop/notes.txt") && !vol.exists("My Songs/notes.txt"),
             done.contains("delete"));
    QCOMPARE(vol.exists("Images/pic.jpg"), done.contains("images"));
    QCOMPARE(vol.exists("LiranoImportDB.sql"), done.contains("database"));
    QCOMPARE(QFile(root + "/Music/notes.txt").exists(), true);
    QVERIFY(vol.exists("AUTOEXEC.BAT"));
}

void TestOptimizer::cliInterrupt_data()
{
    // stopAt is text the program writes to standard error as a step begins; seeing it triggers the
    // interrupt.
    QTest::addColumn<QByteArray>("stopAt");
    QTest::addColumn<bool>("locked"); // an unsupported file that cannot be deleted
    QTest::newRow("during the scan") << QByteArray("Scansione cartelle in corso...") << false;
    // Some files not handled before the stop: still "stopped", as on the page.
    QTest::newRow("during the split, a file not deleted")
            << QByteArray("Ottimizzazione cartelle") << true;
}

void TestOptimizer::cliInterrupt()
{
    QFETCH(QByteArray, stopAt);
    QFETCH(bool, locked);
    PlayerVolume vol;
    vol.addSystemFiles();
    // 5000 songs put Big well over the default limit of 1000, so there is a split to interrupt.
    for (int i = 0; i < 5000; ++i)
        vol.addFile(QString("Big/s%1.mp3").arg(i), plain(QString::number(i)));
    vol.addFile("song.mp3", plain("root song"));
    vol.addFile("Pop/notes.txt", plain("notes"));
    const QString notes = vol.path("Pop/notes.txt");
    // As on the page, the flag has to come off before vol is destroyed, and the order of
    // declaration sees to that.
    struct Unlock
    {
        QString path;
        ~Unlock()
        {
            if (!path.isEmpty())
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        }
    } unlock;
    if (locked) {
        if (QStandardPaths::findExecutable(QStringLiteral("chattr")).isEmpty()
            || QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), notes}) != 0)
            QSKIP("chattr +i is not available here");
        unlock.path = notes;
    }
    // Hash and place of every file, taken after the flag is set and before the program starts.
    const QMap<QByteArray, QStringList> before = PlayerVolume::byHash(vol.snapshot());

    QTemporaryDir config;
    QProcess p;
    p.setProcessEnvironment(cliEnvironment(config.path(), vol.mountRoot()));
    QByteArray err;
    bool sent = false;
    connect(&p, &QProcess::readyReadStandardError, this, [&] {
        // The output is collected, because the text looked for may arrive in two pieces.
        err += p.readAllStandardError();
        // One interrupt only: the test is about an orderly stop after a single signal.
        if (!sent && err.contains(stopAt)) {
            sent = true;
            ::kill(pid_t(p.processId()), SIGINT);
        }
    });
    p.start(binary(), {"optimize"});
    QVERIFY(p.waitForFinished(120000));
    // Picks up whatever came after the last notification, the closing message included.
    err += p.readAllStandardError();
    QVERIFY(sent);
    // A program killed by the signal would count as crashed here. It has to catch SIGINT, wind up
    // and leave by itself with code 3.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 3, err.constData());
    QVERIFY(err.contains("stopped"));
    if (locked)
        QVERIFY2(err.contains(notes.toUtf8()), err.constData());
    // Whatever was done when the stop arrived, every song is still there, once (a stop in the
    // split lets the run go on to write the import file).
    const QMap<QByteArray, QStringList> after = PlayerVolume::byHash(vol.snapshot());
    // Covers notes.txt as well as the songs: in the first row the stop comes before the deletion,
    // and in the second the file cannot be deleted, so no content may be missing in either.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()).size() == 1, qPrintable(it.value().join(' ')));
}

// Makes the application object the pages need and runs the class above. The include after it is
// needed because a class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestOptimizer)
#include "tst_optimizer.moc"
