/*
 * Checks how the player's volume is found, how songs get their titles, how programs are chosen and
 * run, and how waiting behaves, using real files in temporary folders. Each test builds its own
 * folder, writes the settings or environment that the device code will read, calls that code, then
 * compares results, logged lines and what is left on disk. Most title tests are tables of
 * hand-built bytes run through FileManagerLirano, and one of them holds its answers against
 * MetaSong's import of the same file. Settings, environment, working directory and the captured
 * log belong to the whole process, so tests overwrite or restore them.
 */
#include "device/delay.h"
#include "device/driveidentity.h"
#include "device/filemanagerlirano.h"
#include "device/osprograms.h"
#include "songmeta/lzhuff.h"
#include "songmeta/metasong.h"
#include "support/lirano4cli.h"
#include "support/songbytes.h"
#include "support/songbytes2.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

using namespace songbytes;

namespace {

// Shared by all captures and emptied when a new one starts, not when one ends, so a test can still
// read the lines after its LogCapture is gone.
QStringList g_log;
// A plain function, because qInstallMessageHandler takes a function pointer that can carry no
// state; hence the global list. Messages are kept and not passed on, so they don't reach the
// console while a capture lives.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    g_log.append(msg);
}

// Collects every message logged while it lives.
struct LogCapture
{
    // Captures must nest like scopes: each puts back the handler it replaced. An inner capture
    // would also empty the list the outer one was filling.
    LogCapture() : previous(qInstallMessageHandler(captureMessages)) { g_log.clear(); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

// QSettings can't be copied; returning the temporary directly works because C++17 builds it in the
// caller's place. Objects with the same two names share their values within a process, so what is
// set here is seen by device code that opens the same settings.
QSettings settings()
{
    return QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
}

// Stores the mount roots that the drive search goes through. The value stays after the test, so a
// test that depends on the roots has to set or remove it first.
void setVolumesRoots(const QStringList &roots)
{
    settings().setValue(QStringLiteral("Device/VolumesRoot"), roots);
}

// Looks at the owner's write bit, not at whether this process could write, so the answer is the
// same when run as root. A path that doesn't exist has no permissions and gives false.
bool ownerWritable(const QString &path)
{
    return QFile::permissions(path) & QFileDevice::WriteOwner;
}

// Restores an environment variable when it goes out of scope.
struct EnvGuard
{
    // Must be built before the variable is changed, since it reads the old value here. The name is
    // kept as a pointer and not copied, so it has to outlive the guard; a string literal does.
    explicit EnvGuard(const char *n) : name(n), had(qEnvironmentVariableIsSet(n)), value(qgetenv(n))
    { }
    ~EnvGuard()
    {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    const char *name;
    // Tells a variable that was unset from one set to nothing: qgetenv returns an empty array for
    // both, and the destructor must unset the first but restore the second.
    bool had;
    QByteArray value;
};

// Gives exactly `size` bytes by overshooting and cutting: "0123456789" for 299 grows to 300, then
// loses its last byte. The pattern must not be empty, or the loop would not get any nearer to its
// end.
QByteArray repeated(const QByteArray &pattern, int size)
{
    QByteArray out;
    while (out.size() < size)
        out += pattern;
    out.truncate(size);
    return out;
}

// Every entry below `folder` (links as links) with the bytes of the files, to show that a folder
// was left exactly as it was.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    // Hidden and system entries are included so that a stray file can't go unnoticed.
    // FollowSymlinks is left out, so a linked folder is recorded as a link and not walked.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray content = "<folder>";
        // Links are asked for first because isFile() follows them: a link to a file would
        // otherwise be recorded with its target's bytes and look like a plain copy.
        if (info.isSymLink()) {
            content = "<link to " + info.symLinkTarget().toUtf8() + ">";
        } else if (info.isFile()) {
            QFile f(path);
            content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
        // The key is the path below the folder with its slash, such as "/Documents/tax.pdf". Being
        // a sorted map, two snapshots compare equal whatever order the iterator went in.
        entries.insert(path.mid(folder.size()), content);
    }
    return entries;
}

// A folder elsewhere that a link named LIRANO4 points at: files the optimizer would delete from a
// player, and a song.
QString makeDecoy(const QString &folder)
{
    // Failure comes back as an empty string, because QVERIFY returns without a value and can't be
    // used in a function that returns one. Callers have to check the result before using it.
    if (!QDir().mkpath(folder + "/Documents") || !writeFile(folder + "/notes.txt", "mine")
        || !writeFile(folder + "/Documents/tax.pdf", "%PDF")
        || !writeFile(folder + "/song.mp3", id3Tag({id3TextFrame("TIT2", 0, "Decoy")})))
        return QString();
    return folder;
}

// An MFX song the song import reads: the header, then the MIDI data packed with LZHUF.
QByteArray mfxSong(const QByteArray &title)
{
    // The packed MIDI data has a track name of its own, "Inside", different from the header's
    // title, so a test can tell which of the two was taken as the song's title.
    const QByteArray midi = midiFile({midiTrack({midiMeta(0x03, "Inside"), midiNote()})}, 0);
    QByteArray packed;
    LzHuff().compress(midi, packed);
    QByteArray header = mfxHeader("_MF3", title);
    // The packing has to come first, as both numbers depend on it: bytes 4 to 7 get the length of
    // the whole file, bytes 12 to 15 the length of the MIDI data before packing. Each replaces
    // four bytes with four, so the header keeps its size.
    header.replace(4, 4, littleEndian32(quint32(header.size() + packed.size())));
    header.replace(12, 4, littleEndian32(quint32(midi.size())));
    return header + packed;
}

// The calling thread's processor time, in milliseconds.
qint64 threadCpuMs()
{
    // This clock advances only while the calling thread runs, so time spent asleep or in other
    // threads isn't counted. Parts of a millisecond are dropped: 1 s and 234,567,890 ns give 1234.
    struct timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row; initTestCase comes
// before all of them, and if it fails no test runs.
class TestDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void findLiranoDrive_data();
    void findLiranoDrive();
    void findLiranoDriveRefusesLink_data();
    void findLiranoDriveRefusesLink();
    void optimizerLeavesLinkedFolderAlone();

    void removeReadOnlyFlag_data();
    void removeReadOnlyFlag();
    void removeReadOnlyFlagWithoutProgram();

    void songTitle_data();
    void songTitle();
    void quickTitleIsImportTitle_data();
    void quickTitleIsImportTitle();
    void songTitleNotCarriedOver();
    void songTitleOfSpecialFiles();
    void songTitleOfPipeWithBytesWaiting_data();
    void songTitleOfPipeWithBytesWaiting();
    void songKindForSuffix_data();
    void songKindForSuffix();
    void songKindForPath_data();
    void songKindForPath();
    void titleOfFileTellsWhyNot();
    void titleOfFileTakesPathAsGiven();

    void fillBuffer_data();
    void fillBuffer();

    void formatProgram_data();
    void formatProgram();
    void defaultVolumesRoots();
    void unpackArchiveWithUnar();

    void delayHandlesEventsWhileItWaits();
    void delaySleepsWhileNothingHappens();

    void nearestFolderStandsForACopySide();

private:
    QTemporaryDir m_tmp;
};

void TestDevice::initTestCase()
{
    // Done before any test so that QStandardPaths answers with its test locations and not with the
    // user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_tmp.isValid());
}

void TestDevice::findLiranoDrive_data()
{
    QTest::addColumn<bool>("rootsExist");
    QTest::addColumn<QStringList>("firstRoot"); // folders in the first mount root
    QTest::addColumn<QStringList>("plainFiles"); // plain files in the first mount root
    QTest::addColumn<QStringList>("secondRoot");
    QTest::addColumn<QString>("expected"); // "<root number>/<name>", empty when not found

    const QStringList none;
    QTest::newRow("beside another volume")
            << true << QStringList {"Macintosh HD", "LIRANO4"} << none << none << "1/LIRANO4";
    QTest::newRow("lower case") << true << QStringList {"lirano4"} << none << none << "1/lirano4";
    QTest::newRow("mixed case") << true << QStringList {"Lirano4"} << none << none << "1/Lirano4";
    // The folder's whole name has to match, apart from case. This row and the next keep a match on
    // the beginning alone from being accepted, which would take "LIRANO40" for the player.
    QTest::newRow("renamed after a clash")
            << true << QStringList {"LIRANO4 1"} << none << none << QString();
    QTest::newRow("longer label") << true << QStringList {"LIRANO40"} << none << none << QString();
    QTest::newRow("plain file, not a volume")
            << true << none << QStringList {"LIRANO4"} << none << QString();
    QTest::newRow("in the second mount root")
            << true << QStringList {"USB STICK"} << none << QStringList {"LIRANO4"} << "2/LIRANO4";
    QTest::newRow("nothing mounted") << true << none << none << none << QString();
    // The two roots are still named in the settings here but don't exist on disk; the search has
    // to come back empty, as it does for empty roots.
    QTest::newRow("no mount root") << false << none << none << none << QString();
}

void TestDevice::findLiranoDrive()
{
    QFETCH(bool, rootsExist);
    QFETCH(QStringList, firstRoot);
    QFETCH(QStringList, plainFiles);
    QFETCH(QStringList, secondRoot);
    QFETCH(QString, expected);

    QTemporaryDir tmp;
    const QString root1 = tmp.path() + "/media1";
    const QString root2 = tmp.path() + "/media2";
    if (rootsExist) {
        QVERIFY(QDir().mkpath(root1));
        QVERIFY(QDir().mkpath(root2));
    }
    for (const QString &d : firstRoot)
        QVERIFY(QDir().mkpath(root1 + "/" + d));
    for (const QString &f : plainFiles)
        QVERIFY(writeFile(root1 + "/" + f, "x"));
    for (const QString &d : secondRoot)
        QVERIFY(QDir().mkpath(root2 + "/" + d));
    // Set before the search, and for the rows without roots too, so that no row works with the
    // roots left by an earlier one.
    setVolumesRoots({root1, root2});

    // The first character picks the root and the rest, slash included, is appended: "2/LIRANO4"
    // becomes <root2>/LIRANO4/. The closing slash is part of what FindLiranoDrive returns.
    QString expectedPath;
    if (!expected.isEmpty())
        expectedPath = (expected.startsWith('1') ? root1 : root2) + expected.mid(1) + "/";

    FileManagerLirano fm;
    QCOMPARE(fm.FindLiranoDrive(), expectedPath);
    // Asked of the same object after the search, so that both answers agree: connected exactly
    // when a path was found.
    QCOMPARE(fm.isLiranoConnected(), !expectedPath.isEmpty());
}

void TestDevice::findLiranoDriveRefusesLink_data()
{
    QTest::addColumn<QString>("link"); // "<root number>/<name>" of the link to the decoy
    QTest::addColumn<QString>("volume"); // "<root number>/<name>" of a real volume, or empty
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("linkMet"); // false: the player may be found before the link

    const QString none;
    QTest::newRow("link alone") << "1/LIRANO4" << none << none << true;
    QTest::newRow("lower-case link") << "1/lirano4" << none << none << true;
    QTest::newRow("link first, the player in the next root")
            << "1/LIRANO4" << QString("2/LIRANO4") << QString("2/LIRANO4") << true;
    // Both names lie in one root and both match without regard to case. Which one the search meets
    // first isn't fixed, so this row asks for the right volume but not for the log line about the
    // link.
    QTest::newRow("link beside the player spelt in other case")
            << "1/LIRANO4" << QString("1/Lirano4") << QString("1/Lirano4") << false;
}

void TestDevice::findLiranoDriveRefusesLink()
{
    QFETCH(QString, link);
    QFETCH(QString, volume);
    QFETCH(QString, expected);
    QFETCH(bool, linkMet);

    QTemporaryDir tmp;
    const QStringList roots = {tmp.path() + "/media1", tmp.path() + "/media2"};
    // "2/LIRANO4" has the digit 2, so index 1, and keeps "/LIRANO4": the result is
    // <tmp>/media2/LIRANO4.
    auto place = [&](const QString &where) {
        return roots.at(where.at(0).digitValue() - 1) + where.mid(1);
    };
    for (const QString &r : roots)
        QVERIFY(QDir().mkpath(r));
    const QString decoy = makeDecoy(tmp.path() + "/home/me");
    QVERIFY(!decoy.isEmpty());
    QVERIFY(QFile::link(decoy, place(link)));
    if (!volume.isEmpty())
        QVERIFY(QDir().mkpath(place(volume)));
    setVolumesRoots(roots);
    // Taken after everything is set up and before the search, so any difference later comes from
    // the code under test.
    const QMap<QString, QByteArray> before = snapshot(decoy);

    FileManagerLirano fm;
    QString found;
    {
        // The braces end the capture right after the search. The lines stay in g_log, where the
        // check below looks for them.
        LogCapture log;
        found = fm.FindLiranoDrive();
    }
    QCOMPARE(found, expected.isEmpty() ? QString() : place(expected) + "/");
    // contains() on a string list compares whole entries, so the message must match to the last
    // character, including the quotes that Qt's debug output puts around a string.
    if (linkMet)
        QVERIFY2(g_log.contains(
                         "FindLiranoDrive: a symbolic link, not the player's volume, skipped: \""
                         + place(link) + "\""),
                 qPrintable(g_log.join('\n')));
    QCOMPARE(fm.isLiranoConnected(), !expected.isEmpty());
    QCOMPARE(snapshot(decoy), before);
}

void TestDevice::optimizerLeavesLinkedFolderAlone()
{
    // The whole way the link once took: found as the player, then "unsupported" files deleted.
    const QString tool = Lirano4Cli::binary();
    // The tool is a separate program that may not have been built; then the test is skipped and
    // not failed.
    if (!QFileInfo(tool).isExecutable())
        QSKIP("lirano4 is not built");
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/media";
    QVERIFY(QDir().mkpath(root));
    const QString decoy = makeDecoy(tmp.path() + "/home/me");
    QVERIFY(!decoy.isEmpty());
    QVERIFY(QFile::link(decoy, root + "/LIRANO4"));
    const QMap<QString, QByteArray> before = snapshot(decoy);

    QProcess p;
    // The tool runs as its own process and gets its configuration folder and mount root through
    // the environment, so the roots stored by the other tests play no part.
    p.setProcessEnvironment(Lirano4Cli::environment(tmp.path() + "/config", root));
    p.start(tool, {"optimize", "--steps", "delete"});
    QVERIFY(p.waitForFinished(120000));
    // Checked before the exit code, which means something only when the process ended by itself
    // and did not crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(p.readAllStandardError().contains("Lirano4 not found"), "no player, said so");
    QCOMPARE(snapshot(decoy), before);
}

void TestDevice::removeReadOnlyFlag_data()
{
    QTest::addColumn<QString>("kind"); // "file", "folder" or "missing"
    QTest::addColumn<QString>("name");

    QTest::newRow("locked file") << "file"
                                 << "song.mp3";
    // In a shell, $(...) and the back quotes would each run touch, and the semicolon and the
    // ampersand would split the command. Passed on as one argument they are just characters of the
    // file name.
    QTest::newRow("shell characters in the name")
            << "file"
            << "-rf $(touch pwned); 'x' & `touch pwned2` y.mp3";
    QTest::newRow("locked folder, not recursive") << "folder"
                                                  << "My Songs";
    // Expected to succeed: with no file there is no flag left to remove, and the log says true as
    // for the others.
    QTest::newRow("missing path") << "missing"
                                  << "gone.mp3";
}

void TestDevice::removeReadOnlyFlag()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);

