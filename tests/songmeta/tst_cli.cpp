/*
 * Starts the built lirano4 program as a child process and checks what a user or script would see:
 * exit status, the exact bytes on standard output and standard error, and the files left on disk.
 * Each test makes its song files in a temporary folder, calls run(), and compares the output which
 * run() leaves in members shared by the tests. Tests with a _data function run once per row, and
 * rows hold placeholders for paths because the folder exists only once the test body runs. Where a
 * test needs a second opinion on a song, it reads the file in this process through MetaSong.
 * Besides the messages, the checks look for side effects: leftover temporary files, replaced
 * links, changed modes.
 */
#include "songfiles.h"
#include "support/songbytes.h"
#include "testregistry.h"

#include "songmeta/metasong.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace songbytes;

// The lirano4 tool's lzh, info, title and tag commands, run as the user runs them.
class TstCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls this before every test function and every data row. A test that sets m_workDir
    // points it into its own temporary folder, which is deleted when the test returns, so a value
    // left over would make the next run() start in a folder that is gone.
    void init() { m_workDir.clear(); }
    void lzhStreams();
    void lzhRefusesBadStream();
    void infoLines();
    void infoLineIsQtJson();
    void infoRefusesHugeSong_data();
    void infoRefusesHugeSong();
    void readingCommandsRefuseNamedPipe_data();
    void readingCommandsRefuseNamedPipe();
    void lzhOutputReplacesLink();
    void titleLinesAndMessages();
    void titleBytesOfEveryText();
    void titleOptionsAmongNames();
    void namesLikeOptionsAfterDoubleDash_data();
    void namesLikeOptionsAfterDoubleDash();
    void tagChangesOnlyGivenFields_data();
    void tagChangesOnlyGivenFields();
    void tagRefusalLeavesFile_data();
    void tagRefusalLeavesFile();
    void tagHelpListsTheKeys();
    void tagKeepsModeOwnerAndLinks_data();
    void tagKeepsModeOwnerAndLinks();

private:
    // Returns the tool's exit status, or a negative number when there is none: -1 if it could not
    // be started or crashed, -2 if it had to be killed for taking too long. The tests compare with
    // statuses of 0 and above, so each negative value fails them.
    int run(const QStringList &args, const QByteArray &input = QByteArray());
    QString m_tool;
    QString m_workDir; // where run() runs the tool, when set
    // Output of the last run that ended by itself; the next such run overwrites both. A test that
    // needs an earlier output must copy it first, as tagChangesOnlyGivenFields() does.
    QByteArray m_out, m_err;
};

// A QSKIP in initTestCase() skips the whole class, so a build without the tool reports skipped
// tests and not a failure in each of them.
void TstCli::initTestCase()
{
    // L4_BIN_DIR names the folder of the tool when it is not built next to the test program.
    m_tool = qEnvironmentVariable("L4_BIN_DIR", QCoreApplication::applicationDirPath())
            + "/lirano4";
    if (!QFileInfo(m_tool).isExecutable())
        QSKIP("lirano4 is not built");
}

// Arguments go to the program as a list, with no shell between, so names with spaces, quotes,
// newlines or a leading dash arrive unchanged. An early return leaves m_out and m_err as the
// previous run set them.
int TstCli::run(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    if (!m_workDir.isEmpty())
        p.setWorkingDirectory(m_workDir);
    p.start(m_tool, args);
    if (!p.waitForStarted())
        return -1;
    // Closing the channel after the input gives the tool its end of file. Without it, a command
    // reading standard input, such as "lzh compress" with no file name, would wait for more until
    // the timeout.
    p.write(input);
    p.closeWriteChannel();
    // Generous, so only a command that hangs runs into it; it then fails instead of blocking.
    if (!p.waitForFinished(60000)) {
        // The second wait lets the killed process end before p is destroyed; QProcess complains
        // when it is destroyed while its process still runs.
        p.kill();
        p.waitForFinished();
        return -2;
    }
    m_out = p.readAllStandardOutput();
    m_err = p.readAllStandardError();
    // exitCode() means nothing after a crash, so a crash must not be passed on as a status that a
    // test could take for success.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TstCli::lzhStreams()
{
    QCOMPARE(run({"lzh", "compress"}, "AAAA"), 0);
    // The first four bytes, 04 00 00 00, are the expanded size with the low byte first; the other
    // four are the packed data. The fixed bytes pin the format itself, which a round trip alone
    // would not: an encoder and decoder that are wrong in the same way still agree.
    QCOMPARE(m_out.toHex(), QByteArray("040000000bca0000"));
    QVERIFY(m_err.isEmpty());

    QTemporaryDir dir;
    // 70000 is 0x11170, more than 16 bits hold, so the round trip also needs the third byte of the
    // size header (70 11 01 00). Compressing goes from file to file and expanding from file to
    // standard output, which covers both kinds of destination.
    const QByteArray data = midiLikeData(70000, 3);
    QVERIFY(writeFile(dir.filePath("in.mid"), data));
    QCOMPARE(run({"lzh", "compress", dir.filePath("in.mid"), dir.filePath("packed")}), 0);
    QCOMPARE(run({"lzh", "expand", dir.filePath("packed")}), 0);
    QVERIFY(m_out == data);
}

// A stream is refused on its size header in two ways: too few bytes to hold one, or a size that is
// too large. Both give status 1, while an unknown subcommand is a usage error with status 2.
void TstCli::lzhRefusesBadStream()
{
    QCOMPARE(run({"lzh", "expand"}, "ab"), 1);
    QVERIFY(m_out.isEmpty());
    QVERIFY(m_err.contains("shorter than its 4-byte size header"));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("out"), "keep"));
    // The header bytes 21 a1 07 00 read low byte first are 0x0007a121, that is 500001, the number
    // the message has to name. OUT already holds the 4 bytes "keep", so a size of 4 afterwards
    // shows that the refused command did not empty or replace it.
    QVERIFY(writeFile(dir.filePath("big"), QByteArray::fromHex("21a10700") + "xyz"));
    QCOMPARE(run({"lzh", "expand", dir.filePath("big"), dir.filePath("out")}), 1);
    QVERIFY(m_err.contains("500001"));
    QCOMPARE(QFile(dir.filePath("out")).size(), qint64(4));
    QCOMPARE(run({"lzh", "shrink"}), 2);
}

