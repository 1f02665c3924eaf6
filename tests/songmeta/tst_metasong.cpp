/*
 * Puts MetaSong through its paces on files written to temporary folders: song bytes are built in
 * memory, imported, optionally merged with an edited SongInfo, saved over the same name and read
 * again. Most checks compare a whole SongInfo, flattened to a map, so an unmentioned field must be
 * at its default. Other checks look at the saved bytes, the folder listing, the log, or what the
 * Python modules mutagen and mido read from the result. The order is import, setSongInfo,
 * saveToFile, then a fresh MetaSong for the second import, so that nothing left in memory can
 * stand in for what reached the disk.
 */
#include "pythontools.h"
#include "songfiles.h"
#include "support/exfatvolume.h"
#include "support/songbytes.h"
#include "support/songbytes2.h"
#include "testregistry.h"

#include "songmeta/lzhuff.h"
#include "songmeta/metasong.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QScopeGuard>
#include <QtTest>

using namespace songbytes;

namespace {

// Gives an empty path when the write fails, so the result can be passed straight to importFile or
// tested with isEmpty, as writeSparse does.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    return writeFile(path, bytes) ? path : QString();
}

// A file that cannot be opened reads as empty, just like an empty file, so a check on the result
// needs non-empty expected bytes to mean anything.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A SongInfo as a map, so that a mismatch names the field.
QVariantMap fieldsOf(const SongInfo &i)
{
    // A marker becomes "bar:text" in list order, so {"Intro", 3} is written as "3:Intro" in the
    // expected lists.
    QStringList markers;
    for (const Marker &m : i.markers)
        markers << QString("%1:%2").arg(m.bar).arg(m.text);
    // The flags go through int because the byte is signed here: 0x81 in the header comes out as
    // 129 - 256 = -127, the number the expected maps use.
    return {{"format", i.format},         {"title", i.title},   {"artist", i.artist},
            {"genre", i.genre},           {"author", i.author}, {"length", i.length},
            {"userBpm", i.userBpm},       {"key", i.key},       {"filename", i.filename},
            {"isTravox", i.isTravox},     {"markers", markers}, {"mfxLongName", i.mfxLongName},
            {"mfxFlags", int(i.mfxFlags)}};
}

// Starts from the record of an empty song and lays the given fields over it. A test that names
// just {"format", "MP3"} therefore also demands an empty title, length 0, no markers and so on.
QVariantMap expectedFields(const QVariantMap &given)
{
    // These keys have to match those of fieldsOf. A field added to SongInfo is checked once it
    // stands in both maps.
    QVariantMap all = {{"format", "UNKNOWN"},
                       {"title", ""},
                       {"artist", ""},
                       {"genre", ""},
                       {"author", ""},
                       {"length", 0},
                       {"userBpm", 0},
                       {"key", ""},
                       {"filename", ""},
                       {"isTravox", false},
                       {"markers", QStringList()},
                       {"mfxLongName", ""},
                       {"mfxFlags", 0}};
    // A key that fieldsOf does not produce is added here too, and then compared with an invalid
    // variant, so a misspelt name with a non-empty value fails instead of passing unnoticed.
    for (auto it = given.begin(); it != given.end(); ++it)
        all[it.key()] = it.value();
    return all;
}

// Fails at the first differing field and names it. QVERIFY2 returns from this helper alone: the
// calling test is marked as failed but runs on after the call.
void compareFields(const SongInfo &info, const QVariantMap &expected)
{
    const QVariantMap actual = fieldsOf(info);
    const QVariantMap want = expectedFields(expected);
    for (auto it = want.begin(); it != want.end(); ++it) {
        const QVariant a = actual.value(it.key());
        // Both forms are needed. Lists of two different lengths above one can both have an empty
        // toString, so they are compared as lists, while numbers and booleans are told apart by
        // their text.
        QVERIFY2(a.toString() == it.value().toString()
                         && a.toStringList() == it.value().toStringList(),
                 qPrintable(QString("%1: got '%2' want '%3'")
                                    .arg(it.key(), a.toStringList().join('|') + a.toString(),
                                         it.value().toStringList().join('|')
                                                 + it.value().toString())));
    }
}

// The tag is ID3v2.3 and stands directly before the audio; the default of 3000 audio bytes keeps
// files small where the audio does not matter.
QByteArray mp3Song(const QList<QByteArray> &frames, int audioBytes = 3000)
{
    return id3Tag(frames, 3, 16) + mpegAudio(audioBytes);
}

// The 0 is the ID3 text encoding byte for ISO-8859-1, so the value is stored one byte per
// character.
QByteArray text(const char *id, const QByteArray &value)
{
    return id3TextFrame(id, 0, value);
}

// Every text field a MIDI file can supply, in a head that other tests cut and compare. The maker's
// events 1 to 5 come back as genre, artist, author, length in seconds and tempo.
QByteArray fullMidi(int format = 0)
{
    // The key signature of 3 sharps, minor, reads as "F#-". There are three maker's markers and
    // one standard marker on purpose: the expected record holds just "3:Intro".
    return songfiles::midi({midiMeta(0x03, "Volare"), midiMeta(0x02, "(c) Midisoft 1999"),
                            midiTravoxMeta(1, "Pop"), midiTravoxMeta(2, "Modugno"),
                            midiTravoxMeta(3, "Migliacci"), midiTravoxMeta(4, "215"),
                            midiTravoxMeta(5, "98"), midiKeySignature(3, 1),
                            midiTravoxMarker(3, "Intro"), midiTravoxMarker(17, "Strofa"),
                            midiTravoxMarker(20, "Coda"), midiMeta(0x06, "standard")},
                           format);
}

// The MIDI data packed inside the MFX songs. Length, key and markers of such a song are read from
// here, its texts and tempo from the MFX header.
QByteArray mfxMidi()
{
    // The title differs from the one in the header, so a reader that took the wrong one shows up.
    // 0xF9 is -7 as a signed byte, seven flats, which in minor gives "Ab-".
    return songfiles::midi({midiMeta(0x03, "ignored for MFX"), midiTravoxMeta(4, "180"),
                            midiKeySignature(0xF9, 1), midiTravoxMarker(5, "Ritornello"),
                            midiTravoxMarker(9, "Second")});
}

// Fills the header by byte offset: 38 tempo, 42 long name, 122 title, 185 flags, 186 author, 218
// artist, 250 genre. The two spaces before the title are there to be trimmed on reading.
QByteArray mfxHeaderFull(const QByteArray &magic, const QByteArray &tempo)
{
    // The tempo is a little-endian 16-bit number. Callers that pass "x" give the byte 0x78, which
    // is 120; "\xbc\x02" is 0x02BC, which is 700.
    return songfiles::mfxHeader(magic,
                                {{38, tempo},
                                 {42, "VOLARE.MID"},
                                 {122, "  Nel blu"},
                                 {185, "\x81"},
                                 {186, "Modugno"},
                                 {218, "Mina"},
                                 {250, "Pop"}});
}

// Bytes this process has read so far (the kernel's count), or -1 where it is not kept.
qint64 bytesReadSoFar()
{
    // This is a Linux file. The count covers what read calls returned, whether it came from disk
    // or from the page cache, so a file just written is counted as well.
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The number starts after the six characters of "rchar:". Reading this file adds a few bytes
    // to the next count, which is nothing next to the limit a test checks.
    for (const QByteArray &l : io.readAll().split('\n'))
        if (l.startsWith("rchar:"))
            return l.mid(6).trimmed().toLongLong();
    return -1;
}

// A sparse file: `head`, then zeros up to `size` bytes.
QString writeSparse(const QTemporaryDir &dir, const QString &name, const QByteArray &head,
                    qint64 size)
{
    // The size must not be smaller than the head, since resize would then cut it. The path is
    // tested first so that a failed write is not followed by a resize.
    const QString path = write(dir, name, head);
    QFile f(path);
    return !path.isEmpty() && f.resize(size) ? path : QString();
}

// Every field a manual edit writes, with texts beyond Latin-1.
SongInfo editedInfo()
{
    // The euro sign cannot be stored as Latin-1, so a save has to pick a Unicode encoding for the
    // MP3 title. No markers are set, and a manual save from this record is compared field by field
    // afterwards.
    SongInfo info;
    info.clear();
    info.title = QString::fromUtf8("Nuovo titolo € è");
    info.artist = "Nuovo artista";
    info.author = "Autore";
    info.genre = "Liscio";
    info.userBpm = 132;
    info.key = "Bb";
    info.length = 241;
    return info;
}

