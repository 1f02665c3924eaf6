/*
 * Runs tag bytes built in memory through two routes and compares the outcomes: loadFromFile
 * against loadFromHead, findFrames against findFrame, and the header's numbers against QString's
 * conversions. In these table-driven tests the plainer route supplies the expected value, so a new
 * row needs only input. The title edits and the import of long tags have literal expected values
 * instead. Tests that need a real file write it into a QTemporaryDir that goes when the test
 * function returns, and the class has no fields, so no state passes from one row to the next.
 */
#include "testregistry.h"

#include "songmeta/id3frames.h"
#include "songmeta/metasong.h"
#include "songmeta/mp3header.h"
#include "support/songbytes.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace songbytes;

namespace {

QByteArray withFooter(const QByteArray &tag)
{
    QByteArray t = tag;
    t[5] = char(uchar(t[5]) | 0x10);
    return t + "3DI" + t.mid(3, 7);
}

// Puts stream, audio positions, frame ranges and tag values into one string, so a single QCOMPARE
// covers them and a failure prints both sides whole. A value that should take part in the head and
// file comparison has to be added here.
QString describe(const Mp3Header &h)
{
    QStringList frames;
    for (const Mp3Header::FileRange &r : h.framesInFile())
        frames << QString("%1+%2").arg(r.offset).arg(r.size);
    return QStringList {QString::fromLatin1(h.stream().toHex()),
                        QString::number(h.getAudioDataStartPos()),
                        QString::number(h.fileFramesPosition()), frames.join(','), h.title(),
                        h.artist(), h.genre(), h.author(), h.key(), QString::number(h.length()),
                        QString::number(h.userBpm()), QString::number(h.isTravox())}
            .join('|');
}

} // namespace

// The quicker ways of reading a tag give what the plain ones give: a tag from the bytes already
// read from the file's start (MetaSong's one read) as from the file, all frames the record needs
// in one walk as one walk each, and the numbers as QString reads them.
class TstTagReads : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls each private slot as a test, except the ones ending in _data: these fill the
    // table over which the slot of the same name runs, once per row.
    void headIsFile_data();
    void headIsFile();
    void oneWalkIsOneWalkEach_data();
    void oneWalkIsOneWalkEach();
    void titleFollowsEdits();
    void numbers_data();
    void numbers();
    void importOfTagBeyondFirstRead();
};

void TstTagReads::headIsFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray audio = mpegAudio(5000);
    const QByteArray small = id3Tag({id3TextFrame("TPE1", 0, "Artist"),
                                     id3TextFrame("TIT2", 0, "Title"),
                                     id3TextFrame("TLEN", 0, "215000")},
                                    3, 100);
    QTest::newRow("small tag") << small + audio;
    QTest::newRow("tag alone") << small;
    // The five bytes cut off are padding, of which there are 100, so the frames are whole and only
    // the size in the header is too large for the file.
    QTest::newRow("tag claims more than the file") << small.left(small.size() - 5);
    QTest::newRow("no tag") << audio;
    // Half a header: the ID3v2 header takes ten bytes, so there is no size field to read here.
    QTest::newRow("five bytes") << QByteArray("ID3\x03\x00", 5);
    QTest::newRow("header only") << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    QTest::newRow("2.4 with footer")
            << withFooter(id3Tag({id3TextFrame("TIT2", 0, "Four", 4)}, 4, 20)) + audio;
    // Here the flag promises a footer but audio follows the tag at once, so the flag and the bytes
    // after the tag disagree.
    QTest::newRow("2.4 footer flag, no footer")
            << [&] {
                   QByteArray t = id3Tag({id3TextFrame("TIT2", 0, "Four", 4)}, 4, 20);
                   t[5] = char(0x10);
                   return t + audio;
               }();
    QTest::newRow("2.4 footer flag, file ends at the tag")
            << withFooter(id3Tag({id3TextFrame("TIT2", 0, "Four", 4)}, 4, 20)).left(40);
    // Footers right at the end of the first read and past it.
    for (int padding : {4096 - 10 - 16 - 3, 4096 - 10 - 16 - 1, 4096 - 10 - 16})
        QTest::newRow(qPrintable(QString("2.4 footer after padding %1").arg(padding)))
                << withFooter(id3Tag({id3TextFrame("TIT2", 0, "Four", 4)}, 4, padding)) + audio;
    QTest::newRow("unsynchronised")
            << [&] {
                   QByteArray t = id3Tag({id3TextFrame("TIT2", 0, "A\xFF\x00z")}, 3, 10);
                   t[5] = char(0x80);
                   return t + audio;
               }();
    QTest::newRow("tag of 5000 bytes") << id3Tag({id3TextFrame("TIT2", 0, "Big")}, 3, 5000) + audio;
    // The picture comes before the title, so the title frame starts more than 100000 bytes into
    // the file, and a short head does not contain it.
    QTest::newRow("cover of 100 KB")
            << id3Tag({id3Frame("APIC", randomBytes(100000, 3)), id3TextFrame("TIT2", 0, "After")},
                      3, 10)
                    + audio;
    // Version 2.2 frames have a three-letter id, a three-byte size and no flags. The size 5 is the
    // encoding byte plus the four letters of "Two!", which makes 3 + 3 + 5 = 11 bytes.
    QTest::newRow("2.2 tag") << id3Tag({QByteArray("TT2\x00\x00\x05\x00Two!", 11)}, 2) + audio;
    // The bytes read after the tag stay in the buffer the tag is kept in: frames there, behind a
    // frame list the walk cannot follow (so the rest of the tag is searched byte-wise), are no
    // frames of the tag.
    QTest::newRow("frames right after a broken frame list")
            << id3Tag({id3TextFrame("TIT2", 0, "T"), QByteArray("!!", 2)}, 3, 0)
                    + id3TextFrame("TPE1", 0, "Audio") + id3TextFrame("TCON", 0, "Noise") + audio;
}

