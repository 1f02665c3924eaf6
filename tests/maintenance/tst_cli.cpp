// The maintenance commands of the lirano4 tool, run as the real program against real exFAT
// volumes and a local download server.

#include "maintenancefixtures.h"

#include "support/exfatvolume.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/slowplayer.h"
#include "support/testhttpserver.h"

#include "fileops/drivelock.h"
#include "maintenance/systemintegrity.h"
#include "support/songbytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include <signal.h>

namespace {

using Hashes = QMap<QString, QByteArray>;

const QString UpdatePath = QStringLiteral("/download/Lirano4/LiranoUpdate.l4");

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// What a backup of the player holds: everything but the system, of which only the playlists.
Hashes backedUp(const Hashes &player)
{
    Hashes out;
    for (auto it = player.begin(); it != player.end(); ++it) {
        const QString top = it.key().section('/', 0, 0).toLower();
        const QString second = it.key().section('/', 1, 1).toLower();
        if (top == "bridges" || top == "effects" || top == "autoexec.bat"
            || (top == "system" && second != "playlist"))
            continue;
        out.insert(it.key(), it.value());
    }
    return out;
}

} // namespace

class TstCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFileInfo(Lirano4Cli::binary()).isExecutable())
            QSKIP("the lirano4 tool is not built");
        QVERIFY(server.isListening());
    }

    void backupThenRestoreIsByteIdentical();
    void restoreOverwrite_data();
    void restoreOverwrite();
    void updateArchive_data();
    void updateArchive();
    void passwordOfTheAddressNotShown();
    void check_data();
    void check();
    void unansweredQuestionRefused_data();
    void unansweredQuestionRefused();
    void ctrlCLeavesNothingHalfCopied();
    void secondRunOnThePlayerRefused_data();
    void secondRunOnThePlayerRefused();

private:
    // Runs lirano4 with its own settings (the player looked for in `mountRoot`, downloads from
    // the test's server) and its own cache, serving the server meanwhile. `watch` sees standard
    // error as it comes.
    Run lirano4(const QStringList &args, const QString &mountRoot,
                const std::function<void(QProcess &, const QString &)> &watch = {})
    {
        QProcessEnvironment env = Lirano4Cli::environment(config.path(), mountRoot);
        {
            QSettings conf(config.path() + "/Travox/Lirano4Manager.conf", QSettings::IniFormat);
            conf.setValue("Network/DownloadBaseUrl",
                          baseUrl.isEmpty() ? server.baseUrl() : baseUrl);
        }
        env.insert("XDG_CACHE_HOME", cache.path());
        QProcess p;
        p.setProcessEnvironment(env);
        Run r;
        QEventLoop loop;
        connect(&p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                &QEventLoop::quit);
        connect(&p, &QProcess::readyReadStandardError, &loop, [&] {
            r.err += QString::fromUtf8(p.readAllStandardError());
            if (watch)
                watch(p, r.err);
        });
        QTimer::singleShot(180000, &loop, &QEventLoop::quit);
        p.start(Lirano4Cli::binary(), args);
        if (!p.waitForStarted(10000))
            return r;
        loop.exec();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
            return r;
        }
        r.err += QString::fromUtf8(p.readAllStandardError());
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        if (p.exitStatus() == QProcess::NormalExit)
            r.exitCode = p.exitCode();
        return r;
    }

    TestHttpServer server;
    QString baseUrl; // the server's address unless set
    QTemporaryDir config;
    QTemporaryDir cache;
};