// Ends the process when a test waits for ever (an open blocked on a named pipe), so the hang
// fails the test instead of stopping the whole run.
struct HangGuard
{
    // SIGALRM is not handled, so its default action ends the process after 60 seconds. A process
    // has a single alarm: two guards alive at once would cancel each other.
    HangGuard() { ::alarm(60); }
    ~HangGuard() { ::alarm(0); }
};

// A folder made read-only for real: as root permissions are not enforced, so a read-only
// remounted exFAT volume is used there.
struct ReadOnlyFolder
{
    // Also tells the two modes apart: null means an ordinary folder closed by its permissions, set
    // means a mounted volume. lock and the destructor both go by it.
    std::unique_ptr<ExfatVolume> volume;
    QTemporaryDir dir;
    QString folder;
    QString error;

    // Leaves the folder writable, because the test has to put its songs there before calling lock.
    // When the volume cannot be made, error is set and folder stays empty, so error has to be
    // tested first.
    ReadOnlyFolder()
    {
        if (geteuid() == 0) {
            volume.reset(new ExfatVolume(8));
            if (!volume->isValid()) {
                error = volume->error();
                return;
            }
            folder = volume->volumePath();
        } else {
            folder = dir.path();
        }
    }
    // Returns false when the folder could not be closed; a test that ignored this would go on in a
    // folder that is still writable.
    bool lock()
    {
        if (volume)
            return volume->remountReadOnly();
        // Without the write bit no name can be created, renamed or removed in the folder, while
        // the files in it can still be opened by name because the search bit stays.
        return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    // The write bit must be back before the members are destroyed, which happens after this body:
    // QTemporaryDir could not delete the files from a closed folder.
    ~ReadOnlyFolder()
    {
        if (!volume)
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace

// Qt Test calls each private slot as a test, and runs a slot once for each row of the slot with
// the same name plus _data. Tests share no song and build their own folders, so they can be run
// one at a time or in another order.
class TstMetaSong : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void recognition_data();
    void recognition();
    void failedImportKeepsLoadedSong();
    void mp3TagLimit_data();
    void mp3TagLimit();
    void bigCoverImport_data();
    void bigCoverImport();
    void songSizeLimit_data();
    void songSizeLimit();
    void songInfo_data();
    void songInfo();
    void mf4ExtraBytes();
    void formatStrings();
    void midiTitleMerge_data();
    void midiTitleMerge();
    void gatedFields_data();
    void gatedFields();
    void midiMarkersMerge();
    void mfxPlaceholders_data();
    void mfxPlaceholders();
    void mp3EditFrameAddedOnce();
    void roundTrip_data();
    void roundTrip();
    void savedTagReadByMutagen_data();
    void savedTagReadByMutagen();
    void savedMidiReadByMido_data();
    void savedMidiReadByMido();
    void saveRefusesUnknown();
    void saveLeavesOtherFilesAlone_data();
    void saveLeavesOtherFilesAlone();
    void saveIntoReadOnlyFolder();
    void saveOnFullVolume();
    void readOnlyFileFlag();
    void importRefusesNamedPipe_data();
    void importRefusesNamedPipe();
    void importRefusesFolder();
    void importInFolder();
    void saveRefusesLinkAtName_data();
    void saveRefusesLinkAtName();
    void debugHelpers();

private:
    QTemporaryDir m_dir;
};

// Qt Test runs this before the other slots and skips them all when it fails, so a machine without
// a usable temporary folder gives one clear failure.
void TstMetaSong::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Pairs a file name and contents with the type number expected from import: 1 and 2 are MIDI
// format 0 and 1, 3 to 5 are MF3 to MF5, 6 is MP3. Name and contents both count, so rows vary one
// while keeping the other.
void TstMetaSong::recognition_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type"); // 0: refused

    const QByteArray id3 = mp3Song({text("TIT2", "T")});
    QTest::newRow("3 bytes") << "a.mp3" << QByteArray("ID3") << 0;
    QTest::newRow("SONG.Mp3 with ID3") << "SONG.Mp3" << id3 << 6;
    // The same bytes as the row before, refused because of the name alone.
    QTest::newRow("song.wav with ID3") << "song.wav" << id3 << 0;
    QTest::newRow("x.xmp3") << "x.xmp3" << mpegAudio(2000) << 6;
    QTest::newRow("0xFF 0xFB") << "a.mp3" << mpegAudio(2000) << 6;
    // For a file without a tag the first two bytes decide. 0xF3 passes while 0xF2, which differs
    // in the lowest bit alone, does not; in MPEG audio that bit tells whether a checksum follows
    // the frame header.
    QTest::newRow("0xFF 0xF3") << "a.mp3" << QByteArray("\xFF\xF3", 2) + mpegAudio(100) << 6;
    QTest::newRow("0xFF 0xF2") << "a.mp3" << QByteArray("\xFF\xF2", 2) + mpegAudio(100) << 0;
    QTest::newRow("0xFF 0x10") << "a.mp3" << QByteArray("\xFF\x10", 2) + mpegAudio(100) << 0;
    // A file that starts with zeros passes as MP3 once it is long enough: twelve zeros do, the
    // nine of the next row do not.
    QTest::newRow("0x00 0x00") << "a.mp3" << QByteArray(12, '\0') << 6;
    QTest::newRow("MP3 start, 9 bytes") << "a.mp3" << QByteArray(9, '\0') << 0;
    // Twenty bytes keep the ten-byte tag header and the ten-byte frame header, but the tag
    // declares more than is left, so its end lies past the end of the file.
    QTest::newRow("ID3 tag larger than file") << "a.mp3" << id3.left(20) << 0;
    QTest::newRow("MIDI format 0") << "a.mid" << fullMidi(0) << 1;
    QTest::newRow("MIDI format 1") << "a.kar" << fullMidi(1) << 2;
    // An MThd chunk is 14 bytes long: 4 for its name, 4 for its length and 6 of data. What is kept
    // is thus a complete header, with x's where the name MTrk should stand.
    QTest::newRow("MIDI without track")
            << "a.mid" << fullMidi().left(14) + QByteArray(10, 'x') << 0;
    QTest::newRow("MThd further on") << "a.mid" << QByteArray("xxxx") + fullMidi() << 0;
    QTest::newRow("MF3") << "a.mfx" << songfiles::mfx(mfxHeaderFull("_MF3", "x"), mfxMidi()) << 3;
    QTest::newRow("MF4") << "a.mfx" << songfiles::mfx(mfxHeaderFull("_MF4", "x"), mfxMidi()) << 4;
    QTest::newRow("MF5") << "a.mfx" << songfiles::mfx(mfxHeaderFull("_MF5", "x"), mfxMidi()) << 5;
    QTest::newRow("MF5 shorter than 1024") << "a.mfx" << mfxHeaderFull("_MF5", "x").left(1000) << 0;
    QTest::newRow("MF3 header only") << "a.mfx" << mfxHeaderFull("_MF3", "x") << 0;
    // The packed data starts with a declared size in the millions and has just two bytes after it,
    // so unpacking has to fail without trusting that size.
    QTest::newRow("MF3 huge declared size")
            << "a.mfx" << mfxHeaderFull("_MF3", "x") + QByteArray::fromHex("ffffff00aabb") << 0;
    // Correctly packed data that is no song: unpacking succeeds and the refusal has to come from
    // the check of the MIDI data.
    QByteArray notMidi;
    LzHuff().compress(QByteArray(4000, 'z'), notMidi);
    QTest::newRow("MF3 expanding to non-MIDI")
            << "a.mfx" << mfxHeaderFull("_MF3", "x") + notMidi << 0;
}

// The import result and the type must agree: a refused file leaves a fresh MetaSong at type 0.
void TstMetaSong::recognition()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    QTemporaryDir dir;
    const QString path = write(dir, name, bytes);
    MetaSong song;
    QCOMPARE(song.importFile(path), type != 0);
    QCOMPARE(song.type(), type);
}

