/*
 * Checks how MfxHeader loads, reads and edits a binary song header, using byte arrays built by
 * hand so that offsets and widths are pinned independently of the class. Most tests load a block,
 * call a getter or setter, then compare the result with known bytes or text. The `_data` slots
 * supply rows to the slot of the same name, and each row starts from a fresh MfxHeader. Setter
 * tests begin with non-zero filler, which exposes both stray writes and missing NUL padding.
 */
#include "support/songbytes.h"
#include "testregistry.h"

#include "songmeta/mfxheader.h"

#include <QtTest>

namespace {
QByteArray block(const QByteArray &magic, int size)
{
    // Zero fill makes every text field empty until a test writes to it. The size must be at least
    // the magic's length, or replace() would grow the array past it.
    QByteArray b(size, '\0');
    b.replace(0, magic.size(), magic);
    return b;
}

// A loaded 512-byte "_MF4" header with every other byte set to a marker value, so that a
// setter touching bytes outside its field shows up.
MfxHeader filledHeader()
{
    QByteArray b(512, '\x5a');
    b.replace(0, 4, "_MF4");
    MfxHeader h;
    h.loadHeader(b);
    return h;
}
} // namespace

// Qt Test runs the private slots as tests and pairs each `_data` slot by name, so renaming one
// means renaming both. Q_OBJECT inside a .cpp is why the .moc file is included at the end.
class TstMfxHeader : public QObject
{
    Q_OBJECT
private slots:
    void load_data();
    void load();
    void unknownMagicAfterGoodLoad();
    void textFields_data();
    void textFields();
    void tempo_data();
    void tempo();
    void flags();
    void setText_data();
    void setText();
    void settersKeepOtherBytes();
};

void TstMfxHeader::load_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("type");
    QTest::newRow("_MF3 512") << block("_MF3", 512) << true << 3;
    QTest::newRow("_MF4 512") << block("_MF4", 512) << true << 4;
    QTest::newRow("_MF5 1024") << block("_MF5", 1024) << true << 5;
    // An _MF5 header needs 1024 bytes where 512 are enough for _MF3 and _MF4. Too little data
    // gives -1 here, while long enough data with an unknown magic resets the type to 0.
    QTest::newRow("_MF5 512 needs 1024") << block("_MF5", 512) << false << -1;
    QTest::newRow("_MF5 1023") << block("_MF5", 1023) << false << -1;
    QTest::newRow("_MF3 1024 kept whole") << block("_MF3", 1024) << true << 3;
    QTest::newRow("_MF3 511") << block("_MF3", 511) << false << -1;
    QTest::newRow("empty") << QByteArray() << false << -1;
    QTest::newRow("MThd 512") << block("MThd", 512) << false << 0;
    QTest::newRow("lower case _mf3") << block("_mf3", 512) << false << 0;
}

void TstMfxHeader::load()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(int, type); // -1: the type is left as it was
    MfxHeader h;
    // Loading a good _MF4 header first gives the object state to lose: a failed load must empty
    // the bytes, and the type stays 4 in the -1 rows.
    QVERIFY(h.loadHeader(block("_MF4", 512)));
    QCOMPARE(h.loadHeader(data), ok);
    QCOMPARE(h.fileType(), type == -1 ? 4 : type);
    QCOMPARE(h.header(), ok ? data : QByteArray());
}

void TstMfxHeader::unknownMagicAfterGoodLoad()
{
    MfxHeader h;
    QVERIFY(h.loadHeader(songbytes::mfxHeader("_MF3", "Volare")));
    QCOMPARE(h.title(), QString("Volare"));
    // 600 bytes is above the 512 minimum, so the rejection comes from the magic and not from the
    // length.
    QVERIFY(!h.loadHeader(block("XXXX", 600)));
    QCOMPARE(h.fileType(), 0);
    // Nothing of the old header may leak through the getters or be changed by setters.
    QCOMPARE(h.title(), QString());
    QVERIFY(!h.hasTitle());
    h.setTitle("x");
    h.setFlag(MfxHeader::HasMarkersFlag);
    QVERIFY(h.header().isEmpty());
}

