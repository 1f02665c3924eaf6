/*
 * Exercises RawMidiFile by building small MIDI files in memory, loading them, editing them through
 * its setters and checking both what its getters return and the exact bytes it produces.
 * Table-driven tests take their rows from the matching _data slot, and each test makes its own
 * RawMidiFile, so no state passes between them. Edits are usually judged three ways: by the
 * getters, by the first track's length field still ending at its end-of-track event, and often by
 * a second RawMidiFile loaded from the edited bytes. Malformed tracks get as much attention as
 * good ones, since an edit there must neither damage bytes it cannot read nor lose its own event.
 */
#include "testregistry.h"

#include "songmeta/rawmidifile.h"
#include "support/songbytes.h"
#include "support/songbytes2.h"

#include <QtTest>

using namespace songbytes;

namespace {

// Zero delta time followed by the FF 2F 00 event. The explicit size is needed because the literal
// begins with a NUL, at which a plain C string would end.
const QByteArray endOfTrack("\x00\xFF\x2F\x00", 4);

// A refused load gives just a warning here and the object is returned anyway, so the caller's own
// checks are what fail the test.
RawMidiFile loaded(const QByteArray &bytes)
{
    RawMidiFile m;
    if (!m.loadData(bytes))
        qWarning("MIDI data did not load");
    return m;
}

// Puts a note after the given events, so in a well-formed track there is a channel message behind
// them that can take over a removed event's time. Tests that compare the end of the file must
// expect midiNote() and then the end-of-track event.
QByteArray oneTrackFile(const QList<QByteArray> &events)
{
    return midiFile({midiTrack(events + QList<QByteArray> {midiNote()})}, 0);
}

// The first track's length field, and whether it spans exactly up to its end-of-track event.
quint32 firstTrackLength(const QByteArray &data)
{
    // The data must contain "MTrk" and four bytes after it: indexOf gives -1 otherwise and the
    // wrong bytes would be read.
    const int mtrk = data.indexOf("MTrk");
    // Big-endian, so 00 00 01 02 gives 258. Each byte passes through uchar first because a signed
    // char of 0x80 or more would be sign-extended and spoil the upper bits.
    return (quint32(uchar(data[mtrk + 4])) << 24) | (quint32(uchar(data[mtrk + 5])) << 16)
            | (quint32(uchar(data[mtrk + 6])) << 8) | quint32(uchar(data[mtrk + 7]));
}

bool firstTrackIntact(const QByteArray &data)
{
    const int start = data.indexOf("MTrk") + 8;
    // Added in 64 bits, since a corrupt length near 4 GB would overflow an int.
    const qint64 end = start + qint64(firstTrackLength(data));
    // The size comparison has to come first: it keeps a huge end from reaching the narrowing to
    // int.
    return end <= data.size() && data.mid(int(end) - 4, 4) == endOfTrack;
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot named like another with _data added
// fills that one's table and is called before it. A new test therefore has to be declared here,
// and its table slot must keep the exact name. Q_OBJECT in a .cpp file is also why the .moc file
// is included at the end.
class TstRawMidiFile : public QObject
{
    Q_OBJECT
private slots:
    void loadData_data();
    void loadData();
    void failedLoadKeepsContent();
    void readFields_data();
    void readFields();
    void setGenreCutsAndGrowsTrack();
    void titleOnlyInSecondTrack();
    void textRoundTrip_data();
    void textRoundTrip();
    void numbersRoundTrip();
    void removalLeavesDoubtfulEvents_data();
    void removalLeavesDoubtfulEvents();
    void noteBytesAreNotMetaEvents_data();
    void noteBytesAreNotMetaEvents();
    void walkAfterChannelMessages_data();
    void walkAfterChannelMessages();
    void removedEventTimeGoesToNext();
    void insertionOutsideDataRefused();
    void trackLengthNear4GbDoesNotWrap();
    void fillerPastShortTrack_data();
    void fillerPastShortTrack();
    void markers_data();
    void markers();
    void setMarkersList();
};

void TstRawMidiFile::loadData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("fileType");

    // The 14 header bytes plus an 8-byte chunk head with a track length of 0 make 22 bytes, the
    // smallest input accepted here.
    const QByteArray smallest = midiFile({QByteArray("MTrk\x00\x00\x00\x00", 8)}, 0);
    QTest::newRow("22 bytes, format 0") << smallest << true << 1;
    // One byte short, so the track's length field is incomplete.
    QTest::newRow("21 bytes") << smallest.left(21) << false << 0;
    // fileType() is not the format number: format 0 reads as 1, while formats 1 and 2 both read as
    // 2.
    QTest::newRow("format 1") << midiFile({midiTrack({}), midiTrack({})}, 1) << true << 2;
    QTest::newRow("format 2") << midiFile({midiTrack({})}, 2) << true << 2;
    // The header must stand at offset 0; here the four bytes of "RIFF" push it to offset 4.
    QTest::newRow("MThd further on")
            << QByteArray("RIFF") + midiFile({midiTrack({})}, 0) << false << 0;
    QTest::newRow("no MTrk") << midiFile({QByteArray("XTrk\x00\x00\x00\x04\x00\xFF\x2F\x00", 12)})
                             << false << 0;
    // 14 + 4 + 6 = 24 bytes, enough to pass a bare size check, yet two of the four length bytes
    // are absent.
    QTest::newRow("MTrk without its length")
            << midiFile({}, 0) + QByteArray(4, '\0') + QByteArray("MTrk\x00\x00", 6) << false << 0;
    // A track chunk over the header: its size would be written over the format field.
    const QByteArray track("\x00\xFF\x03\x01\x41\x00\xFF\x2F\x00\x00", 10);
    // With 12 + 10 = 22 bytes the input is long enough, so it has to be refused for where "MTrk"
    // stands: at offset 4, which puts its length field at offsets 8 to 11.
    QTest::newRow("MTrk over the header")
            << QByteArray("MThdMTrk\x00\x00\x00\x0A", 12) + track << false << 0;
    // A header of 4 data bytes leaves "MTrk" at offset 10, where the track count and time division
    // belong.
    QTest::newRow("header length below 6")
            << QByteArray("MThd\x00\x00\x00\x04\x00\x00MTrk\x00\x00\x00\x0A", 18) + track << false
            << 0;
    // The header's data now ends at 8 + 8 = 16, so the extra "MT" is directly followed by the real
    // "MTrk" at offset 16. A search must not lose the real one by starting a match on the stray
    // letters.
    QByteArray longHeader = midiFile({midiTrack({})}, 1);
    longHeader[7] = 8; // two bytes more than the fields, holding "MT" that must not be taken
    longHeader.insert(14, "MT");
    QTest::newRow("header longer than 6") << longHeader << true << 2;
    // The declared header length of 16 reaches to offset 24, where the real track begins. The
    // "MTrk" at offset 14 is thus header data, and the file must still load unchanged.
    QByteArray trackInHeader = longHeader;
    trackInHeader[7] = 16;
    trackInHeader.insert(14, QByteArray("MTrk\x00\x00\x00\x00", 8));
    QTest::newRow("MTrk inside a long header") << trackInHeader << true << 2;
    // Found by the fuzz target: a "MTrk" inside the header's length field, a track of 0 bytes:
    // there is no header to keep, so nothing is loaded.
    QTest::newRow("MTrk inside the header length (fuzz input)") << QByteArray::fromHex("4d546864"
                                                                                       "00604d54"
                                                                                       "726b0000"
                                                                                       "0000ff00"
                                                                                       "ff17ff03"
                                                                                       "04d36f6e"
                                                                                       "6600903c"
                                                                                       "64000100"
                                                                                       "604d5472"
                                                                                       "6b")
                                                                << false << 0;
}

void TstRawMidiFile::loadData()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(int, fileType);
    RawMidiFile m;
    QCOMPARE(m.loadData(data), ok);
    if (ok) {
        QCOMPARE(m.fileType(), fileType);
        // Loading alone must not alter a byte, even where the header is longer than usual.
        QCOMPARE(m.stream(), data);
    } else {
        QVERIFY(m.stream().isEmpty());
    }
}