// An import must replace the loaded song completely or not at all. Each refusal below stops at a
// different stage, and at the end the first song's data must still be whole.
void TstMetaSong::failedImportKeepsLoadedSong()
{
    QTemporaryDir dir;
    MetaSong song;
    QVERIFY(!song.importFile(dir.filePath("missing.mid")));
    QVERIFY(song.importFile(
            write(dir, "a.mfx", songfiles::mfx(mfxHeaderFull("_MF3", "x"), mfxMidi()))));
    // A refused MFX whose header was fine must not leave its header next to the old MIDI data.
    QByteArray other = mfxHeaderFull("_MF3", "x");
    // Overwrites the first five characters of the title in place, turning "  Nel blu" into "Other
    // blu". If this header were kept after the refusal, the title check at the end would show it.
    other.replace(122, 5, "Other");
    {
        LogCapture log;
        // Stops at the unpacking stage: a size is declared and no data follows. The capture lives
        // in its own block so that it holds the messages of this import alone.
        QVERIFY(!song.importFile(write(dir, "b.mfx", other + QByteArray::fromHex("ffffff00"))));
        QVERIFY(log.contains("[MetaSong::importFile] LzHuff Expand filed, skipping file"));
    }
    {
        QByteArray notMidi;
        LzHuff().compress(QByteArray(100, 'z'), notMidi);
        LogCapture log;
        // Gets one stage further: the data unpacks, but to a run of z's, which the MIDI check
        // refuses.
        QVERIFY(!song.importFile(write(dir, "c.mfx", other + notMidi)));
        QVERIFY(log.contains("[MetaSong::importFile] MidiStream corrupted, skipping file"));
    }
    QVERIFY(!song.importFile(write(dir, "d.mp3", "ID3")));
    // Title and length are checked together because they come from different parts: "Nel blu" from
    // the MFX header, 180 from the packed MIDI data. Both must still belong to the first song.
    QCOMPARE(song.type(), 3);
    SongInfo info;
    song.getSongInfo(info);
    QCOMPARE(info.title, QString("Nel blu"));
    QCOMPARE(info.length, 180);
}

// The tag may reach the last byte of the file but not go past it: with 5000 bytes an end at 5000
// is accepted and 5001 refused.
void TstMetaSong::mp3TagLimit_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<int>("tagEnd"); // tag size + 10
    QTest::addColumn<bool>("ok");
    QTest::newRow("tag fills the file") << qint64(5000) << 5000 << true;
    QTest::newRow("tag one byte past the file") << qint64(5000) << 5001 << false;
    QTest::newRow("tag of 1,000,000 in a bigger file") << qint64(3000000) << 1000000 << true;
    // No limit of its own: the tag is walked, its padding never read.
    QTest::newRow("tag of 1,000,001 in a bigger file") << qint64(3000000) << 1000001 << true;
    QTest::newRow("tag of 200 MB in a bigger file") << qint64(210000000) << 200000000 << true;
    // 0x0FFFFFFF, or 268,435,455, is the largest size that four bytes of seven bits can hold, so
    // this is the biggest tag a file can declare.
    QTest::newRow("huge declared tag") << qint64(3000000) << 0x0FFFFFFF + 10 << false;
}

// Writes just the tag header and one frame, then stretches the file, so even the row of 210 MB
// needs hardly any disk space or time.
void TstMetaSong::mp3TagLimit()
{
    QFETCH(qint64, fileSize);
    QFETCH(int, tagEnd);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QByteArray frame = text("TIT2", "Big tag");
    // The size field leaves out the ten bytes of the tag header, hence the subtraction. For a tag
    // end of 5000 it holds 4990, which is 38 * 128 + 126 and is stored as the bytes 00 00 26 7E.
    QByteArray head = QByteArray("ID3\x03\x00\x00", 6) + synchsafe(quint32(tagEnd - 10)) + frame;
    const QString path = write(dir, "big.mp3", head);
    QFile f(path);
    QVERIFY(f.resize(fileSize)); // sparse: the tag's padding and the audio read as zeros
    f.close();
    MetaSong song;
    QCOMPARE(song.importFile(path), ok);
    if (ok) {
        SongInfo info;
        song.getSongInfo(info);
        QCOMPARE(info.title, QString("Big tag"));
    }
}

// In each row the artist stands before the picture and the title behind it, so a reader that gives
// up at the picture still finds the one and misses the other.
void TstMetaSong::bigCoverImport_data()
{
    QTest::addColumn<QByteArray>("tag");
    const QByteArray cover = id3Picture(randomBytes(1500000, 7) + "TIT2\0\0\0\x05\0\0\0Fake");
    for (int v : {3, 4})
        QTest::newRow(qPrintable(QString("2.%1 cover of 1.5 MB before the title").arg(v)))
                << id3Tag({id3TextFrame("TPE1", 0, "Artist", v), id3Frame("APIC", cover, v),
                           id3TextFrame("TIT2", 0, "Real", v)},
                          v, 1024);
    // ID3v2.2 uses three-letter frame names: TP1, PIC and TT2 stand for TPE1, APIC and TIT2, and
    // the frame headers are shorter too.
    QTest::newRow("2.2 picture of 1.5 MB before the title")
            << id3Tag({id3v22TextFrame("TP1", 0, "Artist"),
                       id3v22Frame("PIC", id3Picture(randomBytes(1500000, 8), 2)),
                       id3v22TextFrame("TT2", 0, "Real")},
                      2, 1024);
}

// A song from a shop: the cover is far bigger than any text. The song is read, and of its tag
// only what the record needs: the picture is passed over by its size.
void TstMetaSong::bigCoverImport()
{
    QFETCH(QByteArray, tag);
    QTemporaryDir dir;
    const QString path = write(dir, "cover.mp3", tag + mpegAudio(20000));
    MetaSong song;
    // Taken directly before the import, since the count is for the whole process. It is -1 where
    // the kernel does not keep it, and the limit is then not checked.
    const qint64 before = bytesReadSoFar();
    QVERIFY(song.importFile(path));
    const qint64 read = bytesReadSoFar() - before;
    // The picture alone has 1,500,000 bytes, so staying under 200,000 is impossible if it is read,
    // while the bound leaves ample room for buffered reads of the texts.
    if (before >= 0)
        QVERIFY2(read < 200000, qPrintable(QString("%1 bytes read").arg(read)));
    SongInfo info;
    song.getSongInfo(info);
    compareFields(info, {{"format", "MP3"}, {"title", "Real"}, {"artist", "Artist"}});
}

// The limit is inclusive: a MIDI file of exactly MaxSongBytes is accepted and one byte more is
// refused. The files are sparse, so a size of 400 MB costs no real space.
void TstMetaSong::songSizeLimit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("ok");
    const qint64 limit = MetaSong::MaxSongBytes;
    const QByteArray mfx = songfiles::mfx(mfxHeaderFull("_MF3", "x"), mfxMidi());
    QTest::newRow("MIDI of 64 MB") << "a.mid" << fullMidi() << limit << true;
    QTest::newRow("MIDI one byte more") << "a.mid" << fullMidi() << limit + 1 << false;
    QTest::newRow("MIDI of 400 MB") << "a.mid" << fullMidi() << qint64(400) * 1024 * 1024 << false;
    QTest::newRow("MFX one byte over 64 MB") << "a.mfx" << mfx << limit + 1 << false;
    // Only its tag is read: an MP3 file is a song at any size.
    QTest::newRow("MP3 of 400 MB")
            << "a.mp3" << mp3Song({text("TIT2", "Long")}) << qint64(400) * 1024 * 1024 << true;
}

// Checks the message as well as the result, since the size named in it is what a user gets to see.
void TstMetaSong::songSizeLimit()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString path = writeSparse(dir, name, head, size);
    QVERIFY(!path.isEmpty());
    MetaSong song;
    QCOMPARE(song.importFile(path), ok);
    // The division drops the rest: 64 MB plus one byte is reported as 64 MB, and 400 * 1024 * 1024
    // bytes as 400 MB. After a successful import the error must be empty.
    QCOMPARE(song.errorString(),
             ok ? QString() : QString("is too big for a song (%1 MB)").arg(size / (1024 * 1024)));
    if (ok) {
        SongInfo info;
        song.getSongInfo(info);
        // Shows that the song was really read and not just let through by its size.
        QVERIFY(!info.title.isEmpty());
    }
}

