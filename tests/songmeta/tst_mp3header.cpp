/*
 * Checks how Mp3Header reads and edits ID3v2 tags, using tags built byte by byte with the
 * songbytes helpers. Data goes in through loadHeader; the setters then change the tag held in
 * memory, and stream() hands its bytes back for comparison. Some tests feed that output, with
 * audio behind it, to a second object to prove that a saved tag reads the same. The audio start
 * position belongs to the loaded data and not to the edited tag, so it is compared with the old
 * tag size even after the tag has grown or shrunk.
 */
#include "testregistry.h"

#include "songmeta/mp3header.h"
#include "support/songbytes.h"

#include <QtTest>

using namespace songbytes;

namespace {

// Synchsafe size in the tag header must equal the bytes that follow it.
bool headerSizeMatches(const QByteArray &tag)
{
    Mp3Header h;
    // The length test comes first, so getId3TagSize is not asked about fewer than ten bytes. The
    // header does not count itself: a tag of 25 bytes must declare 15.
    return tag.size() >= 10 && h.getId3TagSize(tag) == tag.size() - 10;
}

// A failed load just warns and still returns the object, so a bad fixture shows up as a failed
// comparison in the calling test, with the warning as a hint to its cause.
Mp3Header loaded(const QByteArray &bytes)
{
    Mp3Header h;
    if (!h.loadHeader(bytes))
        qWarning("tag did not load");
    return h;
}

} // namespace

// Q_OBJECT in a .cpp file makes the .moc include at the end necessary. Qt Test runs the private
// slots and pairs a slot with its table of rows through the _data suffix, so the two names must
// change together.
class TstMp3Header : public QObject
{
    Q_OBJECT
private slots:
    void loadHeader_data();
    void loadHeader();
    void readTitle_data();
    void readTitle();
    void numbersAndMarking_data();
    void numbersAndMarking();
    void removeFrame_data();
    void removeFrame();
    void frameClaimingMoreThanTagIsKept();
    void writtenTitleReadsBackInCorruptTag();
    void textRoundTrip_data();
    void textRoundTrip();
    void setterPlacesFrameFirst();
    void emptyTextRemovesFrame();
    void lengthAndBpmSetters();
    void editParamFrame();
    void freshTagInFrontOfAudio();
};

void TstMp3Header::loadHeader_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("audioStart");
    QTest::addColumn<QByteArray>("stream");

    const QByteArray tag = id3Tag({id3TextFrame("TIT2", 0, "Song")}, 3, 20);
    const QByteArray fresh("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    QTest::newRow("nine bytes") << QByteArray("ID3\x03\x00\x00\x00\x00\x00", 9) << false << 0
                                << QByteArray();
    QTest::newRow("tag then audio") << tag + mpegAudio(500) << true << int(tag.size()) << tag;
    QTest::newRow("tag exactly the data") << tag << true << int(tag.size()) << tag;
    // One byte is missing, so the declared size points past the data. Such a load is refused as a
    // whole, not clipped.
    QTest::newRow("tag larger than the data")
            << tag.left(tag.size() - 1) << false << 0 << QByteArray();
    // Without a tag the load still succeeds and provides an empty 2.3 tag, a bare header with size
    // 0. The audio start stays 0 because nothing at the front of the data belongs to a tag.
    QTest::newRow("no tag: fresh 2.3 tag") << mpegAudio(500) << true << 0 << fresh;
    QTest::newRow("zeros: fresh tag") << QByteArray(64, '\0') << true << 0 << fresh;
    // 0x7F in every size byte: 256 MB, far above what the facade reads.
    QTest::newRow("huge declared size")
            << QByteArray("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) + QByteArray(100, '\0') << false
            << 0 << QByteArray();
}

void TstMp3Header::loadHeader()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(int, audioStart);
    QFETCH(QByteArray, stream);
    Mp3Header h;
    QCOMPARE(h.loadHeader(data), ok);
    QCOMPARE(h.fileType(), 6);
    QCOMPARE(h.stream(), stream);
    QCOMPARE(h.getAudioDataStartPos(), audioStart);
}

