/*
 * Tests the LzHuff codec from both ends: its packed bytes are compared with streams worked out by
 * hand and with a reference encoder, and its expansion is tried on good, cut, random and refused
 * streams. Qt Test runs a slot once per row of the _data slot that shares its name. Most cases go
 * through one shared codec object, so state left behind by one row would show as wrong bytes in a
 * later one. A stream is a four-byte little-endian length followed by the coded bits, which is why
 * the hex rows begin with values such as 04000000.
 */
#include "lzhufreference.h"
#include "support/songbytes.h"
#include "testregistry.h"

#include "songmeta/lzhuff.h"

#include <QtTest>

using songbytes::midiLikeData;
using songbytes::randomBytes;

class TstLzHuff : public QObject
{
    Q_OBJECT
private slots:
    void handDerivedStreams_data();
    void handDerivedStreams();
    void sameAsReferenceEncoder_data();
    void sameAsReferenceEncoder();
    void roundTrip_data();
    void roundTrip();
    void instanceReuseStartsClean();
    void refusedStreams_data();
    void refusedStreams();
    void truncatedBitsExpandToDeclaredSize();
    void garbageBitsStayBounded();
    void matchBeforeFirstByte_data();
    void matchBeforeFirstByte();

private:
    LzHuff m_shared; // reused across cases on purpose: every call must start from a clean state
};

// Streams worked out by hand from the initial tree (leaf k has parent 283 + k / 2): literal 'A'
// is the 8-bit path 00001011; after it, length-3 symbol 256 is 11001010; position 0 is 3 + 6
// zero bits. Five spaces match the ring buffer's initial spaces at distance 0 (symbol 258).
void TstLzHuff::handDerivedStreams_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("00000000");
    QTest::newRow("A") << QByteArray("A") << QByteArray::fromHex("010000000b");
    // 8 + 8 + 9 = 25 bits: 0b for 'A', ca for the length-3 match, then nine position bits padded
    // with zeros to two bytes. Position 0 is the byte just written, so the copy overlaps itself
    // and one 'A' yields three more.
    QTest::newRow("AAAA literal then match")
            << QByteArray("AAAA") << QByteArray::fromHex("040000000bca0000");
    // Symbol 256 stands for length 3, so length 5 is symbol 258. Its code 11001100 is cc, and the
    // nine zero position bits spill into a second byte; no literal is coded.
    QTest::newRow("spaces match the initial buffer")
            << QByteArray("     ") << QByteArray::fromHex("05000000cc0000");
}

void TstLzHuff::handDerivedStreams()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, stream);
    QByteArray out;
    m_shared.compress(input, out);
    QCOMPARE(out.toHex(), stream.toHex());
    // The reference encoder is held to the same hand-made bytes, so its agreement with LzHuff in
    // the next test rests on more than two encoders sharing one mistake.
    QCOMPARE(lzhufReferenceEncode(input).toHex(), stream.toHex());
}

static QByteArray textSample(int bytes)
{
    const QByteArray verse("Nel blu dipinto di blu, felice di stare lassu'.\r\n"
                           "E volavo volavo felice piu' in alto del sole ed ancora piu' su.\r\n");
    QByteArray out;
    // The running size after each verse keeps the text from being strictly periodic while long
    // matches remain. The loop overshoots, and truncate then cuts to the exact size.
    while (out.size() < bytes)
        out += verse + QByteArray::number(out.size());
    out.truncate(bytes);
    return out;
}

void TstLzHuff::sameAsReferenceEncoder_data()
{
    QTest::addColumn<QByteArray>("input");
    // Sizes around the look-ahead (29) and the ring buffer (4096); the big ones run past
    // 32,000 coded symbols so the tree is rebuilt (reconst) several times.
    for (int size : {1, 2, 3, 28, 29, 30, 31, 58, 4095, 4096, 4097, 9000})
        QTest::newRow(qPrintable(QString("random %1").arg(size)))
                << randomBytes(size, quint32(size));
    QTest::newRow("random 300000") << randomBytes(300000, 7);
    QTest::newRow("midi-like 50000") << midiLikeData(50000, 1);
    QTest::newRow("midi-like 400000") << midiLikeData(400000, 2);
    QTest::newRow("text 120000") << textSample(120000);
    QTest::newRow("zeros 300000") << QByteArray(300000, '\0');
    QTest::newRow("run of 100 spaces") << QByteArray(100, ' ');
    QTest::newRow("alternating two bytes") << QByteArray(5000, 'x').replace("xx", "xy");
    // 7919 and 97 have no common factor, so the remainder runs through all 97 values and 60 bytes
    // in 97 are 'e' by the first branch. The largest product, 199999 * 7919 = 1583792081, still
    // fits an int; a longer loop could overflow.
    QByteArray skewed;
    for (int i = 0; i < 200000; ++i)
        skewed += char((i * 7919) % 97 < 60 ? 'e' : 'a' + (i * 31) % 26);
    QTest::newRow("skewed literals 200000") << skewed;
}