void TstCli::infoLines()
{
    QTemporaryDir dir;
    const QString mid = dir.filePath("a.mid");
    QVERIFY(writeFile(
            mid,
            songfiles::midi({midiMeta(0x03, "Say \"ciao\" \xc3\xa8"), midiMeta(0x02, "Travox"),
                             midiTravoxMeta(4, "215"), midiTravoxMarker(12, "Intro")})));
    // Fields are placed by byte offset: 0x78 at 38 is a tempo of 120, the name at 42 becomes
    // mfxLongName and the byte at 185 becomes mfxFlags.
    QByteArray header
            = songfiles::mfxHeader("_MF3", {{38, "\x78"}, {42, "LONG.MID"}, {185, "\x80"}});
    const QString mfx = dir.filePath("b.mfx");
    QVERIFY(writeFile(mfx, songfiles::mfx(header, songfiles::midi({}))));
    // The missing file stands between two good ones: it makes the status 1, yet it still gets a
    // line and does not stop the song after it from being read.
    QCOMPARE(run({"info", mid, dir.filePath("missing.mp3"), mfx}), 1);
    const QList<QByteArray> lines = m_out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);

    const QJsonObject a = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(a.value("path").toString(), mid);
    QCOMPARE(a.value("format").toString(), QString("MIDI"));
    QCOMPARE(a.value("title").toString(), QString::fromUtf8("Say \"ciao\" \xc3\xa8"));
    // The song stores the length as the text "215"; the line must give it as a JSON number.
    QVERIFY(a.value("length").isDouble());
    QCOMPARE(a.value("length").toInt(), 215);
    QCOMPARE(a.value("isTravox"), QJsonValue(true));
    QCOMPARE(a.value("markers").toArray(),
             (QJsonArray {QJsonObject {{"text", "Intro"}, {"bar", 12}}}));
    QCOMPARE(a.value("mfxFlags"), QJsonValue(0));
    // These fields are empty or unset in this song, but their keys must be present all the same,
    // so a reader of the line can count on the same set of keys for each song.
    for (const char *key : {"artist", "genre", "author", "userBpm", "key", "mfxLongName"})
        QVERIFY2(a.contains(key), key);

    const QJsonObject missing = QJsonDocument::fromJson(lines.at(1)).object();
    // keys() returns the names sorted, hence "error" before "path". A file that cannot be read
    // gets these two and no empty song fields.
    QCOMPARE(missing.keys(), (QStringList {"error", "path"}));
    QCOMPARE(missing.value("error").toString(), QString("no such file"));

    const QJsonObject b = QJsonDocument::fromJson(lines.at(2)).object();
    QCOMPARE(b.value("format").toString(), QString("MF3"));
    QCOMPARE(b.value("userBpm").toInt(), 120);
    QCOMPARE(b.value("mfxLongName").toString(), QString("LONG.MID"));
    // The flag byte 0x80 is read as a signed byte: 128 - 256 = -128.
    QCOMPARE(b.value("mfxFlags"), QJsonValue(-128));

    QCOMPARE(run({"info", mid}), 0);
}

// The lines are written directly, not through QJsonDocument: they must be its bytes all the same,
// whatever the texts hold (quotes, backslashes, control characters, text beyond the BMP, lone
// surrogates), for every kind of song and for refused files.
void TstCli::infoLineIsQtJson()
{
    QTemporaryDir dir;
    // Bytes 0x01 to 0x1F, each of which JSON requires to be escaped. Zero is left out because it
    // would end the text.
    QByteArray controls;
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    const QByteArray utf16le = QByteArray("\xFF\xFE", 2);
    // Writes UTF-16 code units low byte first, so 0x2028 becomes 28 20. It takes raw units and not
    // a QString literal, which lets the list hold surrogates without their partner.
    auto le = [](std::initializer_list<ushort> units) {
        QByteArray b;
        for (ushort u : units)
            b += char(u & 0xFF) + QByteArray(1, char(u >> 8));
        return b;
    };
    // The songs cover the ways a value can be awkward to write: an empty marker text at bar 65535,
    // a tempo of 2147483647 (the largest int), and the same character beyond the BMP once from
    // UTF-8 and once from the pair D83C DFB5, both U+1F3B5. The last file is refused as no song,
    // and the quotes in its name put escapes into the path of an error line.
    const QList<QPair<QString, QByteArray>> songs {
            {"texts.mid",
             songfiles::midi({midiMeta(0x03, "Q\"B\\S/" + controls + "\x7f end"),
                              midiMeta(0x02, "Travox"), midiTravoxMeta(2, "Perch\xE8"),
                              midiTravoxMeta(1, "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"),
                              midiTravoxMeta(5, "98"), midiKeySignature(0xFD, 1),
                              midiTravoxMarker(3, "A \"verse\"\t"), midiTravoxMarker(65535, "")})},
            {"plain.mid", songfiles::midi({})},
            {"surrogates.mp3",
             id3Tag({id3TextFrame("TIT2", 1,
                                  utf16le + le({'A', 0xDC00, 'B', 0xD800, 0xD83C, 0xDFB5, 0x2028})),
                     id3TextFrame("TPE1", 0, "Mina \\ \"live\""), id3TextFrame("TLEN", 0, "61000"),
                     id3TextFrame("TBPM", 0, "2147483647")})
                     + mpegAudio(900)},
            {"v1.mp3", mpegAudio(900) + id3v1Tag("Old\x01tag")},
            {"song.mfx",
             songfiles::mfx(songfiles::mfxHeader(
                                    "_MF3", {{38, "\x78"}, {42, "L\"ONG\\.MID"}, {185, "\x80"}}),
                            songfiles::midi({midiTravoxMarker(7, "Coda")}))},
            {"notes \"1\".mp3", "not a song"},
    };
    QStringList args {"info"};
    QByteArray expected;
    for (const auto &song : songs) {
        const QString path = dir.filePath(song.first);
        QVERIFY(writeFile(path, song.second));
        args << path;
        // The line as QJsonDocument makes it of the same record.
        QJsonObject line {{"path", path}};
        // The expected values come from MetaSong itself, so this test pins how a record is written
        // and not whether its values are right; infoLines() checks values against fixed ones.
        MetaSong meta;
        if (!meta.importFile(path)) {
            line.insert("error", QString("not an MP3, MIDI or MFX song, or its data is damaged"));
        } else {
            SongInfo info;
            meta.getSongInfo(info);
            QJsonArray markers;
            for (const Marker &m : info.markers)
                markers.append(QJsonObject {{"text", m.text}, {"bar", m.bar}});
            line.insert("format", info.format);
            line.insert("title", info.title);
            line.insert("artist", info.artist);
            line.insert("genre", info.genre);
            line.insert("author", info.author);
            line.insert("length", info.length);
            line.insert("userBpm", info.userBpm);
            line.insert("key", info.key);
            line.insert("isTravox", info.isTravox);
            line.insert("markers", markers);
            line.insert("mfxLongName", info.mfxLongName);
            line.insert("mfxFlags", int(info.mfxFlags));
        }
        // QJsonObject keeps its keys sorted, so the order of the insert() calls above does not
        // matter, but the tool must print the keys in sorted order. Each record is one compact
        // line with a newline after it.
        expected += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    // A newline in a file name must come out escaped as \n; written raw it would split the record
    // in two and break the rule of one line per file.
    args << dir.filePath("missing\n.mp3");
    expected += QJsonDocument(QJsonObject {{"path", dir.filePath("missing\n.mp3")},
                                           {"error", QString("no such file")}})
                        .toJson(QJsonDocument::Compact)
            + '\n';
    QCOMPARE(run(args), 1);
    QCOMPARE(m_out, expected);
    // Makes sure the comparison above really met the hard cases: a control character, a lone high
    // surrogate and a quote must show up as escapes. If a change to the songs lost them, equal
    // output would prove much less.
    QVERIFY(m_out.contains("\\u0001") && m_out.contains("\\ud800") && m_out.contains("\\\""));
}

// Each head is a complete, valid song, so the size is the only reason left to refuse the file.
void TstCli::infoRefusesHugeSong_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("MIDI") << "huge.mid" << songfiles::midi({midiMeta(0x03, "Huge")});
    QTest::newRow("MFX") << "huge.mfx"
                         << songfiles::mfx(songfiles::mfxHeader("_MF3", {}), songfiles::midi({}));
}

