// A planned run (lirano4 optimize --dry-run): it changes nothing, and the run made right after
// it on the same disk makes exactly the changes it planned, in its order.
#include "fileops/fileroot.h"
#include "optimizer/archiveoptimizer.h"
#include "optimizer/plannedchange.h"
#include "optimizer/runundo.h"
#include "optimizer/songdatabasestep.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/songarchive.h"
#include "support/songbytes.h"
#include "support/testvolume.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rendering the changes as JSON text lets a plan, a run and the command's printed output be
// compared as plain string lists, so that both the content and the order of the changes count.
QStringList lines(const QList<PlannedChange> &changes)
{
    QStringList out;
    for (const PlannedChange &c : changes)
        out << QString::fromUtf8(c.toJsonLine());
    return out;
}

// One run on the drive, every change it makes (or plans) recorded. `bigFolder`: the songs a
// folder must hold to be split (subfolders of half that), the player's when 0.
QList<PlannedChange> optimize(const QString &drive, bool dryRun, int *failCode = nullptr,
                              int bigFolder = 0, QStringList *problems = nullptr)
{
    // Declared before the optimizer because the observer below appends to it by reference: the
    // list has to outlive the object that holds the lambda.
    QList<PlannedChange> changes;
    ArchiveOptimizer o;
    if (bigFolder > 0) {
        // The two limits go together: a test passing 20 gets folders split from 20 songs on, into
        // subfolders of 10. With 0 neither is touched and the optimizer's own values stand.
        o.bigFolderThreshold = bigFolder;
        o.subfolderCapacity = bigFolder / 2;
    }
    // Drive, mode, database step and observer are in place before start_procedure(), so the
    // observer hears of changes from the very first one.
    o.setDriveOverride(drive);
    o.setDryRun(dryRun);
    o.databaseStep = songDatabaseStep();
    o.setChangeObserver([&changes](const PlannedChange &c) { changes << c; });
    o.start_procedure();
    // Set SHOW_PLAN in the environment to see the problem files and the fail code of a run while
    // looking into a failure.
    if (qEnvironmentVariableIsSet("SHOW_PLAN"))
        qInfo() << "problems" << o.problemFiles << o.failCode;
    // Both out-parameters are optional. They are read after the procedure has returned, so they
    // hold the outcome of the whole run.
    if (failCode)
        *failCode = o.failCode;
    if (problems)
        *problems = o.problemFiles;
    return changes;
}

// The data table carries these values as plain ints, and planIsTheRun casts them back before it
// calls build(). A new value needs its own case in build() and at least one row in
// planIsTheRun_data().
enum Archive {
    WholeArchive, // the fault tests' archive: every kind of file, a big folder, playlists
    CaseTwins, // names that differ only in case, at the root, in My Songs, among the images
    HalfSplitLeftByADeadRun, // a journal naming a split in flight: the plan includes the recovery
    HalvesOfWritesLeft, // temporaries a killed run left: their removal is planned too
    FoldersInOtherCase // the player's folders spelled otherwise: a volume ignoring case follows
};

