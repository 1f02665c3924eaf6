#ifndef SONGBYTES_H
#define SONGBYTES_H

#include <QByteArray>
#include <QList>
#include <QString>

// Byte builders for song files in tests: ID3v2/ID3v1 tags, MIDI files with meta events, MFX
// headers. Plain free functions; each returns exactly the bytes described, nothing is fixed up.
namespace songbytes {

// Four bytes, big-endian, seven bits each.
QByteArray synchsafe(quint32 value);
QByteArray bigEndian32(quint32 value);
QByteArray littleEndian32(quint32 value);
QByteArray littleEndian16(quint16 value);

// ID3v2 frame: id, size (synchsafe for version 4, plain big-endian for version 3), two flag
// bytes, payload.
QByteArray id3Frame(const char *id, const QByteArray &payload, int version = 3);
// Text frame payload: the encoding byte followed by the text bytes as given.
QByteArray id3TextFrame(const char *id, quint8 encoding, const QByteArray &text, int version = 3);
// ID3v2 tag: "ID3", version, revision 0, flags 0, synchsafe size of frames + padding, frames,
// `padding` zero bytes.
QByteArray id3Tag(const QList<QByteArray> &frames, int version = 3, int padding = 0);
// 128-byte ID3v1 tag; each field cut or zero-padded to its width (30, 30, 30, 4, 30) and the
// genre byte.
QByteArray id3v1Tag(const QByteArray &title, const QByteArray &artist = QByteArray(),
                    const QByteArray &album = QByteArray(), const QByteArray &year = QByteArray(),
                    const QByteArray &comment = QByteArray(), quint8 genre = 255);
// Some bytes that look like MPEG audio frames (0xFF 0xFB headers and filler).
QByteArray mpegAudio(int bytes);

// MIDI variable-length quantity.
QByteArray midiVarLen(quint32 value);
// Meta event with delta time 0: 0xFF, type, length as a variable-length quantity, data.
QByteArray midiMeta(quint8 type, const QByteArray &data);
// The maker's meta-event 0xFF 0x4B (delta time 0): the length counts the kind byte.
QByteArray midiTravoxMeta(quint8 kind, const QByteArray &data);
// The maker's marker (kind 6): bar big-endian, then the text bytes.
QByteArray midiTravoxMarker(quint16 bar, const QByteArray &text);
// Key signature 0xFF 0x59 0x02 sf mi (delta time 0).
QByteArray midiKeySignature(quint8 sf, quint8 mi);
// A note on and its note off, delta times 0 and 96.
QByteArray midiNote(quint8 channel = 0, quint8 key = 60);
// "MTrk" chunk holding the events followed by end of track.
QByteArray midiTrack(const QList<QByteArray> &events);
// "MThd" header (format, track count, division) followed by the tracks.
QByteArray midiFile(const QList<QByteArray> &tracks, int format = 1, int division = 96);

// MFX header of `headerSize` bytes (512 for _MF3/_MF4, 1024 for _MF5) with the magic and the
// title field (32 bytes at 0x7A, text cut or zero-padded); the rest zero.
QByteArray mfxHeader(const QByteArray &magic, const QByteArray &title, int headerSize = 512);

// A small MP3 song: an ID3v2.3 tag with the title (Latin-1), audio frames and bytes of its own
// from `seed`, so each song's content hash differs.
QByteArray titledMp3(const QByteArray &title, quint32 seed);

// Deterministic pseudo-random bytes (incompressible) from a seed.
QByteArray randomBytes(int bytes, quint32 seed);
// MIDI-like event data of exactly `bytes` bytes: delta times, running notes and controller
// changes with the repetition real songs have, so LZHUF finds matches of many lengths.
QByteArray midiLikeData(int bytes, quint32 seed);

// Writes bytes to a file (parent folders must exist); false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace songbytes

#endif // SONGBYTES_H