// A 400 MB file (sparse) is no song: it is refused with the reason, not read into memory.
void TstCli::infoRefusesHugeSong()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeFile(path, head));
    // resize() fills the gap with zeros, which takes little disk space on file systems with sparse
    // files. The size is 419430400 bytes, and the message must count in units of 1024 * 1024: 400
    // MB, not 419.
    QVERIFY(QFile(path).resize(qint64(400) * 1024 * 1024));
    QCOMPARE(run({"info", "--", path}), 1);
    QVERIFY2(m_err.contains(path.toUtf8() + ": is too big for a song (400 MB)"), m_err.constData());
    const QJsonObject line = QJsonDocument::fromJson(m_out.trimmed()).object();
    QCOMPARE(line.value("error").toString(), QString("is too big for a song (400 MB)"));
}

// The wording differs by command: info and title speak of a song file, lzh of a regular file,
// since it packs any data. The last lzh row also names an output, which must not be created.
void TstCli::readingCommandsRefuseNamedPipe_data()
{
    QTest::addColumn<QStringList>("args"); // "<pipe>" and "<dir>" are filled in
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // on standard error, after the file name
    QTest::addColumn<QString>("name"); // of the pipe

    QTest::newRow("info") << QStringList {"info", "<pipe>"} << 1
                          << "<pipe>: is a named pipe, not a song file"
                          << "song.mid";
    QTest::newRow("title") << QStringList {"title", "<pipe>"} << 1
                           << "<pipe>: is a named pipe, not a song file"
                           << "song.mid";
    // MP3 titles are read on a quicker way of their own.
    QTest::newRow("title, an MP3 name")
            << QStringList {"title", "<pipe>"} << 1 << "<pipe>: is a named pipe, not a song file"
            << "song.mp3";
    QTest::newRow("lzh compress") << QStringList {"lzh", "compress", "<pipe>"} << 1
                                  << "cannot read <pipe>: it is a named pipe, not a regular file"
                                  << "song.mid";
    QTest::newRow("lzh expand into a file")
            << QStringList {"lzh", "expand", "<pipe>", "<dir>/out"} << 1
            << "cannot read <pipe>: it is a named pipe, not a regular file"
            << "song.mid";
}

void TstCli::readingCommandsRefuseNamedPipe()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, name);
    // Nobody ever writes to it: a command that opens it to wait for a writer never returns.
    QTemporaryDir dir;
    const QString pipe = dir.filePath(name);
    // The pipe has no writer, so a plain blocking open for reading would hang. run() would then
    // kill the tool after a minute and return -2, which matches no row's status.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (QString &a : args)
        a.replace("<pipe>", pipe).replace("<dir>", dir.path());

    QCOMPARE(run(args), status);
    QVERIFY2(QString::fromUtf8(m_err).contains(QString(error).replace("<pipe>", pipe)),
             m_err.constData());
    // info reports a refusal twice, on standard error and as its JSON line on standard output; the
    // other commands must leave standard output empty.
    if (args.first() == "info") {
        const QJsonObject line = QJsonDocument::fromJson(m_out.trimmed()).object();
        QCOMPARE(line.value("error").toString(), QString("is a named pipe, not a song file"));
    } else {
        QVERIFY(m_out.isEmpty());
    }
    // QDir::System is needed here: without it entryList() leaves out named pipes on Unix and the
    // list would be empty. The pipe alone may remain, so neither "out" nor a hidden temporary file
    // was made.
    QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                | QDir::NoDotAndDotDot),
             QStringList {name});
}

