#include "songfiles.h"
#include "support/songbytes.h"
#include "testregistry.h"

#include <QtTest>

using namespace songbytes;

// The lirano4 tool's lzh and info commands, run as the user runs them.
class TstCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lzhStreams();
    void lzhRefusesBadStream();
    void infoLines();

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
    p.waitForFinished(60000);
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

L4_SONGMETA_TEST(TstCli)
#include "tst_cli.moc"
