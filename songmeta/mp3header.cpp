/*
 * Loads the ID3v2 tag in front of an MP3's audio and turns it into a plain in-memory form that can
 * be edited frame by frame. A load starts from an empty state, takes the tag from memory or walks
 * it in the file, and hands it to adoptTag(), which clears the flags that no longer apply. Getters
 * read through recordFramePos, so a change to the tag has to end in updateId3TagSize(), which
 * stores the size and rebuilds that index. Three values must stay in step: tag holds the bytes in
 * memory, tagSize also counts the ranges left in the file, and audioStart is an offset in the
 * source file that edits do not move.
 */
#include "songmeta/mp3header.h"

#include "songmeta/id3frames.h"
#include "songmeta/songinfo.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <QFile>
#include <QFileDevice>

#include <unistd.h>

namespace {

// Stores seven bits per byte, highest first, so the top bit of each stays clear: 257 becomes 00 00
// 02 01. Bits from 28 upwards are dropped, and `b` must already hold the four bytes at `pos`.
void writeSynchsafe(QByteArray &b, int pos, quint32 v)
{
    char *p = b.data() + pos;
    p[0] = char((v >> 21) & 0x7F);
    p[1] = char((v >> 14) & 0x7F);
    p[2] = char((v >> 7) & 0x7F);
    p[3] = char(v & 0x7F);
}

// Big-endian with all eight bits of each byte in use, the size form of version 3 frames: 257
// becomes 00 00 01 01.
void writePlain32(QByteArray &b, int pos, quint32 v)
{
    char *p = b.data() + pos;
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

// A tag up to this size is read in one go.
constexpr qint64 WholeTagRead = 64 * 1024;

// The pointer holds only until the array is next changed, so it is fetched anew for each call.
const uchar *bytes(const QByteArray &b)
{
    return reinterpret_cast<const uchar *>(b.constData());
}

// The frames the song's record is made of, in both id forms: always read from the file, whatever
// their size, and found by Mp3Header's index.
constexpr const char *recordIds[] = {"TIT2", "TPE1", "TCOM", "TCON", "TBPM",
                                 "TKEY", "TLEN", "TCOP", "LEDT"};
// Same order as recordIds: one index k stands for the same frame in both tables, and the
// static_assert below checks only the four-letter one.
const char *const recordIds22[] = {"TT2", "TP1", "TCM", "TCO", "TBP", "TKE", "TLE", "TCR", "LED"};
constexpr int RecordIdCount = int(sizeof(recordIds) / sizeof(recordIds[0]));
// Their places in recordIds, for the getters.
enum RecordSlot {
    TitleSlot,
    ArtistSlot,
    ComposerSlot,
    GenreSlot,
    BpmSlot,
    KeySlot,
    LengthSlot,
    CopyrightSlot,
    EditSlot
};

// Compares letter by letter because std::memcmp cannot be used in a constant expression.
constexpr bool slotHolds(RecordSlot slot, const char *id)
{
    return recordIds[slot][0] == id[0] && recordIds[slot][1] == id[1]
            && recordIds[slot][2] == id[2] && recordIds[slot][3] == id[3];
}
static_assert(slotHolds(TitleSlot, "TIT2") && slotHolds(ArtistSlot, "TPE1")
                      && slotHolds(ComposerSlot, "TCOM") && slotHolds(GenreSlot, "TCON")
                      && slotHolds(BpmSlot, "TBPM") && slotHolds(KeySlot, "TKEY")
                      && slotHolds(LengthSlot, "TLEN") && slotHolds(CopyrightSlot, "TCOP")
                      && slotHolds(EditSlot, "LEDT"),
              "each slot names its frame");

// The record frame a four-letter id names, or -1.
int recordSlot(const char *id)
{
    // Both ids are loaded as integers in the same way, so the machine's byte order does not
    // matter. `id` must have four readable bytes.
    quint32 key;
    std::memcpy(&key, id, 4);
    for (int k = 0; k < RecordIdCount; ++k) {
        quint32 name;
        std::memcpy(&name, recordIds[k], 4);
        if (key == name)
            return k;
    }
    return -1;
}

// Takes the id as it stands in the tag, three letters in version 2, whereas recordSlot() expects
// the four-letter form.
bool recordFrame(const uchar *id, int version)
{
    const int n = Id3::idSize(version);
    const char *const *names = version == 2 ? recordIds22 : recordIds;
    for (int k = 0; k < RecordIdCount; ++k)
        if (std::memcmp(id, names[k], size_t(n)) == 0)
            return true;
    return false;
}

// Reads a tag from a file through a window of a few KB, so a walk over small frames costs one
// read and a skipped frame none.
class TagFileReader
{
public:
    TagFileReader(QFileDevice &file, qint64 end) : m_file(file), m_end(end) { }

    // `n` bytes at `pos` (which must lie within the tag), or a null array on a read error.
    QByteArray at(qint64 pos, qint64 n)
    {
        // A request that only partly overlaps the window starts a new one at `pos`: with 16384
        // bytes held from offset 0, a 10-byte header at 16380 causes a read from 16380.
        if (pos < m_windowStart || pos + n > m_windowStart + m_window.size()) {
            // Reads ahead up to Window bytes, more if the request itself is larger, but never past
            // the end of the tag into the audio.
            const qint64 want = qMin(qMax<qint64>(n, Window), m_end - pos);
            if (!m_file.seek(pos))
                return QByteArray();
            m_window = m_file.read(want);
            m_windowStart = pos;
            if (m_window.size() < n)
                return QByteArray();
        }
        // The result is an array of its own, so it stays valid when a later call replaces the
        // window.
        return m_window.mid(int(pos - m_windowStart), int(n));
    }

private:
    static constexpr qint64 Window = 16 * 1024;
    QFileDevice &m_file;
    qint64 m_end;
    QByteArray m_window;
    qint64 m_windowStart = 0;
};

// Encoding byte and payload for a text: Latin-1 when every character has a Latin-1 byte
// (ASCII texts stay byte for byte as before), otherwise UTF-16 with a byte-order mark, which
// ID3v2.3 and 2.4 readers (and the player's quick title reader) all understand.
QByteArray encodeText(const QString &text, char *encoding)
{
    // One character above 0xFF switches the whole text to UTF-16: "é" alone is the single byte E9,
    // while "ł" gives FF FE 42 01.
    bool latin1 = true;
    for (const QChar c : text)
        if (c.unicode() > 0xFF) {
            latin1 = false;
            break;
        }
    if (latin1) {
        *encoding = 0;
        return text.toLatin1();
    }
    *encoding = 1;
    QByteArray out("\xFF\xFE", 2);
    out.reserve(2 + text.size() * 2);
    // Goes by UTF-16 code units, low byte first to match the mark, so a surrogate pair is written
    // as its two units.
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

} // namespace

// The index has no initialiser of its own; indexFrames() on the still empty tag sets every place
// to -1, so the getters work before any load.
Mp3Header::Mp3Header() : headerSize(10), tagSize(0), audioStart(0), m_fileType(SongInfo::TypeMp3)
{
    static_assert(RecordFrames == RecordIdCount, "one index place per record frame");
    indexFrames();
}

// Offsets go stale as soon as bytes are inserted or removed, so the whole index is rebuilt rather
// than adjusted.
void Mp3Header::indexFrames()
{
    for (int &p : recordFramePos)
        p = -1;
    titleText = QString();
    if (tag.size() < 10)
        return;
    const int v = version();
    Id3::Search found[RecordFrames];
    Id3::findFrames(bytes(tag), tag.size(), tag.size(), v == 2 ? recordIds22 : recordIds,
                    Id3::idSize(v), RecordFrames, found, recordFramePos);
    // A place counts only when its search ended in Found; clearing the others lets the getters
    // test for >= 0 alone.
    for (int k = 0; k < RecordFrames; ++k)
        if (found[k] != Id3::Found)
            recordFramePos[k] = -1;
    // Has to come last, since slotText() reads the place just found.
    titleText = slotText(TitleSlot);
}

// Run at the start of a load, so a failed one leaves an empty tag and not the previous song's. The
// tag is cleared before indexFrames(), which would otherwise index the old bytes.
void Mp3Header::reset()
{
    tag.clear();
    fileFrames.clear();
    tagSize = 0;
    audioStart = 0;
    m_fileType = SongInfo::TypeMp3;
    headerSize = 10;
    indexFrames();
}

bool Mp3Header::loadHeader(const QByteArray &data)
{
    return loadHeader(data.constData(), data.size());
}

bool Mp3Header::loadHeader(const char *data, int dataSize)
{
    return loadTag(data, dataSize, nullptr);
}

bool Mp3Header::loadHeader(QByteArray &&data, int size)
{
    return loadTag(data.constData(), size, &data);
}

// `buffer`, when given, holds `data`: the tag is then kept in it rather than copied.
bool Mp3Header::loadTag(const char *data, int dataSize, QByteArray *buffer)
{
    reset();
    if (dataSize < 10)
        return false;
    if (std::memcmp(data, "ID3", 3) == 0) {
        // The stored size leaves out the 10-byte header: size bytes 00 00 02 01 mean 257, so the
        // tag takes 267 bytes and the audio starts at 267.
        const int size = int(Id3::synchsafe(reinterpret_cast<const uchar *>(data) + 6));
        if (qint64(size) + 10 > dataSize)
            return false;
        tagSize = size;
        audioStart = size + 10;
        const bool footer = uchar(data[3]) == 4 && (uchar(data[5]) & 0x10);
        // Found only when `data` reaches beyond the tag. Callers that pass the tag alone look for
        // the footer themselves and move audioStart afterwards.
        const bool footerFollows = footer && qint64(audioStart) + 3 <= dataSize
                && std::memcmp(data + audioStart, "3DI", 3) == 0;
        // Copied once at most: the tag is edited in place from here on (flags, size,
        // resynchronisation).
        if (buffer) {
            // `data` points into this buffer and the truncation cuts off what follows the tag, so
            // the footer had to be looked for first.
            tag = std::move(*buffer);
            tag.truncate(size + 10);
        } else {
            tag = QByteArray(data, size + 10);
        }
        adoptTag(footerFollows ? dataSize : 0);
    } else {
        // The length is given because the literal contains NULs. audioStart stays 0: without a tag
        // the whole file is audio.
        tag = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
        indexFrames();
    }
    return true;
}

// Decides from the header alone whether the bytes at hand are enough, and otherwise goes to
// loadFromFile(), so both ways yield the same tag for the same file.
bool Mp3Header::loadFromHead(QByteArray headBytes, qint64 fileSize, int fd)
{
    const char *head = headBytes.constData();
    const int headSize = headBytes.size();
    // Fewer bytes than a header of a longer file, a tag beyond the bytes at hand, or one that
    // loadFromFile walks in the file rather than reading it whole: read as loadFromFile reads.
    bool fromFile = headSize < 10 && headSize < fileSize;
    const bool id3 = !fromFile && headSize >= 10 && std::memcmp(head, "ID3", 3) == 0;
    // No tag: ten bytes are enough for loadHeader() to make the fresh one, and a whole file
    // shorter than that fails there.
    if (!fromFile && !id3)
        return loadHeader(head, qMin(headSize, 10));
    const qint64 tagEnd = id3
            ? qint64(Id3::synchsafe(reinterpret_cast<const uchar *>(head) + 6)) + 10
            : 0;
    const bool unsynchronised = id3 && (uchar(head[5]) & 0x80);
    // A 100 KB tag goes to the file walk even if `head` holds it all, because its large frames are
    // to stay in the file. An unsynchronised one is exempt, as its frames cannot be walked before
    // resynchronisation.
    fromFile = fromFile || tagEnd > headSize || (tagEnd > WholeTagRead && !unsynchronised)
            || tagEnd > MaxInMemory;
    if (fromFile) {
        // DontCloseHandle keeps the caller's descriptor open when this local QFile is destroyed.
        // The walk moves the descriptor's offset, which the pread() below does not.
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                       QFileDevice::DontCloseHandle)) {
            reset();
            return false;
        }
        return loadFromFile(file);
    }
    // As loadFromFile reads a small tag: the tag alone, then a 2.4 footer looked for after it.
    if (tagEnd > fileSize) {
        reset();
        return false;
    }
    // The footer's flag and its mark, looked at before the head's buffer becomes the tag.
    const bool footer = uchar(head[3]) == 4 && (uchar(head[5]) & 0x10);
    const bool markInHead = tagEnd + 3 <= headSize;
    const bool markSeen = markInHead && std::memcmp(head + tagEnd, "3DI", 3) == 0;
    if (!loadHeader(std::move(headBytes), int(tagEnd)))
        return false;
    // The footer counts only if all its 10 bytes fit in the file. A tag ending at 267 with a
    // footer puts the audio at 277.
    if (footer && tagEnd + 10 <= fileSize) {
        char mark[3];
        bool present;
        if (markInHead) {
            present = markSeen;
        } else {
            ssize_t r;
            do {
                // Reads again when a signal interrupts it; an error or a short read counts as no
                // footer.
                r = ::pread(fd, mark, 3, off_t(tagEnd));
            } while (r < 0 && errno == EINTR);
            present = r == 3 && std::memcmp(mark, "3DI", 3) == 0;
        }
        if (present)
            audioStart = int(tagEnd + 10);
    }
    return true;
}