// Fills an empty volume with the chosen archive. The fixtures are fixed, with no random draws
// apart from what the temporary names may bring, so expectations elsewhere in this test can name
// exact files, such as Pop/broken.mp3 or My Songs/Song_2.mp3.
void build(PlayerVolume &vol, Archive archive)
{
    switch (archive) {
    // planIsTheRun passes no threshold of its own, so the folder of 1010 songs meets the
    // optimizer's own limit here, unlike the small folders of the random archives.
    case WholeArchive: {
        SongArchive::Layout layout;
        layout.bigFolderSongs = 1010;
        layout.otherSongs = 30;
        SongArchive::build(vol.volumePath(), layout);
        // A song the import cannot read: InvalidFiles takes it, and its playlist follows.
        vol.addFile("Pop/broken.mp3", "not a song");
        vol.addPlaylist("broken.pls", {playerPathOf("Pop/broken.mp3") + "^0^1"});
        break;
    }
    // The root's Song.mp3 has to find a free name in My Songs: song.mp3 takes the plain name and
    // SONG_1.mp3 the first numbered one, if letter case is ignored, so it becomes Song_2.mp3.
    // cliPrintsThePlan checks that very line; renaming one of these files changes the number it
    // expects.
    case CaseTwins:
        vol.addSystemFiles();
        vol.addFile("Song.mp3", songbytes::titledMp3("Root song", 1));
        vol.addFile("My Songs/song.mp3", songbytes::titledMp3("Already there", 2));
        vol.addFile("My Songs/SONG_1.mp3", songbytes::titledMp3("Taken too", 3));
        vol.addFile("cover.JPG", "image one");
        vol.addFile("Pop/cover.jpg", "image two");
        vol.addFile("Images/COVER.jpg", "image three");
        vol.addFile("Pop/clip.final.mp4", "video");
        vol.addFile("Pop/readme.txt", "unsupported");
        vol.addFile("Pop/x.MIDI", songbytes::midiFile({songbytes::midiTrack({})}));
        // The first entry says SONG.MP3 while the file is Song.mp3: the playlist refers to a song
        // in a spelling that matches no file letter for letter.
        vol.addPlaylist("mix.pls",
                        {playerPathOf("SONG.MP3") + "^1^2", playerPathOf("Pop/x.MIDI") + "^0^3",
                         playerPathOf("My Songs/song.mp3") + "^4^5"});
        break;
    case HalfSplitLeftByADeadRun: {
        // The songs run from s000.mp3 to s039.mp3, the number padded to three digits. They lie in
        // the holding folder Big.old, while the playlist below still names s001.mp3 in Big, where
        // it was before the split began.
        vol.addSystemFiles();
        // The folder was set aside and rebuilt; a few songs made it into a subfolder.
        for (int i = 0; i < 40; ++i)
            vol.addFile(QStringLiteral("Big.old/s%1.mp3").arg(i, 3, 10, QLatin1Char('0')),
                        songbytes::titledMp3("Title " + QByteArray::number(i), 100 + i));
        vol.addFile("Big/T0/s900.mp3", songbytes::titledMp3("Title x", 99));
        // A split's journal line is an S, the folder and its holding folder, separated by tabs and
        // closed by a newline. Without it nothing would tie Big.old to Big as the remains of one
        // split.
        vol.addFile(".l4optimizer.journal", "S\tBig\tBig.old\n");
        vol.addPlaylist("a.pls", {playerPathOf("Big/s001.mp3") + "^0^1"});
        break;
    }
    // Some files here clash once their folder is known: Pop/pic.jpg is an image and IMAGES already
    // holds a pic.jpg. On a folder volume "MY SONGS" and "My Songs" can be two folders, on exFAT
    // they are one, which is why the data table runs this archive on both.
    case FoldersInOtherCase:
        vol.addSystemFiles();
        vol.addFile("MY SONGS/old.mp3", songbytes::titledMp3("Old", 1));
        vol.addFile("IMAGES/pic.jpg", "an image already there");
        vol.addFile("videos/v.mp4", "a video already there");
        vol.addFile("notes.txt", "unsupported at the root");
        vol.addFile("cover.jpg", "a root image");
        vol.addFile("Pop/pic.jpg", "an image");
        vol.addFile("clip.mp4", "a root video");
        vol.addFile("x.midi", songbytes::midiFile({songbytes::midiTrack({})}));
        // 110 letters and the extension make a name of 114 characters, far longer than the other
        // names of this archive.
        vol.addFile(QString(110, QLatin1Char('l')) + ".mp3", songbytes::titledMp3("Long", 2));
        vol.addFile("song.mp3", songbytes::titledMp3("Song", 3));
        vol.addPlaylist("a.pls",
                        {playerPathOf("song.mp3") + "^0^1", playerPathOf("x.midi") + "^0^2",
                         playerPathOf("MY SONGS/old.mp3") + "^0^3"});
        break;
    // One temporary lies at the root and one among the playlists, so leftovers are met in both
    // places. Their names come from FileRoot itself, because code that recognises temporaries goes
    // by the name.
    case HalvesOfWritesLeft:
        vol.addSystemFiles();
        vol.addFile("song.mp3", songbytes::titledMp3("Song", 1));
        vol.addFile(QString::fromLatin1(FileRoot::newTemporaryName()), "half an import file");
        vol.addPlaylist("a.pls", {playerPathOf("song.mp3") + "^0^1"});
        vol.addFile("System/Playlist/" + QString::fromLatin1(FileRoot::newTemporaryName()),
                    "half a playlist");
        break;
    }
}

