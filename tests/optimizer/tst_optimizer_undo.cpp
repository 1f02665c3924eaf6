// lirano4 undo: the last optimizer run taken back from the record it left on the drive.
#include "optimizer/archiveoptimizer.h"
#include "optimizer/plannedchange.h"
#include "optimizer/runrecord.h"
#include "optimizer/runundo.h"
#include "optimizer/songdatabasestep.h"
#include "songdb/databaseimportstep.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/songarchive.h"
#include "support/songbytes.h"
#include "support/testvolume.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString ImportFile = QStringLiteral("LiranoImportDB.sql");

// The drive and the database step are set before the run starts. The optimizer is gone when this
// returns, so a later undo has only what is on the drive to work from.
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
    // The records kept of other runs are the tool's, not the user's.
    for (auto it = out.begin(); it != out.end();)
        it = isUndoRecord(it.key()) ? out.erase(it) : it + 1;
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
    void userFileIsNeverMoved();
    void resumedUndo_data();
    void resumedUndo();
    void notesFollowTheirMoves();
    void recordCutWhileItGoes_data();
    void recordCutWhileItGoes();
    void editedPlaylistStays();
    void importFileAfterUndo();
    void importFileAsReadAgain_data();
    void importFileAsReadAgain();
    void lastRunsKept();
    void cli();
};

void TestOptimizerUndo::undoRestoresTheArchive_data()
{
    QTest::addColumn<bool>("exfat");
    // Files the user adds between the run and the undo (they stay where they are).
    QTest::addColumn<QStringList>("added");
    // Folders of the player's there before the run, spelled in other letter case.
    QTest::addColumn<QStringList>("spelled");
    QTest::newRow("folder") << false << QStringList() << QStringList();
    QTest::newRow("files added since the run")
            << false << QStringList {"Big/A0/new.mp3", "My Songs/new.mp3", "Fresh/new.mp3"}
            << QStringList();
    QTest::newRow("exFAT") << true << QStringList {"Big/A0/new.mp3"} << QStringList();
    QTest::newRow("exFAT, the player's folders in other case")
            << true << QStringList {"MY SONGS/new.mp3"}
            << QStringList {"MY SONGS", "images", "VIDEOS", "invalidfiles"};
}