void TstLzHuff::sameAsReferenceEncoder()
{
    QFETCH(QByteArray, input);
    QByteArray out;
    m_shared.compress(input, out);
    const QByteArray reference = lzhufReferenceEncode(input);
    // When one stream is a prefix of the other, the search stops at the shorter size, and the two
    // sizes in the message tell that case apart.
    if (out != reference) {
        int at = 0;
        while (at < out.size() && at < reference.size() && out[at] == reference[at])
            ++at;
        QFAIL(qPrintable(QString("streams differ from byte %1 (sizes %2 / %3)")
                                 .arg(at)
                                 .arg(out.size())
                                 .arg(reference.size())));
    }
    // The decoder reads the reference encoder's stream too.
    QByteArray back;
    QVERIFY(m_shared.expand(reference, back));
    QVERIFY(back == input);
}

void TstLzHuff::roundTrip_data()
{
    QTest::addColumn<QByteArray>("input");
    for (int size : {1, 17, 1000, 65536, 250001})
        QTest::newRow(qPrintable(QString("midi-like %1").arg(size)))
                << midiLikeData(size, quint32(size));
    QTest::newRow("random 100000 (incompressible)") << randomBytes(100000, 3);
    // 40 rounds of 0 to 255 make 10240 bytes, more than twice the ring buffer, so matches are also
    // found after it has wrapped.
    QTest::newRow("all 256 byte values") << [] {
        QByteArray b;
        for (int i = 0; i < 256 * 40; ++i)
            b += char(i % 256);
        return b;
    }();
    QTest::newRow("random 500000 (largest accepted)") << randomBytes(500000, 11);
    QTest::newRow("0xff 500000") << QByteArray(500000, '\xff');
}

void TstLzHuff::roundTrip()
{
    QFETCH(QByteArray, input);
    QByteArray packed;
    m_shared.compress(input, packed);
    QByteArray again;
    // The shared codec has handled earlier rows by now and the new one has not. Equal streams show
    // that an object's past does not reach its output.
    LzHuff fresh;
    fresh.compress(input, again);
    QVERIFY2(packed == again, "compress is not deterministic");
    QByteArray back;
    QVERIFY(m_shared.expand(packed, back));
    QCOMPARE(back.size(), input.size());
    QVERIFY(back == input);
}

void TstLzHuff::instanceReuseStartsClean()
{
    LzHuff codec;
    QByteArray big, small, back;
    // 300000 random bytes move the tree far from its initial shape. The AAAA stream expected below
    // comes from the initial tree, so both compress and expand must reset their state first.
    codec.compress(randomBytes(300000, 5), big);
    QVERIFY(codec.expand(big, back));
    codec.compress("AAAA", small);
    QCOMPARE(small.toHex(), QByteArray("040000000bca0000"));
    QVERIFY(codec.expand(small, back));
    QCOMPARE(back, QByteArray("AAAA"));
}

void TstLzHuff::refusedStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("sizeWarning");
    // There are two kinds of refusal. Fewer than four bytes or a declared size above 500000 logs
    // the size warning; a declared size of 0 is refused without it, so what compress makes of an
    // empty input does not expand successfully.
    QTest::newRow("empty input") << QByteArray() << true;
    QTest::newRow("3 bytes") << QByteArray::fromHex("010000") << true;
    QTest::newRow("declared 0") << QByteArray::fromHex("00000000") << false;
    QTest::newRow("declared 0 with bits") << QByteArray::fromHex("00000000ffff") << false;
    // Little-endian 21a10700 is 0x0007a121 = 500001, one more than the largest size expand
    // accepts.
    QTest::newRow("declared 500001")
            << QByteArray::fromHex("21a10700") + QByteArray(100, 'x') << true;
    QTest::newRow("declared 4 GB") << QByteArray::fromHex("ffffffff0b") << true;
    QByteArray over;
    LzHuff().compress(QByteArray(500001, 'm'), over);
    QTest::newRow("stream of a 500001-byte input") << over << true;
}