// Takes the result of loadFromFile as the truth, and asks for the same from loadFromHead for heads
// of several lengths and from MetaSong's import. Rows where loading fails count too: the return
// value and the described state still have to agree.
void TstTagReads::headIsFile()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    QVERIFY(writeFile(path, bytes));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Mp3Header fromFile;
    const bool fileOk = fromFile.loadFromFile(file);
    file.close();

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    // The lengths 4 and 9 end inside the ten-byte tag header and 10 ends right after it; the last
    // one is the whole file. For a shorter file, qMin cuts them down, so the five-byte row runs
    // with heads of 4 and 5 bytes.
    for (int headSize : {4, 9, 10, 40, 100, 4096, int(bytes.size())}) {
        const int n = qMin(headSize, int(bytes.size()));
        Mp3Header fromHead;
        // Filled by an earlier tag: a failed load must leave nothing of it.
        QVERIFY(fromHead.loadHeader(id3Tag({id3TextFrame("TIT2", 0, "Stale")})));
        // The head comes with the true file size and an open descriptor, as the bytes alone do not
        // tell whether the tag or the file goes on after them.
        const bool headOk = fromHead.loadFromHead(bytes.left(n), bytes.size(), fd);
        QCOMPARE(headOk, fileOk);
        QCOMPARE(describe(fromHead), describe(fromFile));
    }
    ::close(fd);

    // The import reads the same record, whether its first read tells it the file's size or not.
    MetaSong song;
    QCOMPARE(song.importFile(path), fileOk);
    if (fileOk) {
        SongInfo info;
        song.getSongInfo(info);
        QCOMPARE(info.title, fromFile.title());
        QCOMPARE(info.artist, fromFile.artist());
        QCOMPARE(info.length, fromFile.length());
    }
}