// Small or unsynchronised tags are read in one go. Others are walked frame by frame, and each
// frame is either appended to `mem` or noted in fileFrames by its range.
bool Mp3Header::loadFromFile(QFileDevice &file)
{
    reset();
    const qint64 fileSize = file.size();
    if (!file.seek(0))
        return false;
    const QByteArray head = file.read(10);
    if (head.size() < 10 || !head.startsWith("ID3"))
        return loadHeader(head);
    const qint64 tagEnd = qint64(getId3TagSize(head)) + 10;
    if (tagEnd > fileSize)
        return false;
    const int v = uchar(head[3]);
    const bool unsynchronised = uchar(head[5]) & 0x80;
    const bool footer = v == 4 && (uchar(head[5]) & 0x10);
    // Reads the file at the tag's end and so moves its position; it is called only after the tag
    // itself has been read.
    auto footerPresent = [&] {
        if (!footer || tagEnd + 10 > fileSize || !file.seek(tagEnd))
            return false;
        return file.read(3) == "3DI";
    };

    // A small tag, or one whose frames can only be told apart once it is resynchronised, is
    // read whole.
    if (tagEnd <= WholeTagRead || unsynchronised) {
        if (tagEnd > MaxInMemory || !file.seek(0))
            return false;
        const QByteArray data = file.read(tagEnd);
        // `data` ends with the tag, so loadHeader() cannot see a footer; the check that follows
        // supplies it.
        if (data.size() != tagEnd || !loadHeader(data))
            return false;
        if (footerPresent())
            audioStart = int(tagEnd + 10);
        return true;
    }

    TagFileReader reader(file, tagEnd);
    const int header = Id3::frameHeaderSize(v);
    const int ids = Id3::idSize(v);
    const QByteArray first = reader.at(0, qMin<qint64>(tagEnd, 1024));
    if (first.isNull())
        return false;
    const int start = Id3::framesStart(bytes(first), first.size());
    // `mem` begins with the tag header and whatever stands before the first frame, so offsets in
    // it follow the layout of a real tag.
    QByteArray mem = reader.at(0, start);
    qint64 pos = start;
    bool padding = false;
    while (pos + header <= tagEnd) {
        const QByteArray h = reader.at(pos, header);
        if (h.isNull())
            return false;
        // No frame id starts with a zero byte, so the rest of the tag is padding.
        if (h[0] == '\0') {
            padding = true;
            break;
        }
        bool valid = true;
        for (int i = 0; i < ids && valid; ++i)
            valid = (h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= '0' && h[i] <= '9');
        if (!valid)
            break;
        // Worked out in 64 bits, because a damaged 32-bit size near 4294967295 plus the header
        // would overflow before the comparison with tagEnd.
        const qint64 length = header + qint64(Id3::frameBodySize(bytes(h), v));
        if (pos + length > tagEnd)
            break;
        // A 200000-byte picture frame is only noted by its range, while a title frame of that size
        // is still read because the getters need it.
        if (length > KeptInFileAbove && !recordFrame(bytes(h), v)) {
            fileFrames.append({pos, length});
        } else {
            // Checked before the read, so a tag over the limit fails without its bytes being
            // loaded.
            if (mem.size() + length > MaxInMemory)
                return false;
            const QByteArray frame = reader.at(pos, length);
            if (frame.isNull())
                return false;
            mem += frame;
        }
        pos += length;
    }
    // The padding, or what could not be read as frames (the byte-wise search still looks there).
    const qint64 rest = tagEnd - pos;
    // Large padding stays in the file as a range like a frame. Smaller padding, and unreadable
    // bytes of any size within the limit, are kept in `mem`.
    if (padding && rest > KeptInFileAbove) {
        fileFrames.append({pos, rest});
    } else if (rest > 0) {
        if (mem.size() + rest > MaxInMemory)
            return false;
        const QByteArray tail = reader.at(pos, rest);
        if (tail.isNull())
            return false;
        mem += tail;
    }
    tag = mem;
    // Counts the ranges in fileFrames too, so tagSize + 10 can be larger than tag.size(). Edits
    // therefore add or subtract their own length instead of taking the size from `tag`.
    tagSize = int(tagEnd - 10);
    audioStart = int(tagEnd);
    adoptTag(0);
    if (footerPresent())
        audioStart = int(tagEnd + 10);
    return true;
}