void TstLzHuff::refusedStreams()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, sizeWarning);
    // The old content must be gone after a refusal, so a caller that overlooks the result does not
    // take it for song data.
    QByteArray out("stale");
    LogCapture log;
    QVERIFY(!m_shared.expand(stream, out));
    QVERIFY(out.isEmpty());
    QCOMPARE(log.lines.last(), QString("Expand: ERROR"));
    QCOMPARE(log.contains("WARNING: skipping file, compressed stream corrupted/wrong size !!!"),
             sizeWarning);
    if (sizeWarning) {
        QCOMPARE(log.lines.size(), 5);
        QCOMPARE(log.lines.at(0), QString(69, '='));
        QVERIFY(log.lines.at(2).startsWith("Text size: "));
        QCOMPARE(log.lines.at(3), QString(69, '='));
    }
}

void TstLzHuff::truncatedBitsExpandToDeclaredSize()
{
    const QByteArray input = textSample(20000);
    QByteArray packed;
    m_shared.compress(input, packed);
    // The cut keeps the four size bytes, so expand still aims at 20000 bytes. What was decoded
    // before the cut must be right, and the first 1000 bytes are checked for that.
    const QByteArray cut = packed.left(packed.size() / 2);
    QByteArray out;
    QVERIFY(m_shared.expand(cut, out));
    // A match that crosses the declared size is written whole (at most F - 1 bytes more).
    QVERIFY(out.size() >= input.size() && out.size() < input.size() + LzHuff::F);
    QVERIFY(out.startsWith(input.left(1000)));

    // Declared size with no bit data at all: zero bits all the way.
    QVERIFY(m_shared.expand(QByteArray::fromHex("20a10700"), out)); // 500000
    QVERIFY(out.size() >= 500000 && out.size() < 500000 + LzHuff::F);
}

void TstLzHuff::garbageBitsStayBounded()
{
    for (quint32 seed = 1; seed <= 20; ++seed) {
        // Seeds 1 to 20 give declared sizes from 24990 to 499781, within the accepted limit, so
        // expand must succeed on each even though 2000 random bytes do not hold that much data.
        const quint32 declared = 1 + (seed * 24989) % 500000;
        QByteArray stream = songbytes::littleEndian32(declared) + randomBytes(2000, seed);
        QByteArray out;
        QVERIFY(m_shared.expand(stream, out));
        QVERIFY(quint32(out.size()) >= declared && quint32(out.size()) < declared + LzHuff::F);
    }
}

// A first symbol that is a match reaches into the ring buffer as it was before any byte: N - F
// spaces, and before them F zero bytes. Length-3 symbol 256 is 11001010 in the initial tree;
// position 4095 is the 8-bit code 11111111 and 111111, position 4067 is 11111111 and 100011.
void TstLzHuff::matchBeforeFirstByte_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("all zero bytes") << QByteArray::fromHex("03000000caffff") << QByteArray(3, '\0');
    // Position 4066 is the oldest space, so 4067 is the zero byte just before it and three bytes
    // from there are one zero and two spaces. The explicit length 3 is needed because a plain
    // string would end at the zero.
    QTest::newRow("zero bytes, then spaces")
            << QByteArray::fromHex("03000000caff8c") << QByteArray("\0  ", 3);
    QTest::newRow("spaces only") << QByteArray::fromHex("03000000ca0000") << QByteArray("   ");
}

void TstLzHuff::matchBeforeFirstByte()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expected);
    QByteArray out;
    QVERIFY(m_shared.expand(stream, out));
    QCOMPARE(out.toHex(), expected.toHex());
}

// The class with Q_OBJECT lives in a .cpp file, so the output of moc has to be included here,
// after the class definition.
L4_SONGMETA_TEST(TstLzHuff)
#include "tst_lzhuff.moc"