void TstRawMidiFile::failedLoadKeepsContent()
{
    const QByteArray song = oneTrackFile({midiMeta(0x03, "Song")});
    RawMidiFile m = loaded(song);
    // Thirty bytes exceed the minimum size, so the refusal comes from the contents and not from
    // the length.
    QVERIFY(!m.loadData(QByteArray(30, 'x')));
    QCOMPARE(m.stream(), song);
    QCOMPARE(m.title(), QString("Song"));
    // An edit after the refused load shows that the object still works on the old song's track and
    // not on positions taken from the rejected data.
    m.setTitle("New");
    QVERIFY(firstTrackIntact(m.stream()));
}

void TstRawMidiFile::readFields_data()
{
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<QStringList>("texts"); // title, genre, artist, author
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("bpm");
    QTest::addColumn<bool>("travox");

    QTest::newRow("all fields")
            << QList<QByteArray> {midiMeta(0x03, "Song"),      midiTravoxMeta(1, "Pop"),
                                  midiTravoxMeta(2, "Singer"), midiTravoxMeta(3, "Writer"),
                                  midiTravoxMeta(4, "215"),    midiTravoxMeta(5, "120"),
                                  midiMeta(0x02, "(C) Travox")}
            << QStringList {"Song", "Pop", "Singer", "Writer"} << 215 << 120 << true;
    QTest::newRow("none") << QList<QByteArray> {midiNote()} << QStringList {"", "", "", ""} << 0
                          << 0 << false;
    // The explicit sizes carry the NULs and what follows them into the events. "  Song \0junk" is
    // first cut to "  Song " and then trimmed to "Song".
    QTest::newRow("trimmed and cut at NUL")
            << QList<QByteArray> {midiMeta(0x03, QByteArray("  Song \0junk", 12)),
                                  midiTravoxMeta(1, QByteArray(" Pop\0\0", 6))}
            << QStringList {"Song", "Pop", "", ""} << 0 << 0 << false;
    // Written as UTF-8 by this program; Latin-1 as other programs write it still reads.
    QTest::newRow("utf-8 texts")
            << QList<QByteArray> {midiMeta(0x03, QString::fromUtf8("Caffè ☕").toUtf8()),
                                  midiTravoxMeta(2, QString::fromUtf8("Björk").toUtf8())}
            << QStringList {QString::fromUtf8("Caffè ☕"), "", QString::fromUtf8("Björk"), ""} << 0
            << 0 << false;
    // E8 at the end of the text and F6 before "rk" are not valid UTF-8, so these texts must be
    // read as Latin-1.
    QTest::newRow("latin-1 texts")
            << QList<QByteArray> {midiMeta(0x03, "Caff\xE8"), midiTravoxMeta(2, "Bj\xF6rk")}
            << QStringList {QString::fromUtf8("Caffè"), "", QString::fromUtf8("Björk"), ""} << 0
            << 0 << false;
    // A text that is not wholly a number counts as 0 and not as its leading digits, so "3:35" does
    // not give 3. A negative tempo also reads as 0.
    QTest::newRow("numbers that are not")
            << QList<QByteArray> {midiTravoxMeta(4, "3:35"), midiTravoxMeta(5, "-120")}
            << QStringList {"", "", "", ""} << 0 << 0 << false;
    // This name counts for isTravox() as well, and its case does not matter.
    QTest::newRow("midisoft in lower case")
            << QList<QByteArray> {midiMeta(0x02, "(c) midisoft 1999")}
            << QStringList {"", "", "", ""} << 0 << 0 << true;
    QTest::newRow("other copyright") << QList<QByteArray> {midiMeta(0x02, "(c) Someone")}
                                     << QStringList {"", "", "", ""} << 0 << 0 << false;
    // A kind byte other than the one asked for is passed over.
    QTest::newRow("kinds are told apart")
            << QList<QByteArray> {midiTravoxMeta(3, "Writer"), midiTravoxMeta(1, "Pop")}
            << QStringList {"", "Pop", "", "Writer"} << 0 << 0 << false;
    // Lengths of 128 and more are variable-length quantities.
    QTest::newRow("long events") << QList<QByteArray> {midiMeta(0x01, QByteArray(300, 'x')),
                                                       midiMeta(0x03, QByteArray(200, 't')),
                                                       midiTravoxMeta(2, QByteArray(150, 'a'))}
                                 << QStringList {QString(200, 't'), "", QString(150, 'a'), ""} << 0
                                 << 0 << false;
    // An MF4's three filler bytes, if left in, do not hide the events after them.
    QTest::newRow("MF4 filler bytes first")
            << QList<QByteArray> {QByteArray("\xFF\x00\xFF", 3), midiMeta(0x03, "Song"),
                                  midiTravoxMeta(1, "Pop")}
            << QStringList {"Song", "Pop", "", ""} << 0 << 0 << false;
}

