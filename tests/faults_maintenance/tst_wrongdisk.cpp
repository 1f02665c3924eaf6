/*
 * Runs the erase, backup, restore, optimize and formatting code against exFAT volumes, bind
 * mounts, links and plain folders that can pass for the player, and checks which of them get
 * changed. A typical test builds the disk layout, points the settings at it, hashes the files,
 * runs a procedure with scripted dialogs, and then compares the box titles, the file hashes and
 * the arguments noted by a recording program in the formatter's place. The last test starts the
 * formatting script itself. Settings outlive a row, so rows set or clear the ones they depend on
 * before running a procedure.
 */
#include "faultkit.h"
#include "support/mountentry.h"

#include "support/exfatvolume.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"
#include "optimizer/archiveoptimizer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A bind mount, taken down again on the way out (before the volumes it shows).
struct BindMount
{
    // Kept because the destructor unmounts by this path; tests also read it to address the mounted
    // side.
    QString target;
    // Stays false when the mount fails, so the destructor leaves the path alone; callers check it
    // before trusting the layout.
    bool mounted = false;
    // Blocks until the mount program ends. QProcess::execute gives a negative number when the
    // program can't start or crashes, so the comparison with 0 counts those cases as not mounted
    // too.
    BindMount(const QString &source, const QString &at) : target(at)
    {
        // A folder can be bind mounted only onto a folder that exists.
        QDir().mkpath(at);
        mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), source, at})
                == 0;
    }
    // Has to run before the temporary folder holding the target is removed: a recursive removal
    // would walk through a live mount and delete the files of its source. Declaring the mount
    // after that folder gives this order.
    ~BindMount()
    {
        // A plain umount fails while something still uses the mount; the lazy one then detaches it
        // from the tree at once and finishes when the last user lets go.
        if (mounted && QProcess::execute(QStringLiteral("umount"), {target}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), target});
    }
};

} // namespace

// Erasing reaches the player's own volume and nothing else: whatever stands at the place where
// discovery finds "LIRANO4", only the real player volume is ever handed to the formatting helper.
class TstWrongDisk : public QObject
{
    Q_OBJECT
private slots:
    // A skip or a failure in here keeps all the tests of the class from running, so the common
    // needs are checked once: the server, unar and the ability to make exFAT volumes.
    void initTestCase()
    {
        QVERIFY(server.isListening());
        if (!haveUnar())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        const QString why = ExfatVolume::unavailableReason();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        // The rows that expect a refusal need this empty: a plain folder listed here is accepted
        // as the player, as the simulated row of changesOnlyOnThePlayer shows.
        setSetting("Device/SimulatedVolume", QVariant());
        // The installation row that really reaches its end needs both archives; they come from
        // this local server through the base address set above.
        server.serve(AllPath, zipBytes(systemArchiveFiles()));
        server.serve(UpdatePath, zipBytes(updatePackageFiles()));
    }
    // Qt Test calls this after each data row, so a row doesn't start with what the one before it
    // downloaded.
    void cleanup() { removeDownloadFolder(); }

