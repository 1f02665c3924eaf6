// A hostile drive: a forged journal, links where the optimizer moves files, names the program
// cannot read.

#include "faultsarchive.h"

#include "optimizer/archiveoptimizer.h"
#include "optimizer/songdatabasestep.h"
#include "support/songbytes.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry below a folder, links as links: relative path -> kind and content hash.
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    QMap<QString, QByteArray> out;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        QByteArray value;
        if (fi.isSymLink()) {
            value = "link " + fi.symLinkTarget().toUtf8();
        } else if (fi.isDir()) {
            value = "folder";
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            value = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        }
        out.insert(base.relativeFilePath(path), value);
    }
    return out;
}

// A folder outside the drive with what a forged path could reach.
struct Decoy
{
    QTemporaryDir dir;
    Decoy()
    {
        for (const char *p : {"Songs/a.mp3", "Songs.old/b.mp3", "there.txt"})
            songbytes::writeFile(path(p), QByteArray("L4 decoy ") + p);
    }
    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? dir.path() : dir.path() + "/" + relative;
    }
};

QByteArray mp3Titled(const QByteArray &title)
{
    return songbytes::id3Tag({songbytes::id3TextFrame("TIT2", 0, title)})
            + songbytes::mpegAudio(40);
}

// A file whose name is not UTF-8, which no QString can name.
bool writeRawName(const QByteArray &folder, const QByteArray &name, const QByteArray &bytes)
{
    const QByteArray path = folder + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readRawName(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray();
    return f.readAll();
}

// Where a name that cannot be read is now: in the folder or in a holding folder beside it.
QByteArray findRaw(const QString &volume, const QStringList &folders, const QByteArray &name)
{
    for (const QString &f : folders) {
        const QByteArray path = QFile::encodeName(volume + "/" + f) + '/' + name;
        if (::access(path.constData(), F_OK) == 0)
            return path;
    }
    return QByteArray();
}

} // namespace

void TestFaultsArchive::forgedJournalLines_data()
{
    // $UP: the way up from the drive to the decoy ($UPB with backslashes), $DECOY: its path.
    QTest::addColumn<QByteArray>("journal");
    QTest::newRow("split, ..") << QByteArray("S\t$UP/Songs\t$UP/Songs.old\n");
    QTest::newRow("split, ..\\") << QByteArray("S\t$UPB\\Songs\t$UPB\\Songs.old\n");
    QTest::newRow("split, ..\\ encoded")
            << QByteArray("S\t..%5C..%5CSongs\tMy Songs/..%5C..%5CSongs.old\n");
    QTest::newRow("split, absolute") << QByteArray("S\t$DECOY/Songs\t$DECOY/Songs.old\n");
    QTest::newRow("split, through a link") << QByteArray("S\tLink/Songs\tLink/Songs.old\n");
    QTest::newRow("split, NUL before ..")
            << QByteArray("S\tPop%00/$UP/Songs\tPop%00/$UP/Songs.old\n");
    // Inside the drive, but no split ever sets a folder aside as itself or as another one.
    QTest::newRow("split, the folder as its own holding") << QByteArray("S\tPop\tPop\n");
    QTest::newRow("split, another folder as holding") << QByteArray("S\tMy Songs\tPop\n");
    // A playlist line must not be pointed at the decoy either.
    QTest::newRow("move, ..") << QByteArray("M\tPop/song.mp3\t$UP/Songs/a.mp3\n");
    QTest::newRow("move, through a link") << QByteArray("M\tPop/song.mp3\tLink/Songs/a.mp3\n");
    QTest::newRow("move, absolute") << QByteArray("M\t$DECOY/Songs/a.mp3\tPop/x.mp3\n");
    QTest::newRow("not a journal line") << QByteArray("X\tPop\n");
}

void TestFaultsArchive::forgedJournalLines()
{
    QFETCH(QByteArray, journal);
    TEST_VOLUME(vol, false, 0);
    Decoy decoy;
    vol.player.addSystemFiles();
    vol.player.addFile("Pop/song.mp3", mp3Titled("Song"));
    // A root song a playlist names: its move is written to the journal.
    vol.player.addFile("root.mp3", mp3Titled("Root"));
    vol.player.addPlaylist("p.pls", {"\\sdmemory\\Pop\\song.mp3^0^1", "\\sdmemory\\root.mp3^0^2"});
    QVERIFY(QFile::link(decoy.path(), vol.player.path("Link")));
    const QString up = QDir(vol.path()).relativeFilePath(decoy.path());
    QVERIFY(up.startsWith(".."));
    const QString journalPath = vol.player.path(ArchiveOptimizer::journalName());
    journal.replace("$UPB", QString(up).replace('/', '\\').toUtf8())
            .replace("$UP", up.toUtf8())
            .replace("$DECOY", decoy.path().toUtf8());
    vol.player.addFile(ArchiveOptimizer::journalName(), journal);
    const QMap<QString, QByteArray> before = treeOf(decoy.path());

    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.path());
    opt.doDatabase = false;
    QVERIFY(opt.start_procedure());

    // Dropped, and said so in the log.
    QVERIFY2(logHas("journal line dropped"), qPrintable(capturedLog().join('\n')));
    QCOMPARE(treeOf(decoy.path()), before);
    QCOMPARE(opt.failCode, 0);
    // The run did its own work; the playlist names the songs where they are.
    QCOMPARE(vol.player.read("System/Playlist/p.pls"),
             QByteArray("\\sdmemory\\Pop\\song.mp3^0^1\r\n\\sdmemory\\My Songs\\root.mp3^0^2\r\n"));
    QVERIFY(vol.player.exists("Pop/song.mp3"));
    QVERIFY(!QFileInfo::exists(journalPath));
}