    QTemporaryDir tmp;
    const QString path = tmp.path() + "/" + name;
    const QString inner = path + "/inner.mp3";
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (kind == "file") {
        QVERIFY(writeFile(path, "ID3"));
        QVERIFY(QFile::setPermissions(path, readOnly));
        QVERIFY(!ownerWritable(path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
        // The inner file has to be written and locked before its folder is: once the folder is
        // read-only, nothing can be created in it.
        QVERIFY(writeFile(inner, "ID3"));
        QVERIFY(QFile::setPermissions(inner, readOnly));
        // The execute bit keeps the folder searchable. Without it the inner file's permissions
        // couldn't be read, and the later check that it is still locked would pass for the wrong
        // reason.
        QVERIFY(QFile::setPermissions(path, readOnly | QFileDevice::ExeOwner));
        QVERIFY(!ownerWritable(path));
    }

    FileManagerLirano fm;
    bool ok = false;
    {
        LogCapture log;
        ok = fm.removeReadOnlyFlag(path);
        QVERIFY2(g_log.contains("Remove ReadOnly Flag [ true ] : \"" + path + "\""),
                 qPrintable(g_log.join('\n')));
    }
    QVERIFY(ok);
    if (kind != "missing")
        QVERIFY(ownerWritable(path));
    // Shows that the call doesn't work its way down: the folder gets its write bit back while the
    // file inside keeps its lock.
    if (kind == "folder")
        QVERIFY2(!ownerWritable(inner), "only the folder itself is unlocked");
    // Nothing in the name was run.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             kind == "missing" ? QStringList() : QStringList {name});
    // A relative "touch" would leave its file in the working directory, which a child process
    // takes over from this one, so that place is checked besides the temporary folder.
    QVERIFY(!QFile::exists(QDir::currentPath() + "/pwned"));
}

void TestDevice::removeReadOnlyFlagWithoutProgram()
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/song.mp3";
    QVERIFY(writeFile(path, "x"));

    // The guard comes first so that it holds the real PATH, and its destructor puts that back even
    // when a QVERIFY below leaves the function early.
    EnvGuard guard("PATH");
    // The folder holds nothing but the song, so no program can be found through PATH. The file
    // itself is writable, so the false below is about the program and not about the file's state.
    qputenv("PATH", tmp.path().toLocal8Bit()); // no flag program there
    FileManagerLirano fm;
    LogCapture log;
    QElapsedTimer t;
    t.start();
    QVERIFY(!fm.removeReadOnlyFlag(path));
    // A program that can't be started has to be noticed at once, not waited for as if it were
    // running.
    QVERIFY(t.elapsed() < 10000);
    QVERIFY2(g_log.contains("Remove ReadOnly Flag [ false ] : \"" + path + "\""),
             qPrintable(g_log.join('\n')));
}

void TestDevice::songTitle_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fileName");
    // A null array means the file isn't created at all; an empty one that isn't null means a file
    // of zero bytes.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const QByteArray audio = mpegAudio(6000);
    // The first argument is the ID3 text encoding: 0 Latin-1, 1 UTF-16 with a byte order mark, 2
    // UTF-16 big-endian without a mark, 3 UTF-8. The last two exist only from ID3v2.4 on, which is
    // why those rows pass version 4.
    auto tit2 = [](quint8 enc, const QByteArray &text, int version = 3) {
        return id3TextFrame("TIT2", enc, text, version);
    };