// What other tools wrote that this class does not write: the unsynchronisation is undone (2.3
// and earlier: over the whole tag; 2.4: each frame says so itself from now on), and a 2.4
// footer is dropped (`available` > 0 when it was found after the tag in the data).
void Mp3Header::adoptTag(qint64 available)
{
    const int v = version();
    uchar flags = uchar(tag[5]);
    if ((flags & 0x80) && v <= 3) {
        // Resynchronising drops the zero put in after an FF, so FF 00 E0 becomes FF E0 and the tag
        // shrinks. audioStart keeps the old value, since it refers to the file. Taking tagSize
        // from `tag` works here because an unsynchronised tag is always read whole and has no
        // ranges in the file.
        tag = tag.left(10) + Id3::resync(bytes(tag) + 10, tag.size() - 10);
        tagSize = tag.size() - 10;
    } else if ((flags & 0x80) && v == 4) {
        int pos = framesStart();
        while (pos + 10 <= tag.size() && tag[pos] != '\0') {
            const qint64 end = qint64(pos) + 10 + Id3::frameBodySize(bytes(tag) + pos, v);
            if (end > tag.size())
                break;
            // Bit 0x02 of the second flag byte marks this one frame as unsynchronised. It must be
            // set before the tag's own flag is cleared below, or nothing would tell that the
            // frame's data still needs undoing.
            tag[pos + 9] = char(uchar(tag[pos + 9]) | 0x02);
            pos = int(end);
        }
    }
    if (v == 4 && (flags & 0x10) && available >= audioStart + 10)
        audioStart += 10;
    // Clears 0x80 and, in version 4, also the footer bit 0x10; the remaining flags are kept. A
    // version 4 value of 0x90 becomes 0.
    flags &= v == 4 ? 0x6F : 0x7F;
    tag[5] = char(flags);
    updateId3TagSize();
}