void TestFaultsArchive::linkedTargetFolders_data()
{
    QTest::addColumn<QString>("folder"); // made a link to the decoy
    QTest::addColumn<QString>("stays"); // the file that had to go there
    QTest::newRow("Images") << "Images"
                            << "Pop/cover.jpg";
    QTest::newRow("Videos") << "Videos"
                            << "Pop/clip.mp4";
    QTest::newRow("My Songs") << "My Songs"
                              << "root.mp3";
    QTest::newRow("InvalidFiles") << "InvalidFiles"
                                  << "Pop/broken.mp3";
}

void TestFaultsArchive::linkedTargetFolders()
{
    QFETCH(QString, folder);
    QFETCH(QString, stays);
    TEST_VOLUME(vol, false, 0);
    Decoy decoy;
    vol.player.addSystemFiles();
    vol.player.addFile("Pop/cover.jpg", "L4 cover");
    vol.player.addFile("Pop/clip.mp4", "L4 clip");
    vol.player.addFile("Pop/good.mp3", mp3Titled("Good"));
    vol.player.addFile("Pop/broken.mp3", "L4 no song in here");
    vol.player.addFile("root.mp3", mp3Titled("Root"));
    QVERIFY(QFile::link(decoy.path(), vol.player.path(folder)));
    const QMap<QString, QByteArray> before = treeOf(decoy.path());
    const QByteArray bytes = vol.player.read(stays);

    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.path());
    opt.databaseStep = songDatabaseStep();
    QVERIFY(opt.start_procedure());

    // Nothing reached the decoy; the file stayed and the user is told about it.
    QCOMPARE(treeOf(decoy.path()), before);
    QCOMPARE(vol.player.read(stays), bytes);
    QCOMPARE(opt.failCode, int(ArchiveOptimizer::FailIncomplete));
    QCOMPARE(opt.trouble, ArchiveOptimizer::FilesNotHandled);
    QVERIFY2(opt.problemFiles.contains(vol.player.path(stays)),
             qPrintable(opt.problemFiles.join('\n')));
    QVERIFY(QFileInfo(vol.player.path(folder)).isSymLink());
    // The other steps did their work.
    QVERIFY(vol.player.exists("LiranoImportDB.sql"));
}

void TestFaultsArchive::undecodableNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("folder"); // a subfolder with a song in it, else a song
    QTest::newRow("song") << QByteArray("bad\xFF\xFE.mp3") << false;
    // The walk does not list hidden files; the split finds it in the holding folder.
    QTest::newRow("hidden file") << QByteArray(".bad\xE9 notes") << false;
    QTest::newRow("subfolder") << QByteArray("Caf\xE9") << true;
}

void TestFaultsArchive::undecodableNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, folder);
    if (FolderNames::isDecodable(name))
        QSKIP("file names are not decoded as UTF-8 here");
    TEST_VOLUME(vol, false, 0);
    vol.player.addSystemFiles();
    for (int i = 0; i < 5; ++i)
        vol.player.addFile(QStringLiteral("Big/s%1.mp3").arg(i),
                           mp3Titled("Alpha " + QByteArray::number(i)));
    const QByteArray big = QFile::encodeName(vol.player.path("Big"));
    const QByteArray bytes = "L4 kept whatever its name";
    if (folder) {
        QVERIFY(::mkdir((big + '/' + name).constData(), 0755) == 0);
        QVERIFY(writeRawName(big + '/' + name, "in.mp3", bytes));
    } else {
        QVERIFY(writeRawName(big, name, bytes));
    }
    const QString readable = FolderNames::readable(name);
    QVERIFY(readable.contains("\\x"));

    for (int run = 1; run <= 2; ++run) {
        ArchiveOptimizer opt;
        opt.setDriveOverride(vol.path());
        opt.bigFolderThreshold = 3;
        opt.subfolderCapacity = 3; // no subfolder is big again on the second run
        opt.doDatabase = false;
        QVERIFY(opt.start_procedure());
        // Told, by a name the user can read, on every run while it is there.
        QCOMPARE(opt.failCode, int(ArchiveOptimizer::FailIncomplete));
        QCOMPARE(opt.trouble, ArchiveOptimizer::FilesNotHandled);
        QVERIFY2(opt.troubleText().contains(readable), qPrintable(opt.troubleText()));
        // Never lost: still in the big folder or in its holding folder.
        const QByteArray at = findRaw(vol.path(), {"Big", "Big.old"}, name);
        QVERIFY2(!at.isEmpty(), qPrintable(QStringLiteral("run %1").arg(run)));
        QCOMPARE(readRawName(folder ? at + "/in.mp3" : at), bytes);
        // The songs were split all the same.
        QVERIFY2(vol.player.exists("Big/A0/s0.mp3"), qPrintable(QStringLiteral("run %1").arg(run)));
    }
}
