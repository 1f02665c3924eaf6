// A full player disk (a 16 MB exFAT volume filled to the last cluster).

#include "faultsarchive.h"

#include "optimizer/archiveoptimizer.h"
#include "optimizer/ottimizza.h"
#include "optimizer/songdatabasestep.h"
#include "songdb/databaseimportstep.h"
#include "support/scripteddialogs.h"
#include "support/songbytes.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Song files in "Big" (their titles spread over the alphabet) and loose root songs named by a
// playlist: enough directory entries that moves need new clusters of their folders.
void addArchiveForFullDisk(PlayerVolume &v, int bigSongs)
{
    v.addSystemFiles();
    // The folders exist, so moves start and the disk fills while they go on.
    v.addFolder(QStringLiteral("My Songs"));
    v.addFolder(QStringLiteral("Images"));
    QStringList lines;
    for (int i = 0; i < 60; ++i) {
        const QString name = QStringLiteral("root %1.mp3").arg(i);
        v.addFile(name,
                  songbytes::id3Tag(
                          {songbytes::id3TextFrame("TIT2", 0, "Root " + QByteArray::number(i))})
                          + songbytes::mpegAudio(40));
        lines << QStringLiteral("\\sdmemory\\%1^0^%2").arg(name).arg(i);
    }
    for (int i = 0; i < bigSongs; ++i)
        v.addFile(QStringLiteral("Big/b%1.mp3").arg(i),
                  songbytes::id3Tag({songbytes::id3TextFrame(
                          "TIT2", 0,
                          QByteArray(1, char('A' + i % 26)) + " big " + QByteArray::number(i))})
                          + songbytes::mpegAudio(40));
    for (int i = 0; i < 30; ++i)
        v.addFile(QStringLiteral("Pop/cover %1.jpg").arg(i), "L4 image " + QByteArray::number(i));
    lines << QStringLiteral("\\sdmemory\\Big\\b7.mp3^1^7");
    v.addPlaylist(QStringLiteral("All.pls"), lines);
}

} // namespace

void TestFaultsArchive::diskFullDuringCopy()
{
    TEST_VOLUME(vol, true, 16);
    QVERIFY(fillDisk(vol.path(), 3 * 1024 * 1024));
    QTemporaryDir source;
    // 2 MB songs: one fits, the next does not; the small ones after it still do.
    QList<QPair<QString, QByteArray>> files;
    for (int i = 0; i < 4; ++i)
        files << qMakePair(QStringLiteral("Album/a%1 big.mp3").arg(i),
                           QByteArray(2 * 1024 * 1024, char('A' + i)));
    for (int i = 0; i < 5; ++i)
        files << qMakePair(QStringLiteral("Album/Small/s%1.mp3").arg(i),
                           QByteArray(3000 + i, char('a' + i)));
    for (const auto &f : files) {
        QDir().mkpath(QFileInfo(source.filePath(f.first)).path());
        QVERIFY(songbytes::writeFile(source.filePath(f.first), f.second));
    }
    ScriptedDialogs dialogs;
    QVERIFY(openTransfer(vol.drive()));
    QVERIFY(dropOnZone({QUrl::fromLocalFile(source.filePath("Album") + "/")}));

    QCOMPARE(dialogs.titles(), QStringList {"Copia non completata"});
    const QString text = dialogs.asked.first().text;
    int copied = 0, refused = 0;
    for (const auto &f : files) {
        const QString on = vol.path() + "/" + f.first;
        if (QFileInfo::exists(on)) {
            QCOMPARE(vol.player.read(f.first), f.second); // never cut under its own name
            QVERIFY2(!text.contains(source.filePath(f.first)), qPrintable(f.first));
            ++copied;
        } else {
            QVERIFY2(text.contains(source.filePath(f.first)),
                     qPrintable(text)); // named to the user
            ++refused;
        }
    }
    QVERIFY(copied >= 6); // the small ones (copied first, subfolders first) and one big one
    QVERIFY(refused >= 1);
    const QStringList wrong
            = SongArchive::problems({}, SongArchive::take(vol.path()), SongArchive::CheckLeftovers);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void TestFaultsArchive::diskFullDuringOptimizer()
{
    TEST_VOLUME(vol, true, 16);
    addArchiveForFullDisk(vol.player, 1010);
    QVERIFY(fillDisk(vol.path(), 0));
    const SongArchive::State before = SongArchive::take(vol.path());

    ScriptedDialogs dialogs;
    Ottimizza page;
    QSignalSpy result(&page, &Ottimizza::backFromOttimizzaToEndOttimizza);
    page.startAllOptimization();

    // Said plainly, and the result page does not claim success.
    QCOMPARE(result.size(), 1);
    QVERIFY(result.first().first().toInt() != 0);
    QVERIFY2(dialogs.titles().contains("Ottimizzazione non completata")
                     || dialogs.titles().contains("Errore"),
             qPrintable(dialogs.titles().join(',')));
    const QStringList wrong
            = SongArchive::problems(before, SongArchive::take(vol.path()),
                                    SongArchive::CheckAll & ~SongArchive::CheckSplit);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join('\n')));

    // With room again, the next run finishes the job.
    QVERIFY(QFile::remove(vol.path() + "/System/filler.bin"));
    dialogs.asked.clear();
    result.clear();
    page.startAllOptimization();
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().first().toInt(), 0);
    QCOMPARE(dialogs.titles(), QStringList());
    SongArchive::State beforeFiller = before;
    beforeFiller.files.remove("System/filler.bin");
    const QStringList after = SongArchive::problems(beforeFiller, SongArchive::take(vol.path()));
    QVERIFY2(after.isEmpty(), qPrintable(after.mid(0, 20).join('\n')));
}