// One row for each format and source of data. Fields left out of an expected map must come back at
// their defaults.
void TstMetaSong::songInfo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("MP3 all frames")
            << "a.mp3"
            << mp3Song({text("TIT2", "Volare"), text("TPE1", "Mina"), text("TCOM", "Modugno"),
                        text("TCON", "Pop"), text("TBPM", "120"), text("TKEY", "Am"),
                        text("TLEN", "215999"), text("TCOP", "(c) travox srl")})
            << QVariantMap {{"format", "MP3"},     {"title", "Volare"}, {"artist", "Mina"},
                            {"author", "Modugno"}, {"genre", "Pop"},    {"userBpm", 120},
                            {"key", "Am"},         {"length", 215},     {"isTravox", true}};
    QTest::newRow("MP3 without tag")
            << "a.mp3" << mpegAudio(1000) << QVariantMap {{"format", "MP3"}};
    // Of the maker's markers at bars 3, 17 and 20 just the first is given, and the standard marker
    // is left out when the maker's own are there.
    QTest::newRow("MIDI with three maker's markers")
            << "a.mid" << fullMidi()
            << QVariantMap {{"format", "MIDI"},    {"title", "Volare"},
                            {"artist", "Modugno"}, {"author", "Migliacci"},
                            {"genre", "Pop"},      {"userBpm", 98},
                            {"key", "F#-"},        {"length", 215},
                            {"isTravox", true},    {"markers", QStringList {"3:Intro"}}};
    // Without maker's markers the first standard one is used, with its spaces trimmed and bar 0,
    // as a standard marker event carries no bar number.
    QTest::newRow("MIDI with standard markers only")
            << "a.mid"
            << songfiles::midi({midiMeta(0x02, "(c) someone"), midiMeta(0x06, " First "),
                                midiMeta(0x06, "Second")},
                               1)
            << QVariantMap {{"format", "MIDI"}, {"markers", QStringList {"0:First"}}};
    // Shared by the three MFX rows, which differ in format and tempo. Texts come from the header;
    // key, length and marker come from the packed MIDI data.
    const QVariantMap mfx = {{"title", "Nel blu"},
                             {"artist", "Mina"},
                             {"author", "Modugno"},
                             {"genre", "Pop"},
                             {"key", "Ab-"},
                             {"length", 180},
                             {"isTravox", true},
                             {"markers", QStringList {"5:Ritornello"}},
                             {"mfxLongName", "VOLARE.MID"},
                             {"mfxFlags", -127}};
    QVariantMap mf3 = mfx;
    mf3["format"] = "MF3";
    mf3["userBpm"] = 0;
    QTest::newRow("MF3 tempo 0") << "a.mfx"
                                 << songfiles::mfx(mfxHeaderFull("_MF3", QByteArray(2, '\0')),
                                                   mfxMidi())
                                 << mf3;
    QVariantMap mf4 = mfx;
    mf4["format"] = "MF4";
    mf4["userBpm"] = 120;
    QTest::newRow("MF4 tempo 120")
            << "a.mfx" << songfiles::mfx(mfxHeaderFull("_MF4", "\x78"), mfxMidi()) << mf4;
    QVariantMap mf5 = mfx;
    mf5["format"] = "MF5";
    // The header bytes BC 02 are 0x02BC, or 700. Reading hands on even such a tempo; it is the
    // merge in mfxPlaceholders that treats one out of range as missing.
    mf5["userBpm"] = 700;
    QTest::newRow("MF5 invalid tempo still given")
            << "a.mfx" << songfiles::mfx(mfxHeaderFull("_MF5", "\xbc\x02"), mfxMidi()) << mf5;
}

// The record passed in is dirtied first, because getSongInfo must replace it as a whole and not
// just fill in the fields it finds.
void TstMetaSong::songInfo()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariantMap, expected);
    QTemporaryDir dir;
    MetaSong song;
    QVERIFY(song.importFile(write(dir, name, bytes)));
    SongInfo info;
    // No expected map has a file name or the marker "1:stale", so either one left over fails the
    // comparison.
    info.filename = "kept out";
    info.markers.append({"stale", 1});
    song.getSongInfo(info);
    compareFields(info, expected);
}

// An MF4 song may carry three bytes at the start of its track that have to be skipped on reading
// and put back on saving.
void TstMetaSong::mf4ExtraBytes()
{
    // "MTrk" at 14: the stored data holds three extra bytes at 22..24 that are not events.
    const QByteArray midiData = mfxMidi();
    // Guards the offset used below: after "MTrk" at 14 come four bytes of name and four of length,
    // so the first event starts at 22.
    QCOMPARE(midiData.indexOf("MTrk"), 14);
    QByteArray stored = midiData;
    stored.insert(22, QByteArray::fromHex("ff00ff"));
    QByteArray packed;
    LzHuff().compress(stored, packed);
    QByteArray header = mfxHeaderFull("_MF4", "\x78");
    QTemporaryDir dir;
    const QString path = write(dir, "a.mfx", header + packed);

    MetaSong song;
    QVERIFY(song.importFile(path));
    SongInfo info;
    song.getSongInfo(info);
    QCOMPARE(info.length, 180); // the events after the pad are read correctly
    QCOMPARE(info.markers.size(), 1);

    // Saved with no edit in between, so the unpacked data must come back byte for byte, the three
    // extra bytes included.
    QVERIFY(song.saveToFile(path));
    const QByteArray saved = readAll(path);
    const QByteArray payload = songfiles::mfxPayload(saved);
    QCOMPARE(payload.toHex(), stored.toHex());
    // The save writes two sizes into the header, both little-endian: the size of the whole file at
    // offset 4, and at offset 12 that of the unpacked data, which counts the three extra bytes.
    QCOMPARE(saved.mid(4, 4), littleEndian32(quint32(saved.size())));
    QCOMPARE(saved.mid(12, 4), littleEndian32(quint32(stored.size())));
    QCOMPARE(saved.left(512).mid(16), header.mid(16)); // other header bytes carried unchanged
}

// Both MIDI types share one name, and numbers outside the known types, here 7 and -1, give
// "UNKNOWN" instead of reading past a table.
void TstMetaSong::formatStrings()
{
    MetaSong song;
    const QStringList expected = {"UNKNOWN", "MIDI", "MIDI", "MF3", "MF4", "MF5", "MP3", "UNKNOWN"};
    for (int t = 0; t < expected.size(); ++t)
        QCOMPARE(song.getFormatString(SongInfo::fileTypeEnum(t)), expected.at(t));
    QCOMPARE(song.getFormatString(SongInfo::fileTypeEnum(-1)), QString("UNKNOWN"));
    SongInfo info;
    info.title = "stale";
    // Asking a MetaSong that has loaded nothing must still clear the record: the stale title has
    // to go.
    song.getSongInfo(info);
    compareFields(info, {});
}

// Without the manual flag a new title is taken when the file has none, or when it begins with the
// old one in any mix of case. "Tender Love" contains "Love" but does not begin with it, so the old
// title stays.
void TstMetaSong::midiTitleMerge_data()
{
    QTest::addColumn<QByteArray>("fileTitle"); // empty: no title event
    QTest::addColumn<QString>("newTitle");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("result");
    QTest::newRow("extends the title")
            << QByteArray("Love") << "Love Me Tender" << false << "Love Me Tender";
    QTest::newRow("other title kept") << QByteArray("Love") << "Tender Love" << false << "Love";
    QTest::newRow("case ignored") << QByteArray("love") << "LOVE ME" << false << "LOVE ME";
    QTest::newRow("no title yet") << QByteArray() << "Tender Love" << false << "Tender Love";
    QTest::newRow("manual overwrites")
            << QByteArray("Love") << "Tender Love" << true << "Tender Love";
}

// An empty file title means that no title event is written at all, which is a different case from
// an event with empty text.
void TstMetaSong::midiTitleMerge()
{
    QFETCH(QByteArray, fileTitle);
    QFETCH(QString, newTitle);
    QFETCH(bool, manual);
    QFETCH(QString, result);
    QList<QByteArray> events;
    if (!fileTitle.isEmpty())
        events << midiMeta(0x03, fileTitle);
    QTemporaryDir dir;
    MetaSong song;
    QVERIFY(song.importFile(write(dir, "a.mid", songfiles::midi(events))));
    SongInfo info;
    info.clear();
    info.title = newTitle;
    song.setSongInfo(info, manual);
    // The record that carried the new title is reused; getSongInfo overwrites it, so the result
    // comes from the song.
    song.getSongInfo(info);
    QCOMPARE(info.title, result);
}

// Fields a non-manual merge fills only for the maker's own songs, and the artist it never writes.
void TstMetaSong::gatedFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isTravox");
    QTest::addColumn<int>("length");
    QTest::addColumn<QVariantMap>("expected");
    // Both files hold nothing but a title, so any other field read back was put there by the
    // merge.
    const QByteArray midiFile = songfiles::midi({midiMeta(0x03, "T")});
    const QByteArray mp3File = mp3Song({text("TIT2", "T")});
    const QVariantMap filled = {{"title", "T"}, {"userBpm", 100}, {"key", "G"}, {"length", 200}};
    const QVariantMap bare = {{"title", "T"}};
    QTest::newRow("MIDI travox") << "a.mid" << midiFile << true << 200 << filled;
    QTest::newRow("MIDI not travox") << "a.mid" << midiFile << false << 200 << bare;
    QVariantMap noLength = filled;
    noLength.remove("length");
    // A negative length is not written even for the maker's songs, while tempo and key from the
    // same record are.
    QTest::newRow("MIDI negative length") << "a.mid" << midiFile << true << -5 << noLength;
    QTest::newRow("MP3 travox") << "a.mp3" << mp3File << true << 200 << filled;
    QTest::newRow("MP3 not travox") << "a.mp3" << mp3File << false << 200 << bare;
}