void TstMp3Header::readTitle_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("title");

    const QString caffe = QString::fromUtf8("Caffè");
    QTest::newRow("latin-1") << id3Tag({id3TextFrame("TIT2", 0, "Caff\xE8")}) << true << caffe;
    QTest::newRow("latin-1 stops at NUL")
            << id3Tag({id3TextFrame("TIT2", 0, QByteArray("Song\0junk", 9))}) << true << "Song";
    QTest::newRow("utf-16 little-endian mark")
            << id3Tag({id3TextFrame("TIT2", 1, QByteArray("\xFF\xFE\x41\x00\x62\x00", 6))}) << true
            << "Ab";
    QTest::newRow("utf-16 big-endian mark")
            << id3Tag({id3TextFrame("TIT2", 1, QByteArray("\xFE\xFF\x00\x41\x00\x62", 6))}) << true
            << "Ab";
    QTest::newRow("utf-16 without mark is little-endian")
            << id3Tag({id3TextFrame("TIT2", 1, QByteArray("\x41\x00\x62\x00", 4))}) << true << "Ab";
    // The units after the mark are 0041, 0000 and 0042. The zero unit ends the text, so B is
    // dropped; a search for a single zero byte would already stop inside the A.
    QTest::newRow("utf-16 with terminator")
            << id3Tag({id3TextFrame("TIT2", 1, QByteArray("\xFF\xFE\x41\x00\x00\x00\x42\x00", 8))})
            << true << "A";
    QTest::newRow("utf-16 odd byte dropped")
            << id3Tag({id3TextFrame("TIT2", 1, QByteArray("\xFF\xFE\x41\x00\x62", 5))}) << true
            << "A";
    // The units are D83D and DCB5, which together make U+1F4B5. They have to stay a pair to equal
    // the four UTF-8 bytes expected here.
    QTest::newRow("utf-16 surrogate pair")
            << id3Tag({id3TextFrame("TIT2", 1, QByteArray("\xFF\xFE\x3D\xD8\xB5\xDC", 6))}) << true
            << QString::fromUtf8("\xF0\x9F\x92\xB5");
    QTest::newRow("utf-16be") << id3Tag(
            {id3TextFrame("TIT2", 2, QByteArray("\x00\x41\x00\x62", 4), 4)}, 4)
                              << true << "Ab";
    QTest::newRow("utf-8") << id3Tag({id3TextFrame("TIT2", 3, caffe.toUtf8(), 4)}, 4) << true
                           << caffe;
    QTest::newRow("padded with NUL and spaces")
            << id3Tag({id3TextFrame("TIT2", 0, QByteArray("  My Song \0\0  ", 14))}) << true
            << "My Song";
    QTest::newRow("unknown encoding: present, empty")
            << id3Tag({id3TextFrame("TIT2", 4, "Song")}) << true << "";
    QTest::newRow("empty frame body") << id3Tag({id3Frame("TIT2", QByteArray())}) << true << "";
    QTest::newRow("absent") << id3Tag({id3TextFrame("TPE1", 0, "Artist")}) << false << "";

    // Frames over 127 bytes: 2.3 sizes are plain numbers, 2.4 sizes synchsafe. Reading the wrong
    // form lands in the middle of the big frame.
    const QByteArray big(300, 'x');
    // The TXXX body is 301 bytes, 00 00 01 2D as a plain number. Read as synchsafe that gives 1 *
    // 128 + 45 = 173, which lands among the x bytes, 128 short of the title.
    QTest::newRow("2.3 big frame before title")
            << id3Tag({id3TextFrame("TXXX", 0, big, 3), id3TextFrame("TIT2", 0, "Song", 3)}, 3)
            << true << "Song";
    QTest::newRow("2.4 big frame before title")
            << id3Tag({id3TextFrame("TXXX", 0, big, 4), id3TextFrame("TIT2", 0, "Song", 4)}, 4)
            << true << "Song";
    // The tag version alone does not settle the size form. The synchsafe reading gives 173, where
    // no frame begins, so the plain reading of 301 has to be used.
    QTest::newRow("2.4 tag with plain sizes (common writer fault)")
            << id3Tag({id3TextFrame("TXXX", 0, big, 3), id3TextFrame("TIT2", 0, "Song", 3)}, 4)
            << true << "Song";
    QTest::newRow("2.4 big title before another frame")
            << id3Tag({id3TextFrame("TIT2", 0, QByteArray(200, 'a'), 4),
                       id3TextFrame("TPE1", 0, "Artist", 4)},
                      4)
            << true << QString(200, 'a');
    QTest::newRow("2.3 big title read whole")
            << id3Tag({id3TextFrame("TIT2", 0, QByteArray(200, 'a'), 3)}, 3) << true
            << QString(200, 'a');

    // An identifier inside another frame's data is not a frame.
    const QByteArray fakeTitleComment = id3Frame("COMM",
                                                 QByteArray("\x00"
                                                            "engTIT2\x00\x00\x00\x05\x00\x00\x00"
                                                            "Fake",
                                                            19));
    // The comment's text carries a complete small frame, with size 5 for an encoding byte and
    // Fake. A plain byte search would find it; stepping from frame to frame by size passes over
    // it.
    QTest::newRow("identifier inside a comment") << id3Tag({fakeTitleComment}) << false << "";
    QTest::newRow("identifier inside a comment, real title after")
            << id3Tag({fakeTitleComment, id3TextFrame("TIT2", 0, "Real")}) << true << "Real";
    QTest::newRow("frame after padding is not read") << id3Tag(
            {id3TextFrame("TPE1", 0, "A"), QByteArray(8, '\0'), id3TextFrame("TIT2", 0, "Ghost")})
                                                     << false << "";
    // In 2.3 the extended header's size does not count its own four bytes, so 4 + 6 = 10 bytes
    // stand before the first frame.
    QByteArray extended = id3Tag({QByteArray("\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00", 10),
                                  id3TextFrame("TIT2", 0, "Behind extended header")});
    // Byte 5 holds the tag flags, and 0x40 announces the extended header. Without it the leading
    // zeros could pass for padding and hide the title.
    extended[5] = char(0x40);
    QTest::newRow("2.3 extended header") << extended << true << "Behind extended header";
    // When the list cannot be followed, the rest is searched as bytes.
    QTest::newRow("garbage before frames")
            << id3Tag({QByteArray("\x01\x02junk"), id3TextFrame("TIT2", 0, "Found")}) << true
            << "Found";
    // The frame claims 0x100, or 256, bytes while 4 are there: the encoding byte and Cut. Reading
    // stops at the end of the tag. The literal is split because C is a hex digit and would join
    // the escape before it.
    QTest::newRow("size past the tag: text clipped")
            << id3Tag({QByteArray("TIT2\x00\x00\x01\x00\x00\x00\x00"
                                  "Cut",
                                  14)})
            << true << "Cut";
}

