#ifndef SONGBYTES2_H
#define SONGBYTES2_H

#include <QByteArray>
#include <QList>

// More byte builders for song files, beside songbytes.h: ID3v2.2 tags, unsynchronised tags,
// pictures, MIDI events with their own delta times.
namespace songbytes {

// ID3v2.2 frame: three-letter id, 3-byte big-endian size, payload.
QByteArray id3v22Frame(const char *id, const QByteArray &payload);
QByteArray id3v22TextFrame(const char *id, quint8 encoding, const QByteArray &text);
// Picture frame payload: APIC (encoding 0, MIME type, type 3, empty description) or, for 2.2,
// PIC (encoding 0, "JPG", type 3, empty description), then the image bytes.
QByteArray id3Picture(const QByteArray &image, int version = 3);
// The unsynchronisation scheme: a zero byte after every 0xFF that is followed by 0xE0 or more
// or by zero, and after a 0xFF at the end.
QByteArray unsynchronise(const QByteArray &bytes);
// A tag of `version` whose frame area is unsynchronised as a whole (flag 0x80 in the header;
// for 2.4 each frame also gets its own flag and is unsynchronised on its own).
QByteArray id3UnsynchronisedTag(const QList<QByteArray> &frames, int version = 3, int padding = 0);
// A MIDI event: the delta time as a variable-length quantity, then the bytes as given.
QByteArray midiEvent(quint32 delta, const QByteArray &bytes);

} // namespace songbytes

#endif // SONGBYTES2_H