// The title "Other" does not extend "T", so it must not be taken. Genre and author are filled in
// for every row, whatever isTravox says.
void TstMetaSong::gatedFields()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isTravox);
    QFETCH(int, length);
    QFETCH(QVariantMap, expected);
    QTemporaryDir dir;
    MetaSong song;
    QVERIFY(song.importFile(write(dir, name, bytes)));
    SongInfo info;
    info.clear();
    info.title = "Other";
    info.artist = "Not written";
    info.genre = "Rock";
    info.author = "Someone";
    info.userBpm = 100;
    info.key = "G";
    info.length = length;
    // The flag opens the gate for tempo, key and length but is not stored itself: the expected
    // maps leave it out, so it must read back as false.
    info.isTravox = isTravox;
    song.setSongInfo(info, false);
    SongInfo back;
    song.getSongInfo(back);
    QVariantMap want = expected;
    want["format"] = name.endsWith("mp3") ? "MP3" : "MIDI";
    want["genre"] = "Rock";
    want["author"] = "Someone";
    compareFields(back, want);
}

// Given markers are added to a song without maker's markers, and a song that has its own keeps
// them.
void TstMetaSong::midiMarkersMerge()
{
    QTemporaryDir dir;
    const QList<Marker> markers = {{"A", 1}, {"B", 9}};
    SongInfo info;
    info.clear();
    info.markers = markers;
    {
        MetaSong song;
        // A standard marker does not count as the song's own. The merge writes maker's markers,
        // which then win over "std" on reading, so the first of them, "1:A", is what comes back.
        QVERIFY(song.importFile(write(dir, "plain.mid", songfiles::midi({midiMeta(0x06, "std")}))));
        song.setSongInfo(info, false);
        SongInfo back;
        song.getSongInfo(back);
        compareFields(back, {{"format", "MIDI"}, {"markers", QStringList {"1:A"}}});
    }
    {
        MetaSong song;
        QVERIFY(song.importFile(
                write(dir, "own.mid", songfiles::midi({midiTravoxMarker(4, "Own")}))));
        song.setSongInfo(info, false);
        SongInfo back;
        song.getSongInfo(back);
        compareFields(back, {{"format", "MIDI"}, {"markers", QStringList {"4:Own"}}});
    }
}

// Tells a placeholder from real text in the MFX header: empty, one dash and two dashes give way to
// the new text, three dashes stay. The tempo is judged on its own: 0 and 500 (bytes F4 01) become
// 96, while 120 stays even where the texts are replaced.
void TstMetaSong::mfxPlaceholders_data()
{
    QTest::addColumn<QByteArray>("fieldText");
    QTest::addColumn<QByteArray>("tempo");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<int>("userBpm");
    QTest::newRow("empty fields, tempo 0")
            << QByteArray() << QByteArray(2, '\0') << false << true << 96;
    QTest::newRow("dash") << QByteArray("-") << QByteArray("\x78") << false << true << 120;
    QTest::newRow("two dashes, tempo 500")
            << QByteArray(" --") << QByteArray("\xf4\x01") << false << true << 96;
    QTest::newRow("three dashes kept")
            << QByteArray("---") << QByteArray("\x78") << false << false << 120;
    QTest::newRow("real text kept")
            << QByteArray("Real") << QByteArray("\x78") << false << false << 120;
    QTest::newRow("manual writes all")
            << QByteArray("Real") << QByteArray("\x78") << true << true << 96;
}

// Title, author and genre get the same text, so one row tests all three. The artist is fixed at
// "Mina" because it follows another rule: it changes in a manual edit alone.
void TstMetaSong::mfxPlaceholders()
{
    QFETCH(QByteArray, fieldText);
    QFETCH(QByteArray, tempo);
    QFETCH(bool, manual);
    QFETCH(bool, replaced);
    QFETCH(int, userBpm);
    const QByteArray header = songfiles::mfxHeader(
            "_MF3",
            {{38, tempo}, {122, fieldText}, {186, fieldText}, {218, "Mina"}, {250, fieldText}});
    QTemporaryDir dir;
    MetaSong song;
    QVERIFY(song.importFile(write(dir, "a.mfx", songfiles::mfx(header, mfxMidi()))));
    SongInfo info;
    info.clear();
    info.title = "Titolo";
    info.author = "Autore";
    info.genre = "Genere";
    info.artist = "Artista";
    info.userBpm = 96;
    info.markers = {{"M", 2}};
    song.setSongInfo(info, manual);
    SongInfo back;
    song.getSongInfo(back);
    // Kept texts are compared in their trimmed form, as that is how they are read.
    const QString old = QString::fromUtf8(fieldText).trimmed();
    QCOMPARE(back.title, replaced ? QString("Titolo") : old);
    QCOMPARE(back.author, replaced ? QString("Autore") : old);
    QCOMPARE(back.genre, replaced ? QString("Genere") : old);
    QCOMPARE(back.artist, manual ? QString("Artista") : QString("Mina"));
    QCOMPARE(back.userBpm, userBpm);
    // The flag byte at offset 185 is not among the fields given to this header, so the flag has to
    // result from handling the song's markers.
    QCOMPARE(int(back.mfxFlags) & MfxHeader::HasMarkersFlag, int(MfxHeader::HasMarkersFlag));
}

// Runs two full cycles of import, merge and save on the same file, first automatic, then manual.
// The second finds the frame already there and must not add another.
void TstMetaSong::mp3EditFrameAddedOnce()
{
    QTemporaryDir dir;
    const QString path = write(dir, "a.mp3", mp3Song({text("TIT2", "T")}));
    SongInfo info;
    info.clear();
    for (int round = 0; round < 2; ++round) {
        MetaSong song;
        QVERIFY(song.importFile(path));
        song.setSongInfo(info, round == 1);
        QVERIFY(song.saveToFile(path));
    }
    const QByteArray saved = readAll(path);
    QCOMPARE(saved.count("LEDT"), 1);
    // The whole frame in 14 bytes: four of name, a size of 4, two flag bytes and four bytes of
    // data, all zero. They stay zero after the manual round too.
    QVERIFY(saved.contains(QByteArray("LEDT\0\0\0\x04\0\0\0\0\0\0", 14)));
}

void TstMetaSong::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::newRow("MP3") << "a.mp3" << mp3Song({text("TIT2", "Old"), text("TPE1", "x")}, 250000)
                         << "MP3";
    QTest::newRow("MP3 without tag") << "b.mp3" << mpegAudio(5000) << "MP3";
    QTest::newRow("MIDI 0") << "a.mid" << fullMidi(0) << "MIDI";
    QTest::newRow("MIDI 1") << "a.mid" << fullMidi(1) << "MIDI";
    QTest::newRow("MF3") << "a.mfx" << songfiles::mfx(mfxHeaderFull("_MF3", "x"), mfxMidi())
                         << "MF3";
    QTest::newRow("MF4") << "a.mfx" << songfiles::mfx(mfxHeaderFull("_MF4", "x"), mfxMidi())
                         << "MF4";
    // A song with 300,000 bytes of note-like data, for sizes where packing needs many steps. 0xFF
    // becomes 0x7F because 0xFF starts a meta event, and chance bytes must not be taken for one.
    QTest::newRow("MF5 big song")
            << "a.mfx"
            << songfiles::mfx(mfxHeaderFull("_MF5", "x"),
                              songfiles::midi({midiMeta(0x03, "x"),
                                               midiLikeData(300000, 4).replace('\xff', '\x7f')}))
            << "MF5";
}