// A generated archive for one seed: loose root files of every kind (awkward names too), the
// player's folders there already or not, spelled in any letter case, songs with companions,
// images, videos and unsupported files in folders, unreadable songs, a folder big enough to be
// split (at the test's small threshold), playlists naming songs anywhere, and now and then the
// halves of writes a killed run left.
void buildRandom(PlayerVolume &vol, quint32 seed)
{
    // The archive is drawn from this generator alone, in a fixed sequence of steps. A draw added,
    // removed or moved shifts those after it, and a seed noted from an earlier failure then builds
    // a different archive.
    QRandomGenerator rng(seed);
    // Numbers that make file contents differ from one another. Seed 3 starts at 3000 and its first
    // file gets 3001; an archive uses fewer than a hundred, so neighbouring seeds don't share
    // numbers.
    quint32 bytesSeed = seed * 1000;
    const auto pick
            = [&rng](const QStringList &names) { return names.at(rng.bounded(names.size())); };
    // bounded(100) gives 0 to 99, so chance(40) holds for 0 to 39, and chance(0) would not hold at
    // all.
    const auto chance = [&rng](int percent) { return int(rng.bounded(100)) < percent; };
    vol.addSystemFiles();
    QStringList songs; // relative paths, for the playlists
    // Writes a readable song and notes its path in one step, so that playlists can name it. The
    // path is kept exactly as spelled here; a path noted twice is simply likelier to be picked.
    const auto song = [&](const QString &path, const QByteArray &title) {
        vol.addFile(path, songbytes::titledMp3(title, ++bytesSeed));
        songs << path;
    };
    // The first spelling of a row is the usual one. Row 0 must stay My Songs, since the song
    // placed below takes its folder name from spellings[0].
    const QStringList spellings[] = {{"My Songs", "MY SONGS", "my songs"},
                                     {"Images", "IMAGES", "images"},
                                     {"Videos", "VIDEOS", "videos"},
                                     {"InvalidFiles", "INVALIDFILES"}};
    for (const QStringList &folder : spellings)
        if (chance(50))
            vol.addFile(pick(folder) + "/old" + QString::number(rng.bounded(3)) + ".jpg",
                        "there before " + QByteArray::number(++bytesSeed));
    // The spelling is drawn anew, so it can differ from the one used above: "MY SONGS/old1.jpg"
    // and "my songs/song.mp3" are in two folders on a volume that tells case apart and in one on
    // exFAT.
    if (chance(50))
        song(pick(spellings[0]) + "/song.mp3", "Already there");
    // Between 0 and 7 files, so an archive with nothing loose at the root occurs too.
    const int rootFiles = rng.bounded(8);
    for (int i = 0; i < rootFiles; ++i) {
        switch (rng.bounded(7)) {
        case 0:
            // Only the pick "song.mp3" leads to a numbered name, such as song4.mp3. The other two
            // picks both give Song.MP3, which can meet the song.mp3 already in the player's folder
            // under another letter case.
            song(pick({"song.mp3", "Song.MP3", "old0.mp3"}) == "song.mp3"
                         ? QStringLiteral("song%1.mp3").arg(i)
                         : QStringLiteral("Song.MP3"),
                 "Root " + QByteArray::number(i));
            break;
        case 1:
            // The note varies between 40 and 79, which gives the MIDI files differing contents.
            // The path is added to the list by hand because song() writes MP3 data.
            vol.addFile(QStringLiteral("x%1.midi").arg(i),
                        songbytes::midiFile({songbytes::midiTrack(
                                {songbytes::midiNote(0, quint8(40 + (++bytesSeed % 40)))})}));
            songs << QStringLiteral("x%1.midi").arg(i);
            break;
        case 2:
            // old0.jpg may already exist in the images folder from the step above, so the move
            // there can run into a taken name.
            vol.addFile(pick({"cover.jpg", "old0.jpg", "pic.JPG"}),
                        "root image " + QByteArray::number(++bytesSeed));
            break;
        case 3:
            vol.addFile(QStringLiteral("clip%1.mp4").arg(i), "video " + QByteArray::number(i));
            break;
        case 4:
            vol.addFile(QStringLiteral("notes%1.txt").arg(i), "unsupported");
            break;
        case 5:
            // The name has 100 to 119 equal letters plus the extension. The letter follows the
            // index, 'a' for 0 up to 'g' for 6, so two long names at the root cannot be the same.
            song(QString(100 + rng.bounded(20), QLatin1Char('a' + i)) + ".mp3", "Long");
            break;
        default:
            // Plain text under a song's extension. It is left out of the songs list, so no
            // generated playlist names it.
            vol.addFile(QStringLiteral("broken%1.mp3").arg(i), "not a song");
            break;
        }
    }
    // The same folder may be picked more than once, and "Pop/Anni 80" lies inside "Pop".
    const int folders = 1 + rng.bounded(3);
    for (int f = 0; f < folders; ++f) {
        const QString folder = pick({"Pop", "Rock/Live", "Liscio", "Pop/Anni 80"});
        const int files = rng.bounded(6);
        for (int i = 0; i < files; ++i) {
            // The folder's turn is part of the name, as in Pop/f0_3: if Pop is picked again on
            // turn 2, its files are called f2_… and don't replace the earlier ones.
            const QString base = folder + QStringLiteral("/f%1_%2").arg(f).arg(i);
            switch (rng.bounded(5)) {
            case 0:
                song(base + ".mp3", "Folder song");
                // The companion shares the song's base name, which is what ties the two files
                // together when the song is moved or renamed.
                if (chance(40))
                    vol.addFile(base + ".cdg", "companion " + QByteArray::number(++bytesSeed));
                break;
            case 1:
                vol.addFile(base + ".jpg", "image " + QByteArray::number(++bytesSeed));
                break;
            case 2:
                vol.addFile(base + ".avi", "video " + QByteArray::number(++bytesSeed));
                break;
            case 3:
                vol.addFile(base + ".doc", "unsupported " + QByteArray::number(++bytesSeed));
                break;
            default:
                vol.addFile(base + ".mp3", "unreadable " + QByteArray::number(++bytesSeed));
                break;
            }
        }
    }
    // The count runs from 21 to 35, above the threshold of 20 that randomArchives passes; with
    // subfolders of 10 the songs cannot fit into a single one.
    if (chance(40)) {
        // Split at the test's threshold (20): titles of a few letters.
        const int count = 21 + rng.bounded(15);
        for (int i = 0; i < count; ++i)
            song(QStringLiteral("Big/b%1.mp3").arg(i, 3, 10, QLatin1Char('0')),
                 QByteArray(1, "ABCÉ"[rng.bounded(3)]) + " title " + QByteArray::number(i));
    }
    if (chance(20))
        vol.addFile(QString::fromLatin1(FileRoot::newTemporaryName()), "half a write");
    // At most two playlists of up to four entries. The check for an empty songs list protects
    // pick(), which would otherwise index into a list without elements; a playlist with no lines
    // is the result.
    const int playlists = rng.bounded(3);
    for (int p = 0; p < playlists; ++p) {
        QStringList lines;
        for (int i = 0; i < 4 && !songs.isEmpty(); ++i)
            lines << playerPathOf(pick(songs)) + QStringLiteral("^%1^%2").arg(p).arg(i);
        vol.addPlaylist(QStringLiteral("list%1.pls").arg(p), lines);
    }
}

