// lirano4 undo: the last optimizer run taken back from the record it left on the drive.
#include "optimizer/archiveoptimizer.h"
#include "optimizer/plannedchange.h"
#include "optimizer/runrecord.h"
#include "optimizer/runundo.h"
#include "optimizer/songdatabasestep.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/songarchive.h"
#include "support/songbytes.h"
#include "support/testvolume.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString ImportFile = QStringLiteral("LiranoImportDB.sql");

void optimize(const QString &drive)
{
    ArchiveOptimizer o;
    o.setDriveOverride(drive);
    o.databaseStep = songDatabaseStep();
    o.start_procedure();
}

// `told`: what the undo told before its record went, each line while the record was still there.
RunUndo::Result undo(const QString &drive, bool dryRun, QStringList *changes,
                     QStringList *told = nullptr)
{
    RunUndo u(drive);
    u.setDryRun(dryRun);
    u.setChangeObserver(
            [changes](const PlannedChange &c) { *changes << QString::fromUtf8(c.toJsonLine()); });
    if (told)
        u.setBeforeRecordGoes([&](const RunUndo::Result &r) {
            if (QFileInfo::exists(drive + QLatin1Char('/') + RunRecord::folder()))
                *told << r.deleted;
        });
    return u.run();
}

// The drive as the user sees it: the import file (written anew by the undo) left out.
QMap<QString, QByteArray> userEntries(const QString &drive)
{
    QMap<QString, QByteArray> out = entriesBelow(drive);
    out.remove(ImportFile);
    return out;
}

} // namespace

class TestOptimizerUndo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void undoRestoresTheArchive_data();
    void undoRestoresTheArchive();
    void refusedRecordLines_data();
    void refusedRecordLines();
    void cli();
};

void TestOptimizerUndo::undoRestoresTheArchive_data()
{
    QTest::addColumn<bool>("exfat");
    // Files the user adds between the run and the undo (they stay where they are).
    QTest::addColumn<QStringList>("added");
    QTest::newRow("folder") << false << QStringList();
    QTest::newRow("files added since the run")
            << false << QStringList {"Big/A0/new.mp3", "My Songs/new.mp3", "Fresh/new.mp3"};
    QTest::newRow("exFAT") << true << QStringList {"Big/A0/new.mp3"};
}

void TestOptimizerUndo::undoRestoresTheArchive()
{
    QFETCH(bool, exfat);
    QFETCH(QStringList, added);
    TEST_VOLUME(disk, exfat, 64);
    PlayerVolume *vol = &disk.player;
    SongArchive::Layout layout;
    layout.bigFolderSongs = 1010;
    layout.otherSongs = 30;
    SongArchive::build(vol->volumePath(), layout);
    // Songs titled with one letter, so the split makes "Big/A0".
    for (int i = 0; i < 3; ++i)
        vol->addFile(QStringLiteral("Big/a%1.mp3").arg(i),
                     songbytes::titledMp3("A title", 900 + i));
    const auto before = userEntries(vol->volumePath());

    optimize(vol->volumePath());
    QVERIFY(vol->exists(RunRecord::file()));
    QVERIFY(userEntries(vol->volumePath()) != before);
    for (int i = 0; i < added.size(); ++i)
        vol->addFile(added.at(i), "added " + QByteArray::number(i));
    const auto afterRun = entriesBelow(vol->volumePath());

    QStringList planned, made;
    QStringList toldInDryRun, told;
    const RunUndo::Result dry = undo(vol->volumePath(), true, &planned, &toldInDryRun);
    QCOMPARE(entriesBelow(vol->volumePath()), afterRun);
    const RunUndo::Result r = undo(vol->volumePath(), false, &made, &told);
    QVERIFY2(r.allTakenBack(), qPrintable(r.left.join('\n')));
    // The files that cannot come back are told while the record still holds them.
    QCOMPARE(told, r.deleted);
    QVERIFY(toldInDryRun.isEmpty());
    QCOMPARE(planned, made);
    QCOMPARE(dry.deleted, r.deleted);
    QVERIFY(r.importFileRewritten);
    QVERIFY(!vol->exists(RunRecord::folder()));

    // Everything as it was, by path and content, but what the run deleted; what was added stays.
    auto expected = before;
    for (const QString &path : r.deleted) {
        QVERIFY2(SongArchive::mayBeDeleted(path), qPrintable(path));
        QVERIFY(expected.remove(path));
    }
    QVERIFY(!r.deleted.isEmpty());
    for (int i = 0; i < added.size(); ++i) {
        expected.insert(added.at(i), entriesBelow(vol->volumePath()).value(added.at(i), "missing"));
        QString folder = QFileInfo(added.at(i)).path();
        for (; folder != "."; folder = QFileInfo(folder).path())
            expected.insert(folder, "folder");
        QCOMPARE(vol->read(added.at(i)), "added " + QByteArray::number(i));
    }
    QCOMPARE(userEntries(vol->volumePath()), expected);

    // Taken back: a second undo has nothing left to do.
    QStringList none;
    QVERIFY(undo(vol->volumePath(), false, &none).noRecord);
    QVERIFY(none.isEmpty());
}

