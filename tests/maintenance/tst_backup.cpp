/*
 * Runs backup, restore and verify against player volumes, with ScriptedDialogs giving the answers
 * and FakeHost standing in for the window. TstBackup makes one exFAT volume and one backup in
 * initTestCase(), and its later tests read that backup through shared members, so they depend on
 * the first step and clean up after themselves. TstBackupGuards gets a new player folder before
 * each test and each data row, so its tests may empty or damage it. Tests check the returned
 * result, the prompts that were shown and the bytes left on disk.
 */
#include "maintenancefixtures.h"

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"

#include "fileops/fileroot.h"
#include "maintenance/maintenanceprocedures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using AnswerMap = QMap<QString, int>;

namespace {
// Files by the bytes of their names, which no QString can carry when they are not UTF-8.
bool writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    // The file is opened through a descriptor because open(2) takes the name as plain bytes, while
    // QFile's own constructor would need a QString. AutoCloseHandle hands the descriptor over, so
    // it is closed when f goes out of scope.
    QFile f;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || !f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return false;
    // An error (-1) or a partial write both differ from the size and so give false.
    return f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file. Callers should
// therefore compare with content that is not empty, as namesInAnyBytes() does.
QByteArray readRaw(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray();
    return f.readAll();
}

// Answers each "File Esistente" prompt by the file it names; files not listed get No.
void answerOverwriteByName(ScriptedDialogs &dialogs, const QMap<QString, int> &byName)
{
    // The answer is queued at the moment of the prompt, so it fits whichever file the walk reaches
    // first. The map is copied into the handler, but dialogs is held by reference and must outlive
    // it. Prompts with another title get no answer from here.
    dialogs.onAsk = [&dialogs, byName](const DialogRequest &r) {
        if (r.title != QLatin1String("File Esistente"))
            return;
        // The path is the second line of the text and the name its last part: from "Il
        // File\n.../Pop/A.MP3\nEsiste già..." this takes "A.MP3", which is looked up as "a.mp3".
        // Keys in byName must therefore be lower case.
        const QString name = r.text.section(QLatin1Char('\n'), 1, 1).section(QLatin1Char('/'), -1);
        dialogs.answers.enqueue(Dialogs::Button(byName.value(name.toLower(), Dialogs::No)));
    };
}
} // namespace