void TstRawMidiFile::readFields()
{
    QFETCH(QList<QByteArray>, events);
    QFETCH(QStringList, texts);
    QFETCH(int, length);
    QFETCH(int, bpm);
    QFETCH(bool, travox);
    const RawMidiFile m = loaded(oneTrackFile(events));
    QCOMPARE(m.title(), texts.at(0));
    QCOMPARE(m.genre(), texts.at(1));
    QCOMPARE(m.artist(), texts.at(2));
    QCOMPARE(m.author(), texts.at(3));
    QCOMPARE(m.length(), length);
    QCOMPARE(m.userBpm(), bpm);
    QCOMPARE(m.isTravox(), travox);
    // Each has...() must agree with its getter: a field is present exactly when its text is not
    // empty.
    QCOMPARE(m.hasTitle(), !texts.at(0).isEmpty());
    QCOMPARE(m.hasGenre(), !texts.at(1).isEmpty());
    QCOMPARE(m.hasArtist(), !texts.at(2).isEmpty());
    QCOMPARE(m.hasAuthor(), !texts.at(3).isEmpty());
}

void TstRawMidiFile::setGenreCutsAndGrowsTrack()
{
    const QByteArray song = oneTrackFile({midiMeta(0x03, "Song")});
    RawMidiFile m = loaded(song);
    QVERIFY(!m.hasGenre());
    m.setGenre(QString(200, 'g'));
    QCOMPARE(m.genre(), QString(125, 'g'));
    // The new event takes 130 bytes: 1 for the delta time, 2 for FF 4B, 1 for the length, 1 for
    // the kind and 125 for the text.
    QCOMPARE(firstTrackLength(m.stream()), firstTrackLength(song) + 130);
    QVERIFY(firstTrackIntact(m.stream()));
    // New events go first in the track, with a zero delta time.
    const int start = song.indexOf("MTrk") + 8;
    // 7E is 126, the kind byte plus 125 characters, which still fits a one-byte length. The offset
    // found in the old song stays valid because nothing before the track's data moves.
    QCOMPARE(m.stream().mid(start, 5), QByteArray("\x00\xFF\x4B\x7E\x01", 5));
}