void TestOptimizerUndo::undoRestoresTheArchive()
{
    QFETCH(bool, exfat);
    QFETCH(QStringList, added);
    QFETCH(QStringList, spelled);
    TEST_VOLUME(disk, exfat, 64);
    PlayerVolume *vol = &disk.player;
    for (const QString &folder : spelled)
        vol->addFile(folder + "/there before.jpg", folder.toUtf8());
    SongArchive::Layout layout;
    layout.bigFolderSongs = 1010;
    layout.otherSongs = 30;
    SongArchive::build(vol->volumePath(), layout);
    // Songs the database step moves to InvalidFiles.
    vol->addFile("broken.mp3", "not a song");
    vol->addFile("Pop/broken.mp3", "not a song either");
    // Songs titled with one letter, so the split makes "Big/A0".
    for (int i = 0; i < 3; ++i)
        vol->addFile(QStringLiteral("Big/a%1.mp3").arg(i),
                     songbytes::titledMp3("A title", 900 + i));
    const auto before = userEntries(vol->volumePath());

    optimize(vol->volumePath());
    QVERIFY(vol->exists(RunRecord::fileFor(1)));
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
    QTest::newRow("playlist bytes not the record's")
            << QByteArray("P\tSystem/Playlist/a.pls\t1.pls");
    QTest::newRow("percent-encoded ..") << QByteArray("M\t%2E%2E/outside/decoy.mp3\tsong.mp3");
    // The record's own folder: an undo would move the entry into it and remove it with it.
    QTest::newRow("system into the record folder") << QByteArray("M\t.l4optimizer.undo/a\tSystem");
    QTest::newRow("start file into the record folder")
            << QByteArray("M\t.l4optimizer.undo/b\tAUTOEXEC.BAT");
    QTest::newRow("user's folder into the record folder")
            << QByteArray("M\t.L4OPTIMIZER.UNDO/c\tLiscio");
    QTest::newRow("the player's own entries")
            << QByteArray("M\tLiscio/x\tSystem/Lirano/Lirano.exe");
    QTest::newRow("a delivered folder") << QByteArray("M\tLiscio/b\tEFFECTS");
    QTest::newRow("the journal") << QByteArray("M\tLiscio/j\t.l4optimizer.journal");
    QTest::newRow("a folder the run never made") << QByteArray("F\tsystem");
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
    vol.addFile("Liscio/l.mp3", songbytes::titledMp3("Liscio", 3));
    vol.addFolder("EFFECTS");
    vol.addFile(".l4optimizer.journal", "M\tLiscio/l.mp3\tLiscio/m.mp3\n");
    QVERIFY(QFile::link(outside.path() + "/outside", vol.path("Pop/outside")));
    line.replace("OUT", QFile::encodeName(outside.path() + "/outside"));
    vol.addFile(RunRecord::fileFor(1), RunRecord::header() + line + '\n');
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

void TestOptimizerUndo::userFileIsNeverMoved()
{
    // The run moves cover.jpg to My Songs/cover.jpg, then on to Images/cover.jpg; the user then
    // saves a new My Songs/cover.jpg.
    PlayerVolume vol;
    vol.addSystemFiles();
    vol.addFile("cover.jpg", "the run's cover");
    vol.addFile("song.mp3", songbytes::titledMp3("Song", 1));
    optimize(vol.volumePath());
    QCOMPARE(vol.read("Images/cover.jpg"), QByteArray("the run's cover"));
    vol.addFile("My Songs/cover.jpg", "the user's new cover, of another size");

    for (int pass = 0; pass < 2; ++pass) {
        QStringList changes;
        const RunUndo::Result r = undo(vol.volumePath(), false, &changes);
        // The user's file is where the user saved it; the run's goes straight to its old place.
        QCOMPARE(vol.read("My Songs/cover.jpg"),
                 QByteArray("the user's new cover, of another size"));
        QCOMPARE(vol.read("cover.jpg"), QByteArray("the run's cover"));
        QVERIFY(vol.exists("song.mp3"));
        if (pass == 0) {
            QVERIFY2(r.allTakenBack(), qPrintable(r.left.join('\n')));
            QVERIFY(changes.contains(
                    R"({"op":"move","from":"Images/cover.jpg","to":"cover.jpg"})"));
        } else {
            QVERIFY(r.noRecord);
        }
    }

    // A file changed in place of the one the run put there is not the run's: it stays.
    PlayerVolume other;
    other.addSystemFiles();
    other.addFile("tune.mp3", songbytes::titledMp3("Tune", 2));
    optimize(other.volumePath());
    QVERIFY(other.exists("My Songs/tune.mp3"));
    other.addFile("My Songs/tune.mp3", songbytes::titledMp3("Tune, retagged by the user", 3));
    const QByteArray edited = other.read("My Songs/tune.mp3");
    QStringList changes;
    const RunUndo::Result r = undo(other.volumePath(), false, &changes);
    QVERIFY(!r.allTakenBack());
    QVERIFY2(r.left.join('\n').contains("My Songs/tune.mp3 is not the file the run put there"),
             qPrintable(r.left.join('\n')));
    QCOMPARE(other.read("My Songs/tune.mp3"), edited);
    QVERIFY(!other.exists("tune.mp3"));
    // Nor is the line the run wrote for it: the import file has the song as it is now.
    const QByteArray sql = other.read(ImportFile);
    QVERIFY2(sql.contains("My Songs\\tune.mp3','tune.mp3','Tune, retagged by the user'"),
             sql.constData());

    // A split song the user removed since is named where the user had it, not by the holding
    // folder it passed through.
    PlayerVolume split;
    split.addSystemFiles();
    for (int i = 0; i < 8; ++i)
        split.addFile(QStringLiteral("Big/s%1.mp3").arg(i), songbytes::titledMp3("A song", 20 + i));
    ArchiveOptimizer o;
    o.setDriveOverride(split.volumePath());
    o.bigFolderThreshold = 5;
    o.subfolderCapacity = 3;
    o.start_procedure();
    QVERIFY(QFile::remove(split.path("Big/A1/s4.mp3")));
    const RunUndo::Result gone = undo(split.volumePath(), false, &changes);
    QCOMPARE(
            gone.left,
            QStringList {"Big/A1/s4.mp3 is gone since the run (before the run it was Big/s4.mp3)"});
}

void TestOptimizerUndo::resumedUndo_data()
{
    QTest::addColumn<bool>("exfat");
    // The undo is killed right after its k-th change (a move made, its note not yet written).
    QTest::addColumn<int>("killAt");
    QTest::newRow("first move") << false << 1;
    QTest::newRow("in the split") << false << 400;
    QTest::newRow("merging the holding folder") << false << 1020;
    QTest::newRow("root files") << false << -6;
    QTest::newRow("exFAT, in the split") << true << 700;
    // Stopped (Ctrl+C) before its 500th line, in this process: it ends at once, the record kept.
    QTest::newRow("stopped") << false << 0;
}

void TestOptimizerUndo::resumedUndo()
{
    QFETCH(bool, exfat);
    QFETCH(int, killAt);
    TEST_VOLUME(disk, exfat, 64);
    PlayerVolume *vol = &disk.player;
    SongArchive::Layout layout;
    layout.bigFolderSongs = 1010;
    layout.otherSongs = 20;
    SongArchive::build(vol->volumePath(), layout);
    // Songs the database step cannot read: the run moves them on to InvalidFiles.
    vol->addFile("Big/broken.mp3", "not a song");
    vol->addFile("Pop/broken.mp3", "not a song either");
    vol->addFile("broken.mp3", "nor this one");
    const auto before = userEntries(vol->volumePath());
    optimize(vol->volumePath());
    QVERIFY(vol->exists("InvalidFiles"));

    QStringList planned;
    const RunUndo::Result plan = undo(vol->volumePath(), true, &planned);
    QVERIFY(planned.size() > 1030);
    if (killAt < 0)
        killAt += planned.size();
    if (killAt == 0) {
        bool stop = false;
        RunUndo u(vol->volumePath());
        u.setStopFlag(&stop);
        u.setProgress([&stop](int done, int) { stop = done >= 500; });
        const RunUndo::Result stopped = u.run();
        QVERIFY(stopped.stopped && !stopped.allTakenBack());
        QVERIFY(stopped.movedBack > 400 && stopped.movedBack < 600);
        QVERIFY(vol->exists(RunRecord::folder()));
    }
    if (killAt > 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            int changes = 0;
            RunUndo u(vol->volumePath());
            u.setChangeObserver([&](const PlannedChange &) {
                if (++changes == killAt)
                    ::raise(SIGKILL);
            });
            u.run();
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
    }

    QStringList changes;
    const RunUndo::Result r = undo(vol->volumePath(), false, &changes);
    QVERIFY2(r.allTakenBack(), qPrintable(r.left.join('\n')));
    QCOMPARE(r.deleted, plan.deleted);
    auto expected = before;
    for (const QString &path : r.deleted)
        QVERIFY2(expected.remove(path), qPrintable(path));
    QCOMPARE(userEntries(vol->volumePath()), expected);
    QVERIFY(!vol->exists(RunRecord::folder()));
}

// A note that a line is taken back reaches the record only once the move it tells of is on the
// disk: a pulled plug that kept the note and lost the move would have the next undo skip the file.
void TestOptimizerUndo::notesFollowTheirMoves()
{
    PlayerVolume vol;
    vol.addSystemFiles();
    for (int i = 0; i < 30; ++i)
        vol.addFile(QStringLiteral("s%1.mp3").arg(i), songbytes::titledMp3("Song", i));
    vol.addFile("cover.jpg", "a cover");
    optimize(vol.volumePath());
    const QString record = vol.path(RunRecord::fileFor(1));
    QVERIFY(QFileInfo::exists(record));
    const auto notes = [&record] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("\nU\t") : -1;
    };
    bool stop = false;
    int changes = 0, notesSeen = 0;
    RunUndo u(vol.volumePath());
    u.setStopFlag(&stop);
    u.setChangeObserver([&](const PlannedChange &) {
        ++changes;
        notesSeen += notes();
    });
    u.setProgress([&stop](int done, int) { stop = done >= 10; });
    const RunUndo::Result r = u.run();
    QVERIFY(r.stopped && r.movedBack >= 5 && changes >= r.movedBack);
    QCOMPARE(notesSeen, 0);
    // Stopped, the moves are synced and then noted: the next undo goes on from there.
    QVERIFY(notes() >= r.movedBack);
    QStringList told;
    const RunUndo::Result rest = undo(vol.volumePath(), false, &told);
    QVERIFY2(rest.allTakenBack(), qPrintable(rest.left.join('\n')));
    QVERIFY(vol.exists("cover.jpg") && vol.exists("s0.mp3"));
}