void TstCli::lzhOutputReplacesLink()
{
    // OUT is a link to a file elsewhere: the result takes the link's place, the file stays.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("out")));
    QVERIFY(QDir().mkpath(dir.filePath("decoy")));
    const QString decoy = dir.filePath("decoy/keep.bin");
    QVERIFY(writeFile(decoy, "keep"));
    const QString out = dir.filePath("out/packed");
    QVERIFY(QFile::link(decoy, out));
    const QByteArray data = midiLikeData(5000, 7);
    QVERIFY(writeFile(dir.filePath("in.mid"), data));

    QCOMPARE(run({"lzh", "compress", dir.filePath("in.mid"), out}), 0);
    // Opening OUT for writing would have followed the link and overwritten this file, so its
    // content tells which of the two happened.
    QFile kept(decoy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    QVERIFY(!QFileInfo(out).isSymLink());
    // Hidden entries are listed too, since a temporary file written beside OUT may have a name
    // starting with a dot. Expanding the result afterwards shows that the file in the link's place
    // is complete.
    QCOMPARE(QDir(dir.filePath("out"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {"packed"});
    QCOMPARE(run({"lzh", "expand", out}), 0);
    QVERIFY(m_out == data);
}

void TstCli::titleLinesAndMessages()
{
    // Each file's line or message; the path printed as given, whatever the working folder.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a.mp3"), id3Tag({id3TextFrame("TIT2", 0, "Titolo")})));
    QVERIFY(writeFile(dir.filePath("Plain.MID"), songfiles::midi({})));
    QVERIFY(writeFile(dir.filePath("notes.txt"), "text"));
    QVERIFY(QDir().mkpath(dir.filePath("Folder.mp3")));
    QVERIFY(QFile::link(dir.filePath("gone.mp3"), dir.filePath("dangling.mp3")));
    const QString a = dir.filePath("a.mp3");
    // Only a.mp3 has a title. The other two print their file name without folder and extension,
    // "Plain" and "notes", and that counts as success with no message.
    QCOMPARE(run({"title", a, dir.filePath("Plain.MID"), dir.filePath("notes.txt")}), 0);
    QCOMPARE(QString::fromUtf8(m_out),
             a + "\tTitolo\n" + dir.filePath("Plain.MID") + "\tPlain\n" + dir.filePath("notes.txt")
                     + "\tnotes\n");
    QVERIFY(m_err.isEmpty());

    // Six names, one of them good: its title is printed, the other five each get a message in the
    // order given, and the status is 1. A dangling link, a file name with a slash after it and an
    // empty name all count as "no such file"; a folder has a reason of its own.
    QCOMPARE(run({"title", dir.filePath("missing.mp3"), a, dir.filePath("Folder.mp3"),
                  dir.filePath("dangling.mp3"), a + "/", ""}),
             1);
    QCOMPARE(QString::fromUtf8(m_out), a + "\tTitolo\n");
    QCOMPARE(QString::fromUtf8(m_err),
             "lirano4 title: " + dir.filePath("missing.mp3") + ": no such file\n"
                     + "lirano4 title: " + dir.filePath("Folder.mp3")
                     + ": is a folder, not a song file\n" + "lirano4 title: "
                     + dir.filePath("dangling.mp3") + ": no such file\n" + "lirano4 title: " + a
                     + "/: no such file\n" + "lirano4 title: : no such file\n");

    // m_workDir is empty here, so the tool inherits the current folder of the test process. The
    // folder is put back before the result is compared, because a failing QCOMPARE returns at once
    // and would leave later tests in a deleted folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const int relative = run({"title", "a.mp3", "./a.mp3"});
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(relative, 0);
    QCOMPARE(m_out, QByteArray("a.mp3\tTitolo\n./a.mp3\tTitolo\n"));

    // Root can read a file whatever its mode, so the message about permissions can be tested only
    // as another user.
    if (::geteuid() != 0) {
        QVERIFY(QFile::setPermissions(a, QFileDevice::Permissions()));
        QCOMPARE(run({"title", a}), 1);
        QCOMPARE(QString::fromUtf8(m_err),
                 "lirano4 title: " + a + ": cannot be read (Permission denied)\n");
    }

    QCOMPARE(run({"title"}), 2);
    QCOMPARE(m_err, QByteArray("lirano4 title: no FILE given\nUsage: lirano4 title FILE...\n"));
}

// The title's bytes on the output for every way a tag writes its text, and for names of every
// kind, in one run: each line as the user reads it, in the order given, lines of every reader and
// messages mixed.
void TstCli::titleBytesOfEveryText()
{
    QTemporaryDir dir;
    // Pairs a file with the exact UTF-8 bytes the command must print after the tab, whatever
    // encoding the tag uses.
    struct Song
    {
        QString name;
        QByteArray bytes;
        QByteArray title; // as printed
    };
    const QByteArray utf16le = QByteArray("\xFF\xFE", 2);
    auto le = [](std::initializer_list<ushort> units) {
        QByteArray b;
        for (ushort u : units)
            b += char(u & 0xFF) + QByteArray(1, char(u >> 8));
        return b;
    };
    const QByteArray audio = mpegAudio(600);
    // For example, "latin1 c1.mp3" holds 12 bytes: 0x85 turns into a space, 0xFF into C3 BF, and
    // the zero byte ends the text, so "Tre" is dropped. In "lone.mp3" each surrogate without a
    // partner prints as "?". The 6000-byte picture frame in the "late" files pushes the title far
    // into the tag. Texts holding zero bytes are given their length, because a plain literal would
    // stop at the first zero.
    const QList<Song> songs {
            {"ascii.mp3", id3Tag({id3TextFrame("TIT2", 0, " \tPlain title \r")}) + audio,
             "Plain title"},
            {"latin1.mp3", id3Tag({id3TextFrame("TIT2", 0, "\xA0Perch\xE8\xA0")}) + audio,
             "Perch\xC3\xA8"},
            {"latin1 c1.mp3",
             id3Tag({id3TextFrame("TIT2", 0,
                                  QByteArray("Uno\x85"
                                             "Due\xFF\0Tre",
                                             12))})
                     + audio,
             "Uno Due\xC3\xBF"},
            {"utf8.mp3", id3Tag({id3TextFrame("TIT2", 3, "Caf\xC3\xA9 ")}) + audio, "Caf\xC3\xA9"},
            {"utf8 ascii.mp3", id3Tag({id3TextFrame("TIT2", 3, " Volare\n")}) + audio, "Volare"},
            {"utf16.mp3", id3Tag({id3TextFrame("TIT2", 1, utf16le + le({'H', 0xE8, 'i'}))}) + audio,
             "H\xC3\xA8i"},
            {"lone.mp3",
             id3Tag({id3TextFrame("TIT2", 1, utf16le + le({'A', 0xDC00, 'B', 0xD800}))}) + audio,
             "A?B?"},
            {"nul.mp3", id3Tag({id3TextFrame("TIT2", 3, QByteArray("Left\0Right", 10))}) + audio,
             "Left"},
            {"Upper.MP3", id3Tag({id3TextFrame("TIT2", 0, "Loud")}) + audio, "Loud"},
            {"extra.xmp3", id3Tag({id3TextFrame("TIT2", 0, "Extra")}) + audio, "Extra"},
            {"blank.mp3", id3Tag({id3TextFrame("TIT2", 0, "   ")}) + audio, "blank"},
            {"untitled.mp3", id3Tag({id3TextFrame("TPE1", 0, "Mina")}) + audio, "untitled"},
            {"late.mp3",
             id3Tag({id3Frame("APIC", QByteArray(6000, 'p')), id3TextFrame("TIT2", 0, "Late")})
                     + audio,
             "Late"},
            {QString::fromUtf8("\xC3\xBCnico.mp3"),
             id3Tag({id3TextFrame("TIT2", 0, "Uno")}) + audio, "Uno"},
            // A tag in a file whose name is no MP3's: the name stands in, as for any such file.
            {"tagged.mp3.txt", id3Tag({id3TextFrame("TIT2", 0, "Hidden")}) + audio, "tagged.mp3"},
            {"in.mp3/tagged", id3Tag({id3TextFrame("TIT2", 0, "Hidden")}) + audio, "tagged"},
            // A tag's control characters never reach the terminal, on either way of reading.
            {"esc.mp3", id3Tag({id3TextFrame("TIT2", 0, "A\x1b]0;pwn\x07Z")}) + audio,
             "A ]0;pwn Z"},
            {"c1.mp3",
             id3Tag({id3TextFrame("TIT2", 3,
                                  "B\xC2\x9B"
                                  "2J\xE2\x80\xA8"
                                  "C")})
                     + audio,
             "B 2J C"},
            {"late esc.mp3",
             id3Tag({id3Frame("APIC", QByteArray(6000, 'p')),
                     id3TextFrame("TIT2", 1, utf16le + le({'D', 0x1B, 'E', 0x85, 'F'}))})
                     + audio,
             "D E F"},
            {"plain.mid", songfiles::midi({}), "plain"},
            {"notes.txt", "text", "notes"},
    };
    QStringList args {"title"};
    QByteArray expected;
    // One song lies inside this folder, so it must exist before the loop writes the files. Its
    // name tests that ".mp3" in a folder's name does not make the file an MP3.
    QVERIFY(QDir().mkpath(dir.filePath("in.mp3")));
    for (const Song &s : songs) {
        QVERIFY(writeFile(dir.filePath(s.name), s.bytes));
        args << dir.filePath(s.name);
        expected += dir.filePath(s.name).toUtf8() + '\t' + s.title + '\n';
        // The missing file adds nothing to the expected output: the lines before and after it must
        // follow each other unbroken. Output and messages arrive through separate pipes, so each
        // is compared in its own order.
        if (s.name == "utf16.mp3") // a message between two lines
            args << dir.filePath("missing.mp3");
    }
    QCOMPARE(run(args), 1);
    QCOMPARE(m_out, expected);
    QCOMPARE(QString::fromUtf8(m_err),
             "lirano4 title: " + dir.filePath("missing.mp3") + ": no such file\n");
}

// -q and --quiet are options before "--" only, and the first "--" is no name; after it even
// --help is one.
// asks for the usage.
void TstCli::titleOptionsAmongNames()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a.mp3"), id3Tag({id3TextFrame("TIT2", 0, "Titolo")})));
    // Names such as "-q" look like options only when they are relative; an absolute path starts
    // with a slash.
    m_workDir = dir.path();
    // Before the first "--", -q and --quiet are options and a.mp3 is a name. After it come four
    // names: a.mp3, "-q", "--" and a.mp3. That makes three titles and two messages, and the quiet
    // option does not silence those messages.
    QCOMPARE(run({"title", "-q", "a.mp3", "--quiet", "--", "a.mp3", "-q", "--", "a.mp3"}), 1);
    QCOMPARE(m_out, QByteArray("a.mp3\tTitolo\na.mp3\tTitolo\na.mp3\tTitolo\n"));
    QCOMPARE(m_err,
             QByteArray("lirano4 title: -q: no such file\nlirano4 title: --: no such file\n"));

    // Taken as an option, --help would print the usage; as a name it is a missing file, with
    // status 1.
    QCOMPARE(run({"title", "a.mp3", "--", "--help"}), 1);
    QCOMPARE(m_out, QByteArray("a.mp3\tTitolo\n"));
    QCOMPARE(m_err, QByteArray("lirano4 title: --help: no such file\n"));
}

void TstCli::namesLikeOptionsAfterDoubleDash_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name"); // of a song, given after "--"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title"); // read back; empty: the file is refused as no song
    // Three commands with five names each give 15 rows. A row's last column is the title expected
    // after the command: "Nuovo" for tag, which changes it, and "Titolo" for info and title, which
    // only read. For "--help" and "--" the title command prints the name itself with status 0,
    // while info and tag give status 1.
    for (const char *command : {"info", "title", "tag"}) {
        const bool title = QLatin1String(command) == "title";
        const QString changed = QLatin1String(command) == "tag" ? "Nuovo" : "Titolo";
        for (const char *name : {"-q.mp3", "-h.mp3", "--title=X.mp3"})
            QTest::newRow(qPrintable(QStringLiteral("%1 -- %2").arg(command, name)))
                    << command << name << 0 << changed;
        // No song extension: the title command stands the name in, the others refuse the file.
        for (const char *name : {"--help", "--"})
            QTest::newRow(qPrintable(QStringLiteral("%1 -- %2").arg(command, name)))
                    << command << name << (title ? 0 : 1) << (title ? name : "");
    }
}