// The songs and playlists go out to a new folder and come back onto an emptied player as they
// were, byte for byte; the system files are not part of the backup.
void TstCli::backupThenRestoreIsByteIdentical()
{
    ExfatVolume volume(32);
    if (!volume.isValid())
        QSKIP(qPrintable(volume.error()));
    PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
    player.addSystemFiles();
    player.addFile("BRIDGES/Bridge.mp3", noise(500, 1));
    player.addFile("System/Playlist/Mine.pls", "Rock\\Song.mp3\r\n");
    player.addFile("Rock/Song.mp3", noise(2500000, 2)); // more than one chunk
    player.addFile("Rock/Live/Encore.mid", noise(2000, 3));
    player.addFile("Best.Of/Hit.kar", noise(1000, 4));
    player.addFile("Ballate/Città.mp3", noise(3000, 5));
    // Hidden and dot-less names are songs like any other.
    player.addFile("Rock/README", noise(700, 6));
    player.addFile("Rock/.hidden.mid", noise(800, 7));
    player.addFile(".mine/x.mid", noise(900, 8));
    const Hashes before = player.snapshot();
    QTemporaryDir outside;
    const QString dest = outside.path() + "/backup";

    // The player found by discovery; the backup read back from its disk before "Fatto".
    const Run saved = lirano4({"backup", dest, "--verify"}, volume.mountRoot());
    QVERIFY2(saved.exitCode == 0, qPrintable(saved.err));
    QVERIFY2(saved.err.contains("Verifica della copia di backup..."), qPrintable(saved.err));
    QVERIFY2(saved.err.contains("lirano4 backup: Fatto: Fatto"), qPrintable(saved.err));
    QCOMPARE(PlayerVolume::onFolder(dest).snapshot(), backedUp(before));
    QCOMPARE(player.snapshot(), before);

    for (const char *folder : {"Rock", "Best.Of", "Ballate", "System/Playlist", ".mine"})
        QVERIFY(QDir(player.path(folder)).removeRecursively());
    const Run restored = lirano4({"restore", volume.volumePath(), dest}, outside.path());
    QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
    QVERIFY2(restored.err.contains("lirano4 restore: Fatto: Fatto"), qPrintable(restored.err));
    QCOMPARE(player.snapshot(), before);
    QCOMPARE(PlayerVolume::onFolder(dest).snapshot(), backedUp(before));
}

void TstCli::restoreOverwrite_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("by default the player's file is kept") << QStringList {} << false;
    QTest::newRow("none keeps it") << QStringList {"--overwrite", "none"} << false;
    QTest::newRow("all replaces it") << QStringList {"--overwrite=all"} << true;
}

// A file both in the backup and on the player, changed there since: kept or replaced as asked;
// what is only in the backup comes back either way, what is only on the player stays.
void TstCli::restoreOverwrite()
{
    QFETCH(QStringList, options);
    QFETCH(bool, replaced);
    ExfatVolume volume(32);
    if (!volume.isValid())
        QSKIP(qPrintable(volume.error()));
    PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
    player.addSystemFiles();
    const QByteArray changed = "changed on the player " + noise(5000, 6);
    const QByteArray saved = "as saved " + noise(1500000, 7);
    player.addFile("Rock/Song.mp3", changed);
    player.addFile("Rock/Other.mp3", "only on the player");
    QTemporaryDir backup;
    QVERIFY(writeFile(backup.path() + "/Rock/Song.mp3", saved));
    QVERIFY(writeFile(backup.path() + "/Rock/New.mp3", "only in the backup"));
    QVERIFY(writeFile(backup.path() + "/ROCK/second.mp3", "same folder on exFAT"));
    const Hashes backupBefore = PlayerVolume::onFolder(backup.path()).snapshot();

    const Run r = lirano4(QStringList {"restore", volume.volumePath(), backup.path()} + options,
                          backup.path());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(!r.err.contains("declined"), qPrintable(r.err));
    QCOMPARE(player.read("Rock/Song.mp3"), replaced ? saved : changed);
    QCOMPARE(player.read("Rock/New.mp3"), QByteArray("only in the backup"));
    QCOMPARE(player.read("Rock/second.mp3"), QByteArray("same folder on exFAT"));
    QCOMPARE(player.read("Rock/Other.mp3"), QByteArray("only on the player"));
    QCOMPARE(PlayerVolume::onFolder(backup.path()).snapshot(), backupBefore);
}

void TstCli::updateArchive_data()
{
    // One entry added to a good update package; "@outside@" is the test's folder beyond the
    // download folder.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::newRow("a plain package is placed") << QString() << 0 << QByteArray() << 0;
    QTest::newRow("an entry climbing out with ..")
            << "LiranoUpdate/../../../../evil.txt" << 0 << QByteArray("evil") << 1;
    QTest::newRow("climbing out with ..\\")
            << "LiranoUpdate\\..\\..\\..\\..\\evil.txt" << 0 << QByteArray("evil") << 1;
    QTest::newRow("an absolute name") << "@outside@/absolute.txt" << 0 << QByteArray("evil") << 1;
    QTest::newRow("a link out") << "LiranoUpdate/secret.bin" << int(ZipEntry::Link)
                                << QByteArray("@outside@/secret.txt") << 1;
}