int Mp3Header::getId3TagSize(const QByteArray &data) const
{
    if (data.size() < 10)
        return 0;
    return int(Id3::synchsafe(bytes(data) + 6));
}

// Stores the size and re-indexes in one step, so an edit that ends here leaves both header and
// getters right.
void Mp3Header::updateId3TagSize()
{
    if (tag.size() >= 10)
        writeSynchsafe(tag, 6, quint32(qMax(tagSize, 0)));
    indexFrames();
}

int Mp3Header::version() const
{
    return tag.size() > 3 ? uchar(tag[3]) : 3;
}

int Mp3Header::framesStart() const
{
    return tag.size() < 10 ? headerSize : Id3::framesStart(bytes(tag), tag.size());
}

// The in-file frames go in after the last frame held in memory and before any padding, because a
// reader stops at padding and would miss them behind it. The lower bound keeps the place behind
// the tag header when no frame is held.
int Mp3Header::fileFramesPosition() const
{
    if (tag.size() < 10)
        return tag.size();
    return qMax(Id3::frameListEnd(bytes(tag), tag.size()), framesStart());
}

int Mp3Header::getSingleFrameLength(int offset) const
{
    // The size field ends at byte 6 in version 2 (three-letter id, three bytes) and at byte 8
    // otherwise (four and four).
    const int sizeEnd = version() == 2 ? 6 : 8;
    if (offset < 0 || tag.size() < 10 || qint64(offset) + sizeEnd > tag.size())
        return 0;
    return int(Id3::frameBodySize(bytes(tag) + offset, version()));
}

