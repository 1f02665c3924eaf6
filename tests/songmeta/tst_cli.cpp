#include "songfiles.h"
#include "support/songbytes.h"
#include "testregistry.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace songbytes;

// The lirano4 tool's lzh, info and title commands, run as the user runs them.
class TstCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lzhStreams();
    void lzhRefusesBadStream();
    void infoLines();
    void infoRefusesHugeSong_data();
    void infoRefusesHugeSong();
    void readingCommandsRefuseNamedPipe_data();
    void readingCommandsRefuseNamedPipe();
    void lzhOutputReplacesLink();
    void titleLinesAndMessages();

private:
    int run(const QStringList &args, const QByteArray &input = QByteArray());
    QString m_tool;
    QByteArray m_out, m_err;
};

void TstCli::initTestCase()
{
    m_tool = qEnvironmentVariable("L4_BIN_DIR", QCoreApplication::applicationDirPath())
            + "/lirano4";
    if (!QFileInfo(m_tool).isExecutable())
        QSKIP("lirano4 is not built");
}

int TstCli::run(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(m_tool, args);
    if (!p.waitForStarted())
        return -1;
    p.write(input);
    p.closeWriteChannel();
    // Generous, so only a command that hangs runs into it; it then fails instead of blocking.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -2;
    }
    m_out = p.readAllStandardOutput();
    m_err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TstCli::lzhStreams()
{
    QCOMPARE(run({"lzh", "compress"}, "AAAA"), 0);
    QCOMPARE(m_out.toHex(), QByteArray("040000000bca0000"));
    QVERIFY(m_err.isEmpty());

    QTemporaryDir dir;
    const QByteArray data = midiLikeData(70000, 3);
    QVERIFY(writeFile(dir.filePath("in.mid"), data));
    QCOMPARE(run({"lzh", "compress", dir.filePath("in.mid"), dir.filePath("packed")}), 0);
    QCOMPARE(run({"lzh", "expand", dir.filePath("packed")}), 0);
    QVERIFY(m_out == data);
}

void TstCli::lzhRefusesBadStream()
{
    QCOMPARE(run({"lzh", "expand"}, "ab"), 1);
    QVERIFY(m_out.isEmpty());
    QVERIFY(m_err.contains("shorter than its 4-byte size header"));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("out"), "keep"));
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
    QByteArray header
            = songfiles::mfxHeader("_MF3", {{38, "\x78"}, {42, "LONG.MID"}, {185, "\x80"}});
    const QString mfx = dir.filePath("b.mfx");
    QVERIFY(writeFile(mfx, songfiles::mfx(header, songfiles::midi({}))));
    QCOMPARE(run({"info", mid, dir.filePath("missing.mp3"), mfx}), 1);
    const QList<QByteArray> lines = m_out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);

    const QJsonObject a = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(a.value("path").toString(), mid);
    QCOMPARE(a.value("format").toString(), QString("MIDI"));
    QCOMPARE(a.value("title").toString(), QString::fromUtf8("Say \"ciao\" \xc3\xa8"));
    QVERIFY(a.value("length").isDouble());
    QCOMPARE(a.value("length").toInt(), 215);
    QCOMPARE(a.value("isTravox"), QJsonValue(true));
    QCOMPARE(a.value("markers").toArray(),
             (QJsonArray {QJsonObject {{"text", "Intro"}, {"bar", 12}}}));
    QCOMPARE(a.value("mfxFlags"), QJsonValue(0));
    for (const char *key : {"artist", "genre", "author", "userBpm", "key", "mfxLongName"})
        QVERIFY2(a.contains(key), key);

    const QJsonObject missing = QJsonDocument::fromJson(lines.at(1)).object();
    QCOMPARE(missing.keys(), (QStringList {"error", "path"}));
    QCOMPARE(missing.value("error").toString(), QString("no such file"));

    const QJsonObject b = QJsonDocument::fromJson(lines.at(2)).object();
    QCOMPARE(b.value("format").toString(), QString("MF3"));
    QCOMPARE(b.value("userBpm").toInt(), 120);
    QCOMPARE(b.value("mfxLongName").toString(), QString("LONG.MID"));
    QCOMPARE(b.value("mfxFlags"), QJsonValue(-128));

    QCOMPARE(run({"info", mid}), 0);
}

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
    QVERIFY(QFile(path).resize(qint64(400) * 1024 * 1024));
    QCOMPARE(run({"info", path}), 1);
    QVERIFY2(m_err.contains(path.toUtf8() + ": is too big for a song (400 MB)"), m_err.constData());
    const QJsonObject line = QJsonDocument::fromJson(m_out.trimmed()).object();
    QCOMPARE(line.value("error").toString(), QString("is too big for a song (400 MB)"));
}