void TstMfxHeader::textFields_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("expected");
    // The explicit length 13 keeps the embedded NULs. The expected text shows that reading stops
    // at the first NUL, dropping "zz", and that leading spaces are trimmed.
    QTest::newRow("title padded") << 122 << QByteArray("  Volare\0\0\0zz", 13) << "title"
                                  << "Volare";
    QTest::newRow("title full 32 bytes, no NUL")
            << 122 << QByteArray(" 0123456789abcdefghijklmnopqrst ") << "title"
            << "0123456789abcdefghijklmnopqrst";
    QTest::newRow("title UTF-8") << 122 << QString("Perché sì").toUtf8() << "title"
                                 << QString("Perché sì");
    QTest::newRow("long name 13 bytes") << 42 << QByteArray("SONGNAME12345") << "longName"
                                        << "SONGNAME12345";
    QTest::newRow("copyright") << 90 << QByteArray("(c) Travox\0", 11) << "copyright"
                               << "(c) Travox";
    QTest::newRow("editor") << 154 << QByteArray("\tEd\0") << "editor"
                            << "Ed";
    QTest::newRow("author") << 186 << QByteArray("Modugno") << "author"
                            << "Modugno";
    QTest::newRow("artist") << 218 << QByteArray("Mina ") << "artist"
                            << "Mina";
    QTest::newRow("genre") << 250 << QByteArray("Pop") << "genre"
                           << "Pop";
}

void TstMfxHeader::textFields()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, field);
    QFETCH(QString, getter);
    QFETCH(QString, expected);
    QByteArray b = block("_MF5", 1024);
    // Keys must match the getter column and the values map below. An unknown name would give width
    // 0 here and an empty string there.
    const QMap<QString, int> widths
            = {{"title", 32},  {"longName", 13}, {"copyright", 20}, {"editor", 31},
               {"author", 32}, {"artist", 32},   {"genre", 32}};
    // Bytes on both sides of the field set, so a getter reading past its field shows up.
    b[offset - 1] = '#';
    // For the title this marks bytes 121 and 154, around 122 to 153. The markers go in before the
    // field, and a full-width field with no NUL then sits directly against the second one.
    b[offset + widths.value(getter)] = '#';
    b.replace(offset, field.size(), field);
    MfxHeader h;
    QVERIFY(h.loadHeader(b));
    const QMap<QString, QString> values = {
            {"title", h.title()},   {"longName", h.longName()}, {"copyright", h.copyright()},
            {"editor", h.editor()}, {"author", h.author()},     {"artist", h.artist()},
            {"genre", h.genre()},
    };
    QCOMPARE(values.value(getter), expected);
}

void TstMfxHeader::tempo_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<bool>("valid");
    QTest::newRow("120") << QByteArray::fromHex("7800") << 120 << true;
    QTest::newRow("0") << QByteArray::fromHex("0000") << 0 << false;
    QTest::newRow("1") << QByteArray::fromHex("0100") << 1 << true;
    // The tempo is little-endian, so f3 01 is 0x01f3, or 499. The valid range is 1 to 499, yet
    // tempo() still returns values outside it unchanged.
    QTest::newRow("499") << QByteArray::fromHex("f301") << 499 << true;
    QTest::newRow("500") << QByteArray::fromHex("f401") << 500 << false;
    QTest::newRow("65535") << QByteArray::fromHex("ffff") << 65535 << false;
}

void TstMfxHeader::tempo()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, tempo);
    QFETCH(bool, valid);
    QByteArray b = block("_MF3", 512);
    b.replace(38, 2, bytes);
    MfxHeader h;
    QVERIFY(h.loadHeader(b));
    QCOMPARE(h.tempo(), tempo);
    QCOMPARE(h.hasValidTempo(), valid);
    // Clearing first proves that the next call writes the bytes, since they already held the
    // expected value after loading. For 120 the argument is 0x70078, stored as 78 00.
    h.setTempo(0);
    h.setTempo(tempo | 0x70000); // only the low 16 bits are stored
    QCOMPARE(h.header().mid(38, 2), bytes);
}