int Mp3Header::findFrame(const char *frameId) const
{
    const int slot = recordSlot(frameId);
    return slot >= 0 ? recordFramePos[slot] : findFrame(QByteArray(frameId, 4));
}

int Mp3Header::findFrame(const QByteArray &frameId) const
{
    // The length is checked first because recordSlot() reads four bytes without asking.
    if (frameId.size() != 4 || tag.size() < 10)
        return -1;
    const int slot = recordSlot(frameId.constData());
    if (slot >= 0)
        return recordFramePos[slot];
    const QByteArray id = Id3::versionId(frameId, version());
    int pos = -1;
    if (id.isEmpty() || Id3::findFrame(bytes(tag), tag.size(), tag.size(), id, &pos) != Id3::Found)
        return -1;
    return pos;
}

// An empty `value` with a result of 0 or more means that the frame is there but has no text.
int Mp3Header::extractId3Frame(QString &value, const QByteArray &frameId) const
{
    value.clear();
    const int pos = findFrame(frameId);
    if (pos >= 0)
        value = Id3::frameText(bytes(tag), tag.size(), pos);
    return pos;
}

int Mp3Header::removeId3Frame(const QByteArray &frameId)
{
    const int pos = findFrame(frameId);
    if (pos < 0)
        return 0;
    // The body size leaves out the frame header, which is added here: a version 3 title "Song" has
    // a body of 5 bytes with its encoding byte and takes 15 in all.
    const qint64 len = qint64(Id3::frameHeaderSize(version())) + getSingleFrameLength(pos);
    // A frame that claims more than the tag holds is left alone rather than cutting the tag.
    if (pos + len > tag.size())
        return 0;
    tag.remove(pos, int(len));
    tagSize -= int(len);
    updateId3TagSize();
    return int(len);
}

