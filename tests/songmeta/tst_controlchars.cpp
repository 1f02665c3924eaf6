#include "testregistry.h"

#include "songmeta/controlchars.h"

#include <QtTest>

// The control characters of a text as UTF-8 bytes, replaced in place: the bytes of the same text
// replaced as a string, wherever in the text (and in its runs of eight bytes) they stand.
class TstControlChars : public QObject
{
    Q_OBJECT
private slots:
    void inUtf8_data();
    void inUtf8();
};

void TstControlChars::inUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected"); // null: as the text replaced as a string gives it

    const QByteArray eight = "abcdefgh";
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("plain, shorter than eight") << QByteArray("Volare") << QByteArray();
    QTest::newRow("plain, eight") << eight << QByteArray();
    QTest::newRow("plain, seventeen") << eight + eight + "i" << QByteArray();
    for (int at : {0, 7, 8, 9, 15, 16, 20}) {
        for (const char c : {'\0', '\x1b', '\t', '\x1f', '\x7f'}) {
            QByteArray b = eight + eight + "xyzab";
            b[at] = c;
            QTest::addRow("0x%02x at %d", int(uchar(c)), at) << b << QByteArray();
        }
    }
    // Two- and three-byte controls across the end of a run of eight, and letters that are not
    // controls.
    QTest::newRow("C1 across a run") << QByteArray("abcdefg\xC2\x85hij") << QByteArray();
    QTest::newRow("separator across a run") << QByteArray("abcdefg\xE2\x80\xA8hij") << QByteArray();
    QTest::newRow("C1 in the second run") << QByteArray("abcdefghij\xC2\x9B"
                                                        "2Jklmnop")
                                          << QByteArray();
    QTest::newRow("letters after a plain run")
            << QByteArray("abcdefgh\xC3\xA8 \xE2\x80\x94 \xF0\x9F\x8E\xB5") << QByteArray();
    QTest::newRow("space and tilde are kept") << QByteArray(" ~ ~ ~ ~ ~ ~ ~ ~") << QByteArray();
    // Not UTF-8: left as it is.
    QTest::newRow("a stray byte after a plain run")
            << QByteArray("abcdefgh\xFF\x1bz") << QByteArray("abcdefgh\xFF z");
}

void TstControlChars::inUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    if (expected.isNull())
        expected = ControlChars::replaced(QString::fromUtf8(bytes.constData(), bytes.size()))
                           .toUtf8();
    QByteArray b = bytes;
    const size_t n = ControlChars::replaceInUtf8(b.data(), size_t(b.size()));
    QCOMPARE(b.left(int(n)), expected);
}

L4_SONGMETA_TEST(TstControlChars)
#include "tst_controlchars.moc"