void TestOptimizerUndo::recordCutWhileItGoes_data()
{
    // What a pulled plug can leave of a record an undo has taken back and is removing: the record
    // before its kept bytes go (fsck cuts a removed file short at a cluster, mid-line), or the
    // kept bytes with the record gone.
    QTest::addColumn<bool>("recordLeft");
    QTest::addColumn<bool>("savesLeft");
    QTest::newRow("record cut short, kept bytes there") << true << true;
    QTest::newRow("record gone, kept bytes there") << false << true;
}

void TestOptimizerUndo::recordCutWhileItGoes()
{
    QFETCH(bool, recordLeft);
    QFETCH(bool, savesLeft);
    PlayerVolume vol;
    vol.addSystemFiles();
    for (int i = 0; i < 30; ++i)
        vol.addFile(QStringLiteral("s%1.mp3").arg(i), songbytes::titledMp3("Song", i));
    vol.addPlaylist("kept.pls", {playerPathOf("s1.mp3") + "^0^1"});
    optimize(vol.volumePath());
    QMap<QString, QByteArray> kept;
    for (const QString &name : QDir(vol.path(RunRecord::folder())).entryList(QDir::Files))
        kept.insert(RunRecord::folder() + '/' + name, vol.read(RunRecord::folder() + '/' + name));
    QVERIFY(kept.contains(RunRecord::fileFor(1)) && kept.size() >= 2);
    QStringList changes;
    QVERIFY(undo(vol.volumePath(), false, &changes).allTakenBack());
    const auto undone = userEntries(vol.volumePath());
    const QByteArray sql = vol.read(ImportFile);

    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const bool isRecord = it.key() == RunRecord::fileFor(1);
        if (isRecord && recordLeft) {
            const QByteArray &bytes = it.value();
            const int cut = bytes.indexOf('\t', bytes.size() / 2) + 3;
            QVERIFY(cut > 3 && bytes.at(cut - 1) != '\n');
            vol.addFile(it.key(), bytes.left(cut));
        } else if (!isRecord && savesLeft) {
            vol.addFile(it.key(), it.value());
        }
    }
    changes.clear();
    const RunUndo::Result r = undo(vol.volumePath(), false, &changes);
    if (recordLeft) {
        QVERIFY2(r.allTakenBack(), qPrintable(r.left.join('\n')));
        QCOMPARE(r.movedBack, 0);
    } else {
        QVERIFY(r.noRecord);
    }
    QCOMPARE(userEntries(vol.volumePath()), undone);
    QCOMPARE(vol.read(ImportFile), sql);
    QVERIFY2(!vol.exists(RunRecord::folder()), qPrintable(changes.join('\n')));
}