// The update as the download server has it: placed in the player's LiranoUpdate folder, or, with
// one hostile entry, refused whole before anything is unpacked: nothing outside changes, the
// player keeps what it had, and the download goes.
void TstCli::updateArchive()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    if (QStandardPaths::findExecutable("unar").isEmpty())
        QSKIP("unar is not installed (scripts/install-deps.sh)");
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.path() + "/secret.txt", "SECRET " + noise(64, 8)));
    const Hashes outsideBefore = PlayerVolume::onFolder(outside.path()).snapshot();
    QList<ZipEntry> entries;
    const Hashes package = updatePackageFiles();
    for (auto it = package.begin(); it != package.end(); ++it)
        entries << ZipEntry {it.key(), it.value()};
    if (!name.isEmpty())
        entries << ZipEntry {name.replace("@outside@", outside.path()),
                             bytes.replace("@outside@", outside.path().toUtf8()), mode};
    const QByteArray zip = rawZipBytes(entries);
    QVERIFY(zip.size() > 9999);
    server.serve(UpdatePath, zip);
    server.requests.clear();

    ExfatVolume volume(32);
    if (!volume.isValid())
        QSKIP(qPrintable(volume.error()));
    PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
    player.addSystemFiles();
    player.addFile("Rock/Song.mp3", noise(4000, 9));
    player.addFile("LiranoUpdate/Stale.bin", "stale update");
    const Hashes before = player.snapshot();

    const Run r = lirano4({"update", volume.volumePath()}, outside.path());
    QVERIFY2(r.exitCode == status, qPrintable(r.err));
    if (status == 0) {
        QVERIFY2(r.err.contains("lirano4 update: Fine operazioni: Aggiornamento scaricato."),
                 qPrintable(r.err));
        Hashes expected = before;
        expected.remove("LiranoUpdate/Stale.bin");
        for (auto it = package.begin(); it != package.end(); ++it)
            expected.insert(it.key(),
                            QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1).toHex());
        QCOMPARE(player.snapshot(), expected);
    } else {
        QVERIFY2(r.err.contains("lirano4 update: Download Error , Cod 2: "), qPrintable(r.err));
        QCOMPARE(player.snapshot(), before);
    }
    QCOMPARE(PlayerVolume::onFolder(outside.path()).snapshot(), outsideBefore);
    // Neither the package nor anything of it is left, inside the download folder or above it.
    QCOMPARE(filesBelow(cache.path()), Hashes {});
    QCOMPARE(server.requests, QStringList {UpdatePath});
}

// A user name and password in the download address reach the server, never the terminal or
// the log, also in the error the framework gives.
void TstCli::passwordOfTheAddressNotShown()
{
    ExfatVolume volume(32);
    if (!volume.isValid())
        QSKIP(qPrintable(volume.error()));
    PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
    player.addSystemFiles();
    server.serve(UpdatePath, "<html>gone</html>", 404);
    baseUrl = server.baseUrl().replace("http://", "http://me:S3cretPw@");
    const Run r = lirano4({"update", volume.volumePath(), "-v"}, volume.mountRoot());
    baseUrl.clear();
    QCOMPARE(r.exitCode, 1);
    const QString shown = r.out + r.err;
    QVERIFY2(shown.contains(server.baseUrl() + UpdatePath), qPrintable(shown));
    QVERIFY2(!shown.contains("S3cretPw") && !shown.contains("me:"), qPrintable(shown));
}

void TstCli::check_data()
{
    QTest::addColumn<QStringList>("removed"); // of the required files
    QTest::addColumn<bool>("given"); // DRIVE given, else found by discovery
    QTest::addColumn<int>("status");
    const QStringList all = SystemIntegrity::requiredFiles();
    QTest::newRow("intact") << QStringList {} << true << 0;
    QTest::newRow("intact, found") << QStringList {} << false << 0;
    QTest::newRow("the interface program missing")
            << QStringList {"System/GuiProc/GuiProc.exe"} << true << 1;
    QTest::newRow("start file and main program missing, found")
            << QStringList {all.at(0), all.at(1)} << false << 1;
    QTest::newRow("all three missing") << all << true << 1;
}