    // ID3v2
    QTest::newRow("mp3 latin-1 title")
            << 0 << "a.mp3" << id3Tag({tit2(0, "My Song")}, 3, 100) + audio << "My Song";
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // FF FE means the low byte comes first, so 41 00 62 00 reads "Ab".
    QTest::newRow("mp3 utf-16 with mark")
            << 0 << "a.mp3" << id3Tag({tit2(1, QByteArray("\xFF\xFE\x41\x00\x62\x00", 6))}) + audio
            << "Ab";
    // The mark and 41 00 give "A"; the lone 62 is half a character and is left out, neither read
    // as "b" nor completed with a byte from the audio.
    QTest::newRow("mp3 utf-16, odd byte dropped")
            << 0 << "a.mp3" << id3Tag({tit2(1, QByteArray("\xFF\xFE\x41\x00\x62", 5))}) + audio
            << "A";
    QTest::newRow("mp3 utf-16 big-endian mark")
            << 0 << "a.mp3" << id3Tag({tit2(1, QByteArray("\xFE\xFF\x00\x41\x00\x62", 6))}) + audio
            << "Ab";
    // No mark here: 00 C8 is È and 00 6C is l, high byte first.
    QTest::newRow("mp3 utf-16be") << 0 << "a.mp3"
                                  << id3Tag({tit2(2, QByteArray("\x00\xC8\x00l", 4), 4)}, 4) + audio
                                  << QString::fromUtf8("Èl");
    QTest::newRow("mp3 utf-8") << 0 << "a.mp3" << id3Tag({tit2(3, "\xC3\x88lite", 4)}, 4) + audio
                               << QString::fromUtf8("Èlite");
    QTest::newRow("mp3 title after other frames, trimmed")
            << 0 << "a.mp3"
            << id3Tag({id3TextFrame("TPE1", 0, "Toto"), id3TextFrame("TALB", 0, "IV"),
                       tit2(0, "  Africa \t")})
                    + audio
            << "Africa";
    // Whole, as the song import reads it: a title cut short would sort apart from its name.
    QTest::newRow("mp3 title frame of 300 bytes: all 299 text bytes")
            << 0 << "a.mp3" << id3Tag({tit2(0, repeated("0123456789", 299), 4)}, 4) + audio
            << QString::fromLatin1(repeated("0123456789", 299));
    QTest::newRow("xmp3 uses the mp3 reader")
            << 7 << "a.xmp3" << id3Tag({tit2(0, "Extra")}) + audio << "Extra";

    // ID3v1
    const QByteArray thirty = "  Thirty characters long title";
    QTest::newRow("mp3 id3v1 nine characters")
            << 0 << "a.mp3" << audio + id3v1Tag("Nine Char", "Artist") << "Nine Char";
    // The text is 30 bytes, the whole ID3v1 title field, so no zero ends it and the reader must
    // stop by count or run into the artist. Without the two leading blanks 28 characters remain.
    QTest::newRow("mp3 id3v1 full field") << 0 << "a.mp3" << audio + id3v1Tag(thirty, "Artist")
                                          << QString::fromLatin1(thirty.trimmed());
    QTest::newRow("mp3 id3v2 without title, id3v1 with one")
            << 0 << "a.mp3"
            << id3Tag({id3TextFrame("TPE1", 0, "Artist")}, 3, 64) + audio + id3v1Tag("Old Tag")
            << "Old Tag";
    // A title frame with nothing in it counts as no title, so the reader goes on to the ID3v1 tag
    // at the end of the file.
    QTest::newRow("mp3 empty title frame, id3v1 with one")
            << 0 << "a.mp3" << id3Tag({tit2(0, "")}) + audio + id3v1Tag("Old Tag") << "Old Tag";
    QTest::newRow("mp3 title frame wins over id3v1")
            << 0 << "a.mp3" << id3Tag({tit2(0, "New Tag")}) + audio + id3v1Tag("Old Tag")
            << "New Tag";