void TestOptimizerUndo::editedPlaylistStays()
{
    PlayerVolume vol;
    vol.addSystemFiles();
    vol.addFile("song.mp3", songbytes::titledMp3("Song", 1));
    vol.addFile("other.mp3", songbytes::titledMp3("Other", 2));
    vol.addPlaylist("kept.pls", {playerPathOf("song.mp3") + "^0^1"});
    vol.addPlaylist("edited.pls", {playerPathOf("other.mp3") + "^0^2"});
    const QByteArray keptBefore = vol.read("System/Playlist/kept.pls");
    optimize(vol.volumePath());
    const QByteArray edited
            = vol.read("System/Playlist/edited.pls") + "\\sdmemory\\new.mp3^0^9\r\n";
    vol.addFile("System/Playlist/edited.pls", edited);

    QStringList changes;
    const RunUndo::Result r = undo(vol.volumePath(), false, &changes);
    QCOMPARE(vol.read("System/Playlist/kept.pls"), keptBefore);
    QCOMPARE(vol.read("System/Playlist/edited.pls"), edited);
    QCOMPARE(r.left.size(), 1);
    QVERIFY2(r.left.first().contains("System/Playlist/edited.pls was changed since the run"),
             qPrintable(r.left.first()));
    QVERIFY(vol.exists("song.mp3") && vol.exists("other.mp3"));
    // Said once: the next undo finds nothing left and the record goes.
    const RunUndo::Result again = undo(vol.volumePath(), false, &changes);
    QVERIFY2(again.allTakenBack(), qPrintable(again.left.join('\n')));
    QVERIFY(!vol.exists(RunRecord::folder()));
    QCOMPARE(vol.read("System/Playlist/edited.pls"), edited);

    // A run stopped dead between noting a playlist's next state and writing it leaves the
    // playlist as it wrote it before: that state is the run's too, and it is taken back.
    PlayerVolume twice;
    twice.addSystemFiles();
    twice.addFile("song.mp3", songbytes::titledMp3("Song", 1));
    twice.addPlaylist("kept.pls", {playerPathOf("song.mp3") + "^0^1"});
    const QByteArray twiceBefore = twice.read("System/Playlist/kept.pls");
    optimize(twice.volumePath());
    const QStringList records = QDir(twice.path(RunRecord::folder()))
                                        .entryList({QStringLiteral("*.record")}, QDir::Files);
    QCOMPARE(records.size(), 1);
    QFile record(twice.path(RunRecord::folder() + QLatin1Char('/') + records.first()));
    QVERIFY(record.open(QIODevice::Append));
    record.write("Q\tSystem/Playlist/kept.pls\t" + QByteArray(40, 'f') + "\n");
    record.close();
    const RunUndo::Result back = undo(twice.volumePath(), false, &changes);
    QVERIFY2(back.allTakenBack(), qPrintable(back.left.join('\n')));
    QCOMPARE(twice.read("System/Playlist/kept.pls"), twiceBefore);
}

