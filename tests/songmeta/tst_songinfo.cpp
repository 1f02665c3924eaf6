/*
 * Checks the text that SongInfo::dbgDump() logs and the state that clear() leaves behind. The dump
 * tests clear a record, set the fields they need, and let a LogCapture created just before
 * dbgDump() collect the lines. Because lines are compared by index, an added, dropped or moved
 * dump line breaks these tests even when each text is right.
 */
#include "testregistry.h"

#include "songmeta/songinfo.h"

#include <QtTest>

class TstSongInfo : public QObject
{
    Q_OBJECT
private slots:
    void clearedRecordDump();
    void dumpLinesInOrder();
    void flagsHex_data();
    void flagsHex();
    void clearEmptiesEverything();
};

void TstSongInfo::clearedRecordDump()
{
    SongInfo info;
    info.clear();
    LogCapture log;
    info.dbgDump();
    const QStringList expected = {
            "Dump Info song ----------------------------------------------",
            "Format     : \"\"",
            "Filename   : \"\"",
            "Is Travox  : false",
            "Title      : \"\"",
            "Artist     : \"\"",
            "Genre      : \"\"",
            "Author     : \"\"",
            "Length     : 0",
            "userBpm    : 0",
            "Key        : \"\"",
            "NO Markers",
            "MfxLongName: \"\"",
            "MfxFlags   : \"0x00\"",
            "Dump END ----------------------------------------------------",
    };
    // Compares the whole list, so the count is pinned too: without markers a dump has 15 lines,
    // "NO Markers" taking the place of the marker block.
    QCOMPARE(log.lines, expected);
}

void TstSongInfo::dumpLinesInOrder()
{
    SongInfo info;
    info.clear();
    info.format = "MF5";
    info.filename = "\\sdmemory\\a.mid";
    info.isTravox = true;
    info.title = "Say \"hi\"";
    info.length = 215;
    info.userBpm = 120;
    info.key = "F#-";
    info.markers = {{"Intro", 3}, {"Coda", 17}};
    LogCapture log;
    info.dbgDump();
    // The 15 lines of an empty record plus one per marker: "NO Markers" turns into "Markers:" and
    // two lines follow it, giving 17.
    QCOMPARE(log.lines.size(), 17);
    QCOMPARE(log.lines.at(1), QString("Format     : \"MF5\""));
    // Strings are dumped quoted and escaped: the single backslash before sdmemory comes out
    // doubled, as the quotes in the title gain a backslash.
    QCOMPARE(log.lines.at(2), QString("Filename   : \"\\\\sdmemory\\\\a.mid\""));
    QCOMPARE(log.lines.at(3), QString("Is Travox  : true"));
    QCOMPARE(log.lines.at(4), QString("Title      : \"Say \\\"hi\\\"\""));
    QCOMPARE(log.lines.at(8), QString("Length     : 215"));
    QCOMPARE(log.lines.at(9), QString("userBpm    : 120"));
    QCOMPARE(log.lines.at(10), QString("Key        : \"F#-\""));
    QCOMPARE(log.lines.at(11), QString("Markers:"));
    QCOMPARE(log.lines.at(12), QString("  bar: 3   text: \"Intro\""));
    QCOMPARE(log.lines.at(13), QString("  bar: 17   text: \"Coda\""));
}

void TstSongInfo::flagsHex_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    QTest::newRow("5") << 5 << "0x05";
    QTest::newRow("0x4A lower case") << 0x4A << "0x4a";
    // The sign stays and the magnitude is written in hex after the prefix, so -128 gives 0x-80 and
    // not 0x80.
    QTest::newRow("negative") << -128 << "0x-80";
}

void TstSongInfo::flagsHex()
{
    QFETCH(int, flags);
    QFETCH(QString, text);
    SongInfo info;
    info.clear();
    info.mfxFlags = static_cast<signed char>(flags);
    LogCapture log;
    info.dbgDump();
    // Counted from the end, the flags line sits just before "Dump END" however many marker lines
    // come earlier.
    QCOMPARE(log.lines.at(log.lines.size() - 2), QString("MfxFlags   : \"%1\"").arg(text));
}

void TstSongInfo::clearEmptiesEverything()
{
    SongInfo info;
    info.title = "t";
    info.key = "C";
    info.length = 9;
    info.isTravox = true;
    info.mfxFlags = 3;
    info.markers.append({"m", 1});
    info.clear();
    // isNull() is stricter than isEmpty(): a string set to "" would fail here, though the dump
    // expects the same "" for a cleared one.
    QVERIFY(info.title.isNull());
    QVERIFY(info.key.isNull());
    QVERIFY(info.markers.isEmpty());
    QCOMPARE(info.length, 0);
    QVERIFY(!info.isTravox);
    QCOMPARE(int(info.mfxFlags), 0);
}

L4_SONGMETA_TEST(TstSongInfo)
#include "tst_songinfo.moc"