// With no title in the first track, the getter falls back to the second. The setter still writes
// to the first, whose title then takes precedence, and the second track must stay byte for byte as
// it was.
void TstRawMidiFile::titleOnlyInSecondTrack()
{
    const QByteArray second = midiTrack({midiMeta(0x03, "Second")});
    const QByteArray song = midiFile({midiTrack({midiNote()}), second}, 1);
    RawMidiFile m = loaded(song);
    QCOMPARE(m.fileType(), 2);
    QVERIFY(m.hasTitle());
    QCOMPARE(m.title(), QString("Second"));
    m.setTitle("First");
    QCOMPARE(m.title(), QString("First"));
    QVERIFY(m.stream().endsWith(second));
    QVERIFY(firstTrackIntact(m.stream()));
}

// The limit is 125 UTF-16 units, not bytes, and the cut falls back to 124 where the 125th unit
// would be the first half of an emoji. The "Ã©" row guards the encoding: as Latin-1 it would be C3
// A9, which reads as UTF-8 "é", whereas written as UTF-8 it is C3 83 C2 A9 and comes back intact.
void TstRawMidiFile::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ascii") << "Love Me Tender"
                           << "Love Me Tender";
    QTest::newRow("latin-1 letters")
            << QString::fromUtf8("Perché sì, Straße") << QString::fromUtf8("Perché sì, Straße");
    QTest::newRow("beyond latin-1")
            << QString::fromUtf8("日本の歌 € 😀") << QString::fromUtf8("日本の歌 € 😀");
    // Latin-1 letters whose bytes would form UTF-8 must not turn into other letters.
    QTest::newRow("looks like utf-8 in latin-1")
            << QString::fromUtf8("Ã©") << QString::fromUtf8("Ã©");
    // 125 characters of two bytes: a length far above 127.
    const QString e = QString::fromUtf8("è");
    // 125 letters make 250 bytes, so the title's length is written as the two bytes 81 7A.
    QTest::newRow("125 two-byte characters") << e.repeated(125) << e.repeated(125);
    QTest::newRow("cut to 125 characters") << e.repeated(200) << e.repeated(125);
    // Never half a surrogate pair at the cut.
    QTest::newRow("cut before a surrogate pair")
            << QString(124, 'a') + QString::fromUtf8("😀😀") << QString(124, 'a');
}

// Every text setter twice (the second must replace the first even when it is long), then the
// bytes read back by a fresh reader.
void TstRawMidiFile::textRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Title and genre start with an old value, while artist and author start absent, so both
    // replacing and adding are covered.
    RawMidiFile m = loaded(oneTrackFile({midiMeta(0x03, "Old"), midiTravoxMeta(1, "Old")}));
    for (int round = 0; round < 2; ++round) {
        m.setTitle(text);
        m.setGenre(text);
        m.setArtist(text);
        m.setAuthor(text);
    }
    QVERIFY(firstTrackIntact(m.stream()));
    QVERIFY(!m.stream().contains("Old"));
    const RawMidiFile back = loaded(m.stream());
    QCOMPARE(back.title(), expected);
    QCOMPARE(back.genre(), expected);
    QCOMPARE(back.artist(), expected);
    QCOMPARE(back.author(), expected);
    // One title and three maker's events (genre, artist, author) show that the second round
    // replaced the first instead of piling up. The texts cannot disturb the counts, since UTF-8
    // contains no FF byte.
    QCOMPARE(back.stream().count(QByteArray("\xFF\x03", 2)), 1);
    QCOMPARE(back.stream().count(QByteArray("\xFF\x4B", 2)), 3);
}

