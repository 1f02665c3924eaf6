/*
 * Checks the translation between MIDI key signature events and key names in RawMidiFile, with
 * kKeys as the reference for both directions. Songs are built in memory, loaded through loaded(),
 * and then read with key() or changed with setKey(); the resulting stream is searched for the raw
 * event bytes. LogCapture objects record the warnings about unknown keys.
 */
#include "testregistry.h"

#include "songmeta/rawmidifile.h"
#include "support/songbytes.h"

#include <QtTest>

using namespace songbytes;

namespace {

// sf counts sharps when positive and flats when negative, and mi is 1 for minor, so {"Eb", -3, 0}
// is three flats, major. The order matters too, since keysList() compares it.
const struct
{
    const char *name;
    int sf;
    int mi;
} kKeys[] = {
        {"C", 0, 0},   {"A-", 0, 1},   {"G", 1, 0},   {"E-", 1, 1},   {"D", 2, 0},   {"B-", 2, 1},
        {"A", 3, 0},   {"F#-", 3, 1},  {"E", 4, 0},   {"C#-", 4, 1},  {"B", 5, 0},   {"G#-", 5, 1},
        {"F#", 6, 0},  {"D#-", 6, 1},  {"C#", 7, 0},  {"A#-", 7, 1},  {"Cb", -7, 0}, {"Ab-", -7, 1},
        {"Gb", -6, 0}, {"Eb-", -6, 1}, {"Db", -5, 0}, {"Bb-", -5, 1}, {"Ab", -4, 0}, {"F-", -4, 1},
        {"Eb", -3, 0}, {"C-", -3, 1},  {"Bb", -2, 0}, {"G-", -2, 1},  {"F", -1, 0},  {"D-", -1, 1},
};

QByteArray songWithKey(int sf, int mi)
{
    // A negative count is stored in two's complement: -3 becomes the byte 0xFD.
    return midiFile({midiTrack({midiMeta(0x03, "Song"), midiKeySignature(quint8(sf), quint8(mi)),
                                midiNote()})},
                    0);
}

RawMidiFile loaded(const QByteArray &bytes)
{
    RawMidiFile m;
    if (!m.loadData(bytes))
        qWarning("MIDI data did not load");
    return m;
}

QByteArray keyEvent(int sf, int mi)
{
    // The length is given because the text starts with a zero byte, the delta time. FF 59
    // announces a key signature and 02 its two data bytes; F#- gives 00 FF 59 02 03 01.
    QByteArray e("\x00\xFF\x59\x02", 4);
    e += char(sf);
    e += char(mi);
    return e;
}

} // namespace

class TstKeyTable : public QObject
{
    Q_OBJECT
private slots:
    void keysList();
    void readAndWrite_data();
    void readAndWrite();
    void unknownSignature();
    void setKeyText_data();
    void setKeyText();
};

void TstKeyTable::keysList()
{
    QStringList expected;
    for (const auto &k : kKeys)
        expected << k.name;
    QCOMPARE(RawMidiFile().getKeysList(), expected);
}

void TstKeyTable::readAndWrite_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sf");
    QTest::addColumn<int>("mi");
    for (const auto &k : kKeys)
        QTest::newRow(k.name) << QString(k.name) << k.sf << k.mi;
}

// Each name reads from its signature and writes exactly that signature back.
void TstKeyTable::readAndWrite()
{
    QFETCH(QString, name);
    QFETCH(int, sf);
    QFETCH(int, mi);
    const QByteArray song = songWithKey(sf, mi);
    const RawMidiFile m = loaded(song);
    QVERIFY(m.hasKey());
    QCOMPARE(m.key(), name);
    QString out;
    // The returned position is that of the FF byte, behind the delta time.
    QCOMPARE(m.extractKey(out), song.indexOf("\xFF\x59"));
    QCOMPARE(out, name);

    // The song already has the key C, so setKey() has to replace an event; both have the same
    // length, so the stream size must match.
    RawMidiFile w = loaded(songWithKey(0, 0));
    w.setKey(name);
    QCOMPARE(w.stream().count(QByteArray("\xFF\x59", 2)), 1);
    QVERIFY(w.stream().contains(keyEvent(sf, mi)));
    QCOMPARE(w.stream().size(), song.size());
}

void TstKeyTable::unknownSignature()
{
    // Eight sharps lie outside the range of -7 to 7. The event exists, so hasKey() is true
    // although no name can be given.
    const RawMidiFile m = loaded(songWithKey(8, 0));
    LogCapture log;
    QCOMPARE(m.key(), QString());
    QVERIFY(m.hasKey());
    QCOMPARE(log.lines,
             QStringList {
                     "[RawMidiFile::extractKey] WARNING: unknown key metaevent \"[sf=08|mi=00]\" "
                     "in MIDI file."});

    LogCapture log2;
    QCOMPARE(loaded(songWithKey(0xF2, 0x0A)).key(), QString());
    QVERIFY(log2.contains("\"[sf=f2|mi=0A]\""));
}

void TstKeyTable::setKeyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("event"); // empty: no key afterwards
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<bool>("warns");

    QTest::newRow("spaces removed") << "F# -" << keyEvent(3, 1) << "F#-" << false;
    // The table has no G#, so the name of the same pitch with four flats is written and read back.
    QTest::newRow("G# sounds as Ab") << "G#" << keyEvent(-4, 0) << "Ab" << false;
    QTest::newRow("Db- sounds as C#-") << "Db-" << keyEvent(4, 1) << "C#-" << false;
    QTest::newRow("D# sounds as Eb") << "D#" << keyEvent(-3, 0) << "Eb" << false;
    QTest::newRow("other notation") << "Am" << QByteArray() << "" << true;
    QTest::newRow("lower case") << "c" << QByteArray() << "" << true;
    QTest::newRow("empty removes the key") << "" << QByteArray() << "" << false;
    // Unlike an empty text, which removes the key quietly, a text of spaces ends up as C.
    QTest::newRow("spaces only give C") << "   " << keyEvent(0, 0) << "C" << false;
}

void TstKeyTable::setKeyText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, event);
    QFETCH(QString, readBack);
    QFETCH(bool, warns);
    // Two old key events: both go.
    RawMidiFile m = loaded(
            midiFile({midiTrack({midiKeySignature(2, 0), midiNote(), midiKeySignature(3, 1)})}, 0));
    LogCapture log;
    m.setKey(text);
    QCOMPARE(log.contains("[RawMidiFile::setKey] WARNING: unknown key:"), warns);
    if (warns)
        QCOMPARE(log.lines.last(),
                 QString("[RawMidiFile::setKey] WARNING: unknown key: \"%1\" . Metaevent not "
                         "added !!!")
                         .arg(text));
    // An unknown or empty text also removes both old events, so the song ends up without a key.
    QCOMPARE(m.stream().count(QByteArray("\xFF\x59", 2)), event.isEmpty() ? 0 : 1);
    if (!event.isEmpty()) {
        // Eight bytes skip "MTrk" and the chunk length, so the new event has to be the first one
        // in the track.
        const int start = m.stream().indexOf("MTrk") + 8;
        QCOMPARE(m.stream().mid(start, event.size()), event);
    }
    QCOMPARE(m.hasKey(), !event.isEmpty());
    QCOMPARE(m.key(), readBack);
}

L4_SONGMETA_TEST(TstKeyTable)
#include "tst_keytable.moc"