// A song whose name looks like an option is read (or written) when it comes after "--", and
// never taken for the option.
void TstCli::namesLikeOptionsAfterDoubleDash()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, title);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(name),
                      id3Tag({id3TextFrame("TIT2", 0, "Titolo")}) + mpegAudio(2000)));
    m_workDir = dir.path();
    QStringList args {command};
    if (command == "tag")
        args << "--title=Nuovo";
    QCOMPARE(run(args << "--" << name), status);
    QVERIFY(!m_out.contains("Usage:") && !m_err.contains("Usage:"));
    if (command == "title") {
        QCOMPARE(QString::fromUtf8(m_out), name + '\t' + title + '\n');
        return;
    }
    // An empty expected title marks a refusal. The message must start with the command and the
    // bare name, which shows that the name was treated as a file.
    if (title.isEmpty()) {
        QVERIFY2(m_err.startsWith(("lirano4 " + command + ": " + name + ": ").toUtf8()),
                 m_err.constData());
        return;
    }
    QVERIFY2(m_err.isEmpty(), m_err.constData());
    const QJsonObject line = QJsonDocument::fromJson(m_out.trimmed()).object();
    QCOMPARE(line.value("path").toString(), name);
    QCOMPARE(line.value("title").toString(), title);
    // Reads the song again in a new process: after tag this proves that the new title reached the
    // file and not only the printed line.
    QCOMPARE(run({"info", "--", name}), 0);
    QCOMPARE(QJsonDocument::fromJson(m_out.trimmed()).object().value("title").toString(), title);
}