void TstRawMidiFile::numbersRoundTrip()
{
    RawMidiFile m = loaded(oneTrackFile({midiTravoxMeta(4, "10"), midiTravoxMeta(5, "90")}));
    m.setLength(215);
    m.setUserBpm(132);
    QCOMPARE(m.length(), 215);
    QCOMPARE(m.userBpm(), 132);
    // The event's length is 4, the kind byte plus three digits, and the second 04 is the kind. The
    // literal is split because the digits would otherwise be taken as part of the hex escape.
    QVERIFY(m.stream().contains(QByteArray("\x00\xFF\x4B\x04\x04"
                                           "215",
                                           8)));
    // Kind 4 followed by the old "10" must be gone.
    QVERIFY(!m.stream().contains(QByteArray("\x04"
                                            "10",
                                            3)));
    QVERIFY(firstTrackIntact(m.stream()));
}

void TstRawMidiFile::removalLeavesDoubtfulEvents_data()
{
    QTest::addColumn<QByteArray>("trailer");

    // Each of these at the end of the first track must neither loop nor cut the track.
    QTest::newRow("length past the track") << QByteArray("\x00\xFF\x03\x7F"
                                                         "abc",
                                                         7);
    // Four bytes in a row have the continuation bit set, but a MIDI file's variable-length
    // quantity has at most four bytes in total.
    QTest::newRow("length of five bytes") << QByteArray("\x00\xFF\x03\x81\x81\x81\x81\x01", 8);
    // 81 announces another length byte, but the track ends there.
    QTest::newRow("length cut off") << QByteArray("\x00\xFF\x03\x81", 4);
    // A length of 0 leaves no room for the kind byte, so the event cannot be matched to any kind.
    QTest::newRow("maker's event without kind") << QByteArray("\x00\xFF\x4B\x00", 4);
}

void TstRawMidiFile::removalLeavesDoubtfulEvents()
{
    QFETCH(QByteArray, trailer);
    // Hand-made track without end-of-track so the doubtful bytes are its last ones.
    const QByteArray body = midiMeta(0x03, "Song") + midiTravoxMeta(1, "Pop") + trailer;
    // midiTrack() is not used because it would add the end-of-track event itself.
    const QByteArray song = midiFile({}, 0) + "MTrk" + bigEndian32(quint32(body.size())) + body;
    RawMidiFile m = loaded(song);
    // The return value is the number of bytes taken out, counting the whole event. The repeated
    // calls below must return 0, though the trailer may also start with FF 03 or FF 4B.
    QCOMPARE(m.removeHeadMetaevent(char(0x03), false), int(midiMeta(0x03, "Song").size()));
    QCOMPARE(m.removeHeadMetaevent(RawMidiFile::GenreMeta, false),
             int(midiTravoxMeta(1, "Pop").size()));
    QCOMPARE(m.removeHeadMetaevent(char(0x03), false), 0);
    QCOMPARE(m.removeHeadMetaevent(RawMidiFile::GenreMeta, false), 0);
    // The track's length field now equals the trailer's size, so it shrank by exactly what was
    // removed, and the trailer itself is untouched.
    QCOMPARE(m.stream(), midiFile({}, 0) + "MTrk" + bigEndian32(quint32(trailer.size())) + trailer);
}

void TstRawMidiFile::noteBytesAreNotMetaEvents_data()
{
    QTest::addColumn<QString>("edit");
    // "everything" runs the three setters one after another, so the later ones work on a track
    // that has already been changed.
    for (const char *edit : {"title", "key", "genre", "everything"})
        QTest::newRow(edit) << QString(edit);
}

// Under running status a note off (velocity 0) followed by a delta time of 16259, 16345 or
// 16331 ticks gives the bytes 00 FF 03, 00 FF 59 and 00 FF 4B 02 01: notes, not meta events.
void TstRawMidiFile::noteBytesAreNotMetaEvents()
{
    QFETCH(QString, edit);
    QByteArray notes = midiEvent(0, "\x90\x3C\x40");
    // A two-byte delta time starts with FF when its upper seven bits are all set: 127 * 128 =
    // 16256, and 16256 + 3 = 16259 gives FF 03. Likewise + 89 gives FF 59 and + 75 gives FF 4B.
    for (const quint32 delta : {16259u, 16345u, 16331u}) {
        notes += midiEvent(96, QByteArray("\x3C\x00", 2));
        // The data bytes 02 01 complete the disguise: read as a maker's event they would be a
        // length of 2 and the kind of a genre.
        notes += midiEvent(delta, QByteArray("\x02\x01", 2));
    }
    for (int i = 0; i < 40; ++i)
        notes += midiNote(0, quint8(50 + i));
    // Guards the test's own premise: without these bytes in the notes, the checks below would
    // prove nothing.
    QVERIFY(notes.contains(QByteArray("\x00\xFF\x03", 3)));
    // Two sharps in major, which key() reads as "D".
    RawMidiFile m = loaded(oneTrackFile(
            {midiMeta(0x03, "Old"), midiKeySignature(2, 0), midiTravoxMeta(1, "Pop"), notes}));
    if (edit == "title" || edit == "everything")
        m.setTitle("New");
    if (edit == "key" || edit == "everything")
        m.setKey("G");
    if (edit == "genre" || edit == "everything")
        m.setGenre("Rock");
    // The notes must follow the edited events unchanged, up to the very end of the file.
    QVERIFY(m.stream().endsWith(notes + midiNote() + endOfTrack));
    QVERIFY(firstTrackIntact(m.stream()));
    const RawMidiFile back = loaded(m.stream());
    QCOMPARE(back.title(), QString(edit == "title" || edit == "everything" ? "New" : "Old"));
    QCOMPARE(back.key(), QString(edit == "key" || edit == "everything" ? "G" : "D"));
    QCOMPARE(back.genre(), QString(edit == "genre" || edit == "everything" ? "Rock" : "Pop"));
    QCOMPARE(back.stream().count(QByteArray("\xFF\x4B", 2)), 2); // the new genre, the note bytes
}