void TstMp3Header::readTitle()
{
    QFETCH(QByteArray, tag);
    QFETCH(bool, present);
    QFETCH(QString, title);
    const Mp3Header h = loaded(tag + mpegAudio(100));
    QCOMPARE(h.hasTitle(), present);
    QCOMPARE(h.title(), title);
    // The stale value proves that extractId3Frame overwrites its output even when it finds
    // nothing. Its result is negative for an absent frame and zero or more for a present one, even
    // if the text is empty.
    QString v = "stale";
    QCOMPARE(h.extractId3Frame(v, "TIT2") >= 0, present);
    QCOMPARE(v, title);
}

void TstMp3Header::numbersAndMarking_data()
{
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("bpm");
    QTest::addColumn<bool>("travox");

    QTest::newRow("whole seconds")
            << id3Tag({id3TextFrame("TLEN", 0, "215000"), id3TextFrame("TBPM", 0, "120")}) << 215
            << 120 << false;
    QTest::newRow("milliseconds rounded down")
            << id3Tag({id3TextFrame("TLEN", 0, "215999")}) << 215 << 0 << false;
    QTest::newRow("below a second") << id3Tag({id3TextFrame("TLEN", 0, "999")}) << 0 << 0 << false;
    QTest::newRow("not numbers") << id3Tag(
            {id3TextFrame("TLEN", 0, "long"), id3TextFrame("TBPM", 0, "120.5")})
                                 << 0 << 0 << false;
    QTest::newRow("negative") << id3Tag(
            {id3TextFrame("TLEN", 0, "-5000"), id3TextFrame("TBPM", 0, "-1")})
                              << 0 << 0 << false;
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so it needs a wider type
    // until it is divided by 1000; the resulting 3000000 seconds fit an int.
    QTest::newRow("length beyond 32 bits of milliseconds")
            << id3Tag({id3TextFrame("TLEN", 0, "3000000000")}) << 3000000 << 0 << false;
    QTest::newRow("maker's mark") << id3Tag({id3TextFrame("TCOP", 0, "(C) Travox srl")}) << 0 << 0
                                  << true;
    QTest::newRow("maker's mark in lower case")
            << id3Tag({id3TextFrame("TCOP", 3, "edited by travox", 4)}, 4) << 0 << 0 << true;
    QTest::newRow("other copyright")
            << id3Tag({id3TextFrame("TCOP", 0, "(C) Someone")}) << 0 << 0 << false;
    QTest::newRow("no tag") << QByteArray() << 0 << 0 << false;
}