// A manual edit writes every text field over the old one, and a new MetaSong then reads the file.
// What the edit did not touch has to survive beside it.
void TstMetaSong::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString path = write(dir, name, bytes);
    MetaSong song;
    QVERIFY(song.importFile(path));
    SongInfo info;
    info.clear();
    info.title = QString("Città di più");
    info.artist = "Artista";
    info.author = "Autore";
    info.genre = "Liscio";
    info.userBpm = 132;
    info.key = "Bb";
    info.length = 241;
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path));
    // Nothing but the song may be in the folder, hidden files included, so a temporary left behind
    // by the save fails here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {name});

    MetaSong again;
    QVERIFY(again.importFile(path));
    SongInfo back;
    again.getSongInfo(back);
    QVariantMap want = {{"format", format},   {"title", info.title}, {"artist", "Artista"},
                        {"author", "Autore"}, {"genre", "Liscio"},   {"userBpm", 132},
                        {"key", "Bb"},        {"length", 241}};
    // MF3, MF4 and MF5 begin with "MF" and "MIDI" does not. These fields were not edited and come
    // from the original header and packed data.
    if (format.startsWith("MF")) {
        want["isTravox"] = true;
        want["markers"] = QStringList {"5:Ritornello"};
        want["mfxLongName"] = "VOLARE.MID";
        want["mfxFlags"] = -127;
        // The big MF5 song is built without markers, unlike the MIDI data in the other two.
        if (format == "MF5")
            want.remove("markers");
    } else if (format == "MIDI") {
        want["isTravox"] = true;
        want["markers"] = QStringList {"3:Intro"};
    }
    compareFields(back, want);

    const QByteArray saved = readAll(path);
    if (format == "MP3") {
        // The audio is carried over unchanged behind the new tag.
        Mp3Header oldTag;
        // The start of the audio is worked out from the original bytes, as the new tag may have
        // another size.
        oldTag.loadHeader(bytes);
        QVERIFY(saved.endsWith(bytes.mid(oldTag.getAudioDataStartPos())));
    } else if (format == "MIDI") {
        QVERIFY(saved.endsWith(bytes.right(60))); // the events after the head are untouched
    }
}

void TstMetaSong::savedTagReadByMutagen_data()
{
    QTest::addColumn<QByteArray>("tag");
    const QByteArray cover = id3Picture(randomBytes(1500000, 3));
    // Latin-1 "ÿé": a false sync (0xFF 0xE9) that unsynchronisation breaks up.
    const QByteArray falseSync = "Caff\xFF\xE9 ok";
    // Each FF here is followed by E0 or more, or by 00: the pairs that unsynchronisation splits
    // with an extra zero byte. Repeated 500 times, one wrong step shifts the rest of the picture.
    const QByteArray syncPicture
            = id3Picture(QByteArray("\xFF\xE0\xFF\x00\xFF\xFB", 6).repeated(500));
    for (int v : {3, 4})
        QTest::newRow(qPrintable(QString("2.%1, cover of 1.5 MB").arg(v))) << id3Tag(
                {id3TextFrame("TPE1", 0, "Old artist", v), id3TextFrame("TALB", 0, "Album", v),
                 id3Frame("APIC", cover, v), id3TextFrame("TIT2", 0, "Old", v),
                 id3Frame("COMM", QByteArray("\0eng\0A comment", 14), v)},
                v, 512);
    QTest::newRow("2.2, picture") << id3Tag(
            {id3v22TextFrame("TT2", 0, "Old"), id3v22TextFrame("TP1", 0, "Old artist"),
             id3v22TextFrame("TAL", 0, "Album"),
             id3v22Frame("PIC", id3Picture(randomBytes(5000, 4), 2)),
             id3v22Frame("COM", QByteArray("\0eng\0A comment", 14))},
            2, 256);
    // There is no title frame, so the edit has to add one and not just replace it.
    QTest::newRow("2.2, picture of 1.5 MB")
            << id3Tag({id3v22TextFrame("TP1", 0, "Old artist"),
                       id3v22Frame("PIC", id3Picture(randomBytes(1500000, 5), 2)),
                       id3v22TextFrame("TAL", 0, "Album")},
                      2, 256);
    for (int v : {3, 4})
        QTest::newRow(qPrintable(QString("2.%1 unsynchronised").arg(v))) << id3UnsynchronisedTag(
                {id3TextFrame("TIT2", 0, falseSync, v), id3TextFrame("TPE1", 0, "Old artist", v),
                 id3Frame("APIC", syncPicture, v), id3TextFrame("TALB", 0, falseSync, v)},
                v, 64);
}

// Every save leaves a tag that another program reads with every frame that was not edited as
// it was, and the edited ones as written.
void TstMetaSong::savedTagReadByMutagen()
{
    QFETCH(QByteArray, tag);
    const QString python = pythontools::pythonWith("mutagen");
    if (python.isEmpty())
        QSKIP("mutagen is not installed (Debian package python3-mutagen)");
    QTemporaryDir dir;
    const QByteArray audio = mpegAudio(30000);
    const QString path = write(dir, "song.mp3", tag + audio);
    QString error;
    // Both readings are checked for being non-empty, or two failed runs of the script would
    // compare as equal.
    const QVariantMap before = pythontools::mutagenFrames(python, path, &error);
    QVERIFY2(!before.isEmpty(), qPrintable(error));

    MetaSong song;
    QVERIFY(song.importFile(path));
    const SongInfo info = editedInfo();
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path));

    const QVariantMap after = pythontools::mutagenFrames(python, path, &error);
    QVERIFY2(!after.isEmpty(), qPrintable(error));
    // Starting from the frames read before the edit means that album, picture and comment are
    // checked without being listed here.
    QVariantMap expected = before;
    expected["TIT2"] = info.title;
    expected["TPE1"] = info.artist;
    expected["TCOM"] = info.author;
    expected["TCON"] = info.genre;
    expected["TBPM"] = "132";
    expected["TKEY"] = info.key;
    // 241 seconds are stored as milliseconds, the reverse of the division done on reading.
    expected["TLEN"] = "241000";
    QCOMPARE(after, expected);
    QVERIFY(readAll(path).endsWith(audio));

    // The maker of the tag must be able to read it as well, the euro sign in the title included.
    MetaSong again;
    QVERIFY(again.importFile(path));
    SongInfo back;
    again.getSongInfo(back);
    compareFields(back,
                  {{"format", "MP3"},
                   {"title", info.title},
                   {"artist", info.artist},
                   {"author", info.author},
                   {"genre", info.genre},
                   {"userBpm", 132},
                   {"key", "Bb"},
                   {"length", 241}});
}

void TstMetaSong::savedMidiReadByMido_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Under running status a note off (velocity 0) and a delta time of 16259, 16345 or 16331
    // ticks make the bytes 00 FF 03, 00 FF 59 and 00 FF 4B 02 01 inside the notes.
    QByteArray notes = midiEvent(0, "\x90\x3C\x40");
    // A delta time is stored in groups of seven bits. 16259 is 127 * 128 + 3, and the 127 with its
    // continuation bit gives FF, so the bytes are FF 03; 16345 ends in 59 and 16331 in 4B in the
    // same way. A search for these bytes would hit the notes, so events must be walked in order.
    for (const quint32 delta : {16259u, 16345u, 16331u}) {
        notes += midiEvent(96, QByteArray("\x3C\x00", 2));
        notes += midiEvent(delta, QByteArray("\x02\x01", 2));
    }
    for (int i = 0; i < 40; ++i)
        notes += midiNote(0, quint8(50 + i));
    const QList<QByteArray> head = {midiMeta(0x03, "Old"), midiKeySignature(0, 0),
                                    midiTravoxMeta(1, "Pop"), midiMeta(0x02, "(c) Someone")};
    QTest::newRow("note bytes like meta events")
            << midiFile({midiTrack(head + QList<QByteArray> {notes})}, 0);
    // The second track has a name of its own, "Piano", which is not the song's title and must
    // still be there after the save.
    QTest::newRow("format 1, the notes in the first track")
            << midiFile({midiTrack(head + QList<QByteArray> {notes}),
                         midiTrack({midiMeta(0x03, "Piano"), midiNote(1, 60)})},
                        1);
    // The old title 200 ticks after the start: the notes after it keep their times.
    QTest::newRow("title with a delta time")
            << midiFile({midiTrack({midiEvent(200, QByteArray("\xFF\x03\x03Old", 6)),
                                    midiEvent(0, "\x90\x3C\x40"),
                                    midiEvent(96, QByteArray("\x80\x3C\x00", 3))})},
                        0);
}