// Exactly the missing files, one a line relative to the drive, in the order of the list.
void TstCli::check()
{
    QFETCH(QStringList, removed);
    QFETCH(bool, given);
    QFETCH(int, status);
    PlayerVolume player;
    player.addSystemFiles();
    player.addFile("Rock/Song.mp3", noise(100, 10));
    for (const QString &file : removed)
        QVERIFY(QFile::remove(player.path(file)));
    const Hashes before = player.snapshot();
    const Run r
            = lirano4(given ? QStringList {"check", player.volumePath()} : QStringList {"check"},
                      player.mountRoot());
    QVERIFY2(r.exitCode == status, qPrintable(r.err));
    QStringList expected;
    for (const QString &file : SystemIntegrity::requiredFiles())
        if (removed.contains(file))
            expected << file + '\n';
    QCOMPARE(r.out, expected.join(QString()));
    QCOMPARE(player.snapshot(), before);

    // Without a player there is nothing to list, and the status says so.
    const QTemporaryDir nowhere;
    const Run none = lirano4({"check"}, nowhere.path());
    QCOMPARE(none.exitCode, 2);
    QVERIFY(none.out.isEmpty());
    QVERIFY2(none.err.contains("not found"), qPrintable(none.err));
}

void TstCli::unansweredQuestionRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("question"); // the title the refusal names
    QTest::newRow("backup into a folder that holds files") << "full dest"
                                                           << "Trovati alcuni files";
    QTest::newRow("restore of a name the player's disk cannot hold") << "bad name"
                                                                     << "Errore sulla copia";
}

// A question that no option answers is declined and named; the command changes nothing more and
// exits with 2.
void TstCli::unansweredQuestionRefused()
{
    QFETCH(QString, fault);
    QFETCH(QString, question);
    ExfatVolume volume(32);
    if (!volume.isValid())
        QSKIP(qPrintable(volume.error()));
    PlayerVolume player = PlayerVolume::onFolder(volume.volumePath());
    player.addSystemFiles();
    player.addFile("Rock/Song.mp3", noise(4000, 11));
    const Hashes before = player.snapshot();
    QTemporaryDir folder;
    QVERIFY(writeFile(folder.path() + "/keep.txt", "the user's own file"));
    if (fault == "bad name")
        QVERIFY(writeFile(folder.path() + "/Rock/What?.mp3", "exFAT cannot name this"));
    const Hashes folderBefore = PlayerVolume::onFolder(folder.path()).snapshot();

    const QString command = fault == "full dest" ? "backup" : "restore";
    const Run r = lirano4({command, volume.volumePath(), folder.path()}, folder.path());
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("lirano4 " + command + ": declined the question \"" + question + ": "),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains(": Fatto"), qPrintable(r.err));
    QCOMPARE(PlayerVolume::onFolder(folder.path()).snapshot(), folderBefore);
    Hashes expected = before;
    if (fault == "bad name") // copied before the file that could not be
        expected.insert("keep.txt", folderBefore.value("keep.txt"));
    const Hashes after = player.snapshot();
    QVERIFY2(after == before || after == expected, qPrintable(QStringList(after.keys()).join(' ')));
}