    // MP3 without a usable title
    QTest::newRow("mp3 without tags") << 0 << "Track 01.mp3" << audio << "Track 01";
    QTest::newRow("mp3 title frame that is only blanks")
            << 0 << "Blank.mp3" << id3Tag({tit2(0, "   ")}) + audio << "Blank";
    // These 15 bytes form a complete title frame, size 5 for the encoding byte and "Nope", but no
    // "ID3" header comes before them. Looking for the letters without checking for a tag would
    // return "Nope".
    QTest::newRow("mp3 \"TIT2\" in audio is not a tag")
            << 0 << "Audio.mp3" << QByteArray("TIT2\x00\x00\x00\x05\x00\x00\x00Nope", 15) + audio
            << "Audio";
    // The tag claims 100000 bytes and the frame 50, but the file stops after "Half". The reader
    // has to limit both sizes to the bytes it really has.
    QTest::newRow("mp3 tag longer than the file, title cut at the end")
            << 0 << "Cut.mp3"
            << (QByteArray("ID3\x03\x00\x00", 6) + synchsafe(100000) + "TIT2" + synchsafe(50)
                + QByteArray(3, '\0') + "Half")
            << "Half";
    // Only one of the frame's four size bytes is there, so the frame can't be read although its
    // name is complete.
    QTest::newRow("mp3 title frame header cut")
            << 0 << "Header.mp3" << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x20TIT2\x00", 15)
            << "Header";
    QTest::newRow("mp3 of ten bytes")
            << 0 << "Ten.mp3" << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x05", 10) << "Ten";
    // QByteArray("") is empty but not null, so songTitle() writes a file of zero bytes for this
    // row, while the next row's QByteArray() leaves the file out. Both end in the base name.
    QTest::newRow("empty file") << 0 << "Empty.mp3" << QByteArray("") << "Empty";
    QTest::newRow("missing file") << 0 << "Missing.mp3" << QByteArray() << "Missing";
    QTest::newRow("complete base name keeps inner dots")
            << 0 << "Mr. Brown.live.mp3" << audio << "Mr. Brown.live";

    // MIDI
    const QByteArray tempo = midiMeta(0x51, QByteArray("\x07\xA1\x20", 3));
    // The tempo event stands before the name, so the reader has to step over events of other kinds
    // by their length.
    QTest::newRow("midi track name")
            << 2 << "a.mid" << midiFile({midiTrack({tempo, midiMeta(0x03, "Piano"), midiNote()})})
            << "Piano";
    // The song import names a song by its track name, not by a karaoke "@T" text.
    QTest::newRow("kar track name, not the @T text before it")
            << 6 << "a.kar"
            << midiFile({midiTrack({midiMeta(0x01, "@KMIDI KARAOKE FILE"),
                                    midiMeta(0x01, "@TMy Song"), midiMeta(0x03, "Words")})})
            << "Words";
    QTest::newRow("midi @T alone is skipped")
            << 1 << "a.midi"
            << midiFile({midiTrack({midiMeta(0x01, "@T"), midiMeta(0x03, "Piano")})}) << "Piano";
    // An empty track name isn't replaced by the text that follows it; the file name is used.
    QTest::newRow("midi empty track name: the file name")
            << 8 << "a.xmid"
            << midiFile({midiTrack({midiMeta(0x03, ""), midiMeta(0x01, "@TSong")})}) << "a";
    // 200 doesn't fit in the seven bits of one length byte and is stored as 81 48: 1 × 128 + 72.
    QTest::newRow("midi long name: all of it, two-byte length")
            << 2 << "a.mid" << midiFile({midiTrack({midiMeta(0x03, repeated("abcdefgh", 200))})})
            << QString::fromLatin1(repeated("abcdefgh", 200));
    // E9 at the end isn't valid UTF-8, so the text is read as Latin-1, where it is é.
    QTest::newRow("midi latin-1 text")
            << 2 << "a.mid" << midiFile({midiTrack({midiMeta(0x03, "Caf\xE9")})})
            << QString::fromUtf8("Café");
    // Eleven bytes are fewer than the 14 of a MIDI header chunk. The "name" in them also claims
    // 127 bytes where four are left.
    QTest::newRow("midi too short for a MIDI file")
            << 2 << "a.mid" << QByteArray("MThd\xFF\x03\x7FPart", 11) << "a";
    // Each length byte has its top bit set, meaning another one follows, and then the file ends.
    // The reader must give up without reading on.
    QTest::newRow("midi length of four continued bytes")
            << 2 << "Vlq.mid" << QByteArray("\xFF\x03\xFF\xFF\xFF\xFF", 6) << "Vlq";
    QTest::newRow("midi 0xFF as the last byte")
            << 2 << "Last.mid" << QByteArray("MThd\x00\x00\x00\x06\xFF", 9) << "Last";
    QTest::newRow("midi without names")
            << 2 << "Plain.mid" << midiFile({midiTrack({midiNote()})}) << "Plain";

    // MFX
    QTest::newRow("mfx title") << 3 << "a.mf3" << mfxHeader("_MF3", "  Hello World  ") + audio
                               << "Hello World";
    // The text is 36 bytes and the expected title 32: the field ends there, with no zero to mark
    // it, and "tail" lies outside.
    QTest::newRow("mfx title filling the field")
            << 4 << "a.mf4" << mfxHeader("_MF4", repeated("ABCD", 32) + "tail")
            << QString("ABCD").repeated(8);
    QTest::newRow("mfx utf-8 title") << 5 << "a.mf5" << mfxHeader("_MF5", "Citt\xC3\xA0", 1024)
                                     << QString::fromUtf8("Città");
    // One byte short of 512, the least that is read as an MFX header, so the title in it isn't
    // used.
    QTest::newRow("mfx of 511 bytes")
            << 3 << "Short.mf3" << mfxHeader("_MF3", "Hidden").left(511) << "Short";
    QTest::newRow("mfx title of blanks")
            << 3 << "Blanks.mf3" << mfxHeader("_MF3", "     ") << "Blanks";

    // Kinds
    const QByteArray titled = id3Tag({tit2(0, "Tagged")}) + audio;
    // Kinds run from 0 to 8. The bytes hold a good title, so getting the base name shows that an
    // unknown kind has no reader.
    QTest::newRow("kind 9: not read") << 9 << "Nine.mp3" << titled << "Nine";
    QTest::newRow("kind -1: not read") << -1 << "Minus.mp3" << titled << "Minus";
    // The kind alone chooses the reader: bytes with an ID3 title, handed over as MIDI, aren't
    // recognised as MP3.
    QTest::newRow("mp3 bytes read as midi") << 2 << "Wrong.mid" << titled << "Wrong";
}

void TestDevice::songTitle()
{
    QFETCH(int, kind);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QTemporaryDir tmp;
    const QString path = tmp.path() + "/" + fileName;
    // isNull() and not isEmpty(): the row for the empty file still needs its file.
    if (!bytes.isNull())
        QVERIFY(writeFile(path, bytes));
    QFileInfo info(path);
    FileManagerLirano fm;
    QCOMPARE(fm.getSongTitle(kind, &info), expected);
}