// A save changes the song's own meta events and nothing else another program reads: every
// note, every other event, at the same time.
void TstMetaSong::savedMidiReadByMido()
{
    QFETCH(QByteArray, bytes);
    const QString python = pythontools::pythonWith("mido");
    if (python.isEmpty())
        QSKIP("mido is not installed (Debian package python3-mido)");
    QTemporaryDir dir;
    const QString path = write(dir, "song.mid", bytes);
    QString error;
    // A list of messages for each track. A message starts with its time, as the "0|" in the
    // filters below shows.
    const QList<QStringList> before = pythontools::midoTracks(python, path, &error);
    QVERIFY2(!before.isEmpty(), qPrintable(error));

    MetaSong song;
    QVERIFY(song.importFile(path));
    const SongInfo info = editedInfo();
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path));
    const QList<QStringList> after = pythontools::midoTracks(python, path, &error);
    QVERIFY2(!after.isEmpty(), qPrintable(error));

    // The events an edit writes: track name, key signature and the maker's events.
    auto others = [](QStringList messages, bool firstTrack) {
        // Just the first track holds the song's own events. In later tracks a track name is part
        // of the music data and is compared like any other message.
        if (firstTrack)
            messages.erase(std::remove_if(messages.begin(), messages.end(),
                                          [](const QString &m) {
                                              // 75 is 0x4B, the meta event type under which the
                                              // maker's events are stored.
                                              return m.contains("track_name")
                                                      || m.contains("key_signature")
                                                      || m.contains("type_byte=75");
                                          }),
                           messages.end());
        return messages;
    };
    // The number of tracks is checked first, so that the loop cannot index past the end of the
    // saved list.
    QCOMPARE(after.size(), before.size());
    for (int t = 0; t < before.size(); ++t)
        QCOMPARE(others(after.at(t), t == 0), others(before.at(t), t == 0));
    // mido reads texts as Latin-1: the title's UTF-8 bytes show as such.
    const QString name = QString::fromLatin1(info.title.left(12).toUtf8());
    // Exactly one at time 0: the old title has to be replaced, not joined by a second one. In the
    // row where it stood at tick 200 the new one moves to the start while the notes keep their
    // times.
    QCOMPARE(after.first().filter("0|MetaMessage('track_name', name='" + name).size(), 1);
    QCOMPARE(after.first().filter("0|MetaMessage('key_signature', key='Bb'").size(), 1);

    MetaSong again;
    QVERIFY(again.importFile(path));
    SongInfo back;
    again.getSongInfo(back);
    QCOMPARE(back.title, info.title);
    QCOMPARE(back.key, info.key);
}

// A MetaSong that never loaded anything has nothing to write, so the save must stop before it
// touches the file already at that name.
void TstMetaSong::saveRefusesUnknown()
{
    QTemporaryDir dir;
    const QString path = write(dir, "a.mid", "untouched");
    MetaSong song;
    LogCapture log;
    QVERIFY(!song.saveToFile(path));
    QVERIFY(log.contains(
            "[MetaSong::saveToFile] UNKNOWN format (or data corrupted) in memory, aborting"));
    QCOMPARE(readAll(path), QByteArray("untouched"));
}

void TstMetaSong::saveLeavesOtherFilesAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("MP3") << "song.mp3" << mp3Song({text("TIT2", "T")});
    QTest::newRow("MIDI") << "song.mid" << fullMidi();
    QTest::newRow("MFX") << "song.mfx" << songfiles::mfx(mfxHeaderFull("_MF3", "x"), mfxMidi());
    // Import accepts a MIDI file without an extension, and a save that made its temporary name by
    // swapping the extension would hit "song.tmp".
    QTest::newRow("no extension") << "song" << fullMidi();
}

void TstMetaSong::saveLeavesOtherFilesAlone()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = write(dir, name, bytes);
    // Names a naive temporary would take.
    const QStringList others = {"song.tmp", name + ".tmp", "." + name + ".tmp", "song.TMP"};
    // Each neighbour holds its own name as contents, so a file that was overwritten or swapped
    // shows up below.
    for (const QString &o : others)
        write(dir, o, o.toUtf8());
    // A save that puts a new file in place of the old one gets default permissions unless it
    // copies them, so an unusual set is given here.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    MetaSong song;
    QVERIFY(song.importFile(path));
    SongInfo info;
    info.clear();
    info.title = "New";
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path));

    QStringList expected = others;
    expected << name;
    expected.sort();
    // For the row named "song" two of the neighbours are both "song.tmp", which is one file in the
    // folder.
    expected.removeDuplicates();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    for (const QString &o : others)
        QCOMPARE(readAll(dir.filePath(o)), o.toUtf8());
    // The mask leaves out 0x0700, the bits for the current user, because Qt sets those according
    // to who runs the test.
    QCOMPARE(QFile::permissions(path) & 0x7077, // owner, group, others
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    MetaSong again;
    QVERIFY(again.importFile(path));
    again.getSongInfo(info);
    QCOMPARE(info.title, QString("New"));
}

// The songs are written and imported while the folder is open and saved after it is closed. A save
// that cannot create its new file must fail and must not fall back to writing over the old one.
void TstMetaSong::saveIntoReadOnlyFolder()
{
    ReadOnlyFolder ro;
    if (!ro.error.isEmpty())
        QSKIP(qPrintable("no read-only folder: " + ro.error));
    const QStringList names = {"a.mp3", "b.mid", "c.mfx"};
    const QList<QByteArray> contents = {mp3Song({text("TIT2", "T")}), fullMidi(),
                                        songfiles::mfx(mfxHeaderFull("_MF3", "x"), mfxMidi())};
    QList<MetaSong> songs;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = ro.folder + "/" + names.at(i);
        QVERIFY(writeFile(path, contents.at(i)));
        songs.append(MetaSong());
        QVERIFY(songs.last().importFile(path));
    }
    // Must come after all the imports and writes above; from here on nothing can be created in the
    // folder.
    QVERIFY(ro.lock());
    for (int i = 0; i < names.size(); ++i) {
        SongInfo info;
        info.clear();
        info.title = "New";
        songs[i].setSongInfo(info, true);
        LogCapture log;
        QVERIFY(!songs[i].saveToFile(ro.folder + "/" + names.at(i)));
        QVERIFY(log.contains("Impossible to write to file"));
        QCOMPARE(readAll(ro.folder + "/" + names.at(i)), contents.at(i));
    }
    QStringList sorted = names;
    // The names are already in order. Nothing may be missing and nothing added, not even an empty
    // temporary file.
    QCOMPARE(QDir(ro.folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), sorted);
}

// Running out of space halfway must leave the old song whole. Two copies of 5,000,000 bytes need
// more than the 8,388,608 of the volume, so the failure comes while the new copy is being written.
void TstMetaSong::saveOnFullVolume()
{
    ExfatVolume volume(8);
    if (!volume.isValid())
        QSKIP(qPrintable(volume.error()));
    // 5 MB songs on an 8 MiB volume: the new copy cannot fit beside the old one.
    const QByteArray mp3 = mp3Song({text("TIT2", "T")}, 5000000);
    const QByteArray mid = songfiles::midi({midiMeta(0x03, "T"), midiLikeData(5000000, 9)});
    for (const auto &[name, bytes] :
         {std::make_pair(QString("a.mp3"), mp3), std::make_pair(QString("b.mid"), mid)}) {
        const QString path = volume.volumePath() + "/" + name;
        QVERIFY(writeFile(path, bytes));
        MetaSong song;
        QVERIFY(song.importFile(path));
        SongInfo info;
        info.clear();
        info.title = "New title";
        song.setSongInfo(info, true);
        QVERIFY(!song.saveToFile(path));
        QVERIFY(readAll(path) == bytes);
        // The unfinished copy has to be removed, or it would go on filling the volume.
        QCOMPARE(QDir(volume.volumePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {name});
        // Makes room for the next song; with this one still there, writing the test file itself
        // would fail.
        QVERIFY(QFile::remove(path));
    }
    // With room to spare the same save works on exFAT (rename over the old file).
    const QString path = volume.volumePath() + "/c.mp3";
    QVERIFY(writeFile(path, mp3Song({text("TIT2", "T")}, 100000)));
    MetaSong song;
    QVERIFY(song.importFile(path));
    SongInfo info;
    info.clear();
    info.title = "New title";
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path));
    MetaSong again;
    QVERIFY(again.importFile(path));
    again.getSongInfo(info);
    QCOMPARE(info.title, QString("New title"));
    QCOMPARE(QDir(volume.volumePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList {"c.mp3"});
}