// Backup and restore on the player's real file system (exFAT, names compared without case).
class TstBackup : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the other tests. A QSKIP here leaves out the whole class, so a machine that
    // cannot provide the volume reports a skip and not failures.
    void initTestCase()
    {
        volume = std::make_unique<ExfatVolume>(32);
        if (!volume->isValid())
            QSKIP(qPrintable(volume->error()));
        // The player works inside the mounted folder, so the volume has to stay alive as long as
        // the player does.
        player = std::make_unique<PlayerVolume>(PlayerVolume::onFolder(volume->volumePath()));
        player->pointSettingsHere();
        // A mix of user files, player system files and clutter left by desktop systems. Each path
        // here has its row in backupHoldsTheUsersFiles_data(), so a file added in one place
        // belongs in the other too.
        const QStringList files {"BRIDGES/Bridge01.mp3",
                                 "EFFECTS/Fx01.wav",
                                 "System/Lirano/Lirano.exe",
                                 "System/Lirano/data.fastDB",
                                 "System/Playlist/Pop.pls",
                                 "System/Playlist/Old.pls",
                                 "AUTOEXEC.BAT",
                                 "Rock/Song.mp3",
                                 "Rock/README",
                                 "Live/Old Songs/Concert.mp3",
                                 "Rock/System/Deep.mp3",
                                 "Jazz/Bridges/Blue.mid",
                                 "Best.Of/Track.kar",
                                 "travoxdev/tool.cfg",
                                 "Rock/.hidden.mp3",
                                 "LiranoUpdate/patch.bin",
                                 "LiranoImportDB.sql",
                                 "Notes",
                                 ".mine/x.mid",
                                 "Rock/._Song.mp3",
                                 "Rock/.DS_Store",
                                 ".Spotlight-V100/Store-V2/db",
                                 ".fseventsd/0001",
                                 "System Volume Information/IndexerVolumeGuid"};
        // Each file holds its own path ("Rock/README bytes"), so a copy that ended up under the
        // wrong name shows in the comparison.
        for (const QString &f : files)
            player->addFile(f, f.toUtf8() + " bytes");

        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QVERIFY(procs.SaveContents(player->drivePath(), backupDir.path()));
        QCOMPARE(dialogs.titles(), QStringList()); // empty destination, few files: no question
        // Taken once, straight after the backup. Later tests compare with this map, so it must not
        // change afterwards.
        backedUp = filesBelow(backupDir.path());
        // Read back from its disk, the backup is the player's.
        QVERIFY(procs.VerifyBackup(player->drivePath(), backupDir.path()));
    }
    void cleanupTestCase()
    {
        // The player goes first because its folder lies on the volume.
        player.reset();
        volume.reset();
    }

    void backupHoldsTheUsersFiles_data()
    {
        // System areas count only at the root of the player: "System/Lirano/Lirano.exe" is left
        // out, but "Rock/System/Deep.mp3" is the user's. System/Playlist is the exception inside
        // System. A leading dot alone does not exclude a file; only the particular names of
        // desktop systems do.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("backedUp");
        QTest::newRow("song") << "Rock/Song.mp3" << true;
        QTest::newRow("song in a dot-less folder") << "Live/Old Songs/Concert.mp3" << true;
        QTest::newRow("folder with a dot") << "Best.Of/Track.kar" << true;
        QTest::newRow("user folder named System") << "Rock/System/Deep.mp3" << true;
        QTest::newRow("user folder named Bridges") << "Jazz/Bridges/Blue.mid" << true;
        QTest::newRow("playlist") << "System/Playlist/Pop.pls" << true;
        QTest::newRow("second playlist") << "System/Playlist/Old.pls" << true;
        QTest::newRow("travoxdev") << "travoxdev/tool.cfg" << true;
        QTest::newRow("pending update") << "LiranoUpdate/patch.bin" << false;
        QTest::newRow("import file") << "LiranoImportDB.sql" << false;
        QTest::newRow("BRIDGES") << "BRIDGES/Bridge01.mp3" << false;
        QTest::newRow("EFFECTS") << "EFFECTS/Fx01.wav" << false;
        QTest::newRow("system program") << "System/Lirano/Lirano.exe" << false;
        QTest::newRow("fast database") << "System/Lirano/data.fastDB" << false;
        QTest::newRow("start file, upper case") << "AUTOEXEC.BAT" << false;
        QTest::newRow("dot-less file") << "Rock/README" << true;
        QTest::newRow("dot-less file at the root") << "Notes" << true;
        QTest::newRow("hidden file") << "Rock/.hidden.mp3" << true;
        QTest::newRow("hidden folder") << ".mine/x.mid" << true;
        QTest::newRow("macOS resource fork") << "Rock/._Song.mp3" << false;
        QTest::newRow("Finder's folder file") << "Rock/.DS_Store" << false;
        QTest::newRow("Spotlight index") << ".Spotlight-V100/Store-V2/db" << false;
        QTest::newRow("file-system events") << ".fseventsd/0001" << false;
        QTest::newRow("Windows' volume folder")
                << "System Volume Information/IndexerVolumeGuid" << false;
    }
    void backupHoldsTheUsersFiles()
    {
        // QFETCH declares a local backedUp that hides the member of the same name, which is why
        // the map is reached through this->.
        QFETCH(QString, path);
        QFETCH(bool, backedUp);
        QCOMPARE(this->backedUp.contains(path), backedUp);
        if (backedUp)
            QCOMPARE(this->backedUp.value(path), player->read(path));
    }

    void restoreBringsEverythingBack()
    {
        // Erase the songs, restore, compare with what the backup held.
        for (const QString &folder : {"Rock", "Live", "Best.Of", "Jazz"})
            QVERIFY(QDir(player->path(folder)).removeRecursively());
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QVERIFY(procs.RestoreContents(backupDir.path(), player->drivePath()));
        // The result is the same whether a prompt was answered with a replacement or not, since
        // the files still on the player hold the same bytes as the backup. Of the 12 files backed
        // up, 7 were in the erased folders, which leaves the 5 prompts counted below.
        for (auto it = backedUp.begin(); it != backedUp.end(); ++it)
            QCOMPARE(player->read(it.key()), it.value());
        // The files still there (playlists, tools, Notes, .mine/x.mid) were offered for
        // replacing, one prompt each.
        QCOMPARE(dialogs.titles().count(QStringLiteral("File Esistente")), 5);
    }

    void overwriteAnswers_data()
    {
        // The answers are keyed by lower-case file name, and a file without an entry is answered
        // No. Each row starts with all three files already on the player, so three prompts is the
        // most a row can give.
        QTest::addColumn<AnswerMap>("answers");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QStringList>("replaced");
        QTest::newRow("No keeps each target") << AnswerMap {} << 3 << QStringList {};
        QTest::newRow("Si replaces that one")
                << AnswerMap {{"b.mp3", Dialogs::Yes}} << 3 << QStringList {"b.mp3"};
        // All three names carry the answer because the order of the walk is not fixed: whichever
        // file is asked about first must settle the other two.
        QTest::newRow("Si,Tutti replaces all without asking again")
                << AnswerMap {{"a.mp3", Dialogs::YesToAll},
                              {"b.mp3", Dialogs::YesToAll},
                              {"c.mp3", Dialogs::YesToAll}}
                << 1 << QStringList {"a.mp3", "b.mp3", "c.mp3"};
    }
    void overwriteAnswers()
    {
        QFETCH(AnswerMap, answers);
        QFETCH(int, prompts);
        QFETCH(QStringList, replaced);
        QTemporaryDir source;
        for (const char *name : {"a.mp3", "b.mp3", "c.mp3"})
            QVERIFY(writeFile(source.path() + "/Pop/" + name, QByteArray("new ") + name));
        // The player spells a.mp3 in upper case: on exFAT it is the same file.
        player->addFile("Pop/A.MP3", "old a.mp3");
        // Old and new contents differ only in their first word, so the comparison below shows for
        // each file which side won.
        player->addFile("Pop/b.mp3", "old b.mp3");
        player->addFile("Pop/c.mp3", "old c.mp3");

        ScriptedDialogs dialogs;
        answerOverwriteByName(dialogs, answers);
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QVERIFY(procs.RestoreContents(source.path(), player->drivePath()));
        QCOMPARE(dialogs.asked.size(), prompts);
        // Any of the three files may come first, so the checks on the text stop at the folder and
        // do not expect a particular name.
        const DialogRequest &first = dialogs.asked.first();
        QCOMPARE(ScriptedDialogs::buttonLabels(first), (QStringList {"Si", "No", "Si,Tutti"}));
        QCOMPARE(first.defaultButton, Dialogs::Yes);
        QVERIFY(first.text.startsWith("Il File\n" + player->drivePath() + "Pop/"));
        QVERIFY(first.text.endsWith("\nEsiste già. Vuoi sostituirlo?"));
        for (const char *name : {"a.mp3", "b.mp3", "c.mp3"}) {
            const bool isReplaced = replaced.contains(QString::fromLatin1(name));
            // In the row that replaces only b.mp3, this expects "new b.mp3" but "old a.mp3" and
            // "old c.mp3". Reading "a.mp3" finds the file made as "A.MP3", since the volume
            // ignores case.
            QCOMPARE(player->read(QStringLiteral("Pop/") + name),
                     QByteArray(isReplaced ? "new " : "old ") + name);
        }
        // The volume is shared by the whole class, so the folder is removed before the next row or
        // test.
        QVERIFY(QDir(player->path("Pop")).removeRecursively());
    }

    void copyErrors_data()
    {
        // Two of the four source names cannot be stored, so going on with Si asks twice, while
        // stopping or ignoring the rest asks once. Dialogs::Cancel is the value behind the
        // Si,Tutti button in this box.
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<bool>("goodFilesCopied");
        QTest::newRow("No stops the copy") << int(Dialogs::No) << 1 << false;
        QTest::newRow("Si goes on and asks again") << int(Dialogs::Yes) << 2 << true;
        QTest::newRow("Si,Tutti goes on silently") << int(Dialogs::Cancel) << 1 << true;
    }
    void copyErrors()
    {
        QFETCH(int, answer);
        QFETCH(int, prompts);
        QFETCH(bool, goodFilesCopied);
        // Names exFAT cannot hold fail to copy, whatever the order of the walk.
        QTemporaryDir source;
        // The characters ? and * are allowed in the source folder but not in exFAT names, which
        // makes the copy fail without any change of permissions.
        for (const char *name : {"good1.mp3", "what?.mp3", "star*.mp3", "good2.mp3"})
            QVERIFY(writeFile(source.path() + "/Err/" + name, name));
        ScriptedDialogs dialogs;
        // An answer is added for every prompt, so a prompt too many shows up in the count and does
        // not run into an empty queue.
        dialogs.onAsk
                = [&](const DialogRequest &) { dialogs.answers.enqueue(Dialogs::Button(answer)); };
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // Not everything arrived: that is never a success.
        QVERIFY(!procs.RestoreContents(source.path(), player->drivePath()));
        // The full list of titles is compared, so an overwrite question or any other box would
        // fail the test as well.
        QCOMPARE(dialogs.titles(), QVector<QString>(prompts, "Errore sulla copia").toList());
        QCOMPARE(ScriptedDialogs::buttonLabels(dialogs.asked.first()),
                 (QStringList {"Si", "No", "Si,Tutti"}));
        // Si,Tutti keeps its Cancel role; Enter is Si, and Escape No (never "ignore them all").
        QCOMPARE(dialogs.asked.first().buttons.at(2).first, Dialogs::Cancel);
        QCOMPARE(dialogs.asked.first().defaultButton, Dialogs::Yes);
        QCOMPARE(dialogs.asked.first().escapeButton, Dialogs::No);
        QVERIFY(dialogs.asked.first().text.endsWith(
                "\non è stato copiato. Vuoi continuare a copiare?"));
        // Nothing is checked after No: how many good files arrived before the stop depends on the
        // order of the walk.
        if (goodFilesCopied) {
            QVERIFY(player->exists("Err/good1.mp3"));
            QVERIFY(player->exists("Err/good2.mp3"));
        }
        QDir(player->path("Err")).removeRecursively();
    }

    void stopDuringTheCopy()
    {
        QTemporaryDir source;
        for (int i = 0; i < 20; ++i)
            QVERIFY(writeFile(source.path() + QStringLiteral("/Stop/%1.mp3").arg(i), "x"));
        // Just one of the 20 files exists on the player, so there is a single overwrite prompt,
        // and that is where the stop is raised.
        player->addFile("Stop/0.mp3", "old");
        ScriptedDialogs dialogs;
        FakeHost host;
        // STOP is confirmed while the overwrite prompt is open.
        dialogs.onAsk = [&](const DialogRequest &) { host.abort = true; };
        // The prompt itself is answered Yes, so it is the abort flag and not a refusal that ends
        // the copy and makes the result false.
        dialogs.answers << Dialogs::Yes;
        MaintenanceProcedures procs(&host);
        QVERIFY(!procs.RestoreContents(source.path(), player->drivePath()));
        QCOMPARE(dialogs.asked.size(), 1);
        QVERIFY(QDir(player->path("Stop")).entryList(QDir::Files).size() < 20);
        QDir(player->path("Stop")).removeRecursively();
    }

