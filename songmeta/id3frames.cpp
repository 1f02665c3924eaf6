#include "songmeta/id3frames.h"

#include "fileops/asciibytes.h"

#include <QtEndian>

#include <cstring>
#include <utility>

namespace Id3 {

namespace {

quint32 plain32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// QChar::isSpace() of the Latin-1 characters, one look-up each.
struct Latin1Spaces
{
    bool space[256] = {};
    constexpr Latin1Spaces()
    {
        for (int c = '\t'; c <= '\r'; ++c)
            space[c] = true;
        space[' '] = space[0x85] = space[0xA0] = true;
    }
};
constexpr Latin1Spaces latin1Spaces;

bool isLatin1Space(uchar c)
{
    return latin1Spaces.space[c];
}

// The most ids one walk looks for.
constexpr int MostIds = 16;

// A frame id of `length` (3 or 4) bytes as one number, for comparing ids in one step.
quint32 idKey(const uchar *id, int length)
{
    quint32 key = quint32(id[0]) | quint32(id[1]) << 8 | quint32(id[2]) << 16;
    if (length == 4)
        key |= quint32(id[3]) << 24;
    return key;
}

// The bytes a frame id is made of: 'A' to 'Z' and '0' to '9', one look-up each.
struct FrameIdBytes
{
    bool allowed[256] = {};
    constexpr FrameIdBytes()
    {
        for (int c = 'A'; c <= 'Z'; ++c)
            allowed[c] = true;
        for (int c = '0'; c <= '9'; ++c)
            allowed[c] = true;
    }
};
constexpr FrameIdBytes frameIdBytes;

// Whether the bytes at `id` can be a frame id: three of them for version 2.2 (`threeLetters`),
// four otherwise. Every byte is tested, without a branch per byte; the fourth byte is read in
// either case, and lies within the frame header that follows the id.
bool isFrameId(const uchar *id, bool threeLetters)
{
    const bool *allowed = frameIdBytes.allowed;
    return allowed[id[0]] & allowed[id[1]] & allowed[id[2]] & (threeLetters | allowed[id[3]]);
}

// frameBodySize, for the walks to have in line.
inline quint32 bodySize(const uchar *frame, int version)
{
    if (version == 2)
        return (quint32(frame[3]) << 16) | (quint32(frame[4]) << 8) | quint32(frame[5]);
    const quint32 size = version >= 4 ? synchsafe(frame + 4) : plain32(frame + 4);
    return qMin<quint32>(size, 0x7FFFFFFF);
}

QString decodeUtf16(const uchar *p, int n, bool bigEndianDefault, bool honourBom)
{
    int pos = 0;
    bool big = bigEndianDefault;
    if (honourBom && n >= 2) {
        if (p[0] == 0xFF && p[1] == 0xFE) {
            big = false;
            pos = 2;
        } else if (p[0] == 0xFE && p[1] == 0xFF) {
            big = true;
            pos = 2;
        }
    }
    // Every unit as it stands, written in place (a trailing odd byte is no unit).
    QString out((n - pos) / 2, Qt::Uninitialized);
    QChar *to = out.data();
    for (; pos + 1 < n; pos += 2) {
        const uchar a = p[pos], b = p[pos + 1];
        *to++ = QChar(big ? ushort(a << 8 | b) : ushort(b << 8 | a));
    }
    return out;
}

struct Walk
{
    Search result = Absent;
    int pos = -1; // the frame found
    int stop = 0; // where the walk stopped
    bool broken = false; // stopped at bytes that are not a frame
};

// The frame list from its start: stops at the frame `id` (when given), at padding, at the end of
// the frame area or at the first bytes that are not a frame.
//
// With `count` ids (`names`), the walk goes on past the frames of the ids it finds (their results
// and places go to results[] and pos[], every other entry left as it was) and stops only where a
// walk for an id it never meets would stop: what one walk per id would give, in one. `Single` (no
// results[]) is a walk for at most one id, which stops at its frame; it is compiled on its own,
// without the bookkeeping of many ids.
template<bool Single>
inline Walk walkFrames(const uchar *tag, int size, int tagEnd, const char *const *names,
                       int idLength, int count, Search *results = nullptr, int *pos = nullptr)
{
    Walk w;
    const int version = tag[3];
    const bool threeLetters = version == 2;
    const int header = frameHeaderSize(version);
    const int ids = idSize(version);
    // A frame's id as idKey makes it, read in one load from the frame header.
    const quint32 idMask = threeLetters ? 0xFFFFFFu : 0xFFFFFFFFu;
    if (idLength != ids)
        count = 0; // no frame of this tag has such an id
    quint32 keys[MostIds];
    count = qMin(count, Single ? 1 : MostIds);
    for (int k = 0; k < count; ++k)
        keys[k] = idKey(reinterpret_cast<const uchar *>(names[k]), ids);
    int left = count;
    // Every frame header the loop reads lies within both the bytes at hand and the frame area;
    // the first one that does not is either past the area (the end of the list) or past the bytes
    // (NeedMore), as the test after the loop tells.
    const int limit = qMin(size, tagEnd);
    int at = framesStart(tag, limit);
    while (qint64(at) + header <= limit) {
        const uchar *frame = tag + at;
        if (!isFrameId(frame, threeLetters)) {
            w.stop = at;
            w.broken = frame[0] != 0; // a zero byte is the padding
            return w;
        }
        const qint64 end = qint64(at) + header + bodySize(frame, version);
        if (end > tagEnd) {
            w.broken = true;
            break;
        }
        if (count > 0) {
            const quint32 key = qFromLittleEndian<quint32>(frame) & idMask;
            if (Single) {
                if (keys[0] == key) {
                    w.result = end > size ? NeedMore : Found;
                    w.pos = at;
                    w.stop = at;
                    return w;
                }
            } else {
                for (int k = 0; k < count; ++k) {
                    if (keys[k] != key || pos[k] >= 0)
                        continue;
                    results[k] = end > size ? NeedMore : Found;
                    pos[k] = at;
                    --left;
                }
                if (left == 0) {
                    w.stop = at; // every id found: where the walk would have gone on no longer
                                 // matters
                    w.result = Found;
                    return w;
                }
            }
        }
        at = int(end);
    }
    w.stop = at;
    if (qint64(at) + header <= tagEnd && !w.broken) {
        w.result = NeedMore;
        return w;
    }
    w.broken = true;
    return w;
}

// findFrame's answer for `id` once the walk `w` met no frame of it.
Search searchRest(const uchar *tag, int size, int tagEnd, const char *id, int idLength,
                  const Walk &w, int *pos)
{
    *pos = -1;
    if (!w.broken)
        return w.result == NeedMore ? NeedMore : Absent;
    if (qint64(w.stop) + idLength > tagEnd)
        return Absent;
    // Byte-wise through the rest.
    const int from = qMax(w.stop, 10);
    const int limit = qMin(size, tagEnd);
    const char *hit = nullptr;
    if (limit - from >= idLength) {
        const QByteArray rest
                = QByteArray::fromRawData(reinterpret_cast<const char *>(tag) + from, limit - from);
        const int at = rest.indexOf(QByteArray::fromRawData(id, idLength));
        if (at >= 0)
            hit = reinterpret_cast<const char *>(tag) + from + at;
    }
    if (!hit)
        return size < tagEnd ? NeedMore : Absent;
    *pos = int(hit - reinterpret_cast<const char *>(tag));
    // The text reaches to the frame's end or to the tag's.
    const int header = frameHeaderSize(tag[3]);
    qint64 end = qint64(*pos) + header;
    if (end <= size)
        end += frameBodySize(tag + *pos, tag[3]);
    return qMin<qint64>(end, tagEnd) > size ? NeedMore : Found;
}

} // namespace

quint32 frameBodySize(const uchar *frame, int version)
{
    return bodySize(frame, version);
}

int framesStart(const uchar *tag, int size)
{
    const int version = size > 3 ? tag[3] : 3;
    if (size < 14 || version == 2 || !(tag[5] & 0x40))
        return 10;
    const quint32 ext = version >= 4 ? synchsafe(tag + 10) : plain32(tag + 10) + 4;
    if (ext < 4 || qint64(ext) + 10 > size)
        return 10;
    return 10 + int(ext);
}

QByteArray versionId(const QByteArray &id, int version)
{
    if (version != 2)
        return id;
    static const char *const names[][2] = {
            {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TCOM", "TCM"}, {"TCON", "TCO"}, {"TBPM", "TBP"},
            {"TKEY", "TKE"}, {"TLEN", "TLE"}, {"TCOP", "TCR"}, {"TALB", "TAL"}, {"TXXX", "TXX"},
            {"COMM", "COM"}, {"APIC", "PIC"}, {"LEDT", "LED"},
    };
    for (const auto &n : names)
        if (id == n[0])
            return QByteArray(n[1]);
    return QByteArray();
}

Search findFrame(const uchar *tag, int size, int tagEnd, const char *id, int idLength, int *pos,
                 int *walkEnd)
{
    *pos = -1;
    if (idLength != idSize(tag[3]))
        return Absent;
    const Walk w = walkFrames<true>(tag, size, tagEnd, &id, idLength, 1);
    if (walkEnd)
        *walkEnd = w.stop;
    if (w.pos >= 0 || w.result == NeedMore) {
        *pos = w.pos;
        return w.result;
    }
    return searchRest(tag, size, tagEnd, id, idLength, w, pos);
}

void findFrames(const uchar *tag, int size, int tagEnd, const char *const *ids, int idLength,
                int count, Search *results, int *pos)
{
    for (int k = 0; k < count; ++k) {
        results[k] = Absent;
        pos[k] = -1;
    }
    if (idLength != idSize(tag[3]))
        return;
    // One walk for up to MostIds ids.
    for (int first = 0; first < count; first += MostIds) {
        const int n = qMin(MostIds, count - first);
        const Walk w = walkFrames<false>(tag, size, tagEnd, ids + first, idLength, n,
                                         results + first, pos + first);
        for (int k = first; k < first + n; ++k) {
            if (pos[k] < 0)
                results[k] = searchRest(tag, size, tagEnd, ids[k], idLength, w, &pos[k]);
        }
    }
}

int frameListEnd(const uchar *tag, int size)
{
    return walkFrames<true>(tag, size, size, nullptr, idSize(tag[3]), 0).stop;
}

namespace {

// The text bytes of the text frame at `pos`: its encoding byte, and where the bytes after it
// start and how many lie within `size`. False for a frame with no text to read (compressed,
// encrypted, an unknown encoding, no bytes).
struct TextBytes
{
    uchar encoding;
    const uchar *raw;
    int count;
    bool unsynchronised;
};

inline bool textBytes(const uchar *tag, int size, int pos, TextBytes *t)
{
    const int version = tag[3];
    const int header = frameHeaderSize(version);
    if (pos < 0 || qint64(pos) + header >= size)
        return false;
    qint64 body = bodySize(tag + pos, version);
    qint64 start = pos + header;
    bool unsynchronised = false;
    if (version == 3) {
        const uchar flags = tag[pos + 9];
        if (flags & 0xC0) // compressed or encrypted
            return false;
        if (flags & 0x20) { // group id
            ++start;
            --body;
        }
    } else if (version >= 4) {
        const uchar flags = tag[pos + 9];
        if (flags & 0x0C) // compressed or encrypted
            return false;
        if (flags & 0x01) { // data length indicator
            start += 4;
            body -= 4;
        }
        unsynchronised = (flags & 0x02) || (tag[5] & 0x80);
    }
    if (body < 1 || start >= size)
        return false;
    t->encoding = tag[start];
    if (t->encoding > 3)
        return false;
    t->count = int(qMin<qint64>(body - 1, size - start - 1));
    t->raw = tag + start + 1;
    t->unsynchronised = unsynchronised;
    return true;
}

// The text of `t` up to the NUL, the spaces around it cut off, when it is plain ASCII in ISO-8859-1
// or UTF-8 (the two read such bytes alike) and not unsynchronised: t.raw[*begin, *end).
inline bool asciiText(const TextBytes &t, int *begin, int *end)
{
    if (t.unsynchronised || (t.encoding != 0 && t.encoding != 3))
        return false;
    const void *nul = std::memchr(t.raw, 0, size_t(t.count));
    int e = nul ? int(static_cast<const uchar *>(nul) - t.raw) : t.count;
    if (!isAscii(t.raw, size_t(e)))
        return false;
    int b = 0;
    while (b < e && isLatin1Space(t.raw[b]))
        ++b;
    while (e > b && isLatin1Space(t.raw[e - 1]))
        --e;
    *begin = b;
    *end = e;
    return true;
}

} // namespace

bool frameAscii(const uchar *tag, int size, int pos, const char **text, int *length)
{
    TextBytes t;
    int begin, end;
    if (!textBytes(tag, size, pos, &t) || !asciiText(t, &begin, &end))
        return false;
    *text = reinterpret_cast<const char *>(t.raw) + begin;
    *length = end - begin;
    return true;
}

namespace {

// The ISO-8859-1 text of `n` bytes at `raw`: up to the NUL and trimmed as the text would be, but
// on the bytes (one conversion, or none).
void latin1Text(const uchar *raw, int n, int *begin, int *end)
{
    const void *nul = std::memchr(raw, 0, size_t(n));
    int e = nul ? int(static_cast<const uchar *>(nul) - raw) : n;
    int b = 0;
    while (b < e && isLatin1Space(raw[b]))
        ++b;
    while (e > b && isLatin1Space(raw[e - 1]))
        --e;
    *begin = b;
    *end = e;
}

} // namespace

bool frameLatin1(const uchar *tag, int size, int pos, const char **text, int *length)
{
    TextBytes t;
    if (!textBytes(tag, size, pos, &t) || t.unsynchronised || t.encoding != 0)
        return false;
    int begin, end;
    latin1Text(t.raw, t.count, &begin, &end);
    *text = reinterpret_cast<const char *>(t.raw) + begin;
    *length = end - begin;
    return true;
}

QString frameText(const uchar *tag, int size, int pos)
{
    TextBytes t;
    if (!textBytes(tag, size, pos, &t))
        return QString();
    int begin, end;
    if (asciiText(t, &begin, &end))
        return QString::fromLatin1(reinterpret_cast<const char *>(t.raw) + begin, end - begin);
    const uchar *raw = t.raw;
    QByteArray clean;
    if (t.unsynchronised) {
        clean = resync(raw, t.count);
        raw = reinterpret_cast<const uchar *>(clean.constData());
    }
    const int n = t.unsynchronised ? clean.size() : t.count;

    QString text;
    switch (t.encoding) {
    case 0: {
        int begin, end;
        latin1Text(raw, n, &begin, &end);
        return QString::fromLatin1(reinterpret_cast<const char *>(raw) + begin, end - begin);
    }
    case 1:
        text = decodeUtf16(raw, n, false, true);
        break;
    case 2:
        text = decodeUtf16(raw, n, true, false);
        break;
    default:
        text = QString::fromUtf8(reinterpret_cast<const char *>(raw), n);
        break;
    }
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return std::move(text).trimmed();
}

qint64 frameNumber(const uchar *tag, int size, int pos, int maxDigits)
{
    TextBytes t;
    int begin, end;
    if (!textBytes(tag, size, pos, &t) || !asciiText(t, &begin, &end))
        return -1;
    if (end == begin || end - begin > maxDigits)
        return -1;
    qint64 value = 0;
    for (int i = begin; i < end; ++i) {
        if (t.raw[i] < '0' || t.raw[i] > '9')
            return -1;
        value = value * 10 + (t.raw[i] - '0');
    }
    return value;
}

QByteArray resync(const uchar *data, int size)
{
    QByteArray out;
    out.reserve(size);
    for (int i = 0; i < size; ++i) {
        out.append(char(data[i]));
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00)
            ++i;
    }
    return out;
}

QString v1Title(const uchar *tag)
{
    const void *nul = std::memchr(tag + 3, 0, 30);
    const int n = nul ? int(static_cast<const uchar *>(nul) - (tag + 3)) : 30;
    return QString::fromLatin1(reinterpret_cast<const char *>(tag + 3), n).trimmed();
}

} // namespace Id3