void TstTagReads::oneWalkIsOneWalkEach_data()
{
    QTest::addColumn<QByteArray>("tag");
    // TPE1 is there twice, so both ways of searching must settle on the same one of the two; the
    // position tells them apart.
    QTest::newRow("frames and padding")
            << id3Tag({id3TextFrame("TPE1", 0, "A"), id3TextFrame("TIT2", 0, "T"),
                       id3TextFrame("TPE1", 0, "second"), id3TextFrame("TCON", 0, "G")},
                      3, 50);
    QTest::newRow("no padding")
            << id3Tag({id3TextFrame("TALB", 0, "Album"), id3TextFrame("TKEY", 0, "C")});
    QTest::newRow("garbage after the frames")
            << id3Tag({id3TextFrame("TALB", 0, "x"), QByteArray("!!TIT2\0\0\0\2\0\0\0t", 15)});
    // TCON claims 0x1000 = 4096 bytes, but only five of its own follow before the TIT2 frame. Both
    // searches must treat that TIT2 alike.
    QTest::newRow("frame claiming more than the tag")
            << id3Tag({id3TextFrame("TPE1", 0, "A"), QByteArray("TCON\0\0\x10\0\0\0\0Rock", 15),
                       QByteArray("TIT2\0\0\0\2\0\0\0t", 13)});
    // The picture's data holds bytes that look like a whole TIT2 frame. Stepping over APIC by its
    // size misses them, a search byte by byte would hit them.
    QTest::newRow("id inside a picture")
            << id3Tag({id3Frame("APIC", QByteArray("\0TIT2\0\0\0\2\0\0\0x", 14)),
                       id3TextFrame("TPE1", 0, "A")});
    QTest::newRow("2.2") << id3Tag({QByteArray("TP1\0\0\2\0A", 8), QByteArray("TT2\0\0\2\0T", 8)},
                                   2, 10);
    // Flag 0x40 announces an extended header between the tag header and the first frame. Its size
    // of 6 counts itself: four size bytes, one byte for the number of flag bytes and one flag
    // byte.
    QTest::newRow("2.4 extended header")
            << [] {
                   QByteArray t = id3Tag({id3TextFrame("TIT2", 0, "T", 4)}, 4, 10);
                   t[5] = char(0x40);
                   return t.left(10) + synchsafe(6) + QByteArray("\x01\x00", 2) + t.mid(10);
               }();
}

void TstTagReads::oneWalkIsOneWalkEach()
{
    QFETCH(QByteArray, tag);
    const auto *bytes = reinterpret_cast<const uchar *>(tag.constData());
    // Byte 3 of the tag is its major version. It selects the id table and the id length together,
    // and the two tables must keep the same order, since k indexes both.
    const bool v2 = tag[3] == 2;
    const char *const ids[] = {"TIT2", "TPE1", "TCOM", "TCON", "TKEY", "TALB"};
    const char *const ids22[] = {"TT2", "TP1", "TCM", "TCO", "TKE", "TAL"};
    const int count = 6;
    // The whole tag, and the tag cut short as a first read may cut it.
    for (int size : {int(tag.size()), int(tag.size()) - 7, 24, 14}) {
        Id3::Search results[count];
        int pos[count];
        Id3::findFrames(bytes, size, tag.size(), v2 ? ids22 : ids, v2 ? 3 : 4, count, results,
                        pos);
        for (int k = 0; k < count; ++k) {
            // Starts at a value that is no position, so a findFrame that leaves it unwritten does
            // not pass for one. Positions are compared whatever the result, so findFrames has to
            // fill pos for ids it does not find as well.
            int one = -2;
            const Id3::Search alone
                    = Id3::findFrame(bytes, size, tag.size(), QByteArray(v2 ? ids22[k] : ids[k]),
                                     &one);
            QCOMPARE(int(results[k]), int(alone));
            QCOMPARE(pos[k], one);
        }
    }
}

// Reads the title after every change, so a title kept from an earlier read would show up as a
// wrong value. The steps build on each other and their order matters.
void TstTagReads::titleFollowsEdits()
{
    Mp3Header h;
    QVERIFY(h.loadHeader(id3Tag({id3TextFrame("TPE1", 0, "Artist"),
                                 id3TextFrame("TIT2", 0, "  First  ")})));
    QCOMPARE(h.title(), QString("First"));
    h.setTitle("Second");
    QCOMPARE(h.title(), QString("Second"));
    // The result is the size of the removed frame: ten bytes of frame header, one encoding byte
    // and the six letters of "Second". It thus also shows that setTitle replaced the longer text
    // of the first title.
    QCOMPARE(h.removeId3Frame("TIT2"), 10 + 7);
    QCOMPARE(h.title(), QString());
    QVERIFY(h.insertId3Frame("Third", "TIT2", 10) > 0);
    QCOMPARE(h.title(), QString("Third"));
    h.setTitle(QString());
    QCOMPARE(h.title(), QString());
    QVERIFY(!h.hasTitle());
    QCOMPARE(h.artist(), QString("Artist"));
    // Audio without a tag still loads successfully, just with an empty title.
    QVERIFY(h.loadHeader(mpegAudio(100)));
    QCOMPARE(h.title(), QString());
}