// Only the range of `offset` is checked; it must also lie on a frame boundary, or the new frame
// would split another one.
int Mp3Header::insertId3Frame(const QByteArray &payload, const QByteArray &frameId, int offset,
                              char encoding)
{
    if (offset < 0 || offset > tag.size() || payload.isEmpty() || frameId.size() != 4
        || tag.size() < 10)
        return 0;
    const int v = version();
    const QByteArray id = Id3::versionId(frameId, v);
    // The encoding byte belongs to the body, so it is counted here. Version 2 has three bytes for
    // the size, hence the limit of 0xFFFFFF.
    const quint32 size = quint32(payload.size()) + 1;
    if (id.isEmpty() || (v == 2 && size > 0xFFFFFF))
        return 0;
    QByteArray frame = id;
    if (v == 2) {
        frame += char(size >> 16);
        frame += char(size >> 8);
        frame += char(size);
    } else {
        // Four bytes for the size, filled in next, and two flag bytes that stay zero. A body of
        // 200 is written as 00 00 01 48 in version 4 and as 00 00 00 C8 in version 3.
        frame.append(QByteArray(6, '\0'));
        if (v >= 4)
            writeSynchsafe(frame, 4, size);
        else
            writePlain32(frame, 4, size);
    }
    frame.append(encoding);
    frame.append(payload);
    tag.insert(offset, frame);
    tagSize += frame.size();
    updateId3TagSize();
    return frame.size();
}

QString Mp3Header::slotText(int slot) const
{
    const int pos = recordFramePos[slot];
    return pos >= 0 ? Id3::frameText(bytes(tag), tag.size(), pos) : QString();
}

// Replaces by removing and inserting anew at the front of the frame list, where a search meets the
// new frame first. An empty text only removes.
void Mp3Header::setTextFrame(const char *frameId, const QString &text)
{
    const QByteArray id(frameId);
    removeId3Frame(id);
    if (text.isEmpty())
        return;
    char encoding = 0;
    const QByteArray payload = encodeText(text, &encoding);
    insertId3Frame(payload, id, framesStart(), encoding);
}