// Covers the flag call on its own and then as part of a save, which needs the file locked a second
// time in between.
void TstMetaSong::readOnlyFileFlag()
{
    QTemporaryDir dir;
    const QString path = write(dir, "-locked.mid", fullMidi());
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    MetaSong song;
    QVERIFY(song.importFile(path));
    {
        LogCapture log;
        // The call below gets a bare name, so the current folder has to be the song's. It stays
        // changed for the rest of the process; other tests use full paths.
        QDir::setCurrent(dir.path());
        song.removeReadOnlyFlag("-locked.mid"); // relative, and looking like an option
        // Compares all captured lines, so an extra message is a failure too.
        QCOMPARE(log.lines, QStringList {"remove read only flag: OK"});
        QVERIFY(QFile::permissions(path) & QFile::WriteOwner);
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    SongInfo info;
    info.clear();
    info.title = "Unlocked";
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path)); // a locked song is unlocked, then saved
    MetaSong again;
    QVERIFY(again.importFile(path));
    again.getSongInfo(info);
    QCOMPARE(info.title, QString("Unlocked"));
    LogCapture log;
    song.removeReadOnlyFlag(dir.filePath("missing.mid"));
    QCOMPARE(log.lines, QStringList {"remove read only flag: ERROR"});
}

// A folder named as a song is no song, whichever reader its name picks.
void TstMetaSong::importRefusesFolder()
{
    QTemporaryDir dir;
    for (const char *name : {"song.mp3", "song.mid", "song.mfx"}) {
        QVERIFY(QDir(dir.path()).mkdir(name));
        MetaSong song;
        QVERIFY2(!song.importFile(dir.filePath(name)), name);
        QCOMPARE(song.type(), int(SongInfo::TypeUnknown));
    }
}

// A song read by its name in its open folder: the record of the same file read by path; a link
// at the name, a folder and a missing name are refused.
void TstMetaSong::importInFolder()
{
    QTemporaryDir dir;
    const QString song = dir.filePath("song.mp3");
    QFile f(song);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(mp3Song({text("TIT2", "Nel blu"), text("TPE1", "Modugno")})) > 0);
    // Closing writes out what QFile still holds in its buffer, so the imports below see the
    // complete song.
    f.close();
    QVERIFY(QFile::link(song, dir.filePath("link.mp3")));
    QVERIFY(QDir(dir.path()).mkdir("folder.mp3"));
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    // A guard, because QVERIFY returns from the test at once when it fails and a plain close at
    // the end would be passed over.
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });

    MetaSong byPath, inFolder;
    QVERIFY(byPath.importFile(song));
    // Only the last component counts: the folder is the open one, whatever the path says.
    QVERIFY(inFolder.importFile(QStringLiteral("/elsewhere/song.mp3"), folder));
    SongInfo a, b;
    byPath.getSongInfo(a);
    inFolder.getSongInfo(b);
    QCOMPARE(b.title, QStringLiteral("Nel blu"));
    QCOMPARE(b.artist, a.artist);
    QCOMPARE(inFolder.type(), byPath.type());
    // With an open folder a link is refused, whereas an import by path alone follows it, as
    // saveRefusesLinkAtName relies on.
    for (const char *refused : {"link.mp3", "folder.mp3", "missing.mp3", ""}) {
        MetaSong other;
        QVERIFY2(!other.importFile(dir.filePath(refused), folder), refused);
    }
}

// With no writer, a plain open for reading would wait for ever. With a song waiting, the contents
// are good enough to import, so the refusal must come from the kind of file and not from its
// bytes.
void TstMetaSong::importRefusesNamedPipe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("waiting"); // bytes a writer left in the pipe; null: no writer
    QTest::newRow("mp3, no writer") << "song.mp3" << QByteArray();
    QTest::newRow("mid, no writer") << "song.mid" << QByteArray();
    QTest::newRow("mfx, no writer") << "song.mfx" << QByteArray();
    QTest::newRow("mid, a song waiting in it") << "song.mid" << fullMidi();
    QTest::newRow("mp3, a song waiting in it") << "song.mp3" << mp3Song({text("TIT2", "Pipe")});
}

void TstMetaSong::importRefusesNamedPipe()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, waiting);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    int writer = -1;
    if (!waiting.isNull()) {
        // On Linux, opening a pipe for both reading and writing does not wait for another side,
        // and it keeps the bytes in the pipe for as long as the descriptor is open. The song has
        // to fit the pipe's buffer, or the write would fall short and fail the check.
        writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(writer >= 0);
        QCOMPARE(::write(writer, waiting.constData(), size_t(waiting.size())),
                 ssize_t(waiting.size()));
    }

    MetaSong song;
    {
        // Covers the import alone. If the check below returns early, the destructor still cancels
        // the alarm, so later tests are not cut off.
        HangGuard guard;
        QVERIFY(!song.importFile(path));
    }
    QCOMPARE(song.type(), int(SongInfo::TypeUnknown));
    if (writer >= 0) {
        // Not a byte was taken from the pipe.
        QByteArray left(waiting.size() + 1, '\0');
        // The buffer is one byte longer than the song, so the count must match exactly. The
        // descriptor does not block: had the pipe been emptied, the read would fail instead of
        // hanging.
        QCOMPARE(::read(writer, left.data(), size_t(left.size())), ssize_t(waiting.size()));
        ::close(writer);
    }
}

void TstMetaSong::saveRefusesLinkAtName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("MP3") << "song.mp3" << mp3Song({text("TIT2", "Old")});
    QTest::newRow("MIDI") << "song.mid" << fullMidi();
    QTest::newRow("MFX") << "song.mfx" << songfiles::mfx(mfxHeaderFull("_MF3", "x"), mfxMidi());
}

// The save can unlock a read-only song and put a new file in its place. Through a link, the first
// would change a file outside the folder and the second would destroy the link, so the save must
// refuse before doing either.
void TstMetaSong::saveRefusesLinkAtName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    // The song's name in its folder is a link to a locked file elsewhere.
    QTemporaryDir dir;
    // Link and target live in separate folders, so that each listing at the end shows what
    // happened on its own side.
    const QString songs = dir.filePath("songs");
    const QString decoys = dir.filePath("decoy");
    QVERIFY(QDir().mkpath(songs));
    QVERIFY(QDir().mkpath(decoys));
    const QString decoy = decoys + "/" + name;
    QVERIFY(writeFile(decoy, bytes));
    const QFile::Permissions locked = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(decoy, locked));
    const QString link = songs + "/" + name;
    QVERIFY(QFile::link(decoy, link));

    MetaSong song;
    // Reading through a link is allowed when the song is given by path; the refusal belongs to
    // saving.
    QVERIFY(song.importFile(link));
    SongInfo info;
    info.clear();
    info.title = "New";
    song.setSongInfo(info, true);
    QVERIFY(!song.saveToFile(link));
    QVERIFY2(song.errorString().contains("is a symbolic link"), qPrintable(song.errorString()));

    // Neither written through nor replaced by a plain file: the link and what it points to stay.
    QCOMPARE(readAll(decoy), bytes);
    // The target must still be locked: the step that removes the read-only flag may not reach
    // through the link.
    QCOMPARE(QFile::permissions(decoy) & 0x7077, locked); // owner, group, others
    QCOMPARE(QDir(decoys).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {name});
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QDir(songs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {name});
}

void TstMetaSong::debugHelpers()
{
    QTemporaryDir dir;
    MetaSong song;
    QVERIFY(song.importFile(write(dir, "a.mid", songfiles::midi({}))));
    LogCapture log;
    const int len = song.dbgAddMarker("Hi", 7);
    QVERIFY(len > 0);
    // The whole log is compared, including the separator and the empty line that ends the output,
    // with the returned length in the second line.
    QCOMPARE(log.lines,
             (QStringList {"[MetaSong] addMarker", QString("Marker added, len= %1").arg(len),
                           "-----------------------------------", ""}));
    SongInfo info;
    song.getSongInfo(info);
    compareFields(info, {{"format", "MIDI"}, {"markers", QStringList {"7:Hi"}}});

    const QStringList keys = song.getKeysList();
    // Fifteen key signatures, from seven flats to seven sharps, in major and minor give 30 names.
    // A major key stands before its relative minor, as in "C", "A-" and "F", "D-".
    QCOMPARE(keys.size(), 30);
    QCOMPARE(keys.mid(0, 3), (QStringList {"C", "A-", "G"}));
    QCOMPARE(keys.mid(28), (QStringList {"F", "D-"}));

    // A second capture, so that the first and last line belong to the merge and not to the marker
    // added before.
    LogCapture merge;
    song.setSongInfo(info, false);
    QCOMPARE(merge.lines.first(), QString("[MetaSong] setSongInfo, manual: false"));
    QCOMPARE(merge.lines.last(), QString());
}

// The moc include has to follow the class, because a Q_OBJECT class declared in a source file gets
// its generated code compiled as part of that same file.
L4_SONGMETA_TEST(TstMetaSong)
#include "tst_metasong.moc"