// The drive as the user sees it: without the import file (written anew) and the undo's records.
QMap<QString, QByteArray> userEntries(const QString &drive)
{
    // The result is a copy, so the records are taken out of the map and not off the drive. erase()
    // returns the following entry, hence the loop has no step of its own; advancing after an erase
    // would skip an entry.
    QMap<QString, QByteArray> out = entriesBelow(drive);
    out.remove(QStringLiteral("LiranoImportDB.sql"));
    for (auto it = out.begin(); it != out.end();)
        it = isUndoRecord(it.key()) ? out.erase(it) : it + 1;
    return out;
}

// What differs between two lists or two trees, for the failure message.
QByteArray differences(const QStringList &a, const QStringList &b)
{
    // value() gives an empty string past the end, so lists of unequal length can be compared and a
    // missing line shows as blank. Only the first six differences are kept: one extra line shifts
    // those after it, and the first mismatch tells the most.
    QStringList out;
    for (int i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i))
            out << QStringLiteral("%1: %2\n    <> %3").arg(i).arg(a.value(i), b.value(i));
    return out.mid(0, 6).join('\n').toUtf8();
}

// Two passes, because each one sees only the keys of its own map. A file whose content changed is
// listed twice, as "there" with what it holds and as "wanted" with what it should hold; the first
// 12 bytes are enough to recognise it.
QByteArray differences(const QMap<QString, QByteArray> &now, const QMap<QString, QByteArray> &want)
{
    QStringList out;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (want.value(it.key()) != it.value())
            out << "there: " + it.key() + " " + QString::fromUtf8(it.value().left(12));
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        if (now.value(it.key()) != it.value())
            out << "wanted: " + it.key() + " " + QString::fromUtf8(it.value().left(12));
    return out.join('\n').toUtf8();
}

// Hidden entries are included because the journal and the undo record start with a dot and would
// otherwise pass from one seed to the next. System entries bring in broken links. A link to a
// folder is removed as a link: isDir() follows it, and a recursive removal could empty the folder
// it points to.
void clearVolume(const QString &drive)
{
    QDir dir(drive);
    for (const QFileInfo &fi :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}

} // namespace