void TstMp3Header::numbersAndMarking()
{
    QFETCH(QByteArray, tag);
    QFETCH(int, length);
    QFETCH(int, bpm);
    QFETCH(bool, travox);
    const Mp3Header h = loaded(tag + mpegAudio(100));
    QCOMPARE(h.length(), length);
    QCOMPARE(h.userBpm(), bpm);
    QCOMPARE(h.isTravox(), travox);
}

void TstMp3Header::removeFrame_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("frameId");
    QTest::addColumn<int>("removed");

    // The counts include the ten-byte frame header and the encoding byte: 10 + 1 + 300 = 311 and
    // 10 + 1 + 4 = 15. The big frame's size field differs between the versions, so both are tried.
    for (int version : {3, 4}) {
        const QByteArray v = QByteArray::number(version);
        QTest::newRow("2." + v + " big frame") << version << QByteArray("TXXX") << 311;
        QTest::newRow("2." + v + " title") << version << QByteArray("TIT2") << 15;
        QTest::newRow("2." + v + " absent") << version << QByteArray("TKEY") << 0;
    }
}

void TstMp3Header::removeFrame()
{
    QFETCH(int, version);
    QFETCH(QByteArray, frameId);
    QFETCH(int, removed);
    const QList<QByteArray> frames = {id3TextFrame("TXXX", 0, QByteArray(300, 'x'), version),
                                      id3TextFrame("TIT2", 0, "Song", version),
                                      id3TextFrame("TPE1", 0, "Artist", version)};
    const QByteArray tag = id3Tag(frames, version, 16);
    Mp3Header h = loaded(tag + mpegAudio(100));
    QCOMPARE(h.removeId3Frame(frameId), removed);

    QByteArray expected = tag;
    for (const QByteArray &f : frames)
        if (f.startsWith(frameId))
            expected.remove(expected.indexOf(f), f.size());
    // The first ten bytes are left out because the size in the header may have changed; the next
    // check covers it.
    QCOMPARE(h.stream().mid(10), expected.mid(10));
    QVERIFY(headerSizeMatches(h.stream()));
    QCOMPARE(h.getAudioDataStartPos(), tag.size()); // the audio stays where it was in the file
    QCOMPARE(h.artist(), QString("Artist"));
}

void TstMp3Header::frameClaimingMoreThanTagIsKept()
{
    // The size 00 00 10 00 is 4096, while 22 bytes follow in the tag, TPE1 included. Where the
    // frame really ends is unknown, so removal returns 0 and changes nothing.
    const QByteArray tag = id3Tag({QByteArray("TIT2\x00\x00\x10\x00\x00\x00\x00Song", 15),
                                   id3TextFrame("TPE1", 0, "Artist")});
    Mp3Header h = loaded(tag);
    QCOMPARE(h.removeId3Frame("TIT2"), 0);
    QCOMPARE(h.stream(), tag);
    // The doubtful frame stays, but the new one is written in front of it and is therefore the one
    // title() finds.
    h.setTitle("New");
    QCOMPARE(h.title(), QString("New"));
    QVERIFY(headerSizeMatches(h.stream()));
}