void TstRawMidiFile::walkAfterChannelMessages_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("found");
    const QByteArray noteOn = midiEvent(0, "\x90\x3C\x40");
    QTest::newRow("running status") << noteOn + midiEvent(0, QByteArray("\x3C\x00", 2)) << true;
    // Program change and channel pressure carry one data byte. Taking two would swallow the next
    // event's delta time and lose the walk's place.
    QTest::newRow("one data byte") << midiEvent(0, "\xC0\x05") + midiEvent(0, "\xD1\x40") << true;
    // Under running status the message length still comes from the remembered status, so 06 and 07
    // are one whole message each.
    QTest::newRow("running one data byte")
            << midiEvent(0, "\xC0\x05") + midiEvent(0, "\x06") + midiEvent(0, "\x07") << true;
    QTest::newRow("bend and control")
            << midiEvent(0, QByteArray("\xE0\x00\x40", 3)) + midiEvent(0, "\xB0\x07\x64") << true;
    // A delta time of 200 needs two bytes, 81 48.
    QTest::newRow("long delta time") << midiEvent(200, "\x90\x3C\x40") + noteOn << true;
    // The walk keeps the running status across a meta event, so the bare 3C 00 is still a note.
    QTest::newRow("running status after a meta event")
            << noteOn + midiMeta(0x01, "text") + midiEvent(0, QByteArray("\x3C\x00", 2)) << true;
    // The walk stops at bytes that are no event: nothing after them is taken for one.
    QTest::newRow("running status after sysex")
            << midiEvent(0, QByteArray("\xF0\x01\xF7", 3)) + midiEvent(0, QByteArray("\x3C\x00", 2))
            << false;
    // Data bytes lie below 80, so this velocity cannot belong to the note.
    QTest::newRow("data byte with its top bit") << midiEvent(0, "\x90\x3C\x80") << false;
    // With no status yet, nothing tells how many data bytes belong to the message.
    QTest::newRow("running status before any status") << midiEvent(0, "\x3C\x40") << false;
    QTest::newRow("system message") << midiEvent(0, "\xF8") << false;
}

// The events before the title are read as the messages they are, whatever their form.
void TstRawMidiFile::walkAfterChannelMessages()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, found);
    const RawMidiFile m = loaded(oneTrackFile({before, midiMeta(0x03, "After")}));
    // Where the walk stops early, the title behind that point must count as absent. A null QString
    // compares equal to an empty one, so QString() matches either.
    QCOMPARE(m.title(), found ? QString("After") : QString());
    QCOMPARE(m.hasTitle(), found);
}

// The old title stood 200 ticks in: the note after it must still start 200 ticks in.
void TstRawMidiFile::removedEventTimeGoesToNext()
{
    const QByteArray noteOff = midiEvent(96, QByteArray("\x80\x3C\x00", 3));
    RawMidiFile m = loaded(midiFile({midiTrack({midiEvent(200, QByteArray("\xFF\x03\x03Old", 6)),
                                                midiEvent(0, "\x90\x3C\x40"), noteOff})},
                                    0));
    m.setTitle("New");
    // The new title goes first at time 0, and the note on takes over the removed delta time: 0 +
    // 200 = 200.
    QCOMPARE(m.stream(),
             midiFile({midiTrack({midiMeta(0x03, "New"), midiEvent(200, "\x90\x3C\x40"), noteOff})},
                      0));

    // With no event after it (a track cut short) the old title keeps its time, and stays.
    const QByteArray head
            = midiEvent(0, "\x90\x3C\x40") + midiEvent(50, QByteArray("\xFF\x03\x03Old", 6));
    // The last four bytes claim a text of 127 bytes that is not there. They are no event, so
    // nothing can take over the old title's 50 ticks.
    const QByteArray body = head + QByteArray("\x00\xFF\x03\x7F", 4); // cut short
    RawMidiFile cut = loaded(midiFile({}, 0) + "MTrk" + bigEndian32(quint32(body.size())) + body);
    cut.setTitle("New");
    QVERIFY(cut.stream().endsWith(head + QByteArray("\x00\xFF\x03\x7F", 4)));
    // Both titles are now in the track, and the new one is read because it stands first.
    QCOMPARE(cut.title(), QString("New"));
    // The length grows by the whole new event, as nothing was removed.
    QCOMPARE(firstTrackLength(cut.stream()), quint32(body.size() + midiMeta(0x03, "New").size()));
}

