/*
 * Builds complete MIDI and MFX songs in memory; mfx() packs a stream such as midi() returns behind
 * a header from mfxHeader() and writes the sizes, and mfxPayload() unpacks it again.
 */
#include "songfiles.h"

#include "support/songbytes.h"

#include "songmeta/lzhuff.h"

namespace songfiles {

QByteArray midi(const QList<QByteArray> &headEvents, int format)
{
    QList<QByteArray> events = headEvents;
    events.append(songbytes::midiNote());
    QList<QByteArray> tracks = {songbytes::midiTrack(events)};
    if (format != 0)
        tracks.append(songbytes::midiTrack({songbytes::midiNote(1, 64)}));
    return songbytes::midiFile(tracks, format);
}

QByteArray mfxHeader(const QByteArray &magic, const QMap<int, QByteArray> &fields)
{
    QByteArray h = songbytes::mfxHeader(magic, QByteArray(), magic == "_MF5" ? 1024 : 512);
    // Each value overwrites as many bytes as it has, so the header keeps its length while fields
    // end inside it.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        h.replace(it.key(), it.value().size(), it.value());
    return h;
}

QByteArray mfx(const QByteArray &header, const QByteArray &midiData)
{
    QByteArray data = midiData;
    if (header.startsWith("_MF4"))
        data.insert(data.indexOf("MTrk") + 8, QByteArray::fromHex("ff00ff"));
    QByteArray packed;
    LzHuff().compress(data, packed);
    QByteArray h = header;
    h.replace(4, 4, songbytes::littleEndian32(quint32(h.size() + packed.size())));
    // This is the size before packing, so for "_MF4" it counts the three inserted bytes.
    h.replace(12, 4, songbytes::littleEndian32(quint32(data.size())));
    return h + packed;
}

QByteArray mfxPayload(const QByteArray &file)
{
    QByteArray out;
    LzHuff().expand(file.mid(file.startsWith("_MF5") ? 1024 : 512), out);
    return out;
}

} // namespace songfiles