    void backupOntoASecondMountOfThePlayer_data()
    {
        QTest::addColumn<QString>("dest"); // below the bind mount of the player's volume
        QTest::addColumn<bool>("restore"); // restore from there instead of backing up
        QTest::newRow("backup into the second mount") << "" << false;
        QTest::newRow("backup into a song folder there") << "Rock" << false;
        // This folder doesn't exist when the backup starts, so the refusal has to work for a path
        // still to be created.
        QTest::newRow("backup into a new folder there") << "Backups/new" << false;
        QTest::newRow("restore from a song folder there") << "Rock" << true;
    }
    // The same folder under another name is still the player: never copied onto itself, nor
    // emptied after "delete contents?".
    void backupOntoASecondMountOfThePlayer()
    {
        QFETCH(QString, dest);
        QFETCH(bool, restore);
        ExfatVolume volume(16);
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
        player.pointSettingsHere();
        player.addSystemFiles();
        addSongs(volume.volumePath(), "Rock", 3, 4000, 1);
        QTemporaryDir elsewhere;
        // Shows the whole volume at a second path. It is declared after both the volume and the
        // temporary folder, so it is unmounted before either goes away.
        BindMount bind(volume.volumePath(), elsewhere.path() + "/second");
        QVERIFY(bind.mounted);
        const Hashes before = player.snapshot();
        ScriptedDialogs dialogs;
        // With "Rock" the chosen folder is the mount's path followed by /Rock; with an empty dest
        // it is the mount itself, without a slash at the end.
        dialogs.directories << bind.target + (dest.isEmpty() ? "" : "/" + dest);
        // Yes to whatever is asked: if the procedure offered to empty the folder, it would be told
        // to go ahead, and both the list of titles and the hashes below would show it.
        dialogs.onAsk = [&](const DialogRequest &) { dialogs.answers << Dialogs::Yes; };
        FakeHost host;
        MaintenanceProcedures procs(&host);
        if (restore)
            procs.restoreSecurityCopyOfSongs();
        else
            procs.makeSecurityCopyOfSongs();
        // Comparing the whole list also proves that no question came before the error box.
        QCOMPARE(dialogs.titles(),
                 QStringList {restore ? "Errore durante il Restore" : "Errore durante il BackUp"});
        QVERIFY(dialogs.asked.last().text.contains("La cartella scelta è sul disco di Lirano4"));
        QCOMPARE(player.snapshot(), before);
    }