void TestOptimizerUndo::refusedRecordLines_data()
{
    QTest::addColumn<QByteArray>("line");
    // OUT stands for the folder outside the drive; Pop/outside is a link to it.
    QTest::newRow("move from ..") << QByteArray("M\t../outside/decoy.mp3\tsong.mp3");
    QTest::newRow("move from ..\\") << QByteArray("M\t..\\outside\\decoy.mp3\tsong.mp3");
    QTest::newRow("move to .. ") << QByteArray("M\tsong.mp3\t../outside/decoy.mp3");
    QTest::newRow("absolute") << QByteArray("M\tOUT/decoy.mp3\tsong.mp3");
    QTest::newRow("through a link") << QByteArray("M\tPop/outside/decoy.mp3\tsong.mp3");
    QTest::newRow("into a link") << QByteArray("M\tsong.mp3\tPop/outside/decoy.mp3");
    QTest::newRow("playlist through a link") << QByteArray("P\tPop/outside/decoy.mp3\t1.pls");
    QTest::newRow("playlist bytes from outside") << QByteArray("P\tsong.mp3\t..%2F..%2Fdecoy.mp3");
    QTest::newRow("percent-encoded ..") << QByteArray("M\t%2E%2E/outside/decoy.mp3\tsong.mp3");
}

void TestOptimizerUndo::refusedRecordLines()
{
    QFETCH(QByteArray, line);
    PlayerVolume vol;
    vol.addSystemFiles();
    vol.addFile("song.mp3", songbytes::titledMp3("Song", 1));
    QTemporaryDir outside;
    QVERIFY(QDir().mkpath(outside.path() + "/outside"));
    QFile decoy(outside.path() + "/outside/decoy.mp3");
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.write(songbytes::titledMp3("Decoy", 2));
    decoy.close();
    QFile::copy(decoy.fileName(), outside.path() + "/decoy.mp3");
    vol.addFolder("Pop");
    QVERIFY(QFile::link(outside.path() + "/outside", vol.path("Pop/outside")));
    line.replace("OUT", QFile::encodeName(outside.path() + "/outside"));
    vol.addFile(RunRecord::file(), RunRecord::header() + line + '\n');
    vol.addFile(RunRecord::folder() + "/1.pls", "the playlist's old bytes");
    const auto outsideBefore = entriesBelow(outside.path());
    const auto driveBefore = entriesBelow(vol.volumePath());

    QStringList changes;
    const RunUndo::Result r = undo(vol.volumePath(), false, &changes);
    QVERIFY(!r.left.isEmpty());
    QVERIFY2(r.left.first().contains("refused"), qPrintable(r.left.join('\n')));
    QVERIFY2(changes.isEmpty(), qPrintable(changes.join('\n')));
    QCOMPARE(entriesBelow(outside.path()), outsideBefore);
    QCOMPARE(entriesBelow(vol.volumePath()), driveBefore);
}

void TestOptimizerUndo::cli()
{
    PlayerVolume vol;
    vol.addSystemFiles();
    vol.addFile("song.mp3", songbytes::titledMp3("Song", 1));
    vol.addFile("Pop/notes.txt", "unsupported");
    vol.addPlaylist("p.pls", {playerPathOf("song.mp3") + "^0^1"});
    const auto before = userEntries(vol.volumePath());
    optimize(vol.volumePath());

    QTemporaryDir config;
    const auto lirano4 = [&](const QStringList &args, QByteArray *out, QByteArray *err) {
        QProcess p;
        p.setProcessEnvironment(Lirano4Cli::environment(config.path(), config.path() + "/none"));
        p.start(Lirano4Cli::binary(), args);
        p.waitForFinished(60000);
        *out = p.readAllStandardOutput();
        *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QByteArray out, err;
    const auto afterRun = entriesBelow(vol.volumePath());
    QCOMPARE(lirano4({"undo", vol.volumePath(), "--dry-run"}, &out, &err), 0);
    QCOMPARE(entriesBelow(vol.volumePath()), afterRun);
    QVERIFY2(out.contains("{\"op\":\"move\",\"from\":\"My Songs/song.mp3\",\"to\":\"song.mp3\"}"),
             out.constData());
    QVERIFY(out.contains("{\"op\":\"playlist\",\"path\":\"System/Playlist/p.pls\",\"lines\":1}"));
    QVERIFY2(err.contains("Pop/notes.txt"), err.constData());

    QCOMPARE(lirano4({"undo", vol.volumePath()}, &out, &err), 0);
    QVERIFY2(err.contains("cannot come back") && err.contains("Pop/notes.txt"), err.constData());
    auto expected = before;
    expected.remove("Pop/notes.txt");
    QCOMPARE(userEntries(vol.volumePath()), expected);
    // Nothing left to take back, and a usage error.
    QCOMPARE(lirano4({"undo", vol.volumePath()}, &out, &err), 1);
    QCOMPARE(lirano4({"undo", "--shuffle"}, &out, &err), 64);
}

QTEST_GUILESS_MAIN(TestOptimizerUndo)
#include "tst_optimizer_undo.moc"