// The tests share one pattern: take a snapshot of the volume, plan, check that the snapshot still
// holds, then make the change for real and compare it with the plan. The real run is thus the
// expected value, and it has to come last because it alters the disk the plan was made for.
// planIsTheRun does this for fixed archives, cliPrintsThePlan through the command, randomArchives
// for generated ones with the undo added, and plannedChecksAnswerAsTheDisk for single renames and
// folders.
class TestOptimizerDryRun : public QObject
{
    Q_OBJECT

private slots:
    // In test mode QStandardPaths answers with separate folders, so the runs made here stay away
    // from the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void planIsTheRun_data();
    void planIsTheRun();
    void cliPrintsThePlan();
    void randomArchives_data();
    void randomArchives();
    void plannedChecksAnswerAsTheDisk_data();
    void plannedChecksAnswerAsTheDisk();
};

void TestOptimizerDryRun::planIsTheRun_data()
{
    QTest::addColumn<int>("archive");
    QTest::addColumn<bool>("exfat");
    // The kinds of change the plan must hold (a plan of nothing would equal a run of nothing).
    QTest::addColumn<QList<int>>("kinds");
    const QList<int> all {PlannedChange::Move, PlannedChange::Delete, PlannedChange::Playlist,
                          PlannedChange::ImportFile};
    QTest::newRow("whole archive") << int(WholeArchive) << false << all;
    QTest::newRow("case twins") << int(CaseTwins) << false << all;
    // Delete is not demanded of this row: the archive is there for putting the split right, which
    // shows as moves and playlist changes.
    QTest::newRow("half split left by a dead run")
            << int(HalfSplitLeftByADeadRun) << false
            << QList<int> {PlannedChange::Move, PlannedChange::Playlist, PlannedChange::ImportFile};
    QTest::newRow("halves of writes left") << int(HalvesOfWritesLeft) << false << all;
    QTest::newRow("case twins on exFAT") << int(CaseTwins) << true << all;
    QTest::newRow("folders in other case") << int(FoldersInOtherCase) << false << all;
    QTest::newRow("folders in other case on exFAT") << int(FoldersInOtherCase) << true << all;
    QTest::newRow("whole archive on exFAT") << int(WholeArchive) << true << all;
}

// Makes the same run twice on one disk, planned and then for real, and wants equal changes, fail
// codes and problem files. The files outside the drive are compared after both runs.
void TestOptimizerDryRun::planIsTheRun()
{
    QFETCH(int, archive);
    QFETCH(bool, exfat);
    QFETCH(QList<int>, kinds);
    TEST_VOLUME(disk, exfat, 64);
    PlayerVolume *vol = &disk.player;
    build(*vol, Archive(archive));
    // Outside the drive, and a link in it pointing there: neither may be touched.
    QTemporaryDir outside;
    // The result is not checked: exFAT has no symbolic links, and without a Pop folder the link
    // has no place to stand. In those rows the comparison of the outside folder holds without a
    // link being there.
    QFile::link(outside.path(), vol->path("Pop/outside"));
    QFile decoy(outside.path() + "/decoy.mp3");
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    // The decoy is a proper titled song, so a run that followed the link would find something
    // worth moving or renaming.
    decoy.write(songbytes::titledMp3("Decoy", 7));
    decoy.close();
    // Taken after the link is made, so that the link itself belongs to the state the planned run
    // must preserve.
    const auto drive = entriesBelow(vol->volumePath());
    const auto decoyBefore = entriesBelow(outside.path());

    int plannedCode = -1;
    QStringList plannedProblems;
    const QList<PlannedChange> plan
            = optimize(vol->volumePath(), true, &plannedCode, 0, &plannedProblems);
    QCOMPARE(entriesBelow(vol->volumePath()), drive);
    QCOMPARE(entriesBelow(outside.path()), decoyBefore);
    if (qEnvironmentVariableIsSet("SHOW_PLAN"))
        qInfo().noquote() << lines(plan).join('\n');
    // Checks the kinds one by one and names the missing one by its number in the failure message.
    for (int kind : kinds)
        QVERIFY2(std::any_of(plan.cbegin(), plan.cend(),
                             [kind](const PlannedChange &c) { return c.kind == kind; }),
                 qPrintable(QString::number(kind)));

    if (archive == WholeArchive)
        QVERIFY(lines(plan).contains("{\"op\":\"move\",\"from\":\"Pop/broken.mp3\","
                                     "\"to\":\"InvalidFiles/broken.mp3\"}"));

    int madeCode = -1;
    QStringList madeProblems;
    // Started on the disk the plan has just left unchanged; with the order reversed the plan would
    // describe an archive already put in order.
    const QList<PlannedChange> made
            = optimize(vol->volumePath(), false, &madeCode, 0, &madeProblems);
    QCOMPARE(lines(plan), lines(made));
    QCOMPARE(plannedCode, madeCode);
    QCOMPARE(plannedProblems, madeProblems);
    // Guards against a second run that only planned as well: its list would equal the plan while
    // the disk stayed the same.
    QVERIFY(entriesBelow(vol->volumePath()) != drive);
    QCOMPARE(entriesBelow(outside.path()), decoyBefore);
}

