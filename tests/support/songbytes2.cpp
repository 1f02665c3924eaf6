/*
 * Assembles song-file bytes for tests by appending fields to QByteArrays. Finished frames go as a
 * list into the tag builder, which unsynchronises them and then puts the ten-byte header with the
 * resulting size in front. Synchsafe sizes and variable-length numbers come from songbytes.h.
 */
#include "songbytes2.h"

#include "songbytes.h"

namespace songbytes {

QByteArray id3v22Frame(const char *id, const QByteArray &payload)
{
    QByteArray f(id, 3);
    const quint32 size = quint32(payload.size());
    // A payload of 0x012345 bytes gives 01 23 45; size bits above the lowest 24 are dropped.
    f += char(size >> 16);
    f += char(size >> 8);
    f += char(size);
    return f + payload;
}

QByteArray id3v22TextFrame(const char *id, quint8 encoding, const QByteArray &text)
{
    return id3v22Frame(id, QByteArray(1, char(encoding)) + text);
}

QByteArray id3Picture(const QByteArray &image, int version)
{
    // The explicit lengths are needed because the literals contain zero bytes, where a plain C
    // string would end.
    if (version == 2)
        return QByteArray("\0JPG\x03\0", 6) + image;
    return QByteArray("\0image/jpeg\0\x03\0", 14) + image;
}

QByteArray unsynchronise(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 64 + 1);
    for (int i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (uchar(bytes[i]) == 0xFF
            && (i + 1 == bytes.size() || uchar(bytes[i + 1]) >= 0xE0 || bytes[i + 1] == '\0'))
            out += '\0';
    }
    return out;
}

QByteArray id3UnsynchronisedTag(const QList<QByteArray> &frames, int version, int padding)
{
    QByteArray body;
    for (const QByteArray &f : frames) {
        if (version == 4) {
            // Each frame unsynchronised on its own, its size that of the stored bytes.
            const QByteArray data = unsynchronise(f.mid(10));
            QByteArray header = f.left(10);
            header.replace(4, 4, synchsafe(quint32(data.size())));
            header[9] = char(uchar(header[9]) | 0x02);
            body += header + data;
        } else {
            body += f;
        }
    }
    if (version != 4)
        body = unsynchronise(body);
    // Padding goes in after unsynchronising, so it stays as given, but it still counts in the
    // header's size.
    body += QByteArray(padding, '\0');
    QByteArray tag("ID3");
    tag += char(version);
    tag += '\0';
    tag += char(0x80);
    tag += synchsafe(quint32(body.size()));
    return tag + body;
}

QByteArray midiEvent(quint32 delta, const QByteArray &bytes)
{
    return midiVarLen(delta) + bytes;
}

} // namespace songbytes