// A frame list that starts with junk: the frame written in front of it must read back whole,
// with its own size form, even where the other form would land on the tag's end.
void TstMp3Header::writtenTitleReadsBackInCorruptTag()
{
    QByteArray tag = id3Tag({QByteArray(128, '\x01')}, 4);
    Mp3Header h = loaded(tag);
    // The body is 1 + 210 = 211 bytes, synchsafe 01 53. Misread as plain that is 339, exactly 211
    // plus the 128 junk bytes, so the wrong form would end neatly at the tag's end and look valid.
    const QString title = QString::fromUtf8("é").repeated(210);
    h.setTitle(title);
    QCOMPARE(h.title(), title);
    QCOMPARE(h.stream().mid(14, 4), synchsafe(211));
    QVERIFY(h.stream().endsWith(QByteArray(128, '\x01')));
}

void TstMp3Header::textRoundTrip_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");

    // The encoding column is what the setters must choose: 0 while all characters fit Latin-1, 1
    // for UTF-16 as soon as one does not.
    const struct
    {
        const char *name;
        QString text;
        int encoding;
    } texts[] = {
            {"ascii", "Love Me Tender", 0},
            {"latin-1", QString::fromUtf8("Perché sì, Über Straße"), 0},
            {"beyond latin-1", QString::fromUtf8("Ça plaît € 日本の歌 😀"), 1},
            {"long beyond latin-1", QString::fromUtf8("€").repeated(150), 1},
            {"long latin-1", QString::fromUtf8("è").repeated(200), 0},
    };
    for (int version : {3, 4})
        for (const auto &t : texts)
            QTest::newRow(qPrintable(QString("2.%1 %2").arg(version).arg(t.name)))
                    << version << t.text << t.encoding;
}

// Every text setter, then the tag as saved read back by a fresh reader.
void TstMp3Header::textRoundTrip()
{
    QFETCH(int, version);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    const QByteArray tag = id3Tag({id3TextFrame("TIT2", 0, "Old", version),
                                   id3TextFrame("TXXX", 0, QByteArray(200, 'x'), version)},
                                  version);
    Mp3Header h = loaded(tag);
    // A different letter after each text makes a mix-up between fields visible. Each setter puts
    // its frame in front, so TKEY, written last, is the one standing first below.
    h.setTitle(text);
    h.setArtist(text + "a");
    h.setAuthor(text + "b");
    h.setGenre(text + "c");
    h.setKey(text + "d");

    const QByteArray out = h.stream();
    QVERIFY(headerSizeMatches(out));
    QCOMPARE(uchar(out[3]), uchar(version));
    // The frame just written stands first; its size is in the tag's own form.
    const int first = 10;
    QCOMPARE(out.mid(first, 4), QByteArray("TKEY"));
    QCOMPARE(int(out[first + 10]), encoding);
    const QString keyText = text + "d";
    // UTF-16 costs 2 bytes for the mark and 2 for each unit. size() counts units, so an emoji
    // counts twice; 150 euro signs plus d give 1 + 2 + 302 = 305.
    const quint32 size = 1 + (encoding == 0 ? keyText.size() : 2 + 2 * keyText.size());
    QCOMPARE(out.mid(first + 4, 4), version == 4 ? synchsafe(size) : bigEndian32(size));

    const Mp3Header back = loaded(out + mpegAudio(100));
    QCOMPARE(back.title(), text);
    QCOMPARE(back.artist(), text + "a");
    QCOMPARE(back.author(), text + "b");
    QCOMPARE(back.genre(), text + "c");
    QCOMPARE(back.key(), text + "d");
    QCOMPARE(back.getAudioDataStartPos(), out.size());
    QVERIFY(!back.stream().contains("Old"));
}