// Runs the real program in a process of its own and compares its output line by line with the
// changes that a run in this process then makes on the same volume.
void TestOptimizerDryRun::cliPrintsThePlan()
{
    PlayerVolume vol;
    build(vol, CaseTwins);
    const auto before = entriesBelow(vol.volumePath());
    QTemporaryDir config;
    QProcess p;
    // A fresh temporary folder serves as the program's configuration, so the result does not hang
    // on the settings of whoever runs the test.
    p.setProcessEnvironment(Lirano4Cli::environment(config.path(), config.path() + "/none"));
    p.start(Lirano4Cli::binary(), {"optimize", vol.volumePath(), "--dry-run"});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(entriesBelow(vol.volumePath()), before);
    // The newline that ends the output would leave an empty last piece, which is dropped. Other
    // text on standard output would make the comparison fail, so the plan has to stand there
    // alone.
    const QStringList printed
            = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(printed, lines(optimize(vol.volumePath(), false)));
    // The expected name keeps the capital S of the file being moved; only the number is added.
    QVERIFY(printed.contains(
            "{\"op\":\"move\",\"from\":\"Song.mp3\",\"to\":\"My Songs/Song_2.mp3\"}"));
    QVERIFY(printed.contains("{\"op\":\"delete\",\"path\":\"Pop/readme.txt\"}"));
    // The extension is shortened from four letters to three and keeps its capitals, while the song
    // stays in its folder.
    QVERIFY(printed.contains("{\"op\":\"move\",\"from\":\"Pop/x.MIDI\",\"to\":\"Pop/x.MID\"}"));
}

void TestOptimizerDryRun::randomArchives_data()
{
    QTest::addColumn<bool>("exfat");
    QTest::newRow("folder") << false;
    QTest::newRow("exFAT") << true;
}