void TestFaultsArchive::diskFullRewritingPlaylist()
{
    TEST_VOLUME(vol, true, 16);
    vol.player.addSystemFiles();
    vol.player.addFolder("My Songs");
    // A playlist of several clusters: its new version needs room the disk does not have, while
    // the two songs fit into the folder's first cluster.
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("\\sdmemory\\Pop\\filler song %1.mp3^0^%1").arg(i);
    lines << "\\sdmemory\\a.mp3^0^1"
          << "\\sdmemory\\b.mp3^0^2";
    vol.player.addPlaylist("Big list.pls", lines);
    vol.player.addFile("a.mp3", "L4 song a");
    vol.player.addFile("b.mp3", "L4 song b");
    QVERIFY(fillDisk(vol.path(), 0));
    const QByteArray playlist = vol.player.read("System/Playlist/Big list.pls");

    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.path());
    opt.doDelete = opt.doSplit = opt.doDatabase = false;
    QVERIFY(opt.start_procedure());

    // The moves were undone: the playlist, unchanged, still names where the songs are.
    QCOMPARE(opt.failCode, int(ArchiveOptimizer::FailIncomplete));
    QCOMPARE(opt.trouble, ArchiveOptimizer::FilesNotHandled);
    QCOMPARE(vol.player.read("System/Playlist/Big list.pls"), playlist);
    QCOMPARE(vol.player.read("a.mp3"), QByteArray("L4 song a"));
    QCOMPARE(vol.player.read("b.mp3"), QByteArray("L4 song b"));
    QVERIFY(logHas("move undone"));
    const QStringList wrong
            = SongArchive::problems({}, SongArchive::take(vol.path()), SongArchive::CheckLeftovers);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void TestFaultsArchive::diskFullWritingImportFile()
{
    TEST_VOLUME(vol, true, 16);
    vol.player.addSystemFiles();
    // Enough songs that the import file needs more than the clusters left.
    for (int i = 0; i < 300; ++i)
        vol.player.addFile(
                QStringLiteral("Pop/%1 a song with a rather long name for its line.mp3").arg(i),
                songbytes::id3Tag({songbytes::id3TextFrame("TIT2", 0, QByteArray(90, 'T'))})
                        + songbytes::mpegAudio(40));
    vol.player.addFile("LiranoImportDB.sql", "DELETE FROM songs\n");
    QVERIFY(fillDisk(vol.path(), 8 * 1024));
    const SongArchive::State before = SongArchive::take(vol.path());

    ScriptedDialogs dialogs;
    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.path());
    opt.doDelete = opt.doMove = opt.doSplit = false;
    bool told = false;
    opt.databaseStep = songDatabaseStep([&] { told = true; });
    QVERIFY(opt.start_procedure());
    QCOMPARE(opt.failCode, 2);
    QVERIFY(told);
    QVERIFY(logHas("createDiffDatabaseImportFile : cannot write"));
    // No cut import file for the player to execute, and no temporary left.
    QVERIFY(!vol.player.exists("LiranoImportDB.sql"));
    SongArchive::State expected = before;
    expected.files.remove("LiranoImportDB.sql");
    const QStringList wrong = SongArchive::problems(expected, SongArchive::take(vol.path()));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}