// Ctrl+C in the middle of a restore onto a slow player: the copy stops at its next safe point,
// the status says so, and every file on the player is either whole or not there.
void TstCli::ctrlCLeavesNothingHalfCopied()
{
    SlowPlayer slow(128, 8);
    if (!slow.isValid())
        QSKIP(qPrintable(slow.error()));
    PlayerVolume player = PlayerVolume::onFolder(slow.volumePath());
    player.addSystemFiles();
    const Hashes before = player.snapshot();
    QTemporaryDir backup;
    // More than the player's first megabytes, which go at the speed of its cache.
    for (int i = 0; i < 16; ++i)
        QVERIFY(writeFile(backup.path() + QStringLiteral("/Rock/Song%1.mp3").arg(i),
                          noise(3000000, 20 + i)));
    const Hashes saved = PlayerVolume::onFolder(backup.path()).snapshot();

    bool sent = false;
    const Run r = lirano4({"restore", slow.volumePath(), backup.path()}, backup.path(),
                          [&](QProcess &p, const QString &err) {
                              // At once: the copies reach the player in batches, and a stop
                              // lets the batch being flushed finish whole, so a later Ctrl+C
                              // may find the last batch already on its way.
                              if (!sent && err.contains("Ripristino copia di backup sul Lirano")) {
                                  sent = true;
                                  ::kill(pid_t(p.processId()), SIGINT);
                              }
                          });
    QVERIFY(sent);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("lirano4 restore: stopping at the next safe point")
                     && r.err.contains("lirano4 restore: stopped"),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains(": Fatto"), qPrintable(r.err));
    const Hashes after = player.snapshot();
    int restored = 0;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.contains(it.key())) {
            QCOMPARE(it.value(), before.value(it.key()));
            continue;
        }
        QVERIFY2(saved.value(it.key()) == it.value(), qPrintable(it.key()));
        ++restored;
    }
    QVERIFY2(restored < saved.size(), "the restore ran to its end: nothing was stopped");
}

// Another run holds the player (this process stands for the app): every command that changes it
// is refused with the reason, and changes nothing; once the other run ends it goes ahead.
void TstCli::secondRunOnThePlayerRefused_data()
{
    QTest::addColumn<QStringList>("args"); // DRIVE and SRC stand for the player and a backup
    QTest::addColumn<QString>("refusal"); // what standard error says
    QTest::addColumn<bool>("changes"); // the player once the other run has ended
    const QString tool = "is in use by another run";
    const QString box = "Lirano4 è già in uso da un'altra operazione";
    QTest::newRow("optimize") << QStringList {"optimize", "DRIVE"} << tool << true;
    QTest::newRow("import-sql") << QStringList {"import-sql", "DRIVE"} << tool << true;
    QTest::newRow("undo") << QStringList {"undo", "DRIVE"} << tool << false; // nothing to take back
    QTest::newRow("tag on the player")
            << QStringList {"tag", "DRIVE/Rock/Song.mp3", "--title", "New"} << tool << true;
    QTest::newRow("restore") << QStringList {"restore", "DRIVE", "SRC"} << box << true;
    QTest::newRow("update") << QStringList {"update", "DRIVE"} << box << true;
}

void TstCli::secondRunOnThePlayerRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, refusal);
    QFETCH(bool, changes);
    PlayerVolume player;
    player.addSystemFiles();
    player.addFile("Rock/Song.mp3",
                   songbytes::id3Tag({songbytes::id3TextFrame("TIT2", 0, "Old")})
                           + songbytes::mpegAudio(4000));
    player.addFile("Loose.mp3", songbytes::mpegAudio(2000));
    player.addFile("notes.txt", "unsupported, deleted by an optimize");
    QTemporaryDir backup;
    QVERIFY(writeFile(backup.path() + "/Rock/Back.mp3", noise(3000, 1)));
    if (args.first() == "update") {
        if (QStandardPaths::findExecutable("unar").isEmpty())
            QSKIP("unar is not installed (scripts/install-deps.sh)");
        server.serve(UpdatePath, zipBytes(updatePackageFiles()));
    }
    for (QString &a : args)
        a.replace("DRIVE", player.volumePath()).replace("SRC", backup.path());
    const Hashes before = player.snapshot();

    DriveLock other = DriveLock::take(player.volumePath());
    QVERIFY(other.isHeld());
    const Run refused = lirano4(args, player.mountRoot());
    QVERIFY2(refused.exitCode > 0, qPrintable(refused.err));
    QVERIFY2(refused.err.contains(refusal), qPrintable(refused.err));
    QCOMPARE(player.snapshot(), before);

    other.release();
    const Run after = lirano4(args, player.mountRoot());
    QVERIFY2(after.exitCode >= 0 && !after.err.contains(refusal), qPrintable(after.err));
    QCOMPARE(player.snapshot() != before, changes);
}

L4_MAINTENANCE_TEST(TstCli)
#include "tst_cli.moc"