// For each seed: build an archive, plan, run, plan the undo, undo. Both plans must match what is
// then done and leave the disk alone, and after the undo the user's files must be back as they
// were, except those the run deleted.
void TestOptimizerDryRun::randomArchives()
{
    // A few dozen seeds here; L4_RANDOM_SEEDS=N runs N of them (L4_FIRST_SEED: from which).
    QFETCH(bool, exfat);
    const int seeds = qEnvironmentVariableIsSet("L4_RANDOM_SEEDS")
            ? qEnvironmentVariableIntValue("L4_RANDOM_SEEDS")
            : 24;
    // An unset variable reads as 0, so the default seeds are 0 to 23. To repeat one failure, say
    // seed 17, set L4_FIRST_SEED=17 and L4_RANDOM_SEEDS=1.
    const quint32 first = quint32(qEnvironmentVariableIntValue("L4_FIRST_SEED"));
    // One volume serves the whole row, which is why the loop has to clear it before building the
    // next archive.
    TEST_VOLUME(disk, exfat, 64);
    PlayerVolume *vol = &disk.player;
    for (quint32 seed = first; seed < first + quint32(seeds); ++seed) {
        const QByteArray where = "seed " + QByteArray::number(seed);
        clearVolume(vol->volumePath());
        // The FUSE driver's names of the folders just removed (a "Videos" looked up for a
        // "VIDEOS") stay with the kernel for a second: past that, the volume is new to it.
        if (exfat && seed != first)
            QTest::qSleep(1100);
        buildRandom(*vol, seed);
        // Two views of the same state: the full one shows that planning touched nothing, records
        // included; the user's view is what the undo is measured against at the end.
        const auto drive = entriesBelow(vol->volumePath());
        const auto before = userEntries(vol->volumePath());

        int plannedCode = -1, madeCode = -1;
        const QList<PlannedChange> plan = optimize(vol->volumePath(), true, &plannedCode, 20);
        QVERIFY2(entriesBelow(vol->volumePath()) == drive, where);
        const QList<PlannedChange> made = optimize(vol->volumePath(), false, &madeCode, 20);
        QVERIFY2(plannedCode == 0 && madeCode == 0, where);
        if (qEnvironmentVariableIsSet("SHOW_PLAN"))
            qInfo().noquote() << lines(plan).join('\n') << "\n----\n" << lines(made).join('\n');
        QVERIFY2(lines(plan) == lines(made),
                 where + " plan <> run\n" + differences(lines(plan), lines(made)));
        // Temporaries are left out here and again in the expected tree further down: the run
        // removes them for good and the undo does not count them among its deleted files.
        const QStringList deleted = [&made] {
            QStringList out;
            for (const PlannedChange &c : made)
                if (c.kind == PlannedChange::Delete
                    && !FileRoot::isTemporaryName(QFileInfo(c.path).fileName()))
                    out << c.path;
            return out;
        }();

        // The planned undo goes first and on the same record as the real one, for the same reason
        // as the planned run: the real undo uses the record up.
        QStringList undoPlan, undoMade;
        RunUndo planned(vol->volumePath());
        planned.setDryRun(true);
        planned.setChangeObserver(
                [&](const PlannedChange &c) { undoPlan << QString::fromUtf8(c.toJsonLine()); });
        const auto afterRun = entriesBelow(vol->volumePath());
        const RunUndo::Result dry = planned.run();
        QVERIFY2(entriesBelow(vol->volumePath()) == afterRun, where);
        RunUndo undo(vol->volumePath());
        undo.setChangeObserver(
                [&](const PlannedChange &c) { undoMade << QString::fromUtf8(c.toJsonLine()); });
        const RunUndo::Result r = undo.run();
        const bool changedFiles
                = std::any_of(made.cbegin(), made.cend(), [](const PlannedChange &c) {
                      return c.kind == PlannedChange::Move || c.kind == PlannedChange::Playlist
                              || (c.kind == PlannedChange::Delete
                                  && !FileRoot::isTemporaryName(QFileInfo(c.path).fileName()));
                  });
        // A run that changed nothing but the import file (and made no folder) leaves nothing to
        // take back.
        QVERIFY2(r.allTakenBack() || (!changedFiles && r.noRecord),
                 where + ": " + r.left.join('\n').toUtf8());
        QVERIFY2(undoPlan == undoMade,
                 where + " undo's plan <> undo\n" + differences(undoPlan, undoMade));
        QCOMPARE(dry.deleted, r.deleted);
        // Exactly as before the run, but for what it deleted (named where the user had it).
        auto expected = before;
        // remove() returns how many entries it took out. Anything but 1 means that the undo named
        // a path the user did not have, or named one twice.
        for (const QString &path : r.deleted)
            QVERIFY2(expected.remove(path) == 1, where + ": " + path.toUtf8());
        for (auto it = expected.begin(); it != expected.end();)
            it = FileRoot::isTemporaryName(QFileInfo(it.key()).fileName()) ? expected.erase(it)
                                                                           : it + 1;
        // Only the numbers are compared. The run names a file where it stood when it was deleted,
        // the undo where the user had it, and a move in between makes the two paths differ.
        QCOMPARE(r.deleted.size(), deleted.size());
        const auto now = userEntries(vol->volumePath());
        QVERIFY2(now == expected, where + " undone <> before\n" + differences(now, expected));
        // Once everything is taken back the undo record must be gone; otherwise a later undo could
        // be tried on a run already undone.
        QVERIFY2(r.noRecord || !vol->exists(".l4optimizer.undo"), where);
    }
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The two
// functions after it still belong to the test, as they are declared in the class above.
QTEST_GUILESS_MAIN(TestOptimizerDryRun)
#include "tst_optimizer_dryrun.moc"

void TestOptimizerDryRun::plannedChecksAnswerAsTheDisk_data()
{
    QTest::addColumn<bool>("exfat");
    // A rename from -> to, or with an empty `to`, folders made at `from`.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // The rows hold no expected outcome, because it depends on the volume: A/OTHER.MP3 is taken on
    // exFAT and free on a volume that tells case apart. The test takes the real change as its
    // yardstick, so a new row needs only its paths.
    for (bool exfat : {false, true}) {
        // Returns the address of the new row so that the calls below can dereference it and stream
        // the columns in. The suffix keeps the names of the two volumes' rows distinct.
        const auto row = [exfat](const char *name) {
            return &QTest::newRow(
                    qPrintable(QString::fromLatin1(name) + (exfat ? " on exFAT" : "")));
        };
        *row("to a free name") << exfat << "A/song.mp3"
                               << "A/new.mp3";
        *row("to a taken name") << exfat << "A/song.mp3"
                                << "A/other.mp3";
        *row("to a name taken in other case") << exfat << "A/song.mp3"
                                              << "A/OTHER.MP3";
        *row("to a name taken with other accents' case") << exfat << "A/song.mp3"
                                                         << "A/ÉTÉ.mp3";
        *row("from a name in other case") << exfat << "A/SONG.mp3"
                                          << "A/new.mp3";
        *row("from a name not there") << exfat << "A/none.mp3"
                                      << "A/new.mp3";
        *row("into a folder") << exfat << "A/song.mp3"
                              << "A/B/song.mp3";
        *row("into a folder named in other case") << exfat << "A/song.mp3"
                                                  << "A/b/song.mp3";
        *row("into a folder not there") << exfat << "A/song.mp3"
                                        << "A/C/song.mp3";
        *row("into a file") << exfat << "A/song.mp3"
                            << "A/other.mp3/song.mp3";
        *row("into a link") << exfat << "A/song.mp3"
                            << "A/link/song.mp3";
        *row("a link itself") << exfat << "A/link"
                              << "A/link2";
        *row("folders through a folder in other case") << exfat << "A/b/new" << QString();
        *row("folders through a file") << exfat << "A/other.mp3/new" << QString();
        *row("folders through a link") << exfat << "A/link/new" << QString();
    }
}

// Puts the same change to three FileRoots: one planning with folders already listed, one planning
// with nothing listed, and one that makes it. The three must agree on whether it succeeds.
void TestOptimizerDryRun::plannedChecksAnswerAsTheDisk()
{
    // A planned run tells what is at a path from the folder listings it has read; what it
    // answers must be what the disk answers when the change is made, in the disk's own terms
    // of letter case (exFAT ignores it, a folder of the computer does not).
    QFETCH(bool, exfat);
    QFETCH(QString, from);
    QFETCH(QString, to);
    TEST_VOLUME(disk, exfat, 16);
    PlayerVolume *vol = &disk.player;
    vol->addFile("A/song.mp3", "song");
    vol->addFile("A/other.mp3", "other");
    vol->addFile("A/été.mp3", "summer");
    vol->addFile("A/B/in.mp3", "in");
    QTemporaryDir outside;
    if (!exfat)
        QVERIFY(QFile::link(outside.path(), vol->path("A/link")));
    else
        vol->addFile("A/link/x.mp3", "a folder where the folder volume has a link");
    const auto before = entriesBelow(vol->volumePath());
    // One lambda for the three roots, so that they are certain to be asked the same thing. An
    // empty `to` chooses making folders, with `from` as the path to make.
    const auto change = [&](const FileRoot &root) {
        return to.isEmpty() ? root.makeFolders(from) : root.rename(from, to);
    };

    // Reading A and A/B beforehand gives this root listings to answer from. A/C and A/link are not
    // read, so the rows that use them also cover a path beyond the listings.
    FileRoot listed(vol->volumePath());
    listed.startPlanning();
    QVector<FolderEntry> entries;
    QVERIFY(listed.readFolder(QStringLiteral("A"), &entries));
    QVERIFY(listed.readFolder(QStringLiteral("A/B"), &entries));
    const bool plannedFromListing = change(listed);
    const FileRoot::Error listedError = listed.error();
    // No readFolder() here: this root starts planning without listings, and its answer has to come
    // from the disk.
    FileRoot asked(vol->volumePath());
    asked.startPlanning();
    const bool plannedFromDisk = change(asked);
    const FileRoot::Error askedError = asked.error();
    QCOMPARE(entriesBelow(vol->volumePath()), before);

    // Not planning, so this one really changes the volume. It comes after both planned answers and
    // the comparison of the tree, which need the disk as it was set up.
    const FileRoot root(vol->volumePath());
    const bool made = change(root);
    QCOMPARE(plannedFromListing, made);
    QCOMPARE(plannedFromDisk, made);
    // The two planning roots must also give the same reason for a refusal, not just the same yes
    // or no. Their errors are compared with each other, not with that of the real change.
    QCOMPARE(int(listedError), int(askedError));
    // A refused change must leave nothing half done, such as the first of several folders.
    if (!made)
        QVERIFY(entriesBelow(vol->volumePath()) == before);
}