void TstMp3Header::setterPlacesFrameFirst()
{
    const QByteArray tag
            = id3Tag({id3TextFrame("TPE1", 0, "Artist"), id3TextFrame("TIT2", 0, "Old")}, 3, 30);
    Mp3Header h = loaded(tag + mpegAudio(100));
    h.setTitle("New Title");
    const QByteArray expected = id3Tag(
            {id3TextFrame("TIT2", 0, "New Title"), id3TextFrame("TPE1", 0, "Artist")}, 3, 30);
    QCOMPARE(h.stream(), expected);
    // Still the old tag size: the position says where the audio lies in the loaded file, which an
    // edit in memory does not move.
    QCOMPARE(h.getAudioDataStartPos(), tag.size());
}

void TstMp3Header::emptyTextRemovesFrame()
{
    Mp3Header h = loaded(id3Tag({id3TextFrame("TIT2", 0, "Song"), id3TextFrame("TKEY", 0, "C")}));
    // A null string counts as empty text and takes the frame out instead of writing an empty one.
    h.setTitle(QString());
    QVERIFY(!h.hasTitle());
    QVERIFY(h.hasKey());
    QCOMPARE(h.stream(), id3Tag({id3TextFrame("TKEY", 0, "C")}));
}

void TstMp3Header::lengthAndBpmSetters()
{
    Mp3Header h
            = loaded(id3Tag({id3TextFrame("TLEN", 0, "1000"), id3TextFrame("TBPM", 0, "90")}, 4));
    h.setLength(215);
    h.setUserBpm(128);
    // The order is the reverse of the calls because each new frame goes first. Length is written
    // back in milliseconds, 215 * 1000.
    QCOMPARE(h.stream(),
             id3Tag({id3TextFrame("TBPM", 0, "128", 4), id3TextFrame("TLEN", 0, "215000", 4)}, 4));
    QCOMPARE(h.length(), 215);
    QCOMPARE(h.userBpm(), 128);

    h.setLength(0);
    h.setUserBpm(-3);
    QVERIFY(!h.hasLength());
    QVERIFY(!h.hasUserBpm());
    QCOMPARE(h.stream(), id3Tag({}, 4));

    h.setLength(3000000); // milliseconds beyond 32 bits
    QCOMPARE(h.length(), 3000000);
}

void TstMp3Header::editParamFrame()
{
    Mp3Header h = loaded(id3Tag({id3TextFrame("TIT2", 0, "Song")}));
    QVERIFY(!h.hasLiranoEditParam());
    h.setLiranoEditParam();
    QVERIFY(h.hasLiranoEditParam());
    // Identifier, size 4, two flag bytes and a body of four zero bytes make 14. The explicit
    // length keeps the zeros in the array.
    const QByteArray ledt("LEDT\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00", 14);
    QCOMPARE(h.stream(), id3Tag({ledt, id3TextFrame("TIT2", 0, "Song")}));
    QCOMPARE(h.title(), QString("Song"));
}

// A file without a tag gets a tag that goes in front of the whole old file.
void TstMp3Header::freshTagInFrontOfAudio()
{
    Mp3Header h = loaded(mpegAudio(1000));
    QVERIFY(!h.hasTitle());
    h.setTitle("Song");
    h.setLiranoEditParam();
    QCOMPARE(h.getAudioDataStartPos(), 0);
    const QByteArray ledt("LEDT\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00", 14);
    QCOMPARE(h.stream(), id3Tag({ledt, id3TextFrame("TIT2", 0, "Song")}, 3));
    // One past the end is outside the tag, so nothing is inserted. In the second call position 10,
    // right behind the header, is usable; there the refusal comes from the empty body.
    QCOMPARE(h.insertId3Frame("x", "TXXX", h.stream().size() + 1), 0);
    QCOMPARE(h.insertId3Frame(QByteArray(), "TXXX", 10), 0);
}

L4_SONGMETA_TEST(TstMp3Header)
#include "tst_mp3header.moc"
