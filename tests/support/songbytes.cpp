/*
 * Builds song files as byte arrays, from the inside out. The integer helpers feed frames and
 * events, these are joined into tags and tracks, and the tracks into a MIDI file. Lengths are
 * taken from the finished body, so a container is assembled before its header is written. The
 * functions share no state; the pseudo-random ones start their own generator from the caller's
 * seed.
 */
#include "songbytes.h"

#include <QRandomGenerator>

#include <QFile>

namespace songbytes {

namespace {
QByteArray fixedField(const QByteArray &text, int width)
{
    // Cutting first means the padding length cannot be negative.
    QByteArray f = text.left(width);
    f.append(QByteArray(width - f.size(), '\0'));
    return f;
}
} // namespace

QByteArray synchsafe(quint32 value)
{
    // 300 becomes 00 00 02 2C (2 * 128 + 44). Bits above the lowest 28 are dropped.
    QByteArray b(4, '\0');
    b[0] = char((value >> 21) & 0x7F);
    b[1] = char((value >> 14) & 0x7F);
    b[2] = char((value >> 7) & 0x7F);
    b[3] = char(value & 0x7F);
    return b;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray b(4, '\0');
    b[0] = char(value >> 24);
    b[1] = char(value >> 16);
    b[2] = char(value >> 8);
    b[3] = char(value);
    return b;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray b(4, '\0');
    b[0] = char(value);
    b[1] = char(value >> 8);
    b[2] = char(value >> 16);
    b[3] = char(value >> 24);
    return b;
}

QByteArray littleEndian16(quint16 value)
{
    QByteArray b(2, '\0');
    b[0] = char(value);
    b[1] = char(value >> 8);
    return b;
}

QByteArray id3Frame(const char *id, const QByteArray &payload, int version)
{
    // Reads exactly four characters, so the id must have at least that many. The size written
    // below leaves out the ten header bytes.
    QByteArray f(id, 4);
    const quint32 size = quint32(payload.size());
    f += version >= 4 ? synchsafe(size) : bigEndian32(size);
    f += QByteArray(2, '\0');
    f += payload;
    return f;
}

QByteArray id3TextFrame(const char *id, quint8 encoding, const QByteArray &text, int version)
{
    return id3Frame(id, QByteArray(1, char(encoding)) + text, version);
}

QByteArray id3Tag(const QList<QByteArray> &frames, int version, int padding)
{
    QByteArray body;
    for (const QByteArray &f : frames)
        body += f;
    body += QByteArray(padding, '\0');
    QByteArray tag("ID3");
    tag += char(version);
    // A char is appended, not a string: "\0" as a C string would add nothing.
    tag += '\0';
    tag += '\0';
    // Counts frames and padding but not the ten bytes of the tag header.
    tag += synchsafe(quint32(body.size()));
    return tag + body;
}

QByteArray id3v1Tag(const QByteArray &title, const QByteArray &artist, const QByteArray &album,
                    const QByteArray &year, const QByteArray &comment, quint8 genre)
{
    QByteArray t("TAG");
    t += fixedField(title, 30);
    t += fixedField(artist, 30);
    t += fixedField(album, 30);
    t += fixedField(year, 4);
    t += fixedField(comment, 30);
    t += char(genre);
    return t;
}

QByteArray mpegAudio(int bytes)
{
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz frames of 417 bytes with a fixed filler.
    QByteArray frame("\xFF\xFB\x90\x64", 4);
    frame += QByteArray(417 - 4, '\x55');
    QByteArray out;
    out.reserve(bytes);
    // Whole frames are added until there is enough, then the end is cut, so a request below 417
    // bytes gives part of one frame.
    while (out.size() < bytes)
        out += frame;
    out.truncate(bytes);
    return out;
}

QByteArray midiVarLen(quint32 value)
{
    QByteArray b;
    // Built from the lowest seven bits upwards; the bytes put in front carry the continuation bit.
    // 200 gives 81 48, and 0 still gives one byte.
    b.prepend(char(value & 0x7F));
    value >>= 7;
    while (value) {
        b.prepend(char(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    return b;
}

QByteArray midiMeta(quint8 type, const QByteArray &data)
{
    QByteArray e;
    e += '\0';
    e += '\xFF';
    e += char(type);
    e += midiVarLen(quint32(data.size()));
    e += data;
    return e;
}

QByteArray midiTravoxMeta(quint8 kind, const QByteArray &data)
{
    return midiMeta(0x4B, QByteArray(1, char(kind)) + data);
}

QByteArray midiTravoxMarker(quint16 bar, const QByteArray &text)
{
    QByteArray d;
    d += char(bar >> 8);
    d += char(bar & 0xFF);
    return midiTravoxMeta(6, d + text);
}

QByteArray midiKeySignature(quint8 sf, quint8 mi)
{
    QByteArray d;
    // Flats are negative in MIDI and passed as two's complement: 255 stands for one flat.
    d += char(sf);
    d += char(mi);
    return midiMeta(0x59, d);
}

QByteArray midiNote(quint8 channel, quint8 key)
{
    QByteArray e;
    e += '\0';
    e += char(0x90 | (channel & 0x0F));
    e += char(key);
    e += char(100);
    // A delta time precedes its event, so this is the wait before the note off: one quarter note
    // at midiFile()'s default division of 96.
    e += midiVarLen(96);
    e += char(0x80 | (channel & 0x0F));
    e += char(key);
    e += '\0';
    return e;
}

QByteArray midiTrack(const QList<QByteArray> &events)
{
    QByteArray body;
    for (const QByteArray &e : events)
        body += e;
    // The explicit length is needed because the first byte is zero, which would end a C string.
    // Callers must not add their own end of track; this one is counted in the chunk size.
    body += QByteArray("\x00\xFF\x2F\x00", 4);
    return QByteArray("MTrk") + bigEndian32(quint32(body.size())) + body;
}

QByteArray midiFile(const QList<QByteArray> &tracks, int format, int division)
{
    QByteArray f("MThd");
    // The header length: three fields of 16 bits.
    f += bigEndian32(6);
    f += char(format >> 8);
    f += char(format);
    f += char(tracks.size() >> 8);
    f += char(tracks.size());
    f += char(division >> 8);
    f += char(division);
    for (const QByteArray &t : tracks)
        f += t;
    return f;
}

QByteArray mfxHeader(const QByteArray &magic, const QByteArray &title, int headerSize)
{
    QByteArray h(headerSize, '\0');
    // Both replacements are as long as what they replace, so the header keeps its size as long as
    // headerSize is at least 0x7A + 32 = 154.
    h.replace(0, 4, fixedField(magic, 4));
    h.replace(0x7A, 32, fixedField(title, 32));
    return h;
}

QByteArray randomBytes(int bytes, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        out[i] = char(gen.bounded(256));
    return out;
}

QByteArray midiLikeData(int bytes, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out;
    out.reserve(bytes + 64);
    // A few phrases repeated with small variations, like verses and choruses.
    QList<QByteArray> phrases;
    for (int p = 0; p < 8; ++p) {
        QByteArray phrase;
        // 4 to 15 notes of seven bytes each, so a phrase has 28 to 105 bytes.
        const int notes = 4 + int(gen.bounded(12));
        for (int n = 0; n < notes; ++n) {
            const char key = char(48 + gen.bounded(24));
            phrase += char(gen.bounded(4) * 24);
            phrase += char(0x90 | (p & 3));
            phrase += key;
            phrase += char(64 + gen.bounded(40));
            phrase += char(96);
            // Running status: no status byte is repeated, and velocity 0 ends the note.
            phrase += key;
            phrase += char(0);
        }
        phrases.append(phrase);
    }
    while (out.size() < bytes) {
        // On average seven picks in ten repeat a phrase, two add a controller change and one adds
        // 1 to 16 random bytes that break up the repetition.
        const quint32 pick = gen.bounded(10);
        if (pick < 7) {
            out += phrases.at(int(gen.bounded(phrases.size())));
        } else if (pick < 9) {
            out += char(0);
            out += char(0xB0 | gen.bounded(16));
            out += char(gen.bounded(128));
            out += char(gen.bounded(128));
        } else {
            out += randomBytes(1 + int(gen.bounded(16)), gen.generate());
        }
    }
    // The last piece may overshoot; the cut can fall inside an event.
    out.truncate(bytes);
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray titledMp3(const QByteArray &title, quint32 seed)
{
    // The audio part is the same for each song; the seeded bytes at the end keep songs with equal
    // titles apart.
    return id3Tag({id3TextFrame("TIT2", 0, title)}) + mpegAudio(400) + randomBytes(64, seed);
}

} // namespace songbytes