void TestOptimizerUndo::importFileAfterUndo()
{
    PlayerVolume vol;
    vol.addSystemFiles();
    vol.addFile("Pop/x.midi", songbytes::midiFile({songbytes::midiTrack({})}));
    const QString longName = "Pop/" + QString(112, QLatin1Char('n')) + ".mp3";
    vol.addFile(longName, songbytes::titledMp3("Long", 1));
    vol.addFile("Pop/a: b.mp3", songbytes::titledMp3("Colon", 2));
    vol.addFile("Pop/plain.mp3", songbytes::titledMp3("Plain", 3));
    optimize(vol.volumePath());
    QVERIFY(!vol.exists("Pop/x.midi"));

    QStringList changes;
    const RunUndo::Result r = undo(vol.volumePath(), false, &changes);
    QVERIFY2(r.allTakenBack(), qPrintable(r.left.join('\n')));
    QVERIFY(vol.exists("Pop/x.midi") && vol.exists(longName) && vol.exists("Pop/a: b.mp3"));
    const QString sql = QString::fromUtf8(vol.read(ImportFile));
    QVERIFY2(sql.contains("plain.mp3"), qPrintable(sql));
    for (const QString &name :
         {QStringLiteral(".midi"), QStringLiteral("nnnnnnnnnn"), QStringLiteral("a: b")})
        QVERIFY2(!sql.contains(name), qPrintable(sql));
    QCOMPARE(r.notInImportFile.size(), 3);
}

void TestOptimizerUndo::importFileAsReadAgain_data()
{
    QTest::addColumn<bool>("exfat");
    QTest::addColumn<bool>("playerKnowsSome"); // a fast database naming every third song
    QTest::addColumn<bool>("retagged"); // a song the run did not move gets a new title after it
    QTest::newRow("folder") << false << false << false;
    QTest::newRow("folder, the player knows some songs") << false << true << false;
    QTest::newRow("exFAT") << true << false << false;
    QTest::newRow("exFAT, the player knows some songs") << true << true << false;
    QTest::newRow("a song retagged since the run") << false << false << true;
}