namespace {

// Songs with every field of the info line set, so a field the edit should not touch shows.
const QByteArray tagAudio = mpegAudio(2000);

// The audio comes last, so a test can check with endsWith() that an edit of the tag left it alone.
// The result must be the same bytes on each call, because tagKeepsModeOwnerAndLinks() compares the
// file on disk with a fresh one.
QByteArray fullMp3()
{
    return id3Tag({id3TextFrame("TIT2", 0, "Volare"), id3TextFrame("TPE1", 0, "Mina"),
                   id3TextFrame("TCON", 0, "Pop"), id3TextFrame("TCOM", 0, "Modugno"),
                   id3TextFrame("TLEN", 0, "215500"), id3TextFrame("TBPM", 0, "120"),
                   id3TextFrame("TKEY", 0, "G"), id3TextFrame("TCOP", 0, "Travox")},
                  3, 64)
            + tagAudio;
}

// Holds the same song as fullMp3(), in MIDI events. The key signature (1, 0) is one sharp, major,
// which is the G of the MP3's TKEY.
QByteArray fullMidiData(int format = 0)
{
    return songfiles::midi(
            {midiMeta(0x03, "Volare"), midiMeta(0x02, "Travox"), midiTravoxMeta(1, "Pop"),
             midiTravoxMeta(2, "Mina"), midiTravoxMeta(3, "Modugno"), midiTravoxMeta(4, "215"),
             midiTravoxMeta(5, "120"), midiKeySignature(1, 0), midiTravoxMarker(12, "Intro")},
            format);
}

// Markers in the MIDI data but no marker flag in the header: an edit of a field must not set it.
QByteArray fullMfx(const QByteArray &magic)
{
    // The title, author, artist and genre in the header repeat those in the MIDI data.
    const QByteArray header = songfiles::mfxHeader(magic,
                                                   {{38, "\x78"},
                                                    {42, "LONG.MID"},
                                                    {122, "Volare"},
                                                    {186, "Modugno"},
                                                    {218, "Mina"},
                                                    {250, "Pop"}});
    return songfiles::mfx(header, fullMidiData());
}

// Takes exactly one line. Text that is not a single JSON object gives an empty object, so values
// looked up in it do not match the expected ones.
QJsonObject jsonLine(const QByteArray &out)
{
    return QJsonDocument::fromJson(out.trimmed()).object();
}

// The text returned for an unreadable file differs from all the songs here, so a failed read
// cannot pass for equal content.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

// The rows cover both spellings of an option, "--title X" and "--artist=X", with the file before,
// between or after them. The keys of "changed" are names of the info line, so the test can look up
// each field of that line directly.
void TstCli::tagChangesOnlyGivenFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("args"); // after "tag"; <file> is the song's path
    QTest::addColumn<QVariantMap>("changed"); // fields of the info line and their new values
    const QString perche = QString::fromUtf8("Perch\xc3\xa9 s\xc3\xac");
    QTest::newRow("MP3 title and artist")
            << "a.mp3" << fullMp3() << QStringList {"<file>", "--title", perche, "--artist=Dalida"}
            << QVariantMap {{"title", perche}, {"artist", "Dalida"}};
    QTest::newRow("MP3 key and genre, options before FILE")
            << "b.MP3" << fullMp3() << QStringList {"--key", "Eb-", "--genre", "Lounge", "<file>"}
            << QVariantMap {{"key", "Eb-"}, {"genre", "Lounge"}};
    // An empty value is a value too: it removes the key, whereas a field whose option is not given
    // stays as it is.
    QTest::newRow("MP3 key removed") << "c.mp3" << fullMp3() << QStringList {"<file>", "--key", ""}
                                     << QVariantMap {{"key", ""}};
    QTest::newRow("MIDI title") << "a.mid" << fullMidiData()
                                << QStringList {"<file>", "--title", perche}
                                << QVariantMap {{"title", perche}};
    QTest::newRow("MIDI key and artist")
            << "b.mid" << fullMidiData()
            << QStringList {"<file>", "--key", "F#-", "--artist", "Dalida"}
            << QVariantMap {{"key", "F#-"}, {"artist", "Dalida"}};
    QTest::newRow("MIDI format 1 genre, key removed")
            << "c.kar" << fullMidiData(1) << QStringList {"<file>", "--genre", "Swing", "--key="}
            << QVariantMap {{"genre", "Swing"}, {"key", ""}};
    QTest::newRow("MIDI named like an option, after --")
            << "-d.mid" << fullMidiData() << QStringList {"--title", "T", "--", "<file>"}
            << QVariantMap {{"title", "T"}};
    QTest::newRow("MF3 title and genre")
            << "a.mfx" << fullMfx("_MF3")
            << QStringList {"<file>", "--title", perche, "--genre", "Jazz"}
            << QVariantMap {{"title", perche}, {"genre", "Jazz"}};
    QTest::newRow("MF4 key") << "b.mfx" << fullMfx("_MF4") << QStringList {"<file>", "--key", "Bb"}
                             << QVariantMap {{"key", "Bb"}};
    QTest::newRow("MF5 artist and key")
            << "c.mfx" << fullMfx("_MF5")
            << QStringList {"<file>", "--artist", "Dalida", "--key", "C"}
            << QVariantMap {{"artist", "Dalida"}, {"key", "C"}};
}