QString Mp3Header::title() const
{
    return titleText;
}
QString Mp3Header::key() const
{
    return slotText(KeySlot);
}
QString Mp3Header::genre() const
{
    return slotText(GenreSlot);
}
QString Mp3Header::artist() const
{
    return slotText(ArtistSlot);
}
QString Mp3Header::author() const
{
    return slotText(ComposerSlot);
}

// Tries the number straight from the frame's bytes and decodes the text only if that fails. The
// frame holds milliseconds and the remainder is dropped: 215999 gives 215. A missing, negative,
// unreadable or too large value gives 0.
int Mp3Header::length() const
{
    const int pos = recordFramePos[LengthSlot];
    qint64 ms = pos >= 0 ? Id3::frameNumber(bytes(tag), tag.size(), pos, 18) : -1;
    if (ms < 0) {
        bool ok = false;
        ms = slotText(LengthSlot).toLongLong(&ok);
        if (!ok || ms < 0)
            return 0;
    }
    if (ms / 1000 > INT_MAX)
        return 0;
    return int(ms / 1000);
}

// Works like length(), in whole beats: a text that toInt() refuses gives 0, the same as a missing
// frame, and only hasUserBpm() tells the two apart.
int Mp3Header::userBpm() const
{
    const int pos = recordFramePos[BpmSlot];
    const qint64 plain = pos >= 0 ? Id3::frameNumber(bytes(tag), tag.size(), pos, 9) : -1;
    if (plain >= 0)
        return int(plain);
    bool ok = false;
    const int bpm = slotText(BpmSlot).toInt(&ok);
    return ok && bpm >= 0 ? bpm : 0;
}

bool Mp3Header::isTravox() const
{
    const int pos = recordFramePos[CopyrightSlot];
    if (pos < 0)
        return false;
    return Id3::frameText(bytes(tag), tag.size(), pos).toUpper().contains(QLatin1String("TRAVOX"));
}

// Like the other has... methods, tells whether the frame exists, even if its text is empty.
bool Mp3Header::hasTitle() const
{
    return recordFramePos[TitleSlot] >= 0;
}
bool Mp3Header::hasKey() const
{
    return recordFramePos[KeySlot] >= 0;
}
bool Mp3Header::hasGenre() const
{
    return recordFramePos[GenreSlot] >= 0;
}
bool Mp3Header::hasArtist() const
{
    return recordFramePos[ArtistSlot] >= 0;
}
bool Mp3Header::hasAuthor() const
{
    return recordFramePos[ComposerSlot] >= 0;
}
bool Mp3Header::hasLength() const
{
    return recordFramePos[LengthSlot] >= 0;
}
bool Mp3Header::hasUserBpm() const
{
    return recordFramePos[BpmSlot] >= 0;
}
bool Mp3Header::hasLiranoEditParam() const
{
    return recordFramePos[EditSlot] >= 0;
}

void Mp3Header::setTitle(const QString &text)
{
    setTextFrame("TIT2", text);
}
void Mp3Header::setKey(const QString &text)
{
    setTextFrame("TKEY", text);
}
void Mp3Header::setGenre(const QString &text)
{
    setTextFrame("TCON", text);
}
void Mp3Header::setArtist(const QString &text)
{
    setTextFrame("TPE1", text);
}
void Mp3Header::setAuthor(const QString &text)
{
    setTextFrame("TCOM", text);
}

// Zero or less just removes the frame. The product is formed in 64 bits, as 3000000 seconds
// already exceed an int in milliseconds; 215 is stored as "215000", which length() turns back into
// 215.
void Mp3Header::setLength(int seconds)
{
    removeId3Frame("TLEN");
    if (seconds > 0)
        insertId3Frame(QByteArray::number(qint64(seconds) * 1000), "TLEN", framesStart());
}

void Mp3Header::setUserBpm(int bpm)
{
    removeId3Frame("TBPM");
    if (bpm > 0)
        insertId3Frame(QByteArray::number(bpm), "TBPM", framesStart());
}

// The body is four zero bytes, the encoding byte and three of payload. hasLiranoEditParam() asks
// only whether the frame exists, so the content carries no setting here.
void Mp3Header::setLiranoEditParam()
{
    insertId3Frame(QByteArray(3, '\0'), "LEDT", framesStart());
}