void TestDevice::quickTitleIsImportTitle_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // the title, or the complete base name

    const QByteArray audio = mpegAudio(6000);
    auto tit2 = [](const QByteArray &text, int version = 3) {
        return id3TextFrame("TIT2", 0, text, version);
    };
    const QByteArray fake = "TIT2\0\0\0\x05\0\0\0Fake";
    auto cover = [&](int bytes) {
        return id3Frame("APIC", id3Picture(fake + randomBytes(bytes, quint32(bytes))));
    };

    // 2.3 sizes are plain numbers: 129 is 00 00 00 81, which synchsafe reads as 1.
    QTest::newRow("2.3 title of 128 bytes")
            << "a.mp3" << id3Tag({tit2(QByteArray(128, 'a'))}) + audio << QString(128, 'a');
    // The first frame's size is 301, written 00 00 01 2D. Read as synchsafe it would be 128 + 45 =
    // 173, and the reader would land among the x's and miss the title.
    QTest::newRow("2.3 title of 200 bytes after a frame of 300")
            << "a.mp3"
            << id3Tag({id3TextFrame("TXXX", 0, QByteArray(300, 'x')), tit2(QByteArray(200, 'b'))})
                    + audio
            << QString(200, 'b');
    // The picture's data holds the letters "TIT2". The reader has to go from frame to frame by
    // size; a search for the letters would stop inside the picture.
    QTest::newRow("TIT2 inside a cover, the title after it")
            << "a.mp3" << id3Tag({cover(1000), tit2("Real")}) + audio << "Real";
    QTest::newRow("TIT2 inside a cover, no title")
            << "Covered.mp3" << id3Tag({cover(1000)}, 3, 100) + audio << "Covered";
    // The title now lies far beyond the 4096 bytes that the shared buffer holds, so it can be
    // found only by skipping the picture and reading further on in the file.
    QTest::newRow("cover of 20 KB before the title")
            << "a.mp3"
            << id3Tag({id3TextFrame("TPE1", 0, "Artist"), cover(20000), tit2("After the cover")})
                    + audio
            << "After the cover";
    QTest::newRow("cover of 1.2 MB before the title")
            << "a.mp3" << id3Tag({cover(1200000), tit2("After a big cover")}, 3, 2048) + audio
            << "After a big cover";
    QTest::newRow("2.4 cover of 100 KB before the title")
            << "a.mp3"
            << id3Tag({id3Frame("APIC", id3Picture(randomBytes(100000, 2)), 4),
                       tit2("Version 4", 4)},
                      4)
                    + audio
            << "Version 4";
    // A 2.4 tag should hold 301 as 00 00 02 2D, but these frames are built the 2.3 way, as 00 00
    // 01 2D. The reader has to notice which of the two leads to the next frame.
    QTest::newRow("2.4 sizes written plain")
            << "a.mp3"
            << id3Tag({id3TextFrame("TXXX", 0, QByteArray(300, 'x')), tit2("Plain sizes")}, 4)
                    + audio
            << "Plain sizes";
    // ID3v2.2 has frame names of three letters, PIC and TT2, and shorter frame headers, so the
    // steps from one frame to the next differ from those in 2.3.
    QTest::newRow("2.2 picture of 20 KB before the title")
            << "a.mp3"
            << id3Tag({id3v22Frame("PIC", id3Picture(randomBytes(20000, 3), 2)),
                       id3v22TextFrame("TT2", 0, "Dopo la foto")},
                      2)
                    + audio
            << "Dopo la foto";
    QTest::newRow("cover of 20 KB, padding, no title, ID3v1 title")
            << "a.mp3" << id3Tag({cover(20000)}, 3, 600) + audio + id3v1Tag("Old tag") << "Old tag";
    QTest::newRow("cover of 20 KB ending the tag, no title")
            << "Bare.mp3" << id3Tag({cover(20000)}) + audio << "Bare";
    QTest::newRow("cover of 20 KB, then a frame cut by the tag's end") << "a.mp3" << [&] {
        QByteArray t = id3Tag({cover(20000), tit2("Never read")});
        // The tag ends 3 bytes into the title frame's text, the frame's size pointing past it:
        // the import's byte-wise search takes the text up to the tag's end.
        t = t.left(t.size() - 7);
        // A tag's size doesn't count its own ten-byte header. After the cut the size has to be
        // written anew, or this would be a tag larger than its bytes, with the audio taken for its
        // remainder.
        const QByteArray size = synchsafe(quint32(t.size() - 10));
        t.replace(6, 4, size);
        return t + audio;
    }() << "Nev";
    {
        // The tag declares more than the file holds: the import refuses it, and so the title
        // after the cover is not the song's.
        const QByteArray tag = id3Tag({cover(6000), tit2("Cut short")}, 3, 100000);
        // Of the 100000 bytes of padding 1000 stay, so cover and title are whole and only the
        // declared size is wrong.
        QTest::newRow("tag larger than the file, title after a cover")
                << "Cut.mp3" << tag.left(tag.size() - 99000) << "Cut";
    }
    {
        // A 2.3 extended header (10 bytes with its size) before the frames.
        QByteArray tag = id3Tag({cover(20000), tit2("Extended")});
        // The length is given because of the zeros: four size bytes saying 6, two of flags and
        // four for the padding size. The flag 40 in byte 5 announces the header, and the tag's
        // size then has to be worked out again.
        tag.insert(10, QByteArray("\0\0\0\x06\0\0\0\0\0\0", 10));
        tag[5] = char(0x40);
        tag.replace(6, 4, synchsafe(quint32(tag.size() - 10)));
        QTest::newRow("extended header, cover before the title")
                << "a.mp3" << tag + audio << "Extended";
    }
    QTest::newRow("2.2 tag") << "a.mp3"
                             << id3Tag({id3v22TextFrame("TP1", 0, "Artist"),
                                        id3v22TextFrame("TT2", 0, "Vecchio formato")},
                                       2)
                    + audio << "Vecchio formato";
    // FF followed by E9 is a pair that unsynchronisation splits with a zero byte, because it looks
    // like the start of an MPEG frame. The title is right only if the reader takes that zero out
    // again.
    for (int v : {3, 4})
        QTest::newRow(qPrintable(QString("2.%1 unsynchronised").arg(v)))
                << "a.mp3"
                << id3UnsynchronisedTag({id3TextFrame("TIT2", 0, "Caff\xFF\xE9 latte", v)}, v)
                        + audio
                << QString::fromUtf8("Caffÿé latte");
    QTest::newRow("utf-16 title") << "a.mp3"
                                  << id3Tag({id3TextFrame(
                                             "TIT2", 1, QByteArray("\xFF\xFE\x41\x00\xAC\x20", 6))})
                    + audio << QString::fromUtf8("A€");
    QTest::newRow("ID3v1 only") << "a.mp3" << audio + id3v1Tag("Old tag") << "Old tag";
    QTest::newRow("blank title frame, ID3v1 title")
            << "a.mp3" << id3Tag({tit2("  ")}) + audio + id3v1Tag("Old tag") << "Old tag";
    QTest::newRow("no title at all") << "Nothing.mp3" << audio << "Nothing";

    QTest::newRow("midi utf-8 title")
            << "a.mid" << midiFile({midiTrack({midiMeta(0x03, "Citt\xC3\xA0"), midiNote()})})
            << QString::fromUtf8("Città");
    QTest::newRow("midi latin-1 title")
            << "a.mid" << midiFile({midiTrack({midiMeta(0x03, "Citt\xE0"), midiNote()})})
            << QString::fromUtf8("Città");
    // The later events leave out the status byte 90, which MIDI lets carry over from the event
    // before. A reader has to keep track of it to know where an event ends.
    QByteArray notes = midiEvent(0, "\x90\x3C\x40");
    notes += midiEvent(96, QByteArray("\x3C\x00", 2));
    // The delay 16259 is 127 × 128 + 3 and is stored as FF 03, just like the start of a track
    // name; the note 3E after it would then be a length of 62.
    notes += midiEvent(16259, QByteArray("\x3E\x40", 2)); // ... 00 FF 03 3E 40 ...
    // These notes give such a false name its 62 bytes, so a careless reader finds a full text and
    // isn't stopped by the end of the data.
    for (int i = 0; i < 40; ++i)
        notes += midiNote(0, quint8(40 + i));
    QTest::newRow("midi note bytes like a track name before it")
            << "a.mid" << midiFile({midiTrack({notes, midiMeta(0x03, "Real")})}) << "Real";
    QByteArray manyNotes;
    for (int i = 0; i < 700; ++i)
        manyNotes += midiNote(0, quint8(30 + i % 60));
    QTest::newRow("midi track name 5 KB into the track")
            << "a.mid" << midiFile({midiTrack({manyNotes, midiMeta(0x03, "Late")})}) << "Late";
    // The first track is walked to its end without a name; the reader must then go on to the next
    // track and not settle for the file name.
    QTest::newRow("midi track name in the second track only")
            << "a.mid"
            << midiFile({midiTrack({manyNotes}), midiTrack({midiMeta(0x03, "Second"), midiNote()})})
            << "Second";
    QTest::newRow("mfx utf-8 title")
            << "a.mf3" << mfxSong("Citt\xC3\xA0 mia") << QString::fromUtf8("Città mia");
}