// tag prints exactly the line info then prints; the fields given have their new values, every
// other field of the line is as before.
void TstCli::tagChangesOnlyGivenFields()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, args);
    QFETCH(QVariantMap, changed);
    // Relative to the folder, as a user names it: "-d.mid" must not be a path starting with "/".
    QTemporaryDir dir;
    const QString path = name.startsWith('-') ? name : dir.filePath(name);
    QVERIFY(writeFile(dir.filePath(name), bytes));
    m_workDir = dir.path();
    QCOMPARE(run({"info", "--", path}), 0);
    const QJsonObject before = jsonLine(m_out);
    QVERIFY(!before.contains("error"));

    args.replaceInStrings("<file>", path);
    QVERIFY2(run(QStringList {"tag"} + args) == 0, m_err.constData());
    // Copied because the info run below overwrites m_out.
    const QByteArray printed = m_out;
    QVERIFY2(m_err.isEmpty(), m_err.constData());
    QCOMPARE(run({"info", "--", path}), 0);
    QCOMPARE(printed, m_out);

    const QJsonObject after = jsonLine(m_out);
    QCOMPARE(after.keys(), before.keys());
    // Each field is checked, not only the edited ones. In the row "MIDI title", title must equal
    // the new text, while artist, not being in "changed", must still be the value read before the
    // edit.
    for (const QString &field : before.keys()) {
        const QJsonValue want = changed.contains(field)
                ? QJsonValue::fromVariant(changed.value(field))
                : before.value(field);
        QVERIFY2(after.value(field) == want, qPrintable(field + ": " + QString::fromUtf8(printed)));
    }
    // The audio must survive byte for byte even when the tag in front of it changes its length.
    // The comparison ignores case, so "b.MP3" is checked as well.
    if (name.endsWith("mp3", Qt::CaseInsensitive))
        QVERIFY(fileBytes(dir.filePath(name)).endsWith(tagAudio));
    // Replaced in one rename: nothing else is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {name});
}

// Status 1 means the file could not be used, 64 that the command line was wrong. The song in most
// of the 64 rows is valid, so only the options can be the cause.
void TstCli::tagRefusalLeavesFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("options"); // after FILE
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // on standard error; <file> is the path
    const QString notSong = "<file>: not an MP3, MIDI or MFX song, or its data is damaged; "
                            "nothing was changed.";
    QTest::newRow("text named .mp3") << "notes.mp3" << QByteArray("hello, no song here\n")
                                     << QStringList {"--title", "X"} << 1 << notSong;
    // The length 10 is given because the text contains zero bytes. The header chunk announces 6
    // bytes of data but only 2 follow.
    QTest::newRow("MIDI cut short") << "cut.mid" << QByteArray("MThd\0\0\0\x06\0\0", 10)
                                    << QStringList {"--title", "X"} << 1 << notSong;
    // The MFX wrapping is well formed and its stream expands, but to random bytes. The header
    // alone must not be enough to accept the file for editing.
    QTest::newRow("MFX holding no MIDI data")
            << "bad.mfx"
            << songfiles::mfx(songfiles::mfxHeader("_MF3", {{122, "Old"}}), randomBytes(300, 5))
            << QStringList {"--artist", "X"} << 1 << notSong;
    QTest::newRow("no read permission")
            << "locked.mid" << fullMidiData() << QStringList {"--title", "X"} << 1
            << "<file>: cannot be read: Permission denied";
    QTest::newRow("folder") << "Folder.mp3" << QByteArray() << QStringList {"--title", "X"} << 1
                            << "<file>: is a folder, not a song file; nothing was changed.";
    QTest::newRow("no field") << "a.mid" << fullMidiData() << QStringList() << 64
                              << "nothing to change";
    // The title in this row is acceptable; the unknown key must stop the whole command, with no
    // title written. Minor keys are spelled "A-", not "Am".
    QTest::newRow("key the player does not know")
            << "a.mid" << fullMidiData() << QStringList {"--title", "X", "--key", "Am"} << 64
            << "\"Am\" is not a key the player knows; give one of C A- G";
    QTest::newRow("key written only as another")
            << "a.mp3" << fullMp3() << QStringList {"--key", "G#"} << 64 << "\"G#\" is not a key";
    QTest::newRow("option without value")
            << "a.mp3" << fullMp3() << QStringList {"--artist"} << 64 << "--artist needs a value";
    QTest::newRow("unknown option") << "a.mp3" << fullMp3() << QStringList {"--author", "X"} << 64
                                    << "unknown option \"--author\"";
    QTest::newRow("two files") << "a.mp3" << fullMp3() << QStringList {"--title", "X", "b.mp3"}
                               << 64 << "only one FILE";
}