// An insertion at a position beyond the data or below 0 must return 0 and change nothing. The same
// holds for a file that was never loaded, where the setters must leave the stream empty.
void TstRawMidiFile::insertionOutsideDataRefused()
{
    const QByteArray song = oneTrackFile({});
    RawMidiFile m = loaded(song);
    QCOMPARE(m.insertMetaevent("x", char(0x01), song.size() + 1), 0);
    QCOMPARE(m.insertMetaevent("x", RawMidiFile::GenreMeta, -1), 0);
    QCOMPARE(m.stream(), song);

    RawMidiFile empty;
    QCOMPARE(empty.insertMarker("x", 1), 0);
    empty.setTitle("x");
    empty.setKey("C");
    QVERIFY(empty.stream().isEmpty());
    QVERIFY(!empty.hasTitle());
}

// A corrupt length field just under 4 GB: growing it must not wrap round to a tiny track, which
// would leave every later event outside the track and impossible to replace.
void TstRawMidiFile::trackLengthNear4GbDoesNotWrap()
{
    const QByteArray body = midiMeta(0x03, "Song") + midiNote() + endOfTrack;
    // The field holds 2^32 - 4. Replacing an 8-byte title event by one of 18 bytes adds 10, which
    // would wrap round to a track of 6 bytes.
    RawMidiFile m = loaded(midiFile({}, 0) + "MTrk" + bigEndian32(0xFFFFFFFC) + body);
    m.setTitle("A longer title");
    QCOMPARE(m.title(), QString("A longer title"));
    // A marker with a one-letter text takes 8 bytes: delta time 1, FF 4B 2, length 1, kind 1, bar
    // 2, text 1. Removing it below must give back the same 8.
    QCOMPARE(m.insertMarker("Z", 1), 8);
    QCOMPARE(m.removeHeadMetaevent(RawMidiFile::MarkerMeta, true), 8);
    m.setTitle("Again");
    // Finding a single title shows that the earlier one was still within reach to be replaced.
    QCOMPARE(m.stream().count(QByteArray("\xFF\x03", 2)), 1);
}

void TstRawMidiFile::fillerPastShortTrack_data()
{
    QTest::addColumn<QByteArray>("song");

    const QByteArray filler("\xFF\x00\xFF", 3);
    const QByteArray after = midiMeta(0x03, "Old") + midiNote() + endOfTrack;
    // With lengths 0, 1 and 2 the track ends before or inside the three filler bytes, so the old
    // title behind them is outside the track as well.
    for (quint32 length = 0; length < 3; ++length)
        QTest::addRow("track of %u bytes", length)
                << midiFile({}, 0) + "MTrk" + bigEndian32(length) + filler + after;
}

// Three bytes looking like an MF4's filler but lying past the end of a shorter first track are
// not the track's: new events must go inside the track, where the walk reads them back.
void TstRawMidiFile::fillerPastShortTrack()
{
    QFETCH(QByteArray, song);
    RawMidiFile m = loaded(song);
    QVERIFY(!m.stream().isEmpty());
    const quint32 length0 = firstTrackLength(m.stream());
    // One repeat is 13 UTF-16 units, so twelve make 156 and the text is cut at 125. Those 125
    // units take 191 bytes in UTF-8, which also calls for a two-byte event length.
    const QString text = QString::fromUtf8("Perché 日本 😀 ").repeated(12);
    m.setTitle(text);
    QCOMPARE(m.title(), text.left(125).trimmed());
    // The file and the length field must grow by the same amount, so each inserted byte is counted
    // as the track's and the old title outside it is not removed.
    QCOMPARE(quint32(m.stream().size() - song.size()), firstTrackLength(m.stream()) - length0);
    m.setGenre("Pop");
    QCOMPARE(m.genre(), QString("Pop"));
    QCOMPARE(m.title(), text.left(125).trimmed());
    RawMidiFile again = loaded(m.stream());
    QCOMPARE(again.title(), text.left(125).trimmed());
    QCOMPARE(again.genre(), QString("Pop"));
}