void TestOptimizerUndo::importFileAsReadAgain()
{
    // The undo's import file against the one the database step writes when it reads every song
    // again: the same, line for line, though the undo reads the songs the run listed no more.
    QFETCH(bool, exfat);
    QFETCH(bool, playerKnowsSome);
    QFETCH(bool, retagged);
    TEST_VOLUME(disk, exfat, 64);
    PlayerVolume *vol = &disk.player;
    SongArchive::Layout layout; // with a ".midi" song, a name too long and playlists
    layout.bigFolderSongs = 1010;
    layout.otherSongs = 30;
    SongArchive::build(vol->volumePath(), layout);
    vol->addFile("broken.mp3", "not a song");
    if (!exfat) // exFAT takes no colon in a name
        vol->addFile("Pop/a: b.mp3", songbytes::titledMp3("Colon", 1));
    vol->addFile("Pop/plain.mp3", songbytes::titledMp3("Plain", 2));
    // Split away and back: one titled by its file name, one with quotes to double.
    vol->addFile("Big/untitled.mp3", songbytes::id3Tag({}) + songbytes::mpegAudio(400));
    vol->addFile("Big/l'ultimo.mp3", songbytes::titledMp3("Rock 'n' Roll", 3));
    if (playerKnowsSome) {
        QByteArray fastDb("header");
        int n = 0;
        for (const QString &path : entriesBelow(vol->volumePath()).keys())
            if (path.endsWith(".mp3") && n++ % 3 == 0 && !path.startsWith("Big/u")
                && !path.startsWith("Big/l'"))
                fastDb += "\\sdmemory\\" + QString(path).replace('/', '\\').toUtf8() + '\0';
        vol->addFile("System/Lirano/data.fastDB", fastDb);
    }
    optimize(vol->volumePath());
    QVERIFY(vol->exists(ImportFile));
    QVERIFY(!vol->exists("broken.mp3") && !vol->exists("Pop/a: b.mp3"));
    if (retagged)
        vol->addFile("Pop/plain.mp3", songbytes::titledMp3("Retitled", 2));

    QStringList changes;
    const RunUndo::Result r = undo(vol->volumePath(), false, &changes);
    QVERIFY2(r.allTakenBack(), qPrintable(r.left.join('\n')));
    QVERIFY(vol->exists("broken.mp3") && (exfat || vol->exists("Pop/a: b.mp3")));
    const QStringList fast = QString::fromUtf8(vol->read(ImportFile)).split('\n');

    DatabaseImportStep step;
    step.setDrivePath(vol->volumePath());
    step.setKeepNames(true);
    const DatabaseImportStep::Result again = step.createDiffDatabaseImportFile();
    QCOMPARE(again.status, DatabaseImportStep::Written);
    QStringList slow = QString::fromUtf8(vol->read(ImportFile)).split('\n');
    QVERIFY(slow.size() > (playerKnowsSome ? 500 : 1000));
    QCOMPARE(slow.filter("'Rock ''n'' Roll'").size(), 1);
    QCOMPARE(slow.filter("'untitled.mp3','untitled.mp3'").size(), 1);
    if (retagged) {
        // The values the run read: as the player would have them from the run's import file.
        QCOMPARE(slow.filter("'Retitled'").size(), 1);
        slow.replaceInStrings("'Retitled'", "'Plain'");
    }
    QCOMPARE(fast, slow);
    QStringList left = r.notInImportFile, leftAgain = again.notHandled;
    std::sort(left.begin(), left.end());
    std::sort(leftAgain.begin(), leftAgain.end());
    QCOMPARE(left, leftAgain);
    // The unreadable one, the ".midi", the long name (and the colon).
    QVERIFY(left.size() >= (exfat ? 3 : 4));
}

