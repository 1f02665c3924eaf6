/*
 * Places symbolic links where the maintenance procedures delete, back up or restore, and checks
 * that the folder behind the link keeps its files. Each test builds a temporary player and a
 * second folder with known content, calls the procedure and compares that folder with what it held
 * before. The captured log is checked too, to show that the call took the intended path and did
 * not spare the files by chance.
 */
#include "maintenancefixtures.h"

#include "support/playervolume.h"
#include "support/scripteddialogs.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// lstat looks at the link itself, where stat would follow it. A link whose target is gone still
// counts as a link.
bool isLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// False for a link to a folder, which a check that follows links would take for a folder.
bool isRealFolder(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// A link where a removal starts (a folder of the player, the download folder) is removed as a
// link: what it points to is never emptied.
class TstLinks : public QObject
{
    Q_OBJECT
private slots:
    void linkAtTheTopOfARemoval_data()
    {
        QTest::addColumn<QString>("place"); // "download folder" or a folder of the player
        QTest::addColumn<bool>("clear"); // ClearDir, else RemoveDir
        // Five places with two calls each, which makes ten rows.
        for (const char *place : {"download folder", "System", "BRIDGES", "LiranoUpdate", "Rock"}) {
            QTest::addRow("RemoveDir, %s", place) << QString::fromLatin1(place) << false;
            QTest::addRow("ClearDir, %s", place) << QString::fromLatin1(place) << true;
        }
    }
    void linkAtTheTopOfARemoval()
    {
        QFETCH(QString, place);
        QFETCH(bool, clear);
        PlayerVolume player;
        player.pointSettingsHere();
        player.addSystemFiles();
        QTemporaryDir decoy;
        QVERIFY(writeFile(decoy.path() + "/precious.txt", "keep me " + noise(200, 1)));
        // A file one level down, so a removal that descends through the link is noticed as well.
        QVERIFY(writeFile(decoy.path() + "/deep/er.bin", noise(300, 2)));
        const auto decoyBefore = filesBelow(decoy.path());

        QString path;
        if (place == "download folder") {
            path = DownloadManager::newDownloadFolder();
            // rmdir works only on an empty folder. The path must be free before the link can be
            // created there.
            QVERIFY(QDir().rmdir(path));
        } else {
            path = player.path(place);
            // The result is not checked, because the folder may not exist on this player.
            QDir(path).removeRecursively();
        }
        // The first argument is the target, the second the place where the link is created.
        QVERIFY(QFile::link(decoy.path(), path));

        FakeHost host;
        MaintenanceProcedures procs(&host);
        LogCapture log;
        QVERIFY(clear ? procs.ClearDir(path) : procs.RemoveDir(path, host.progress()));
        QCOMPARE(filesBelow(decoy.path()), decoyBefore);
        QVERIFY(!isLink(path));
        // ClearDir leaves an empty folder of its own in the link's place.
        QCOMPARE(isRealFolder(path), clear);
        if (clear)
            QCOMPARE(filesBelow(path), (QMap<QString, QByteArray> {}));
        QVERIFY2(log.contains("removed as a link"), qPrintable(log.lines.join('\n')));
        // Reached only when the checks above passed, so the path is no longer a link and this
        // cannot descend into the decoy.
        QDir(path).removeRecursively();
    }

    // Removals outside the player's volume and the download folder are refused.
    void removalOutsideItsRoots()
    {
        PlayerVolume player;
        player.pointSettingsHere();
        player.addFile("Rock/Song.mp3", "song");
        QTemporaryDir elsewhere;
        QVERIFY(writeFile(elsewhere.path() + "/Folder/file.txt", "mine"));
        FakeHost host;
        MaintenanceProcedures procs(&host);
        LogCapture log;
        QVERIFY(!procs.RemoveDir(elsewhere.path() + "/Folder", host.progress()));
        // The folder above the volume: removing it would take the player along.
        QVERIFY(!procs.RemoveDir(player.mountRoot(), host.progress()));
        // The path starts inside the player but goes one level down and two up, ending above the
        // drive. Comparing just the start of the text would let it through.
        QVERIFY(!procs.RemoveDir(player.drivePath() + "Rock/../..", host.progress()));
        QCOMPARE(filesBelow(elsewhere.path()).keys(), QStringList {"Folder/file.txt"});
        QVERIFY(QFileInfo(player.volumePath()).isDir());
        QVERIFY(log.contains("it holds the player"));
        QVERIFY(log.contains("neither on the player nor in the download folder"));
    }

    // The folder the user picks for a backup, or to restore from, that is a link: refused, what
    // it points to stays as it was.
    void backupFolderIsALink_data()
    {
        // The backup row passes through a question and an error before its closing box, while the
        // restore stops at once with a single one.
        QTest::addColumn<bool>("backup"); // makeSecurityCopyOfSongs, else the restore
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("backup") << true
                                << QStringList {"Trovati alcuni files", "ERRORE",
                                                "Errore durante il BackUp"};
        QTest::newRow("restore") << false << QStringList {"Errore durante il Restore"};
    }
    void backupFolderIsALink()
    {
        QFETCH(bool, backup);
        QFETCH(QStringList, titles);
        PlayerVolume player;
        player.pointSettingsHere();
        player.addSystemFiles();
        player.addFile("Rock/Song.mp3", noise(3000, 3));
        QTemporaryDir decoy;
        // The decoy must hold something: the backup then finds files in the chosen folder and asks
        // whether to empty it, which is where following the link would do harm.
        QVERIFY(writeFile(decoy.path() + "/Jazz/Other.mp3", noise(2000, 4)));
        const auto decoyBefore = filesBelow(decoy.path());
        const auto playerBefore = player.snapshot();
        QTemporaryDir place;
        // The chosen path is the link itself, not a folder below it.
        const QString chosen = place.path() + "/Backup";
        QVERIFY(QFile::link(decoy.path(), chosen));

        ScriptedDialogs dialogs;
        dialogs.directories << chosen;
        dialogs.answers << Dialogs::Yes; // "Trovati alcuni files": empty it
        FakeHost host;
        MaintenanceProcedures procs(&host);
        LogCapture log;
        if (backup)
            procs.makeSecurityCopyOfSongs();
        else
            procs.restoreSecurityCopyOfSongs();
        QCOMPARE(dialogs.titles(), titles);
        QCOMPARE(filesBelow(decoy.path()), decoyBefore);
        // Matters most for the restore: Jazz/Other.mp3 behind the link must not reach the player.
        QCOMPARE(player.snapshot(), playerBefore);
        // Here the link belongs to the user and stays, unlike in the removal test, where it is
        // deleted.
        QVERIFY(isLink(chosen));
        QVERIFY2(log.contains("symbolic link"), qPrintable(log.lines.join('\n')));
    }
};

L4_MAINTENANCE_TEST(TstLinks)
#include "tst_links.moc"
