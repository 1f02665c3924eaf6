/*
 * Runs a reinstall, an update or a restore on a player volume where one folder has been swapped
 * for a symbolic link to a decoy folder, then checks both ends of the link. Each data row names
 * the procedure, the folder to swap, the dialog titles and a piece of log text to expect. The
 * expected titles also choose the last checks: after "Fine operazioni" the link must have become a
 * real folder holding the archive's files, otherwise it must still be a link.
 */
#include "faultkit.h"

#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"

#include "maintenance/maintenanceprocedures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// A folder of the player made a link to a folder of the computer before the system is
// reinstalled, the update placed or the songs restored: what the link points to stays as it was,
// and the procedure either works inside the player's volume or refuses, and says so.
class TstLinks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening());
        // A skip raised here skips the whole class, the restore rows too.
        if (!haveUnar())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        server.serve(AllPath, zipBytes(systemArchiveFiles()));
        server.serve(UpdatePath, zipBytes(updatePackageFiles()));
    }
    void cleanup() { removeDownloadFolder(); }

    void playerFolderIsALink_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("folder"); // the player's folder made a link
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("logged");
        const QStringList installed {"Fine operazioni"};
        const QStringList restoreRefused {"ERRORE", "Errore durante il Restore"};
        QTest::newRow("reinstall, System") << "reinstall"
                                           << "System" << installed << "removed as a link";
        QTest::newRow("reinstall, BRIDGES") << "reinstall"
                                            << "BRIDGES" << installed << "removed as a link";
        QTest::newRow("update, LiranoUpdate") << "update"
                                              << "LiranoUpdate" << installed << "removed as a link";
        QTest::newRow("restore, a song folder") << "restore"
                                                << "Rock" << restoreRefused << "symbolic link";
        QTest::newRow("restore, System") << "restore"
                                         << "System" << restoreRefused << "symbolic link";
    }
    void playerFolderIsALink()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, folder);
        QFETCH(QStringList, titles);
        QFETCH(QString, logged);
        PlayerVolume player;
        player.pointSettingsHere();
        player.addSystemFiles();
        addSongs(player.volumePath(), "Jazz", 3, 4000, 1);
        QTemporaryDir decoy;
        // Seen through a link named "System", the decoy's playlist is System/Playlist/Mine.pls, in
        // the same folder where the restore would put Saved.pls.
        addSongs(decoy.path(), "Mine", 3, 5000, 2);
        QVERIFY(writeFile(decoy.path() + "/Playlist/Mine.pls", "my own file"));
        QVERIFY(writeFile(decoy.path() + "/Update.bin", "not an update"));
        const Hashes decoyBefore = hashesBelow(decoy.path());
        // QFile::link does not overwrite, so a folder left under this name would make the link
        // fail.
        QDir(player.path(folder)).removeRecursively();
        QVERIFY(QFile::link(decoy.path(), player.path(folder)));
        QTemporaryDir backup;
        // The backup has files below both "Rock" and "System", so each restore row has something
        // to write beneath its linked folder.
        addSongs(backup.path(), "Rock", 3, 6000, 3);
        QVERIFY(writeFile(backup.path() + "/System/Playlist/Saved.pls", "saved playlist"));
        const Hashes before = player.snapshot();

        ScriptedDialogs dialogs;
        dialogs.directories << backup.path();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        LogCapture log;
        if (procedure == "reinstall")
            procs.reinstallOpSysOnly();
        else if (procedure == "update")
            procs.updateLiranoWithLastRelease();
        else
            procs.restoreSecurityCopyOfSongs();

        QCOMPARE(dialogs.titles(), titles);
        QVERIFY2(log.contains(logged), qPrintable(log.lines.join('\n')));
        QCOMPARE(hashesBelow(decoy.path()), decoyBefore);
        // lstat describes the link itself; stat would follow it and report the decoy's directory
        // in both outcomes.
        struct stat st;
        const QByteArray at = QFile::encodeName(player.path(folder));
        if (titles == QStringList {"Fine operazioni"}) {
            // The link went as a link; the new files are in a folder of the player's own.
            QVERIFY(::lstat(at.constData(), &st) == 0 && S_ISDIR(st.st_mode));
            // Keys lose the folder name and its slash to match paths relative to the folder: with
            // "LiranoUpdate", 13 characters go and "LiranoUpdate/Big.bin" becomes "Big.bin".
            // Comparing whole maps also catches files left over from before.
            QMap<QString, QByteArray> expected;
            const auto files = procedure == "update" ? updatePackageFiles() : systemArchiveFiles();
            for (auto it = files.begin(); it != files.end(); ++it)
                if (it.key().startsWith(folder + "/"))
                    expected.insert(it.key().mid(folder.size() + 1), it.value());
            QCOMPARE(hashesBelow(player.path(folder)), hashesOf(expected));
        } else {
            QVERIFY(::lstat(at.constData(), &st) == 0 && S_ISLNK(st.st_mode));
        }
        // No row links "Jazz" and the backup has no such folder, so this song must keep its hash
        // whichever procedure ran.
        QCOMPARE(userFiles(player.snapshot()).value("Jazz/Song000.mp3"),
                 before.value("Jazz/Song000.mp3"));
    }

private:
    TestHttpServer server;
};

L4_TEST_CLASS(TstLinks)
#include "tst_links.moc"