void TestOptimizerUndo::lastRunsKept()
{
    PlayerVolume vol;
    vol.addSystemFiles();
    for (int i = 0; i < 4; ++i)
        vol.addFile(QStringLiteral("s%1.mp3").arg(i), songbytes::titledMp3("Song", 10 + i));
    vol.addFile("Pop/notes.txt", "unsupported");
    const auto before = userEntries(vol.volumePath());
    optimize(vol.volumePath());
    // A second run that finds nothing to move: it writes the import file only.
    optimize(vol.volumePath());
    QVector<RunRecord::Info> records;
    QString why;
    QVERIFY(RunUndo::records(vol.volumePath(), &records, &why));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).moves, 4);
    QCOMPARE(records.at(0).deletes, 1);
    QVERIFY(!records.at(1).changesFiles() && records.at(1).importFile);
    QVERIFY(records.at(0).began.isValid());

    // The newest run that changed files goes back, and the import-only one with it.
    QStringList changes;
    RunUndo::Result r = undo(vol.volumePath(), false, &changes);
    QVERIFY2(r.allTakenBack(), qPrintable(r.left.join('\n')));
    QCOMPARE(r.movedBack, 4);
    auto expected = before;
    expected.remove("Pop/notes.txt");
    QCOMPARE(userEntries(vol.volumePath()), expected);
    QVERIFY(!vol.exists(RunRecord::folder()));

    // Runs one after the other: the last ten are kept and each undo goes one further back.
    QList<QMap<QString, QByteArray>> states;
    for (int run = 0; run < 12; ++run) {
        states << userEntries(vol.volumePath());
        vol.addFile(QStringLiteral("new%1.mp3").arg(run), songbytes::titledMp3("New", 50 + run));
        optimize(vol.volumePath());
    }
    QVERIFY(RunUndo::records(vol.volumePath(), &records, &why));
    QCOMPARE(records.size(), RunRecord::MaxRecords);
    QCOMPARE(records.last().number - records.first().number, RunRecord::MaxRecords - 1);
    for (int run = 11; run >= 2; --run) {
        r = undo(vol.volumePath(), false, &changes);
        QVERIFY2(r.allTakenBack(), qPrintable(r.left.join('\n')));
        // The run's new file is back at the root; without it, the drive is as before it.
        QVERIFY(QFile::remove(vol.path(QStringLiteral("new%1.mp3").arg(run))));
        QCOMPARE(userEntries(vol.volumePath()), states.at(run));
    }
    QVERIFY(undo(vol.volumePath(), false, &changes).noRecord);
}

void TestOptimizerUndo::cli()
{
    PlayerVolume vol;
    vol.addSystemFiles();
    vol.addFile("song.mp3", songbytes::titledMp3("Song", 1));
    vol.addFile("Pop/notes.txt", "unsupported");
    vol.addFile("Pop/two\nlines.txt", "unsupported, a newline in its name");
    vol.addPlaylist("p.pls", {playerPathOf("song.mp3") + "^0^1"});
    const auto before = userEntries(vol.volumePath());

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
    // -q: the command's own report only, no log lines.
    QCOMPARE(lirano4({"optimize", vol.volumePath(), "-q"}, &out, &err), 0);
    QVERIFY2(!err.contains(" : "), err.constData());
    // A file of the user's in the records' folder is not the records'.
    vol.addFile(RunRecord::folder() + "/mine.txt", "the user's");

    QCOMPARE(lirano4({"undo", vol.volumePath(), "--list"}, &out, &err), 0);
    QVERIFY2(QRegularExpression(R"(\*\s+1\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\s+1\s+2\s+1\s+written)")
                     .match(QString::fromUtf8(out))
                     .hasMatch(),
             out.constData());

    const auto afterRun = entriesBelow(vol.volumePath());
    QCOMPARE(lirano4({"undo", vol.volumePath(), "--dry-run"}, &out, &err), 0);
    QCOMPARE(entriesBelow(vol.volumePath()), afterRun);
    QVERIFY2(out.contains("{\"op\":\"move\",\"from\":\"My Songs/song.mp3\",\"to\":\"song.mp3\"}"),
             out.constData());
    QVERIFY(out.contains("{\"op\":\"playlist\",\"path\":\"System/Playlist/p.pls\",\"lines\":1}"));
    QVERIFY2(err.contains("Pop/notes.txt"), err.constData());

    QCOMPARE(lirano4({"undo", vol.volumePath(), "-q"}, &out, &err), 0);
    QVERIFY2(err.contains("cannot come back") && err.contains("  \"Pop/notes.txt\"\n")
                     && err.contains("  \"Pop/two\\nlines.txt\"\n"),
             err.constData());
    QVERIFY2(!err.contains(" : "), err.constData());
    auto expected = before;
    expected.remove("Pop/notes.txt");
    expected.remove("Pop/two\nlines.txt");
    QCOMPARE(userEntries(vol.volumePath()), expected);
    QCOMPARE(vol.read(RunRecord::folder() + "/mine.txt"), QByteArray("the user's"));
    // Nothing left to take back, and a usage error.
    QCOMPARE(lirano4({"undo", vol.volumePath()}, &out, &err), 1);
    QCOMPARE(lirano4({"undo", "--shuffle"}, &out, &err), 64);
}

QTEST_GUILESS_MAIN(TestOptimizerUndo)
#include "tst_optimizer_undo.moc"