void TstRawMidiFile::markers_data()
{
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<bool>("onlyFirst");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("bars");
    QTest::addColumn<bool>("maker");

    // The standard marker between the two maker's markers must be left out of the list: standard
    // markers count just where the track has none of the maker's. The spaces around "Coda" check
    // the trimming.
    const QList<QByteArray> two = {midiTravoxMarker(3, "Intro"), midiNote(), midiMeta(0x06, "Std"),
                                   midiTravoxMarker(17, " Coda ")};
    QTest::newRow("maker's markers")
            << two << false << QStringList {"Intro", "Coda"} << QList<int> {3, 17} << true;
    QTest::newRow("maker's markers, first only")
            << two << true << QStringList {"Intro"} << QList<int> {3} << true;
    const QList<QByteArray> standard = {midiMeta(0x06, "Verse"), midiNote(),
                                        midiMeta(0x06, QString::fromUtf8("Ritornello è").toUtf8())};
    // As a fallback, standard markers are listed with bar 0, because the event holds no bar
    // number, and hasMarkers() stays false.
    QTest::newRow("standard markers only")
            << standard << false << QStringList {"Verse", QString::fromUtf8("Ritornello è")}
            << QList<int> {0, 0} << false;
    QTest::newRow("standard markers, first only")
            << standard << true << QStringList {"Verse"} << QList<int> {0} << false;
    QTest::newRow("none") << QList<QByteArray> {midiNote()} << false << QStringList {}
                          << QList<int> {} << false;
    // 65535 is the largest bar that fits the two-byte field. The 200 characters come back whole,
    // so the 125 limit applies to writing and not to reading.
    QTest::newRow("long marker") << QList<QByteArray> {midiTravoxMarker(65535,
                                                                        QByteArray(200, 'm')),
                                                       midiTravoxMarker(2, "Next")}
                                 << false << QStringList {QString(200, 'm'), "Next"}
                                 << QList<int> {65535, 2} << true;
}

void TstRawMidiFile::markers()
{
    QFETCH(QList<QByteArray>, events);
    QFETCH(bool, onlyFirst);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, bars);
    QFETCH(bool, maker);
    const QByteArray song = oneTrackFile(events);
    const RawMidiFile m = loaded(song);
    // The entry put in beforehand must be gone afterwards: extractMarkersList() replaces the
    // list's contents instead of adding to them.
    QList<Marker> list = {{"stale", 1}};
    const int offset = m.extractMarkersList(list, onlyFirst);
    QCOMPARE(m.hasMarkers(), maker);
    // The offset points at the FF byte of the first maker's marker, past its delta time. It is -1
    // without one, even when standard markers fill the list.
    QCOMPARE(offset, maker ? song.indexOf("\xFF\x4B") : -1);
    QStringList gotTexts;
    QList<int> gotBars;
    for (const Marker &mk : list) {
        gotTexts << mk.text;
        gotBars << mk.bar;
    }
    QCOMPARE(gotTexts, texts);
    QCOMPARE(gotBars, bars);
    QCOMPARE(m.markersList(onlyFirst).size(), list.size());
}

void TstRawMidiFile::setMarkersList()
{
    RawMidiFile m = loaded(oneTrackFile({midiTravoxMarker(5, "Old"), midiNote(),
                                         midiTravoxMarker(6, "Older"), midiMeta(0x06, "Std")}));
    const QString longText = QString::fromUtf8("ü").repeated(130);
    m.setMarkersList({{"A", 1}, {longText, 9}, {QString::fromUtf8("Coda ☕"), 70000}});
    QVERIFY(firstTrackIntact(m.stream()));
    // The order given to setMarkersList() must survive, although new events are put at the start
    // of the track.
    const QList<Marker> list = loaded(m.stream()).markersList(false);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).text, QString("A"));
    QCOMPARE(list.at(0).bar, 1);
    QCOMPARE(list.at(1).text, longText.left(125));
    QCOMPARE(list.at(1).bar, 9);
    QCOMPARE(list.at(2).text, QString::fromUtf8("Coda ☕"));
    // The bar is stored in 16 bits, so 70000 comes back as 70000 - 65536 = 4464.
    QCOMPARE(list.at(2).bar, 70000 & 0xFFFF);
    // This covers both former markers, since "Older" contains "Old" too.
    QVERIFY(!m.stream().contains("Old"));
    QVERIFY(m.stream().contains("Std")); // standard markers are not the maker's

    const QByteArray before = m.stream();
    const int added = m.dbgInsertMarker("Z", 4);
    QCOMPARE(added, 8);
    QCOMPARE(m.stream().size(), before.size() + added);
    // The inserted marker stands ahead of the three already there, so a first-only list returns
    // it.
    QCOMPARE(m.markersList(true).at(0).text, QString("Z"));

    // An empty list removes all the maker's markers, including the one just inserted.
    m.setMarkersList({});
    QVERIFY(!m.hasMarkers());
    QVERIFY(firstTrackIntact(m.stream()));
}

L4_SONGMETA_TEST(TstRawMidiFile)
#include "tst_rawmidifile.moc"
