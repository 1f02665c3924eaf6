#include "songmeta/id3frames.h"

#include <cstring>

namespace Id3 {

namespace {

quint32 plain32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool isFrameIdByte(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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
    QString out;
    out.reserve((n - pos) / 2);
    for (; pos + 1 < n; pos += 2) {
        const uchar a = p[pos], b = p[pos + 1];
        out.append(QChar(big ? ushort(a << 8 | b) : ushort(b << 8 | a)));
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
Walk walkFrames(const uchar *tag, int size, int tagEnd, const QByteArray &id)
{
    Walk w;
    const int version = tag[3];
    const int header = frameHeaderSize(version);
    const int ids = idSize(version);
    int pos = framesStart(tag, qMin(size, tagEnd));
    while (qint64(pos) + header <= tagEnd) {
        if (pos + header > size) {
            w.result = NeedMore;
            w.stop = pos;
            return w;
        }
        if (tag[pos] == 0) {
            w.stop = pos; // padding
            return w;
        }
        bool valid = true;
        for (int i = 0; i < ids && valid; ++i)
            valid = isFrameIdByte(tag[pos + i]);
        if (!valid) {
            w.broken = true;
            break;
        }
        const qint64 end = qint64(pos) + header + frameBodySize(tag + pos, version);
        if (end > tagEnd) {
            w.broken = true;
            break;
        }
        if (!id.isEmpty() && std::memcmp(tag + pos, id.constData(), size_t(ids)) == 0) {
            w.result = end > size ? NeedMore : Found;
            w.pos = pos;
            w.stop = pos;
            return w;
        }
        pos = int(end);
    }
    w.stop = pos;
    w.broken = true;
    return w;
}

} // namespace

quint32 synchsafe(const uchar *p)
{
    return (quint32(p[0] & 0x7F) << 21) | (quint32(p[1] & 0x7F) << 14) | (quint32(p[2] & 0x7F) << 7)
            | quint32(p[3] & 0x7F);
}

quint32 frameBodySize(const uchar *frame, int version)
{
    if (version == 2)
        return (quint32(frame[3]) << 16) | (quint32(frame[4]) << 8) | quint32(frame[5]);
    const quint32 size = version >= 4 ? synchsafe(frame + 4) : plain32(frame + 4);
    return qMin<quint32>(size, 0x7FFFFFFF);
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

Search findFrame(const uchar *tag, int size, int tagEnd, const QByteArray &id, int *pos,
                 int *walkEnd)
{
    *pos = -1;
    const int ids = idSize(tag[3]);
    if (id.size() != ids)
        return Absent;
    const Walk w = walkFrames(tag, size, tagEnd, id);
    if (walkEnd)
        *walkEnd = w.stop;
    if (!w.broken || w.result != Absent) {
        *pos = w.pos;
        return w.result;
    }
    if (qint64(w.stop) + ids > tagEnd)
        return Absent;
    // Byte-wise through the rest.
    const int from = qMax(w.stop, 10);
    const int limit = qMin(size, tagEnd);
    const char *hit = nullptr;
    if (limit - from >= ids) {
        const QByteArray rest
                = QByteArray::fromRawData(reinterpret_cast<const char *>(tag) + from, limit - from);
        const int at = rest.indexOf(id);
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

int frameListEnd(const uchar *tag, int size)
{
    return walkFrames(tag, size, size, QByteArray()).stop;
}

QString frameText(const uchar *tag, int size, int pos)
{
    const int version = tag[3];
    const int header = frameHeaderSize(version);
    if (pos < 0 || qint64(pos) + header >= size)
        return QString();
    qint64 body = frameBodySize(tag + pos, version);
    qint64 start = pos + header;
    bool unsynchronised = false;
    if (version == 3) {
        const uchar flags = tag[pos + 9];
        if (flags & 0xC0) // compressed or encrypted
            return QString();
        if (flags & 0x20) { // group id
            ++start;
            --body;
        }
    } else if (version >= 4) {
        const uchar flags = tag[pos + 9];
        if (flags & 0x0C) // compressed or encrypted
            return QString();
        if (flags & 0x01) { // data length indicator
            start += 4;
            body -= 4;
        }
        unsynchronised = (flags & 0x02) || (tag[5] & 0x80);
    }
    if (body < 1 || start >= size)
        return QString();
    const uchar encoding = tag[start];
    if (encoding > 3)
        return QString();
    const int count = int(qMin<qint64>(body - 1, size - start - 1));
    const uchar *raw = tag + start + 1;
    QByteArray clean;
    if (unsynchronised) {
        clean = resync(raw, count);
        raw = reinterpret_cast<const uchar *>(clean.constData());
    }
    const int n = unsynchronised ? clean.size() : count;

    QString text;
    switch (encoding) {
    case 0: {
        const void *nul = std::memchr(raw, 0, size_t(n));
        text = QString::fromLatin1(reinterpret_cast<const char *>(raw),
                                   nul ? int(static_cast<const uchar *>(nul) - raw) : n);
        break;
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
    return text.trimmed();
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