// One rule: on the same bytes the optimizer sorts a song by the title the song import gives
// the player's database (the file name where there is none).
void TestDevice::quickTitleIsImportTitle()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/" + fileName;
    QVERIFY(writeFile(path, bytes));
    QFileInfo info(path);

    FileManagerLirano fm;
    const QString quick
            = fm.getSongTitle(FileManagerLirano::songKindForSuffix(info.suffix()), &info);
    MetaSong song;
    SongInfo full;
    // When the import refuses the file, `full` stays as it was built, with an empty title, and the
    // comparison below takes the base name, just as for a song without a title.
    if (song.importFile(path))
        song.getSongInfo(full);
    QCOMPARE(quick, expected);
    QCOMPARE(full.title.isEmpty() ? info.completeBaseName() : full.title, expected);

    // The command's way in (lirano4 title): the path as given, one open, the same title.
    QString viaPath;
    FileManagerLirano::OpenFailure failure;
    QVERIFY(fm.titleOfFile(path, &viaPath, &failure));
    QCOMPARE(viaPath, expected);

    // And as the command takes an ASCII name: the first block's quick look, then the reader
    // going on in the descriptor that look opened.
    const QByteArray native = QFile::encodeName(path);
    const char *utf8;
    int n;
    QString viaCommand;
    // The pointer and the length are set only when the call succeeds, and the text is copied at
    // once, before fm is used again. On failure the last argument, true, lets titleOfFile continue
    // with the file that the quick look left open.
    if (fm.firstBlockTitle(native.constData(), native.size(), &utf8, &n))
        viaCommand = QString::fromUtf8(utf8, n);
    else
        QVERIFY(fm.titleOfFile(path, &viaCommand, &failure, true));
    QCOMPARE(viaCommand, expected);
}

void TestDevice::songTitleNotCarriedOver()
{
    // The working state is shared; a title from the previous file must never stand for the next.
    QTemporaryDir tmp;
    QFileInfo titled(tmp.path() + "/titled.mp3");
    QFileInfo plain(tmp.path() + "/plain.mid");
    QVERIFY(writeFile(titled.filePath(), id3Tag({id3TextFrame("TIT2", 0, "First")})));
    QVERIFY(writeFile(plain.filePath(), midiFile({midiTrack({midiNote()})})));

    // Two objects, because the working state belongs to the class and not to one of them: b's call
    // comes between two of a's and must not show up in the result.
    FileManagerLirano a;
    FileManagerLirano b;
    QCOMPARE(a.getSongTitle(FileManagerLirano::SongKindMp3, &titled), QString("First"));
    QCOMPARE(a.getSongTitle(FileManagerLirano::SongKindMid, &plain), QString("plain"));
    QCOMPARE(b.getSongTitle(FileManagerLirano::SongKindMp3, &titled), QString("First"));
    QCOMPARE(a.getSongTitle(FileManagerLirano::SongKindMf3, &plain), QString("plain"));
    // Without file information there is no base name to fall back on, so the answer is an empty
    // string.
    QCOMPARE(a.getSongTitle(FileManagerLirano::SongKindMp3, nullptr), QString());

    // The file the quick look left open is not the one of a later call for another name.
    QFileInfo covered(tmp.path() + "/covered.mp3");
    // The 9000-byte picture pushes the title out of the first block. The quick look has to fail
    // and leave its file open, which the steps below depend on.
    QVERIFY(writeFile(covered.filePath(),
                      id3Tag({id3Frame("APIC", id3Picture(randomBytes(9000, 1))),
                              id3TextFrame("TIT2", 0, "Covered")})));
    const QByteArray native = QFile::encodeName(covered.filePath());
    const char *utf8;
    int n;
    QVERIFY(!a.firstBlockTitle(native.constData(), native.size(), &utf8, &n));
    QString title;
    FileManagerLirano::OpenFailure failure;
    // The file still open is covered.mp3, but this call names titled.mp3. Taking the open one
    // without comparing names would return "Covered".
    QVERIFY(a.titleOfFile(titled.filePath(), &title, &failure, true));
    QCOMPARE(title, QString("First"));
    // A new quick look at the same file, this time followed by a call with the same name, shows
    // that the normal way of going on still works after the mismatch.
    QVERIFY(!a.firstBlockTitle(native.constData(), native.size(), &utf8, &n));
    QVERIFY(a.titleOfFile(covered.filePath(), &title, &failure, true));
    QCOMPARE(title, QString("Covered"));
}

void TestDevice::songTitleOfSpecialFiles()
{
    QTemporaryDir tmp;
    FileManagerLirano fm;

    QFileInfo folder(tmp.path() + "/Folder.mp3");
    QVERIFY(QDir().mkpath(folder.filePath()));
    QCOMPARE(fm.getSongTitle(FileManagerLirano::SongKindMp3, &folder), QString("Folder"));

#ifdef Q_OS_UNIX
    // A named pipe must neither block the open nor the read.
    QFileInfo pipe(tmp.path() + "/Pipe.mid");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe.filePath()).constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    QCOMPARE(fm.getSongTitle(FileManagerLirano::SongKindMid, &pipe), QString("Pipe"));
    // Asked again with another kind, because each kind has its own reader and all must refuse the
    // pipe before they read.
    QCOMPARE(fm.getSongTitle(FileManagerLirano::SongKindMp3, &pipe), QString("Pipe"));
    QVERIFY(t.elapsed() < 5000);

    QFileInfo unreadable(tmp.path() + "/Locked.mp3");
    QVERIFY(writeFile(unreadable.filePath(), id3Tag({id3TextFrame("TIT2", 0, "Secret")})));
    QVERIFY(QFile::setPermissions(unreadable.filePath(), QFileDevice::Permissions()));
    // Root can read the file whatever its permissions, so the check makes sense only for an
    // ordinary user.
    if (::geteuid() != 0)
        QCOMPARE(fm.getSongTitle(FileManagerLirano::SongKindMp3, &unreadable), QString("Locked"));
#endif
}

void TestDevice::songTitleOfPipeWithBytesWaiting_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("mp3") << int(FileManagerLirano::SongKindMp3) << "Pipe.mp3"
                         << id3Tag({id3TextFrame("TIT2", 0, "From the pipe")}) + mpegAudio(2000);
    QTest::newRow("midi") << int(FileManagerLirano::SongKindMid) << "Pipe.mid"
                          << midiFile({midiTrack({midiMeta(0x03, "From the pipe")})});
    QTest::newRow("mfx") << int(FileManagerLirano::SongKindMf3) << "Pipe.mf3"
                         << mfxHeader("_MF3", "From the pipe");
}

void TestDevice::songTitleOfPipeWithBytesWaiting()
{
    QFETCH(int, kind);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);

    // Only regular files are read: a pipe's bytes are nobody's song title, and reading them
    // would take them from whoever they were meant for.
    QTemporaryDir tmp;
    QString path = tmp.path() + "/" + fileName;
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opened for reading and writing, so the open doesn't wait for a partner at the other end, and
    // the same descriptor can later read back what is left. O_NONBLOCK keeps that read from
    // hanging if the pipe turns out empty.
    const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(writer >= 0);
    QCOMPARE(::write(writer, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));

    FileManagerLirano fm;
    QFileInfo info(path);
    QCOMPARE(fm.getSongTitle(kind, &info), QString("Pipe"));
    // The base name alone wouldn't prove that nothing was read; the flag says that no title was
    // found in the file.
    QVERIFY(!fm.titleFound);
    QCOMPARE(fm.open_file_and_fill_buffer(&path, 128, false), 0u);

    // One byte more than was written, so the count shows both that nothing was taken out and that
    // nothing was added.
    QByteArray left(bytes.size() + 1, '\0');
    QCOMPARE(::read(writer, left.data(), size_t(left.size())), ssize_t(bytes.size()));
    ::close(writer);
}