    // The reason column steers the test body as well. A text starting with ERRORE means a refusal
    // before the erase is confirmed, another text means a refusal at the formatting step. The link
    // row can leave it empty because the body deals with that kind by name, and the player row
    // because nothing is refused.
    void onlyThePlayerIsErased_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("erased");
        // The sentence the format-failed box ends with: why it was not erased (the whole text of
        // the box when the player is refused before the erase).
        QTest::addColumn<QString>("reason");
        const QString twice = "Il disco di Lirano4 è collegato al PC in più di una cartella: non è "
                              "stato cancellato nulla.";
        const QString other
                = "Il disco trovato non è il disco di Lirano4: non è stato cancellato nulla.";
        // A folder of some disk is refused before anything is downloaded, as by every step that
        // changes the player, in the box of a failed step.
        const QString notAVolume = "ERRORE\n\nLa cartella LIRANO4 trovata è una cartella di un "
                                   "altro disco, non il disco di Lirano4: non è stato modificato "
                                   "nulla.";
        QTest::newRow("a folder named LIRANO4 on the player's volume")
                << "folder on volume" << false << notAVolume;
        QTest::newRow("a folder named LIRANO4 on the system disk")
                << "system folder" << false << notAVolume;
        QTest::newRow("a bind mount of a LIRANO4 folder of the system disk")
                << "bind system folder" << false << notAVolume;
        QTest::newRow("a bind mount of a folder of the player's volume")
                << "bind volume folder" << false << notAVolume;
        QTest::newRow("the player's volume mounted a second time")
                << "bind volume" << false << twice;
        QTest::newRow("a symbolic link to the player's volume") << "link" << false << "";
        // Mounted on a folder named LIRANO4, so the path looks right and the label alone gives it
        // away.
        QTest::newRow("a volume labelled OTHER") << "other label" << false << other;
        QTest::newRow("the player's volume") << "player" << true << "";
    }
    void onlyThePlayerIsErased()
    {
        QFETCH(QString, kind);
        QFETCH(bool, erased);
        QFETCH(QString, reason);
        QTemporaryDir place; // where discovery looks
        const QString found = place.path() + "/LIRANO4";
        std::unique_ptr<ExfatVolume> volume;
        // The two system folder kinds must stand on the computer's own disk, so they get no volume
        // and the pointer stays null; the branches below that use it belong to other kinds.
        if (kind != "system folder" && kind != "bind system folder") {
            volume = std::make_unique<ExfatVolume>(16, kind == "other label" ? "OTHER" : "LIRANO4",
                                                   "LIRANO4");
            QVERIFY2(volume->isValid(), qPrintable(volume->error()));
        }
        QTemporaryDir systemFolder;
        // Declared after the volume and the temporary folders, so that it is destroyed first, also
        // when a failed check leaves the function early.
        std::unique_ptr<BindMount> bind;
        // The folder in which discovery looks for LIRANO4. The kinds that put their own entry at
        // the found path keep this value; the others replace it below.
        QString root = place.path();
        if (kind == "folder on volume") {
            QVERIFY(QDir().mkpath(volume->volumePath() + "/LIRANO4"));
            // Discovery then searches inside the player's volume, where LIRANO4 is an ordinary
            // folder and no mount point.
            root = volume->volumePath();
        } else if (kind == "system folder") {
            QVERIFY(QDir().mkpath(found));
        } else if (kind == "bind system folder") {
            QVERIFY(QDir().mkpath(systemFolder.path() + "/LIRANO4"));
            bind = std::make_unique<BindMount>(systemFolder.path() + "/LIRANO4", found);
        } else if (kind == "bind volume folder") {
            QVERIFY(QDir().mkpath(volume->volumePath() + "/Songs"));
            bind = std::make_unique<BindMount>(volume->volumePath() + "/Songs", found);
        } else if (kind == "bind volume") {
            bind = std::make_unique<BindMount>(volume->volumePath(), found);
        } else if (kind == "link") {
            QVERIFY(QFile::link(volume->volumePath(), found));
        } else {
            // Reached by the other label and player kinds, whose volume is already mounted as
            // LIRANO4 below its mount root.
            root = volume->mountRoot();
        }
        if (bind)
            QVERIFY(bind->mounted);
        // Why a folder is refused is told from the volume that holds it.
        if (kind == "system folder")
            NEED_MOUNT_ENTRY(found);
        setSetting("Device/VolumesRoot", QStringList {root});
        PlayerVolume player = PlayerVolume::onFolder(root + "/LIRANO4");
        // Written through the path discovery will find, so in the bind and link kinds the song
        // lands in the folder or volume behind it and would be lost with it.
        player.addFile("Rock/Song.mp3", noise(3000, 1));
        const Hashes before = player.snapshot();

        QTemporaryDir helper;
        // This program notes the arguments it is started with, so an empty list later means that
        // no disk was handed over for formatting.
        setSetting("Device/FormatProgram", recordingFormatter(helper, 0));
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.reinstallOpSysAndCleanSongs();
        // Cleared before the checks, because a failing QCOMPARE returns from the function and
        // would leave the setting to the next row.
        setSetting("Device/FormatProgram", QVariant());

        if (kind == "link") {
            // Discovery itself passes over a link of that name: no player is found at all.
            QCOMPARE(dialogs.titles(),
                     (QStringList {"Azzeramento HD Lirano4", "Lirano4 non è stato trovato"}));
            QCOMPARE(recordedArguments(helper), QStringList());
            QCOMPARE(player.snapshot(), before);
            return;
        }
        // Refused early: the second box is already the error, and the Cancellazione Drive question
        // never appears.
        if (reason.startsWith("ERRORE")) {
            QCOMPARE(dialogs.titles(), (QStringList {"Azzeramento HD Lirano4", "ERRORE"}));
            QCOMPARE(dialogs.asked.last().text, reason);
            QCOMPARE(recordedArguments(helper), QStringList());
            QCOMPARE(player.snapshot(), before);
            return;
        }
        // Three kinds get this far: the volume mounted twice, the one labelled OTHER and the real
        // player. They share the first two boxes and part only at the formatting step.
        QCOMPARE(dialogs.titles().mid(0, 2),
                 (QStringList {"Azzeramento HD Lirano4", "Cancellazione Drive"}));
        if (erased) {
            // Both the device and the mount path have to match, since the helper formats the first
            // and checks it against the second.
            QCOMPARE(recordedArguments(helper),
                     (QStringList {volume->device(), volume->volumePath()}));
            QCOMPARE(dialogs.titles().last(), QStringLiteral("Fine operazioni"));
        } else {
            QCOMPARE(recordedArguments(helper), QStringList());
            QCOMPARE(dialogs.titles(),
                     (QStringList {"Azzeramento HD Lirano4", "Cancellazione Drive",
                                   "Errore di formattazione"}));
            // The box says why, after its own text; its title and button stay.
            const DialogRequest &failed = dialogs.asked.last();
            QVERIFY2(failed.text.startsWith("C'è stato un errore durante la formattazione di "
                                            "Lirano4.\n"),
                     qPrintable(failed.text));
            // The reason has to be the very end of the text, after the fixed advice, so a
            // different or additional explanation fails here.
            QVERIFY2(failed.text.endsWith("cliccare ancora su START\n\n" + reason),
                     qPrintable(failed.text));
            QCOMPARE(ScriptedDialogs::buttonLabels(failed), QStringList {"Ok"});
            QCOMPARE(player.snapshot(), before);
        }
    }

    // An empty refusal marks the rows where the steps must run. There are two refusal texts: one
    // for a folder held by another disk, one for a disk that belongs to the system.
    void changesOnlyOnThePlayer_data()
    {
        QTest::addColumn<QString>("kind");
        // The box's sentence, empty where the steps run.
        QTest::addColumn<QString>("refusal");
        const QString otherDisk = "La cartella LIRANO4 trovata è una cartella di un altro disco, "
                                  "non il disco di Lirano4: non è stato modificato nulla.";
        const QString systemDisk = "La cartella LIRANO4 trovata non è il disco di Lirano4 (è sul "
                                   "disco del sistema o non si sa su quale disco sia): non è "
                                   "stato modificato nulla.";
        QTest::newRow("a bind mount of a folder of the system disk")
                << "bind system folder" << otherDisk;
        // A proper volume with the right name, yet refused, because the test moves HOME onto it
        // and so makes it a disk the system uses.
        QTest::newRow("the home folder's volume") << "home volume" << systemDisk;
        QTest::newRow("a plain folder, not the simulated player") << "plain folder" << otherDisk;
        QTest::newRow("the simulated player") << "simulated"
                                              << "";
        QTest::newRow("the player's volume") << "player"
                                             << "";
    }
    // A folder named LIRANO4 that is not a volume of its own loses nothing to the steps that move
    // or remove files: the optimizer, the restore, and the tool's optimize, each saying why.
    void changesOnlyOnThePlayer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        QTemporaryDir place;
        QTemporaryDir systemFolder;
        QString drive = place.path() + "/LIRANO4";
        std::unique_ptr<ExfatVolume> volume;
        std::unique_ptr<BindMount> bind;
        // The home folder this row will run with: the real one, except in the home volume row,
        // which puts it on the drive under test.
        QByteArray home = qgetenv("HOME");
        if (kind == "home volume" || kind == "player") {
            volume = std::make_unique<ExfatVolume>(16);
            QVERIFY2(volume->isValid(), qPrintable(volume->error()));
            drive = volume->volumePath();
            if (kind == "home volume") {
                QVERIFY(QDir().mkpath(drive + "/home"));
                home = QFile::encodeName(drive + "/home");
            }
        } else if (kind == "bind system folder") {
            bind = std::make_unique<BindMount>(systemFolder.path(), drive);
            QVERIFY(bind->mounted);
        } else {
            QVERIFY(QDir().mkpath(drive));
            NEED_MOUNT_ENTRY(drive);
        }
        // Written for every row, so the folder allowed by the simulated row isn't still listed in
        // the next one.
        setSetting("Device/SimulatedVolume",
                   kind == "simulated" ? QVariant(QStringList {drive}) : QVariant());
        // What an optimize would move and delete, and a song for the restore to bring.
        writeFile(drive + "/passwd", "root:x:0:0::/root:/bin/sh\n");
        writeFile(drive + "/notes.txt", "the user's notes");
        writeFile(drive + "/Rock/Old.mp3", noise(2000, 2));
        QTemporaryDir backup;
        writeFile(backup.path() + "/Rock/Song.mp3", noise(3000, 1));
        const Hashes before = hashesBelow(drive);
        const bool refused = !refusal.isEmpty();

        const QByteArray ownHome = qgetenv("HOME");
        qputenv("HOME", home);
        // A guard rather than a last line, because a failed check returns early and later tests
        // would otherwise run with a home on a volume that is gone.
        auto homeBack = qScopeGuard([&] { qputenv("HOME", ownHome); });
        ArchiveOptimizer optimizer;
        optimizer.setDriveOverride(drive);
        optimizer.doDatabase = false;
        // Returns true in the refused rows as well; the refusal is read from trouble and its text.
        QVERIFY(optimizer.start_procedure());
        QCOMPARE(optimizer.trouble == ArchiveOptimizer::DriveRefused, refused);
        if (refused) {
            QCOMPARE(optimizer.troubleText(), refusal);
            QCOMPARE(hashesBelow(drive), before);
        } else {
            // Without this, an optimizer that did nothing at all would pass the refused rows and
            // go unnoticed.
            QVERIFY(hashesBelow(drive) != before);
        }

        ScriptedDialogs dialogs;
        dialogs.directories << backup.path();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.setDriveOverride(drive);
        procs.restoreSecurityCopyOfSongs();
        QCOMPARE(dialogs.titles(), QStringList {refused ? "ERRORE" : "Fatto"});
        // Song.mp3 exists only in the backup folder until now, so finding it on the drive means
        // that the restore really copied.
        QCOMPARE(QFile::exists(drive + "/Rock/Song.mp3"), !refused);
        if (refused) {
            QCOMPARE(dialogs.asked.last().text, "ERRORE\n\n" + refusal);
            QCOMPARE(hashesBelow(drive), before);
        }

        // The tool says it on standard error; its players are simulated ones unless told not.
        QTemporaryDir config;
        QProcessEnvironment env = Lirano4Cli::environment(config.path(), place.path());
        // The temporary QSettings object is destroyed at the end of this statement, which writes
        // the file out before the tool starts and reads it.
        if (kind != "simulated")
            QSettings(config.path() + "/Travox/Lirano4Manager.conf", QSettings::IniFormat)
                    .remove("Device/SimulatedVolume");
        // The tool is a separate process with an environment of its own, so it needs the row's
        // home passed explicitly to judge the disk in the same way.
        env.insert("HOME", QString::fromLocal8Bit(home));
        // In the accepted rows the optimizer above has already tidied the drive, so a new loose
        // song gives the tool something to change.
        writeFile(drive + "/Loose.mp3", noise(1000, 3));
        const Hashes beforeTool = hashesBelow(drive);
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(Lirano4Cli::binary(), {"optimize", drive, "--steps", "delete,move"});
        QVERIFY(tool.waitForFinished(60000));
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), refused ? 4 : 0);
        QCOMPARE(err.contains("is not the player's own volume"), refused);
        // Compares two truths: refused rows must leave the hashes equal, accepted rows must make
        // them differ.
        QCOMPARE(hashesBelow(drive) == beforeTool, refused);
    }

    // The same volume named in other ways: its own mount path in any spelling is the player, a
    // link leading to it is not.
    void drivePathSpellings_data()
    {
        QTest::addColumn<QString>("spelling"); // "volume" or "link", then what follows it
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the mount path with its slash") << "volume/" << true;
        QTest::newRow("the mount path with two slashes") << "volume//" << true;
        QTest::newRow("the mount path without a slash") << "volume" << true;
        QTest::newRow("a link to it") << "link" << false;
        QTest::newRow("a link to it, with a slash") << "link/" << false;
    }
    void drivePathSpellings()
    {
        QFETCH(QString, spelling);
        QFETCH(bool, accepted);
        ExfatVolume volume(16);
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        QTemporaryDir place;
        QVERIFY(QFile::link(volume.volumePath(), place.path() + "/LIRANO4"));
        setSetting("Device/VolumesRoot", QStringList {volume.mountRoot()});
        QString path = spelling;
        // Turns the row's pattern into a real path: "volume//" becomes the mount path plus two
        // slashes, "link/" the path of the link plus one.
        path.replace("volume", volume.volumePath()).replace("link", place.path() + "/LIRANO4");

        QTemporaryDir helper;
        setSetting("Device/FormatProgram", recordingFormatter(helper, 0));
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // Calls the formatting step directly with the path, without the discovery, download and
        // questions that come before it in a whole installation.
        QCOMPARE(procs.FormatLiranoDisk(path), accepted);
        setSetting("Device/FormatProgram", QVariant());
        // The accepted spellings share one expected result, so the extra slashes must be gone by
        // the time the helper is given the mount path.
        const QStringList expected
                = accepted ? QStringList {volume.device(), volume.volumePath()} : QStringList();
        QCOMPARE(recordedArguments(helper), expected);
    }

    // The Linux helper itself, started as the program starts it: DEVICE MOUNTPOINT.
    void formatHelperRefusesWrongDisks_data()
    {
        // Only the last row may format. In the others the device is a real exFAT volume, so the
        // script has to notice what is wrong with the pair or with the volume's state.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("formats");
        QTest::newRow("a folder that is no mount point") << "folder" << false;
        QTest::newRow("the root folder") << "root" << false;
        QTest::newRow("a mount point of another device") << "other device" << false;
        QTest::newRow("a volume labelled OTHER") << "other label" << false;
        QTest::newRow("a volume mounted a second time") << "twice" << false;
        QTest::newRow("a bind mount of a folder of the volume") << "bind folder" << false;
        QTest::newRow("the player's volume") << "player" << true;
    }
    void formatHelperRefusesWrongDisks()
    {
        QFETCH(QString, kind);
        QFETCH(bool, formats);
        ExfatVolume volume(16, kind == "other label" ? "OTHER" : "LIRANO4", "LIRANO4");
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        std::unique_ptr<ExfatVolume> second;
        QTemporaryDir elsewhere;
        std::unique_ptr<BindMount> bind;
        // Stays the true mount path for the player, other label and twice kinds; the remaining
        // ones pass a different second argument.
        QString mountPoint = volume.volumePath();
        if (kind == "folder") {
            mountPoint = volume.volumePath() + "/Songs";
            QVERIFY(QDir().mkpath(mountPoint));
        } else if (kind == "root") {
            mountPoint = "/";
        } else if (kind == "other device") {
            second = std::make_unique<ExfatVolume>(16);
            QVERIFY2(second->isValid(), qPrintable(second->error()));
            // Both volumes are valid players by themselves; what is wrong is that the mount point
            // belongs to the other device.
            mountPoint = second->volumePath();
        } else if (kind == "twice") {
            // The arguments are left correct here: the refusal has to come from finding the same
            // device mounted in another place too.
            bind = std::make_unique<BindMount>(volume.volumePath(), elsewhere.path() + "/again");
            QVERIFY(bind->mounted);
        } else if (kind == "bind folder") {
            QVERIFY(QDir().mkpath(volume.volumePath() + "/Songs"));
            bind = std::make_unique<BindMount>(volume.volumePath() + "/Songs",
                                               elsewhere.path() + "/LIRANO4");
            QVERIFY(bind->mounted);
            mountPoint = bind->target;
        }
        writeFile(volume.volumePath() + "/Rock/Song.mp3", "song");
        // Formatting gives a file system a new identifier, so comparing it before and after tells
        // whether the device was rewritten, whatever the script reports.
        const QString uuid = volumeUuid(volume.device());

        QProcess p;
        // Merged, so the message is found whether the script writes it to standard output or to
        // standard error, and a failed check can print it all.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(sourceDir() + "/scripts/format-lirano4.sh", {volume.device(), mountPoint});
        QVERIFY(p.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(p.readAll());
        QCOMPARE(p.exitCode() == 0, formats);
        if (formats) {
            QVERIFY(volumeUuid(volume.device()) != uuid);
            // Read from the device itself: the new file system must carry the label by which the
            // player is recognised.
            QCOMPARE(runProgram("blkid", {"-s", "LABEL", "-o", "value", volume.device()}),
                     QStringLiteral("LIRANO4"));
            QVERIFY(QFileInfo(volume.volumePath()).isDir());
            QVERIFY(!QFile::exists(volume.volumePath() + "/Rock/Song.mp3"));
        } else {
            // The script's own prefix shows that it ended with a message of its own and not, say,
            // because it couldn't be started.
            QVERIFY2(output.contains("format-lirano4:"), qPrintable(output));
            QCOMPARE(volumeUuid(volume.device()), uuid);
            QVERIFY(QFile::exists(volume.volumePath() + "/Rock/Song.mp3"));
        }
    }

private:
    // A member, so it is already listening when initTestCase asks and goes on serving until the
    // last test has ended.
    TestHttpServer server;
};

L4_TEST_CLASS(TstWrongDisk)
#include "tst_wrongdisk.moc"
