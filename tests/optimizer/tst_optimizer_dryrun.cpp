// A planned run (lirano4 optimize --dry-run): it changes nothing, and the run made right after
// it on the same disk makes exactly the changes it planned, in its order.
#include "optimizer/archiveoptimizer.h"
#include "optimizer/plannedchange.h"
#include "fileops/fileroot.h"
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
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList lines(const QList<PlannedChange> &changes)
{
    QStringList out;
    for (const PlannedChange &c : changes)
        out << QString::fromUtf8(c.toJsonLine());
    return out;
}

// One run on the drive, every change it makes (or plans) recorded.
QList<PlannedChange> optimize(const QString &drive, bool dryRun, int *failCode = nullptr)
{
    QList<PlannedChange> changes;
    ArchiveOptimizer o;
    o.setDriveOverride(drive);
    o.setDryRun(dryRun);
    o.databaseStep = songDatabaseStep();
    o.setChangeObserver([&changes](const PlannedChange &c) { changes << c; });
    o.start_procedure();
    if (failCode)
        *failCode = o.failCode;
    return changes;
}

enum Archive {
    WholeArchive, // the fault tests' archive: every kind of file, a big folder, playlists
    CaseTwins, // names that differ only in case, at the root, in My Songs, among the images
    HalfSplitLeftByADeadRun, // a journal naming a split in flight: the plan includes the recovery
    HalvesOfWritesLeft, // temporaries a killed run left: their removal is planned too
    FoldersInOtherCase // the player's folders spelled otherwise: a volume ignoring case follows
};

void build(PlayerVolume &vol, Archive archive)
{
    switch (archive) {
    case WholeArchive: {
        SongArchive::Layout layout;
        layout.bigFolderSongs = 1010;
        layout.otherSongs = 30;
        SongArchive::build(vol.volumePath(), layout);
        break;
    }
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
        vol.addPlaylist("mix.pls",
                        {playerPathOf("SONG.MP3") + "^1^2", playerPathOf("Pop/x.MIDI") + "^0^3",
                         playerPathOf("My Songs/song.mp3") + "^4^5"});
        break;
    case HalfSplitLeftByADeadRun: {
        vol.addSystemFiles();
        // The folder was set aside and rebuilt; a few songs made it into a subfolder.
        for (int i = 0; i < 40; ++i)
            vol.addFile(QStringLiteral("Big.old/s%1.mp3").arg(i, 3, 10, QLatin1Char('0')),
                        songbytes::titledMp3("Title " + QByteArray::number(i), 100 + i));
        vol.addFile("Big/T0/s900.mp3", songbytes::titledMp3("Title x", 99));
        vol.addFile(".l4optimizer.journal", "S\tBig\tBig.old\n");
        vol.addPlaylist("a.pls", {playerPathOf("Big/s001.mp3") + "^0^1"});
        break;
    }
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
        vol.addFile(QString(110, QLatin1Char('l')) + ".mp3", songbytes::titledMp3("Long", 2));
        vol.addFile("song.mp3", songbytes::titledMp3("Song", 3));
        vol.addPlaylist("a.pls",
                        {playerPathOf("song.mp3") + "^0^1", playerPathOf("x.midi") + "^0^2",
                         playerPathOf("MY SONGS/old.mp3") + "^0^3"});
        break;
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

} // namespace

class TestOptimizerDryRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void planIsTheRun_data();
    void planIsTheRun();
    void cliPrintsThePlan();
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
    QTest::newRow("half split left by a dead run")
            << int(HalfSplitLeftByADeadRun) << false
            << QList<int> {PlannedChange::Move, PlannedChange::Playlist, PlannedChange::ImportFile};
    QTest::newRow("halves of writes left") << int(HalvesOfWritesLeft) << false << all;
    QTest::newRow("case twins on exFAT") << int(CaseTwins) << true << all;
    QTest::newRow("folders in other case") << int(FoldersInOtherCase) << false << all;
    QTest::newRow("folders in other case on exFAT") << int(FoldersInOtherCase) << true << all;
    QTest::newRow("whole archive on exFAT") << int(WholeArchive) << true << all;
}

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
    QFile::link(outside.path(), vol->path("Pop/outside"));
    QFile decoy(outside.path() + "/decoy.mp3");
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.write(songbytes::titledMp3("Decoy", 7));
    decoy.close();
    const auto drive = entriesBelow(vol->volumePath());
    const auto decoyBefore = entriesBelow(outside.path());

    int plannedCode = -1;
    const QList<PlannedChange> plan = optimize(vol->volumePath(), true, &plannedCode);
    QCOMPARE(entriesBelow(vol->volumePath()), drive);
    QCOMPARE(entriesBelow(outside.path()), decoyBefore);
    if (qEnvironmentVariableIsSet("SHOW_PLAN"))
        qInfo().noquote() << lines(plan).join('\n');
    for (int kind : kinds)
        QVERIFY2(std::any_of(plan.cbegin(), plan.cend(),
                             [kind](const PlannedChange &c) { return c.kind == kind; }),
                 qPrintable(QString::number(kind)));

    int madeCode = -1;
    const QList<PlannedChange> made = optimize(vol->volumePath(), false, &madeCode);
    QCOMPARE(lines(plan), lines(made));
    QCOMPARE(plannedCode, madeCode);
    QVERIFY(entriesBelow(vol->volumePath()) != drive);
    QCOMPARE(entriesBelow(outside.path()), decoyBefore);
}

void TestOptimizerDryRun::cliPrintsThePlan()
{
    PlayerVolume vol;
    build(vol, CaseTwins);
    const auto before = entriesBelow(vol.volumePath());
    QTemporaryDir config;
    QProcess p;
    p.setProcessEnvironment(Lirano4Cli::environment(config.path(), config.path() + "/none"));
    p.start(Lirano4Cli::binary(), {"optimize", vol.volumePath(), "--dry-run"});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(entriesBelow(vol.volumePath()), before);
    const QStringList printed
            = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(printed, lines(optimize(vol.volumePath(), false)));
    QVERIFY(printed.contains(
            "{\"op\":\"move\",\"from\":\"Song.mp3\",\"to\":\"My Songs/Song_2.mp3\"}"));
    QVERIFY(printed.contains("{\"op\":\"delete\",\"path\":\"Pop/readme.txt\"}"));
    QVERIFY(printed.contains("{\"op\":\"move\",\"from\":\"Pop/x.MIDI\",\"to\":\"Pop/x.MID\"}"));
}

QTEST_GUILESS_MAIN(TestOptimizerDryRun)
#include "tst_optimizer_dryrun.moc"