void TestDevice::songKindForSuffix_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("kind");
    // The position in this list is the kind's number, 0 for "mp3" up to 8 for "xmid". Reordering
    // it would break the rows, and the numbers used in songTitle_data() follow the same order.
    const char *const order[] = {"mp3", "midi", "mid", "mf3", "mf4", "mf5", "kar", "xmp3", "xmid"};
    for (int i = 0; i < 9; ++i)
        QTest::newRow(order[i]) << QString(order[i]) << i;
    QTest::newRow("upper case") << "KAR" << 6;
    QTest::newRow("wav") << "wav" << -1;
    QTest::newRow("none") << "" << -1;
}

void TestDevice::songKindForSuffix()
{
    QFETCH(QString, suffix);
    QFETCH(int, kind);
    QCOMPARE(FileManagerLirano::songKindForSuffix(suffix), kind);
}

void TestDevice::songKindForPath_data()
{
    // There is no column for the expected kind: songKindForPath must give what QFileInfo's suffix
    // gives through songKindForSuffix, however odd the path.
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/a/b/song.mp3";
    QTest::newRow("upper case") << "SONG.MP3";
    QTest::newRow("mixed case") << "x/Song.MiDi";
    QTest::newRow("two dots") << "a.tar.kar";
    // The last dot belongs to the folder, so the name has no suffix; a search for the last dot in
    // the whole path would have to stop at the slash.
    QTest::newRow("dot in the folder only") << "folder.mp3/song";
    QTest::newRow("trailing slash") << "song.mp3/";
    QTest::newRow("name is the suffix") << ".mp3";
    QTest::newRow("no suffix") << "README";
    QTest::newRow("empty suffix") << "song.";
    QTest::newRow("empty") << "";
    QTest::newRow("long suffix") << "song.mp3x";
    QTest::newRow("short suffix") << "song.mp";
    QTest::newRow("xmp3") << "song.XMP3";
    // This letter and the two in the rows below are ones that Unicode case rules tie to plain i, k
    // and s. However they are taken, both functions have to take them the same way.
    QTest::newRow("dotted capital I") << QString::fromUtf8("song.M\u0130D");
    QTest::newRow("kelvin sign") << QString::fromUtf8("song.\u212aAR");
    QTest::newRow("long s") << QString::fromUtf8("song.\u017fmp3");
    QTest::newRow("accented name") << QString::fromUtf8("citt\u00e0.mid");
}

void TestDevice::songKindForPath()
{
    QFETCH(QString, path);
    QCOMPARE(FileManagerLirano::songKindForPath(path),
             FileManagerLirano::songKindForSuffix(QFileInfo(path).suffix()));
}

void TestDevice::titleOfFileTellsWhyNot()
{
    QTemporaryDir tmp;
    FileManagerLirano fm;
    // A marker that must survive: on failure the title is left alone, which the checks here and at
    // the end confirm.
    QString title = "untouched";
    FileManagerLirano::OpenFailure failure;

    QVERIFY(!fm.titleOfFile(tmp.filePath("missing.mp3"), &title, &failure));
    QCOMPARE(failure.error, ENOENT);
    QCOMPARE(title, QString("untouched"));
    QVERIFY(!fm.titleOfFile(QString(), &title, &failure));
    QCOMPARE(failure.error, ENOENT);

    QVERIFY(QDir().mkpath(tmp.filePath("Folder.mp3")));
    QVERIFY(!fm.titleOfFile(tmp.filePath("Folder.mp3"), &title, &failure));
    // Zero means that the system reported no error and the path was refused for what it is; the
    // mode then tells a folder from a pipe.
    QCOMPARE(failure.error, 0);
    QVERIFY(S_ISDIR(failure.mode));

#ifdef Q_OS_UNIX
    // Refused without waiting for a writer, and without reading what one left in it.
    const QString pipe = tmp.filePath("Pipe.mid");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    QVERIFY(!fm.titleOfFile(pipe, &title, &failure));
    QVERIFY(t.elapsed() < 5000);
    QCOMPARE(failure.error, 0);
    QVERIFY(S_ISFIFO(failure.mode));

    const QString locked = tmp.filePath("Locked.mp3");
    QVERIFY(writeFile(locked, id3Tag({id3TextFrame("TIT2", 0, "Secret")})));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    if (::geteuid() != 0) {
        QVERIFY(!fm.titleOfFile(locked, &title, &failure));
        QCOMPARE(failure.error, EACCES);
    }
#endif
    QCOMPARE(title, QString("untouched"));
}

void TestDevice::titleOfFileTakesPathAsGiven()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath("rel.mp3"), id3Tag({id3TextFrame("TIT2", 0, "Relative")})));
    QVERIFY(writeFile(tmp.filePath("notes.txt"), "TIT2 is no title here"));
    QVERIFY(writeFile(tmp.filePath("Plain.mid"), midiFile({midiTrack({midiNote()})})));
    // The working directory belongs to the whole process, and the temporary folder is deleted at
    // the end, so the old directory must be set again.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    FileManagerLirano fm;
    QString title;
    FileManagerLirano::OpenFailure failure;
    // Results are only stored while the directory is changed. A failing QVERIFY returns at once,
    // and here it would leave the later tests in a deleted folder.
    const bool relative = fm.titleOfFile("rel.mp3", &title, &failure);
    const QString relativeTitle = title;
    // Not a song extension: opened all the same (so an unreadable one is told), no reader, the
    // base name.
    const bool notes = fm.titleOfFile("./notes.txt", &title, &failure);
    const QString notesTitle = title;
    const bool plain = fm.titleOfFile("Plain.mid", &title, &failure);
    QVERIFY(QDir::setCurrent(before));
    QVERIFY(relative);
    QCOMPARE(relativeTitle, QString("Relative"));
    QVERIFY(notes);
    QCOMPARE(notesTitle, QString("notes"));
    QVERIFY(plain);
    QCOMPARE(title, QString("Plain"));
    // titleOfFile returns true for "Plain.mid" although it gave the base name; titleFound is what
    // tells a title read from the file from one made of its name.
    QVERIFY(!fm.titleFound);
}

void TestDevice::fillBuffer_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<uint>("count");
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<uint>("expectedCount");
    QTest::addColumn<int>("expectedStart"); // file offset of the first byte read

    QTest::newRow("start of a big file") << 10000 << 4096u << false << 4096u << 0;
    // 8000 bytes are asked for and 4096 come back: the buffer's size is the limit, and the return
    // value says how much of it is filled.
    QTest::newRow("never more than the buffer") << 10000 << 8000u << false << 4096u << 0;
    QTest::newRow("short file") << 100 << 4096u << false << 100u << 0;
    QTest::newRow("last 128 bytes") << 10000 << 128u << true << 128u << 10000 - 128;
    QTest::newRow("exactly 128 bytes from the end") << 128 << 128u << true << 128u << 0;
    // With 127 bytes a read of the last 128 gives nothing, not the 127 there are. A 128-byte ID3v1
    // tag can't be in such a file anyway.
    QTest::newRow("shorter than the end read") << 127 << 128u << true << 0u << 0;
}

