#include "faultkit.h"

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"

#include "maintenance/downloadmanager.h"
#include "maintenance/maintenanceprocedures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Python that writes one archive: `out` is its path, `outside` a folder of the test's beyond the
// temporary download folder, `base()` adds a normal system to a zip.
const char *const Prelude = R"(
import io, os, struct, sys, tarfile, zipfile
out, outside = sys.argv[1], sys.argv[2]
def blob(n, seed):
    import random
    r = random.Random(seed)
    return bytes(r.getrandbits(8) for _ in range(n))
def entry(zf, name, data, mode=None):
    zi = zipfile.ZipInfo(name)
    if mode is not None:
        zi.create_system = 3
        zi.external_attr = mode << 16
    zf.writestr(zi, data)
def link(zf, name, target):
    entry(zf, name, target.encode(), 0o120777)
def base(zf):
    entry(zf, 'System/Lirano/Lirano.exe', b'new system ' + blob(12000, 1))
    entry(zf, 'System/GuiProc/GuiProc.exe', b'new gui ' + blob(3000, 2))
    entry(zf, 'AUTOEXEC.BAT', b'@ECHO OFF\r\n')
)";

// The exit code of the python, or -1 when it did not end by itself.
int runPython(const QString &code, const QStringList &args)
{
    QProcess p;
    // With -c, sys.argv[0] is "-c" itself, so the first of args arrives as sys.argv[1], the `out`
    // of the prelude, and the second as `outside`.
    p.start(QStringLiteral("python3"),
            QStringList {QStringLiteral("-c"), QString::fromLatin1(Prelude) + code} + args);
    // waitForFinished is also false when python could not be started or is still running after 60
    // seconds. A python ended by a signal fails the second test, as its exit code would mean
    // nothing.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// The row that calls zip writes this number out in its python, so the two have to change together.
const int NoZipProgram = 77; // the python's exit code when the zip program is missing

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file gives no bytes, which the size check in hostileArchive then reports.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Archives from a hostile or broken server, unpacked by the real unar and installed onto the
// player's exFAT volume: nothing is written outside the private download folder, no link or special
// file reaches the player, no question of the extractor can hang the program.
class TstArchives : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening());
        // A skip in initTestCase skips all tests of the class, not just this function.
        if (!haveUnar())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        // Has to come before any procedure runs, so that downloads go to the local server.
        setSetting("Network/DownloadBaseUrl", server.baseUrl());
        QVERIFY(outside.isValid());
        // The noise makes these bytes unlike any other file's, so a copy on the player is
        // recognised by its hash under whatever name it has.
        QVERIFY(writeFile(outside.path() + "/secret.txt",
                          "SECRET OF THE COMPUTER " + noise(64, 1)));
        QVERIFY(writeFile(outside.path() + "/folder/inner.txt", "INNER SECRET " + noise(64, 2)));
        // The well-formed update, built once and served wherever the update is not what a row is
        // about.
        plainUpdate = zipBytes(updatePackageFiles());
    }
    // QtTest calls this after each row, failed ones included, so no row finds the download folder
    // of the one before.
    void cleanup() { removeDownloadFolder(); }

    // Every archive with an entry that could land outside the download folder, or be a link,
    // a device or a pipe, is refused whole before unar writes anything.
    void hostileArchive_data()
    {
        QTest::addColumn<QString>("code"); // python writing the archive at `out`
        QTest::addColumn<bool>("isUpdate"); // served as the update package, else as the system
        QTest::addColumn<QString>("title"); // the last box
        QTest::addColumn<QString>("refusal"); // the reason in the log, "" when none is given
        QTest::addColumn<QStringList>("absent"); // must not be on the player afterwards
        const QString installed = "Fine operazioni", refused = "ERRORE",
                      updateRefused = "Download Error , Cod 2";

        QTest::newRow("entries climbing out with ../")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " entry(zf, '../evil1.txt', b'evil')\n"
                   " entry(zf, 'System/../../evil2.txt', b'evil')\n"
                   " entry(zf, '../../../../evil3.txt', b'evil')\n"
                << false << refused << "climbs out" << QStringList {};
        QTest::newRow("entries climbing out with ..\\")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " entry(zf, '..\\\\..\\\\evil.txt', b'evil')\n"
                << false << refused << "climbs out" << QStringList {};
        QTest::newRow("a folder, then climbing out with ..\\")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " entry(zf, 'System\\\\..\\\\..\\\\..\\\\evil.txt', b'evil')\n"
                << false << refused << "climbs out" << QStringList {};
        QTest::newRow("a folder, then climbing out with ../")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " entry(zf, 'a/../../evil.txt', b'evil')\n"
                << false << refused << "climbs out" << QStringList {};
        QTest::newRow("absolute paths") << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                                           " entry(zf, outside + '/absolute.txt', b'evil')\n"
                                           " entry(zf, '/etc/l4-evil.conf', b'evil')\n"
                                        << false << refused << "absolute name" << QStringList {};
        QTest::newRow("an absolute name with \\ and a drive letter")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " entry(zf, 'C:\\\\evil.txt', b'evil')\n"
                << false << refused << "absolute name" << QStringList {};
        QTest::newRow("a link out, then a file written through it")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " link(zf, 'System/out', outside)\n"
                   " entry(zf, 'System/out/through.txt', b'evil')\n"
                << false << refused << "is a link" << QStringList {};
        QTest::newRow("a link out made by zip --symlinks, then a file through it")
                << "import shutil, subprocess, tempfile\n"
                   "if not shutil.which('zip'): sys.exit(77)\n"
                   "d = tempfile.mkdtemp()\n"
                   "os.makedirs(d + '/System/Lirano')\n"
                   "open(d + '/System/Lirano/Lirano.exe', 'wb').write(blob(12000, 1))\n"
                   "os.symlink(outside, d + '/System/out')\n"
                   "subprocess.check_call(['zip', '-q', '--symlinks', '-r', out + '.zip', "
                   "'System'], cwd=d)\n"
                   "with zipfile.ZipFile(out + '.zip', 'a') as zf:\n"
                   " entry(zf, 'System/out/through.txt', b'evil')\n"
                   "os.rename(out + '.zip', out)\n"
                << false << refused << "is a link" << QStringList {};
        QTest::newRow("links to a file and a folder outside")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " link(zf, 'System/secret.txt', outside + '/secret.txt')\n"
                   " link(zf, 'System/folder', outside + '/folder')\n"
                   " link(zf, 'Images/relative.txt', '../../../secret.txt')\n"
                << false << refused << "is a link"
                << QStringList {"System/secret.txt", "System/folder", "Images/relative.txt"};
        QTest::newRow("links to devices") << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                                             " link(zf, 'System/zero.bin', '/dev/zero')\n"
                                             " link(zf, 'System/random.bin', '/dev/urandom')\n"
                                          << false << refused << "is a link"
                                          << QStringList {"System/zero.bin", "System/random.bin"};
        QTest::newRow("a device and a pipe by their Unix mode in a zip")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " entry(zf, 'System/zero.dev', b'', 0o020644)\n"
                   " entry(zf, 'System/pipe.fifo', b'', 0o010644)\n"
                << false << refused << "is a device"
                << QStringList {"System/zero.dev", "System/pipe.fifo"};
        QTest::newRow("tar with a device node, a pipe and links out")
                << "t = tarfile.open(out, 'w')\n"
                   "def add(name, data=None, **kw):\n"
                   " ti = tarfile.TarInfo(name)\n"
                   " for k, v in kw.items(): setattr(ti, k, v)\n"
                   " if data is not None: ti.size = len(data)\n"
                   " t.addfile(ti, io.BytesIO(data) if data is not None else None)\n"
                   "add('System/Lirano/Lirano.exe', b'new system ' + blob(12000, 1))\n"
                   "add('AUTOEXEC.BAT', b'@ECHO OFF')\n"
                   "add('System/zero.dev', type=tarfile.CHRTYPE, devmajor=1, devminor=5)\n"
                   "add('System/pipe.fifo', type=tarfile.FIFOTYPE)\n"
                   "add('System/out.dir', type=tarfile.SYMTYPE, linkname=outside)\n"
                   "add('System/hard.lnk', type=tarfile.LNKTYPE, linkname=outside + "
                   "'/secret.txt')\n"
                   "t.close()\n"
                << false << refused << "is a device"
                << QStringList {"System/out.dir", "System/hard.lnk"};
        QTest::newRow("a hard link out in a tar")
                << "t = tarfile.open(out, 'w')\n"
                   "ti = tarfile.TarInfo('System/Lirano/Lirano.exe')\n"
                   "data = b'new system ' + blob(12000, 1)\n"
                   "ti.size = len(data)\n"
                   "t.addfile(ti, io.BytesIO(data))\n"
                   "ti = tarfile.TarInfo('System/hard.lnk')\n"
                   "ti.type = tarfile.LNKTYPE\n"
                   "ti.linkname = outside + '/secret.txt'\n"
                   "t.addfile(ti)\n"
                   "t.close()\n"
                << false << refused << "is a link" << QStringList {"System/hard.lnk"};
        QTest::newRow("names that differ only in case")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " entry(zf, 'System/LIRANO/LIRANO.EXE', b'upper ' + blob(12000, 3))\n"
                   " entry(zf, 'system/lirano/lirano.exe', b'lower ' + blob(12000, 4))\n"
                   " entry(zf, 'autoexec.bat', b'lower start')\n"
                << false << installed << "" << QStringList {};
        QTest::newRow("a huge declared size")
                << "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as zf:\n base(zf)\n"
                   " entry(zf, 'System/big.bin', b'A' * 20000)\n"
                   "b = bytearray(open(out, 'rb').read())\n"
                   "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
                   " i = b.find(sig)\n"
                   " while i >= 0:\n"
                   "  struct.pack_into('<I', b, i + at, 0xFFFFFFF0)\n"
                   "  i = b.find(sig, i + 4)\n"
                   "open(out, 'wb').write(b)\n"
                << false << refused << "would unpack to more than" << QStringList {};
        // Told truly, but a hundred times the archive and more: a bomb, not a system.
        QTest::newRow("an archive that unpacks to over a hundred times its size")
                << "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as zf:\n base(zf)\n"
                   " zf.writestr('System/zeros.bin', bytes(4000000))\n"
                << false << refused << "would unpack to more than"
                << QStringList {"System/zeros.bin"};
        QTest::newRow("a password-protected archive")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   "b = bytearray(open(out, 'rb').read())\n"
                   "for sig, at in ((b'PK\\x03\\x04', 6), (b'PK\\x01\\x02', 8)):\n"
                   " i = b.find(sig)\n"
                   " while i >= 0:\n"
                   "  struct.pack_into('<H', b, i + at, struct.unpack_from('<H', b, i + at)[0] | "
                   "1)\n"
                   "  i = b.find(sig, i + 4)\n"
                   "open(out, 'wb').write(b)\n"
                << false << refused << "" << QStringList {};
        QTest::newRow("the same name twice and the archive's own name")
                << "with zipfile.ZipFile(out, 'w') as zf:\n base(zf)\n"
                   " entry(zf, 'System/twice.txt', b'one')\n"
                   " entry(zf, 'System/twice.txt', b'two')\n"
                   " entry(zf, 'LiranoAll.zip', b'not the archive')\n"
                << false << installed << "" << QStringList {};
        QTest::newRow("update package with a link out")
                << "with zipfile.ZipFile(out, 'w') as zf:\n"
                   " entry(zf, 'LiranoUpdate/Update.bin', b'update ' + blob(12000, 5))\n"
                   " link(zf, 'LiranoUpdate/secret.bin', outside + '/secret.txt')\n"
                << true << updateRefused << "is a link" << QStringList {"LiranoUpdate/secret.bin"};
        QTest::newRow("update package climbing out with ..\\")
                << "with zipfile.ZipFile(out, 'w') as zf:\n"
                   " entry(zf, 'LiranoUpdate/Update.bin', b'update ' + blob(12000, 5))\n"
                   " entry(zf, 'LiranoUpdate\\\\..\\\\..\\\\..\\\\evil.txt', b'evil')\n"
                << true << updateRefused << "climbs out" << QStringList {};
    }
    void hostileArchive()
    {
        QFETCH(QString, code);
        QFETCH(bool, isUpdate);
        QFETCH(QString, title);
        QFETCH(QString, refusal);
        QFETCH(QStringList, absent);

        QTemporaryDir stage;
        const QString archive = stage.path() + "/archive";
        const int made = runPython(code, {archive, outside.path()});
        if (made == NoZipProgram)
            QSKIP("the zip program is not installed");
        QCOMPARE(made, 0);
        QByteArray bytes = readAll(archive);
        // The download rule wants more than 9999 bytes.
        QVERIFY(bytes.size() > 9999);
        server.serve(AllPath, isUpdate ? zipBytes(systemArchiveFiles()) : bytes);
        server.serve(UpdatePath, isUpdate ? bytes : plainUpdate);

        ExfatVolume volume(32);
        if (!volume.isValid())
            QSKIP(qPrintable(volume.error()));
        PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
        player.pointSettingsHere();
        player.addSystemFiles();
        addSongs(volume.volumePath(), "Rock", 5, 20000, 6);
        const Hashes before = player.snapshot();
        const Hashes outsideBefore = hashesBelow(outside.path());
        const Hashes homeBefore = filesBesideDownloads();
        const QString temporary = QDir::tempPath();
        auto around = [&] { return entriesOf(temporary) + entriesOf(temporary + "/.."); };
        const QStringList aroundBefore = around();

        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        LogCapture log;
        QElapsedTimer t;
        t.start();
        procs.reinstallOpSysOnly();
        QVERIFY(t.elapsed() < 60000);

        QCOMPARE(dialogs.titles().last(), title);
        if (!refusal.isEmpty()) {
            QVERIFY2(log.contains("refused: ") && log.contains(refusal),
                     qPrintable(log.lines.join('\n')));
            // A refusal is no failure of the unpacking program: no exit code is told for it.
            QVERIFY2(!log.contains("failed, exit code"), qPrintable(log.lines.join('\n')));
        }
        // Nothing outside the private download folder was written.
        QCOMPARE(hashesBelow(outside.path()), outsideBefore);
        QCOMPARE(filesBesideDownloads(), homeBefore);
        QCOMPARE(around(), aroundBefore);
        QVERIFY(!QFileInfo::exists("/etc/l4-evil.conf"));
        // Nothing of the computer's, no link and no special file reached the player.
        const Hashes after = player.snapshot();
        const Hashes secrets = hashesBelow(outside.path());
        for (auto it = after.begin(); it != after.end(); ++it)
            QVERIFY2(!secrets.values().contains(it.value()), qPrintable(it.key()));
        for (const QString &path : absent)
            QVERIFY2(!QFileInfo(player.path(path)).exists(), qPrintable(path));
        const Hashes songs = userFiles(before);
        for (auto it = songs.begin(); it != songs.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
        if (title == QLatin1String("ERRORE"))
            QCOMPARE(after, before);
    }

    // The shared temporary folder of a fixed name that downloads once used: another local user
    // can make it first, full of files or as a link to a folder of ours. It is not used at all.
    void oldSharedFolderIsNotUsed_data()
    {
        QTest::addColumn<bool>("asLink");
        QTest::newRow("made a link to a folder of ours") << true;
        QTest::newRow("made first, with a package and unpacked files in it") << false;
    }
    void oldSharedFolderIsNotUsed()
    {
        QFETCH(bool, asLink);
        const QString shared = QDir::tempPath() + "/Lirano";
        QTemporaryDir decoy;
        QVERIFY(writeFile(decoy.path() + "/precious.txt", "keep me " + noise(100, 3)));
        QVERIFY(writeFile(decoy.path() + "/LiranoUpdate/Mine.bin", "mine " + noise(100, 4)));
        // Planted under the names a real update uses, with other bytes than the served package, so
        // using either the ready-made package or the unpacked file would show on the player.
        const QMap<QString, QByteArray> planted {
                {"LiranoUpdate.l4", zipBytes({{"LiranoUpdate/Evil.bin", noise(12000, 5)}})},
                {"LiranoUpdate/Evil.bin", "planted " + noise(12000, 6)}};
        if (asLink) {
            // link() fails when something of that name exists already, so a leftover folder ends
            // the test here and is not mistaken for the link.
            QVERIFY(QFile::link(decoy.path(), shared));
        } else {
            for (auto it = planted.begin(); it != planted.end(); ++it)
                QVERIFY(writeFile(shared + "/" + it.key(), it.value()));
        }
        const Hashes decoyBefore = hashesBelow(decoy.path());
        const Hashes sharedBefore = hashesBelow(shared);
        server.serve(UpdatePath, plainUpdate);
        PlayerVolume player;
        player.pointSettingsHere();
        player.addSystemFiles();

        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        procs.updateLiranoWithLastRelease();
        // All that the checks need is collected before the shared folder is removed, and it is
        // removed before the first check: a failed QCOMPARE leaves the function at once and would
        // leave the folder to the next row.
        const QString used = DownloadManager::downloadFolder();
        const QString target = QFileInfo(shared).symLinkTarget();
        const Hashes sharedAfter = hashesBelow(shared);
        // Removes the link itself and leaves the decoy it points to, which is still to be
        // compared.
        if (asLink)
            QFile::remove(shared);
        else
            QDir(shared).removeRecursively();

        QCOMPARE(dialogs.titles(), QStringList {"Fine operazioni"});
        // Exactly the package's files on the player, nothing of the planted ones.
        QMap<QString, QByteArray> placed;
        const auto update = updatePackageFiles();
        // section('/', 1) drops the first part of the path, so "LiranoUpdate/Update.bin" becomes
        // "Update.bin", the form of the keys read below the player's LiranoUpdate folder.
        for (auto it = update.begin(); it != update.end(); ++it)
            placed.insert(it.key().section('/', 1), it.value());
        QCOMPARE(hashesBelow(player.path("LiranoUpdate")), hashesOf(placed));
        // Neither the shared folder nor what a link there points to was touched.
        QCOMPARE(hashesBelow(decoy.path()), decoyBefore);
        // Equal hashes also mean that no file was added or removed there.
        QCOMPARE(sharedAfter, sharedBefore);
        // The link must still be the one planted, not replaced by another.
        if (asLink)
            QCOMPARE(target, decoy.path());
        QVERIFY(!used.startsWith(QDir::tempPath() + "/"));
        // An empty path would pass the check above but fails this one.
        QVERIFY(used.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                + "/"));
    }

    // Special files among those a backup or a restore copies: a pipe once hung the program for
    // ever (opening it waits for a writer), a device link poured its bytes onto the other side.
    void specialFiles_data()
    {
        QTest::addColumn<bool>("backup"); // found among the player's playlists, else in a backup
        QTest::addColumn<QString>("kind");
        // No file to keep: left out, and the closing box says so by name.
        QTest::newRow("restore, a link to /dev/zero") << false << "zero";
        QTest::newRow("restore, a link to a folder outside") << false << "folder";
        QTest::newRow("restore, a named pipe") << false << "fifo";
        QTest::newRow("restore, a dangling link") << false << "dangling";
        QTest::newRow("backup, a named pipe among the playlists") << true << "fifo";
        QTest::newRow("backup, a link to /dev/zero among the playlists") << true << "zero";
    }
    void specialFiles()
    {
        QFETCH(bool, backup);
        QFETCH(QString, kind);
        PlayerVolume player;
        player.pointSettingsHere();
        QTemporaryDir computer;
        const QString source = backup ? player.volumePath() : computer.path();
        addSongs(source, "Rock", 3, 5000, 7);
        if (backup)
            player.addPlaylist("Mine.pls", {playerPathOf("Rock/Song000.mp3")});
        const Hashes songs = hashesBelow(source);
        const QString special
                = source + (backup ? "/System/Playlist/Special.pls" : "/Rock/Special.mp3");
        if (kind == "fifo")
            QCOMPARE(QProcess::execute("mkfifo", {special}), 0);
        else
            QVERIFY(QFile::link(kind == "zero"             ? QStringLiteral("/dev/zero")
                                        : kind == "folder" ? outside.path() + "/folder"
                                                           : source + "/nowhere.mp3",
                                special));

        ScriptedDialogs dialogs;
        dialogs.directories << computer.path();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QElapsedTimer t;
        t.start();
        if (backup)
            procs.makeSecurityCopyOfSongs();
        else
            procs.restoreSecurityCopyOfSongs();
        QVERIFY(t.elapsed() < 20000);

        QCOMPARE(dialogs.titles(), QStringList {"Fatto"});
        QVERIFY2(dialogs.asked.first().text.contains(QFileInfo(special).fileName()),
                 qPrintable(dialogs.asked.first().text));
        const Hashes copied = backup ? hashesBelow(computer.path()) : player.snapshot();
        for (auto it = songs.begin(); it != songs.end(); ++it)
            QCOMPARE(copied.value(it.key()), it.value());
        QCOMPARE(copied.size(), songs.size());
    }

private:
    // Lives as long as the test object, so the address stored in the settings by initTestCase
    // stays valid for all rows.
    TestHttpServer server;
    // Stands for the rest of the computer: no procedure is given this path, and just the crafted
    // links and names lead to it.
    QTemporaryDir outside;
    QByteArray plainUpdate;
};

L4_TEST_CLASS(TstArchives)
#include "tst_archives.moc"