// Nothing is written when the file is no song or the command line is wrong: the bytes stay
// the same and nothing is left beside them.
void TstCli::tagRefusalLeavesFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The row's name selects the preparation, so renaming the rows "folder" or "no read
    // permission" means changing this function as well.
    const bool folder = QString(QTest::currentDataTag()) == "folder";
    if (folder)
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(writeFile(path, bytes));
    if (QString(QTest::currentDataTag()) == "no read permission") {
        if (::geteuid() == 0)
            QSKIP("root reads a file without read permission");
        // Write permission stays, so it is the failed read that must stop the command.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    const QFileInfo was(path);

    QCOMPARE(run(QStringList {"tag", path} + options), status);
    QVERIFY(m_out.isEmpty());
    QVERIFY2(QString::fromUtf8(m_err).contains(QString(message).replace("<file>", path)),
             m_err.constData());
    // A wrong command line is answered with the usage as well as the reason.
    if (status == 64)
        QVERIFY(m_err.contains("Usage: lirano4 tag FILE"));
    if (folder) {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        // The row without read permission needs it back here; otherwise fileBytes() could not read
        // the song and the comparison would fail for the wrong reason.
        QFile::setPermissions(path, was.permissions() | QFileDevice::ReadOwner);
        QCOMPARE(fileBytes(path), bytes);
        QCOMPARE(QFileInfo(path).lastModified(), was.lastModified());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {name});
}

// Modes are octal. The mode 0444 shows that a read-only song can still be tagged and stays
// read-only, and 02640 has the set-gid bit on top of 0640. The paths in "given" reach the same
// song directly, through a link to it, or through a link to its folder.
void TstCli::tagKeepsModeOwnerAndLinks_data()
{
    QTest::addColumn<QString>("song"); // the file: <dir>/real/song.mp3
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner"); // another user's song (needs root)
    QTest::addColumn<QString>("given"); // the path given, relative to <dir>
    QTest::addColumn<QString>("refusal"); // on standard error, empty when the tag is written
    QTest::newRow("a private song") << "song.mp3" << 0600 << false << "real/song.mp3"
                                    << "";
    QTest::newRow("a locked song") << "song.mp3" << 0444 << false << "real/song.mp3"
                                   << "";
    QTest::newRow("set-gid, another user's") << "song.mp3" << 02640 << true << "real/song.mp3"
                                             << "";
    QTest::newRow("through a link to the song") << "song.mp3" << 0640 << false << "link.mp3"
                                                << "";
    QTest::newRow("through a linked folder") << "song.mp3" << 0644 << false << "linked/song.mp3"
                                             << "";
    QTest::newRow("a song with a second name") << "song.mp3" << 0644 << false << "real/song.mp3"
                                               << "has 2 names (hard links)";
}

// The tag goes into the song the user named, which keeps its mode, lock and owner; a song with a
// second name is left whole, with the reason.
void TstCli::tagKeepsModeOwnerAndLinks()
{
    QFETCH(QString, song);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(QString, given);
    QFETCH(QString, refusal);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    QTemporaryDir dir;
    const QString real = dir.filePath("real/" + song);
    QVERIFY(QDir().mkpath(dir.filePath("real")));
    QVERIFY(writeFile(real, fullMp3()));
    QVERIFY(QFile::link(real, dir.filePath("link.mp3")));
    QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("linked")));
    // A hard link gives the same file a second name. It is made outside real/, since that folder
    // is later expected to hold the song alone.
    if (!refusal.isEmpty())
        QCOMPARE(::link(QFile::encodeName(real).constData(),
                        QFile::encodeName(dir.filePath("second.mp3")).constData()),
                 0);
    const QByteArray name = QFile::encodeName(real);
    // The owner is changed before the mode because chown() may clear the set-gid bit. The mode
    // comes last of all also because 0444 would keep an ordinary user from writing the song.
    if (otherOwner)
        QCOMPARE(::chown(name.constData(), 4321, 4322), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    struct stat before;
    QCOMPARE(::stat(name.constData(), &before), 0);

    const int status = run({"tag", dir.filePath(given), "--title", "Nuovo"});
    struct stat after;
    QCOMPARE(::stat(name.constData(), &after), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so 02640 is
    // compared whole.
    QCOMPARE(int(after.st_mode & 07777), mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // If the edit had replaced the path as given and not the file behind it, link.mp3 would now be
    // a regular file and the real song would still have its old title.
    QVERIFY(QFileInfo(dir.filePath("link.mp3")).isSymLink());
    QVERIFY(QFileInfo(dir.filePath("linked")).isSymLink());
    QCOMPARE(QDir(dir.filePath("real"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {song});
    MetaSong read;
    QVERIFY(read.importFile(real));
    SongInfo info;
    read.getSongInfo(info);
    if (refusal.isEmpty()) {
        QVERIFY2(status == 0, m_err.constData());
        QCOMPARE(info.title, QString("Nuovo"));
    } else {
        QCOMPARE(status, 1);
        QVERIFY2(m_err.contains(refusal.toUtf8()), m_err.constData());
        QCOMPARE(fileBytes(real), fullMp3());
        // The same inode and still two names: the song was not swapped for a new file. A swap
        // would have left second.mp3 holding the old tag, apart from the song.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, nlink_t(2));
    }
}

// The keys the help names are the ones the tool accepts, the names the info line shows.
void TstCli::tagHelpListsTheKeys()
{
    QCOMPARE(run({"tag", "--help"}), 0);
    const QString help = QString::fromUtf8(m_out);
    // Searching with the newline in front finds "Keys" only at the start of a line, not inside a
    // sentence of the help.
    const int at = help.indexOf("\nKeys");
    QVERIFY2(at >= 0, m_out.constData());
    // Cuts out the list of keys: the text from "Keys" to the next blank line, without its first
    // line, the heading. simplified() then turns line breaks and runs of spaces into single
    // spaces, so "C  A-" over two lines or columns splits into "C" and "A-". The order has to
    // match getKeysList() too.
    const QString block = help.mid(at + 1).section("\n\n", 0, 0).section('\n', 1);
    QCOMPARE(block.simplified().split(' '), MetaSong().getKeysList());
}

// Defines a static object whose constructor adds the class to the list of tests before main()
// runs, under the name "TstCli".
L4_SONGMETA_TEST(TstCli)
#include "tst_cli.moc"