void TestDevice::fillBuffer()
{
    QFETCH(int, fileSize);
    QFETCH(uint, count);
    QFETCH(bool, fromEnd);
    QFETCH(uint, expectedCount);
    QFETCH(int, expectedStart);

    QByteArray bytes(fileSize, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 256 moves each block by one, so offset 0
    // holds 0 and offset 256 holds 1. A read from the wrong block therefore can't look right.
    for (int i = 0; i < fileSize; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    QTemporaryDir tmp;
    QString path = tmp.path() + "/f.bin";
    QVERIFY(writeFile(path, bytes));

    FileManagerLirano fm;
    QCOMPARE(fm.open_file_and_fill_buffer(&path, count, fromEnd), expectedCount);
    // bufferData() is static and the buffer is shared, so the bytes are copied out before the next
    // call can overwrite them.
    const QByteArray got(reinterpret_cast<const char *>(FileManagerLirano::bufferData()),
                         int(expectedCount));
    QCOMPARE(got, bytes.mid(expectedStart, int(expectedCount)));

    QString missing = tmp.path() + "/none.bin";
    QCOMPARE(fm.open_file_and_fill_buffer(&missing, count, fromEnd), 0u);
}

void TestDevice::formatProgram_data()
{
    QTest::addColumn<QString>("setting"); // "<exe>" is replaced by a helper made by the test
    QTest::addColumn<bool>("found");

    QTest::newRow("not configured") << QString() << false;
    QTest::newRow("absolute path") << "<exe>" << true;
    QTest::newRow("name on PATH") << "l4-test-format" << true;
    QTest::newRow("missing program") << "/nonexistent/l4-format" << false;
}

void TestDevice::formatProgram()
{
    QFETCH(QString, setting);
    QFETCH(bool, found);
#ifdef Q_OS_MACOS
    QSKIP("diskutil is the formatting program on macOS");
#endif

    QTemporaryDir tmp;
    const QString helper = tmp.path() + "/l4-test-format";
    QVERIFY(writeFile(helper, "#!/bin/sh\nexit 0\n"));
    // The program search accepts only executable files, so the script needs the execute bit to be
    // found at all.
    QVERIFY(QFile::setPermissions(helper, QFile::permissions(helper) | QFileDevice::ExeOwner));
    EnvGuard guard("PATH");
    // The helper's folder goes in front of the old PATH, which the guard has already saved, so
    // other programs can still be found.
    qputenv("PATH", tmp.path().toLocal8Bit() + ":" + guard.value);

    // "Not configured" means the key is absent, which differs from a key holding an empty value,
    // so it is removed.
    if (setting.isEmpty())
        settings().remove("Device/FormatProgram");
    else
        settings().setValue("Device/FormatProgram", setting == "<exe>" ? helper : setting);

    const QString program = OsPrograms::formatProgram();
    QCOMPARE(!program.isEmpty(), found);
    // Canonical paths are compared, because a temporary folder may be reached through a link and
    // the same program then has two spellings.
    if (found)
        QCOMPARE(QFileInfo(program).canonicalFilePath(), QFileInfo(helper).canonicalFilePath());
    settings().remove("Device/FormatProgram");
}

void TestDevice::defaultVolumesRoots()
{
#ifdef Q_OS_MACOS
    QCOMPARE(OsPrograms::volumesRoots(), QStringList {"/Volumes"});
#else
    // The drive tests leave their own roots in the settings, so the key has to go before the
    // defaults can show.
    settings().remove("Device/VolumesRoot");
    const QStringList roots = OsPrograms::volumesRoots();
    QCOMPARE(roots.size(), 2);
    // The user's name is taken from the first root and then expected in both, so the test needn't
    // find out for itself who is running it.
    const QString user = QFileInfo(roots.at(0)).fileName();
    QVERIFY(!user.isEmpty());
    QCOMPARE(roots, QStringList({"/media/" + user, "/run/media/" + user}));
#endif
}

void TestDevice::unpackArchiveWithUnar()
{
    if (OsPrograms::unarProgram().isEmpty())
        QSKIP("unar is not installed (scripts/install-deps.sh installs it)");
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is needed to write the test archive");

    QTemporaryDir tmp;
    const QString archive = tmp.path() + "/LiranoAll.zip";
    // The blank in the name shows that the folder reaches the program as a single argument.
    const QString out = tmp.path() + "/out dir";
    QVERIFY(QDir().mkpath(out));
    // Python gets the script as an argument and the archive as sys.argv[1]. One file lies at the
    // top and one two folders down, so the unpacking has to make folders as well.
    QCOMPARE(QProcess::execute(python,
                               {"-c",
                                "import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                "z.writestr('AUTOEXEC.BAT', 'echo')\n"
                                "z.writestr('System/Lirano/Lirano.exe', 'MZ')\n"
                                "z.close()\n",
                                archive}),
             0);

    // unpackArchive only describes the call, a program and its arguments; running it is left to
    // the caller.
    const ProgramCall call = OsPrograms::unpackArchive(archive, out);
    QVERIFY(call.isValid());
    QProcess p;
    p.start(call.program, call.arguments);
    QVERIFY(p.waitForFinished(60000));
    // Straight into the folder, no extra folder named after the archive.
    QVERIFY(QFile::exists(out + "/AUTOEXEC.BAT"));
    QVERIFY(QFile::exists(out + "/System/Lirano/Lirano.exe"));
    QVERIFY(!QFile::exists(out + "/LiranoAll"));
}

void TestDevice::delayHandlesEventsWhileItWaits()
{
    // A chain of posted events, each posting the next, and a timer due within the wait: all are
    // handled before delay returns.
    int chain = 0;
    // The function captures itself by reference and posts itself again, so `link` and `chain` must
    // outlive the last posted event. The twentieth run posts nothing, which ends the chain at
    // exactly 20.
    std::function<void()> link = [&] {
        if (++chain < 20)
            QMetaObject::invokeMethod(this, link, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(this, link, Qt::QueuedConnection);
    bool timerFired = false;
    // Due after 20 ms of a 200 ms wait, which leaves a slow machine plenty of room.
    QTimer::singleShot(20, this, [&] { timerFired = true; });

    delay(200);
    QCOMPARE(chain, 20);
    QVERIFY(timerFired);
}

void TestDevice::delaySleepsWhileNothingHappens()
{
    // Waiting costs the processor next to nothing; a loop that polls the clock costs all of it.
    QElapsedTimer wall;
    wall.start();
    // Read after the wall clock starts and again before it is read, so the processor time measured
    // lies within the elapsed time it is compared with.
    const qint64 cpuBefore = threadCpuMs();
    delay(300);
    const qint64 cpu = threadCpuMs() - cpuBefore;
    const qint64 elapsed = wall.elapsed();
    // Less than half the measured time may be spent computing: out of 300 ms, 149 pass and 150
    // don't. The measured time is used and not 300, since a wait may run over.
    QVERIFY2(cpu * 2 < elapsed,
             qPrintable(QStringLiteral("%1 ms of processor time in %2 ms").arg(cpu).arg(elapsed)));
}

// The side of a copy whose folders are made as it goes is watched at the nearest folder that
// exists; that folder gone is the disk gone.
void TestDevice::nearestFolderStandsForACopySide()
{
    QTemporaryDir tmp;
    const QString side = tmp.path() + "/Backup";
    QVERIFY(QDir().mkpath(side));
    QVERIFY(writeFile(side + "/song.mp3", "song"));

    // Three paths that must all lead to the same folder: folders not made yet, a file inside it,
    // and doubled slashes. The result has no slash at the end.
    for (const QString &prefix : {side + "/not/made/yet/", side + "/song.mp3", side + "//"}) {
        const DriveIdentity anchor = DriveIdentity::ofNearestFolder(prefix);
        QVERIFY2(anchor.isValid(), qPrintable(prefix));
        QCOMPARE(anchor.drivePath(), side);
        QVERIFY(anchor.stillThere());
    }
    QVERIFY(!DriveIdentity::ofNearestFolder(QString()).isValid());

    // Taken while the folder still exists; the identity has to remember that folder itself.
    const DriveIdentity anchor = DriveIdentity::ofNearestFolder(side + "/not/made/yet");
    QVERIFY(QDir(side).removeRecursively());
    // The parent folder is still there, yet the answer must be no: the anchor doesn't move up to
    // the next existing folder after it was made.
    QVERIFY(!anchor.stillThere());
}

// Starts a QCoreApplication, so no display is needed, while posted events and timers still work
// for the delay tests. The include below brings in the generated code that Q_OBJECT needs for a
// class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