// Covers signs, white space, trailing letters, an embedded zero byte and the limits of int and
// qint64. 2147483648 is one too many for an int tempo but is fine as milliseconds, giving 2147483
// seconds. Eighteen nines fit a qint64 but their seconds exceed INT_MAX, and nineteen nines do not
// fit at all.
void TstTagReads::numbers_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("text");
    const QList<QByteArray> texts {"215000", "0", "007", " 42 ", "\t42\r", "+7", "-3", "12a", "",
                                   "1e3", QByteArray("42\0" "9", 4), "999999999", "2147483647",
                                   "2147483648", "9999999999999999999", "999999999999999999",
                                   "\xa0" "42", "42\xc2\xa0", "\xef\xbc\x91\xef\xbc\x92"};
    // Bytes above 0x7f read as different text in encoding 0 (Latin-1) and 3 (UTF-8), so each text
    // runs in both. Row names are in hex because some texts are not printable.
    for (int encoding : {0, 3})
        for (const QByteArray &t : texts)
            QTest::newRow(qPrintable(QString("%1 %2").arg(encoding).arg(QString(t.toHex()))))
                    << encoding << t;
}

void TstTagReads::numbers()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, text);
    const QByteArray tag = id3Tag({id3TextFrame("TLEN", quint8(encoding), text),
                                   id3TextFrame("TBPM", quint8(encoding), text)});
    Mp3Header h;
    QVERIFY(h.loadHeader(tag));
    // As the frame's text reads, by QString.
    int pos = -1;
    const auto *bytes = reinterpret_cast<const uchar *>(tag.constData());
    QCOMPARE(Id3::findFrame(bytes, tag.size(), tag.size(), "TLEN", &pos), Id3::Found);
    const QString s = Id3::frameText(bytes, tag.size(), pos);
    bool ok = false;
    const qint64 ms = s.toLongLong(&ok);
    // TLEN is in milliseconds and length() in whole seconds, rounded down: 215000 gives 215 and
    // 007 gives 0. Text that is no number, a negative one or too many seconds gives 0. The check
    // has to come before toInt, which overwrites ok.
    QCOMPARE(h.length(), !ok || ms < 0 || ms / 1000 > INT_MAX ? 0 : int(ms / 1000));
    const int bpm = s.toInt(&ok);
    QCOMPARE(h.userBpm(), ok && bpm >= 0 ? bpm : 0);
}

void TstTagReads::importOfTagBeyondFirstRead()
{
    // Tags that end past the import's first read of 4096 bytes, and one that ends inside it
    // with the ID3v1 title at the end of a short file: read as the song's record says.
    QTemporaryDir dir;
    const QByteArray audio = mpegAudio(3000);
    struct Case
    {
        QByteArray bytes;
        QString title;
        QString artist;
    };
    // In the first case the artist alone runs past the first read, and the title frame starts at
    // 10 + 10 + 1 + 5000 = 5021. Where no TIT2 frame exists, the title is expected from the ID3v1
    // tag, while the artist still comes from the ID3v2 frame if there is one.
    const QList<Case> cases {
            {id3Tag({id3TextFrame("TPE1", 0, QByteArray(5000, 'a')),
                     id3TextFrame("TIT2", 0, "Late title")})
                     + audio,
             "Late title", QString(5000, 'a')},
            {id3Tag({id3Frame("APIC", randomBytes(70000, 5)), id3TextFrame("TIT2", 0, "Cover")},
                    3, 4)
                     + audio,
             "Cover", QString()},
            {id3Tag({id3TextFrame("TPE1", 0, "Only")}, 3, 0) + id3v1Tag("Old"), "Old", "Only"},
            // Longer than the first read: the ID3v1 title is looked for at the true end.
            {id3Tag({id3TextFrame("TPE1", 0, "Long")}, 3, 0) + mpegAudio(20000) + id3v1Tag("Far"),
             "Far", "Long"},
            {mpegAudio(20000) + id3v1Tag("Bare"), "Bare", QString()},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const QString path = dir.filePath(QString("s%1.mp3").arg(i));
        QVERIFY(writeFile(path, cases[i].bytes));
        MetaSong song;
        QVERIFY(song.importFile(path));
        SongInfo info;
        song.getSongInfo(info);
        QCOMPARE(info.title, cases[i].title);
        QCOMPARE(info.artist, cases[i].artist);
        QCOMPARE(info.format, QString("MP3"));
    }
}

// Q_OBJECT stands in a .cpp here, so the generated moc code has to be included after the class in
// this same file; otherwise the class's meta-object would be undefined when linking.
L4_SONGMETA_TEST(TstTagReads)
#include "tst_tagreads.moc"