private:
    // Members are destroyed in reverse order, so keep the volume declared before the player that
    // works on it.
    std::unique_ptr<ExfatVolume> volume;
    std::unique_ptr<PlayerVolume> player;
    QTemporaryDir backupDir;
    // Path relative to the backup folder, with the bytes found there.
    QMap<QString, QByteArray> backedUp;
};

// The listing rules and guards that do not need the exFAT volume.
class TstBackupGuards : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a test may change the
    // player freely. Of the files made here only Rock/Song.mp3 is the user's; the system files are
    // there to be left out.
    void init()
    {
        player = std::make_unique<PlayerVolume>();
        player->pointSettingsHere();
        player->addSystemFiles();
        player->addFile("Rock/Song.mp3", "song");
    }

    void entryCountQuestion_data()
    {
        // The question comes above 1000 files, not at 1000, so the rows sit on both sides of the
        // limit.
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("asked");
        QTest::newRow("1000 entries") << 1000 << false;
        QTest::newRow("1001 entries") << 1001 << true;
    }
    void entryCountQuestion()
    {
        QFETCH(int, files);
        QFETCH(bool, asked);
        // With the song gone, the files made below are the only ones that count. System files and
        // folders do not add to the number, as the 1001 in the prompt shows.
        QFile::remove(player->path("Rock/Song.mp3"));
        for (int i = 0; i < files; ++i)
            player->addFile(QStringLiteral("Many/%1.mp3").arg(i), "x");
        QTemporaryDir dest;
        ScriptedDialogs dialogs;
        dialogs.answers << Dialogs::No;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // The queued answer is No, so the backup fails exactly when the question is asked. In the
        // 1000 row the answer stays unused.
        QCOMPARE(procs.SaveContents(player->drivePath(), dest.path()), !asked);
        if (asked) {
            QCOMPARE(dialogs.titles(), QStringList {"BackUp"});
            QCOMPARE(dialogs.asked.first().text,
                     QStringLiteral("Saranno copiati 1001 files\n\nVuoi continuare ?"));
            QCOMPARE(dialogs.asked.first().defaultButton, Dialogs::No);
            QVERIFY(filesBelow(dest.path()).isEmpty());
        } else {
            QCOMPARE(dialogs.titles(), QStringList());
            QCOMPARE(filesBelow(dest.path()).size(), files);
        }
    }

    void nonEmptyDestination_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No keeps it") << int(Dialogs::No);
        QTest::newRow("Yes empties it") << int(Dialogs::Yes);
    }
    void nonEmptyDestination()
    {
        QFETCH(int, answer);
        QTemporaryDir dest;
        QTemporaryDir outside;
        QVERIFY(writeFile(dest.path() + "/old.txt", "old"));
        QVERIFY(writeFile(outside.path() + "/precious.txt", "keep me"));
        // A link to a folder is the risky case when emptying the destination: following it would
        // delete files outside.
        QVERIFY(QFile::link(outside.path(), dest.path() + "/link"));
        ScriptedDialogs dialogs;
        dialogs.answers << Dialogs::Button(answer);
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QCOMPARE(procs.SaveContents(player->drivePath(), dest.path()), answer == Dialogs::Yes);
        QCOMPARE(dialogs.titles(), QStringList {"Trovati alcuni files"});
        QCOMPARE(dialogs.asked.first().text,
                 QStringLiteral("ATTENZIONE! Il contenuto della cartella di destinazione verrà "
                                "cancellato.\n\nVuoi continuare ?"));
        QCOMPARE(QFile::exists(dest.path() + "/old.txt"), answer != Dialogs::Yes);
        // A link in the destination goes, what it points to stays.
        QVERIFY(QFile::exists(outside.path() + "/precious.txt"));
        // After Yes the backup holds the song alone: the old file and the link are gone, and the
        // player's system files were not copied.
        if (answer == Dialogs::Yes)
            QCOMPARE(filesBelow(dest.path()).keys(), QStringList {"Rock/Song.mp3"});
    }

    void destinationOverlappingThePlayer_data()
    {
        // An overlap would make the backup copy into its own source, or empty the player along
        // with the destination. The last row is the mount root itself, which contains the player's
        // folder.
        QTest::addColumn<QString>("folder"); // relative to the mount root
        QTest::newRow("the player itself") << "LIRANO4";
        QTest::newRow("a folder on the player") << "LIRANO4/Rock";
        QTest::newRow("a folder on the player not made yet") << "LIRANO4/backups/new";
        QTest::newRow("a folder holding the player") << "";
    }
    void destinationOverlappingThePlayer()
    {
        QFETCH(QString, folder);
        const QString path = player->mountRoot() + QLatin1Char('/') + folder;
        const auto before = player->snapshot();
        ScriptedDialogs dialogs;
        // Every question would be accepted, so a refusal can only come from the overlap check, and
        // it has to come before any box opens.
        dialogs.answers << Dialogs::Yes << Dialogs::Yes << Dialogs::Yes;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // Looked up before the backup is tried, so that the call cannot influence which cases go
        // on to the restore.
        const bool there = QFileInfo(path).isDir();
        QVERIFY(!procs.SaveContents(player->drivePath(), path));
        if (there) // a restore from a folder that is not there has nothing to copy
            QVERIFY(!procs.RestoreContents(path, player->drivePath()));
        QCOMPARE(dialogs.titles(), QStringList());
        QCOMPARE(player->snapshot(), before);
    }

    void namesInAnyBytes()
    {
        // Names as another computer may have left them: not UTF-8, hidden, without a dot.
        const QList<QByteArray> names {"Rock/Canzone \xe8 bella.mp3", "Caf\xe9/in.mid",
                                       "Rock/.hidden.mid", "Rock/README"};
        // Paths are put together as bytes from here on. A lone \xe8 or \xe9 is not valid UTF-8 and
        // would be lost in a conversion to QString and back.
        const QByteArray volume = QFile::encodeName(player->volumePath());
        QVERIFY(::mkdir((volume + "/Caf\xe9").constData(), 0755) == 0);
        // writeRaw() creates no folders. Rock is there from init(), and the other folder was made
        // just above with its raw name.
        for (const QByteArray &name : names)
            QVERIFY(writeRaw(volume + '/' + name, "song " + name));
        QTemporaryDir dest;
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QVERIFY(procs.SaveContents(player->drivePath(), dest.path()));
        QVERIFY(procs.VerifyBackup(player->drivePath(), dest.path()));
        const QByteArray saved = QFile::encodeName(dest.path());
        for (const QByteArray &name : names)
            QCOMPARE(readRaw(saved + '/' + name), "song " + name);

        // Back onto an emptied player, by the same bytes.
        QVERIFY(FileRoot(player->volumePath()).removeTree(QString(), {}, true));
        QVERIFY(procs.RestoreContents(dest.path(), player->drivePath()));
        for (const QByteArray &name : names)
            QCOMPARE(readRaw(volume + '/' + name), "song " + name);
        QCOMPARE(dialogs.titles(), QStringList());
        // Both trees are removed through FileRoot because the temporary folders' own cleanup works
        // with QString names and could not name these files.
        QVERIFY(FileRoot(dest.path()).removeTree(QString(), {}, true));
        QVERIFY(FileRoot(player->volumePath()).removeTree(QString(), {}, true));
    }

    void restoreLeavesOutTheSystemAreas()
    {
        // A folder that holds what the player runs at its next start is no backup of songs.
        QTemporaryDir source;
        // The lower-case "bridges" is on purpose: the system areas are recognised whatever the
        // case of their names.
        const QStringList system {"LiranoUpdate/LiranoUpdate.bin", "LiranoImportDB.sql",
                                  "System/Lirano/Lirano.exe", "AUTOEXEC.BAT", "bridges/Bridge.mp3"};
        for (const QString &f : system)
            QVERIFY(writeFile(source.path() + '/' + f, "from the folder"));
        // Playlists lie inside System but belong to the user, so this file must arrive while its
        // neighbour Lirano.exe is left out.
        QVERIFY(writeFile(source.path() + "/System/Playlist/Mine.pls", "mine"));
        QVERIFY(writeFile(source.path() + "/Pop/New.mp3", "new"));
        ScriptedDialogs dialogs;
        dialogs.directories << source.path();
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // Replacing everything is what put the system there.
        dialogs.onAsk = [&](const DialogRequest &) { dialogs.answers << Dialogs::YesToAll; };
        // The whole command is run here, not just RestoreContents(), because the closing message
        // has to tell the user what was left out.
        procs.restoreSecurityCopyOfSongs();
        // A single box also proves that system files are dropped before the overwrite question:
        // AUTOEXEC.BAT and Lirano.exe exist on the player, yet nothing was asked about them.
        QCOMPARE(dialogs.titles(), QStringList {"Fatto"});
        QVERIFY2(dialogs.asked.last().text.contains("aree di sistema"),
                 qPrintable(dialogs.asked.last().text));
        QVERIFY(dialogs.asked.last().text.contains("LiranoUpdate"));
        QCOMPARE(player->read("Pop/New.mp3"), QByteArray("new"));
        QCOMPARE(player->read("System/Playlist/Mine.pls"), QByteArray("mine"));
        // This is the content the player had from init(), not "from the folder".
        QCOMPARE(player->read("System/Lirano/Lirano.exe"), QByteArray("MZ lirano"));
        QVERIFY(player->read("AUTOEXEC.BAT").startsWith("@echo off"));
        QVERIFY(!player->exists("LiranoUpdate") && !player->exists("LiranoImportDB.sql"));
        QVERIFY(!player->exists("bridges"));
    }

    void verifyFindsWhatDiffers_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("one byte changed") << "byte";
        QTest::newRow("cut short") << "short";
        QTest::newRow("missing") << "missing";
        QTest::newRow("a folder missing") << "folder";
    }
    void verifyFindsWhatDiffers()
    {
        // The value picks the damage done below. Any text other than the first three removes the
        // folder.
        QFETCH(QString, change);
        player->addFile("Rock/Big.mp3", noise(2500000, 3)); // more than one chunk
        player->addFile("Jazz/Empty/.keep", "x");
        QTemporaryDir dest;
        ScriptedDialogs dialogs;
        FakeHost host;
        MaintenanceProcedures procs(&host);
        QVERIFY(procs.SaveContents(player->drivePath(), dest.path()));
        // The untouched copy must pass first, so that the later failure can only come from the
        // damage.
        QVERIFY(procs.VerifyBackup(player->drivePath(), dest.path()));
        const QString copy = dest.path() + "/Rock/Big.mp3";
        QByteArray bytes = filesBelow(dest.path()).value("Rock/Big.mp3");
        QString named = "Big.mp3";
        if (change == "byte") {
            // Flipping one bit always changes the byte and keeps the file size, so only a
            // comparison of contents can find it. Its place, 2000000 of 2500000, lies far from the
            // start, so checking just the beginning would miss it.
            bytes[2000000] = char(bytes.at(2000000) ^ 1);
            QVERIFY(writeFile(copy, bytes));
        } else if (change == "short") {
            QVERIFY(writeFile(copy, bytes.left(1000)));
        } else if (change == "missing") {
            QVERIFY(QFile::remove(copy));
        } else {
            // The whole branch goes, so the reason has to name the missing folder and not just a
            // file inside it.
            QVERIFY(QDir(dest.path() + "/Jazz").removeRecursively());
            named = "Jazz";
        }
        QVERIFY(!procs.VerifyBackup(player->drivePath(), dest.path()));
        // The reason is kept in procs, so the same object that ran the failed check has to show
        // it.
        procs.showDownloadError(0); // the next failure box carries the reason
        QVERIFY2(dialogs.asked.last().text.contains(named), qPrintable(dialogs.asked.last().text));
        QVERIFY(dialogs.asked.last().text.contains("non corrisponde"));
    }

    void removeDirKeepsThePlayerRoot()
    {
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // A folder that does not exist counts as removed.
        QVERIFY(procs.RemoveDir(player->path("no such folder"), host.progress()));
        // For the drive root only the contents go: the folder itself has to remain, since it is
        // the player's mount point.
        QVERIFY(procs.RemoveDir(player->drivePath(), host.progress()));
        QVERIFY(QFileInfo(player->volumePath()).isDir());
        QVERIFY(player->snapshot().isEmpty());
    }

    void copyListOfNothing()
    {
        FakeHost host;
        MaintenanceProcedures procs(&host);
        // With an empty list the folders do not matter, not even one that does not exist, and the
        // call succeeds.
        QVERIFY(procs.CopyList({}, player->drivePath(), "/nowhere/", host.progress()));
        QCOMPARE(host.bar->maximum(), 0);
        QCOMPARE(host.bar->value(), 0);
        // "%p%" is the default text of a QProgressBar, so no text from a copy is left on it.
        QCOMPARE(host.bar->format(), QStringLiteral("%p%"));
    }

private:
    // Replaced by init() before each test.
    std::unique_ptr<PlayerVolume> player;
};

// Both classes are defined in this source file, so the moc output has to be included here, after
// their definitions.
L4_MAINTENANCE_TEST(TstBackup)
L4_MAINTENANCE_TEST(TstBackupGuards)
#include "tst_backup.moc"