void TstCli::readingCommandsRefuseNamedPipe_data()
{
    QTest::addColumn<QStringList>("args"); // "<pipe>" and "<dir>" are filled in
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // on standard error, after the file name

    QTest::newRow("info") << QStringList {"info", "<pipe>"} << 1
                          << "<pipe>: is a named pipe, not a song file";
    QTest::newRow("title") << QStringList {"title", "<pipe>"} << 1
                           << "<pipe>: is a named pipe, not a song file";
    QTest::newRow("lzh compress") << QStringList {"lzh", "compress", "<pipe>"} << 1
                                  << "cannot read <pipe>: it is a named pipe, not a regular file";
    QTest::newRow("lzh expand into a file")
            << QStringList {"lzh", "expand", "<pipe>", "<dir>/out"} << 1
            << "cannot read <pipe>: it is a named pipe, not a regular file";
}

void TstCli::readingCommandsRefuseNamedPipe()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, error);
    // Nobody ever writes to it: a command that opens it to wait for a writer never returns.
    QTemporaryDir dir;
    const QString pipe = dir.filePath("song.mid");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (QString &a : args)
        a.replace("<pipe>", pipe).replace("<dir>", dir.path());

    QCOMPARE(run(args), status);
    QVERIFY2(QString::fromUtf8(m_err).contains(QString(error).replace("<pipe>", pipe)),
             m_err.constData());
    if (args.first() == "info") {
        const QJsonObject line = QJsonDocument::fromJson(m_out.trimmed()).object();
        QCOMPARE(line.value("error").toString(), QString("is a named pipe, not a song file"));
    } else {
        QVERIFY(m_out.isEmpty());
    }
    QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                | QDir::NoDotAndDotDot),
             QStringList {"song.mid"});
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
    QFile kept(decoy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    QVERIFY(!QFileInfo(out).isSymLink());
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
    QCOMPARE(run({"title", a, dir.filePath("Plain.MID"), dir.filePath("notes.txt")}), 0);
    QCOMPARE(QString::fromUtf8(m_out),
             a + "\tTitolo\n" + dir.filePath("Plain.MID") + "\tPlain\n" + dir.filePath("notes.txt")
                     + "\tnotes\n");
    QVERIFY(m_err.isEmpty());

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

    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const int relative = run({"title", "a.mp3", "./a.mp3"});
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(relative, 0);
    QCOMPARE(m_out, QByteArray("a.mp3\tTitolo\n./a.mp3\tTitolo\n"));

    if (::geteuid() != 0) {
        QVERIFY(QFile::setPermissions(a, QFileDevice::Permissions()));
        QCOMPARE(run({"title", a}), 1);
        QCOMPARE(QString::fromUtf8(m_err),
                 "lirano4 title: " + a + ": cannot be read (Permission denied)\n");
    }

    QCOMPARE(run({"title"}), 2);
    QCOMPARE(m_err, QByteArray("Usage: lirano4 title FILE...\n"));
}

L4_SONGMETA_TEST(TstCli)
#include "tst_cli.moc"