void TstMfxHeader::flags()
{
    QByteArray b = block("_MF3", 512);
    b[185] = char(0x80);
    MfxHeader h;
    QVERIFY(h.loadHeader(b));
    // flags() is signed, so 0x80 widens to -128. The later checks cast to quint8 to compare the
    // bit pattern instead.
    QCOMPARE(int(h.flags()), -128);
    h.setFlag(MfxHeader::HasMarkersFlag);
    QCOMPARE(quint8(h.flags()), quint8(0x81));
    // Setting the same flag twice must leave 0x81: the bit is ORed in, neither toggled nor added,
    // and the high bit survives.
    h.setFlag(MfxHeader::HasMarkersFlag);
    QCOMPARE(quint8(h.flags()), quint8(0x81));
}

void TstMfxHeader::setText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("readBack");
    const QString forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    QTest::newRow("40 ASCII keeps 32") << forty << forty.left(32).toLatin1() << forty.left(32);
    QTest::newRow("empty is 32 NULs") << QString() << QByteArray() << QString();
    QTest::newRow("accents fit") << "Città più bella" << QString("Città più bella").toUtf8()
                                 << "Città più bella";
    const QString e20 = QString(20, QChar(0xE8)); // 40 bytes of UTF-8
    // Text is limited by its UTF-8 bytes, not its characters: 16 characters of 2 bytes fill the
    // 32-byte field exactly.
    QTest::newRow("2-byte chars cut at 16")
            << e20 << QString(16, QChar(0xE8)).toUtf8() << QString(16, QChar(0xE8));
    // "A" plus ten 3-byte characters takes 31 bytes. An eleventh would need 34, so it is dropped
    // whole and the last byte is NUL.
    const QString euro = QString("A") + QString(11, QChar(0x20AC)); // 1 + 33 bytes
    QTest::newRow("3-byte chars not split") << euro << euro.left(11).toUtf8() << euro.left(11);
    const QString emoji = QString("ABC") + QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(8);
    // Three letters plus seven 4-byte characters make 31 bytes. Each of those seven is a surrogate
    // pair in QString, hence 14 more code units.
    QTest::newRow("4-byte chars (surrogates) not split")
            << emoji << emoji.left(3 + 14).toUtf8() << emoji.left(3 + 14);
}

void TstMfxHeader::setText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    QFETCH(QString, readBack);
    // A setter must overwrite the whole field, so the expected bytes are padded to 32 with NULs
    // and none of the old filler may remain.
    const QByteArray field = stored + QByteArray(32 - stored.size(), '\0');
    const struct
    {
        int offset;
        void (MfxHeader::*set)(const QString &);
        QString (MfxHeader::*get)() const;
    } fields[] = {
            {122, &MfxHeader::setTitle, &MfxHeader::title},
            {186, &MfxHeader::setAuthor, &MfxHeader::author},
            {218, &MfxHeader::setArtist, &MfxHeader::artist},
            {250, &MfxHeader::setGenre, &MfxHeader::genre},
    };
    for (const auto &f : fields) {
        // A fresh header for each field keeps one setter's changes out of the next comparison.
        MfxHeader h = filledHeader();
        const QByteArray before = h.header();
        (h.*f.set)(text);
        QCOMPARE(h.header().size(), 512);
        QCOMPARE(h.header().mid(f.offset, 32), field);
        QCOMPARE((h.*f.get)(), readBack);
        QByteArray others = h.header();
        // Putting the old field back into a copy leaves only changes made outside it, so the copy
        // must equal the original.
        others.replace(f.offset, 32, before.mid(f.offset, 32));
        QVERIFY2(others == before, "bytes outside the field changed");
    }
}

void TstMfxHeader::settersKeepOtherBytes()
{
    MfxHeader h = filledHeader();
    QByteArray expected = h.header();
    h.setSize(0x01020304);
    h.setOrigSize(500000);
    h.setTempo(-1);
    // The 32-bit values are little-endian as well: 500000 is 0x0007a120, stored as 20 a1 07 00. A
    // tempo of -1 keeps its low 16 bits, ff ff.
    expected.replace(4, 4, QByteArray::fromHex("04030201"));
    expected.replace(12, 4, QByteArray::fromHex("20a10700"));
    expected.replace(38, 2, QByteArray::fromHex("ffff"));
    QCOMPARE(h.header().toHex(), expected.toHex());
}

L4_SONGMETA_TEST(TstMfxHeader)
#include "tst_mfxheader.moc"
