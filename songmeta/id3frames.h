#ifndef ID3FRAMES_H
#define ID3FRAMES_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The frame list of an ID3v2 tag, read from raw bytes: shared by the tag editor (Mp3Header) and
// the player's quick title reader, so that both find the same frame and decode it the same way.
// `tag` points at the tag header ("ID3"); `size` is the number of bytes at hand, `tagEnd` the end
// of the frame area the header declares (10 + its size). When only the first bytes of a file were
// read, `size` may be smaller than `tagEnd`.
namespace Id3 {

enum Search { Found, Absent, NeedMore };

// Version 2.2 frames have three-letter ids and 3-byte sizes behind a 6-byte header; 2.3 and 2.4
// frames four-letter ids and 10-byte headers (sizes plain in 2.3, synchsafe in 2.4).
inline int frameHeaderSize(int version)
{
    return version == 2 ? 6 : 10;
}
inline int idSize(int version)
{
    return version == 2 ? 3 : 4;
}

inline quint32 synchsafe(const uchar *p)
{
    return (quint32(p[0] & 0x7F) << 21) | (quint32(p[1] & 0x7F) << 14) | (quint32(p[2] & 0x7F) << 7)
            | quint32(p[3] & 0x7F);
}
// The size field of the frame whose header starts at `frame`.
quint32 frameBodySize(const uchar *frame, int version);
// Where the frames start: after the 10-byte header and, when its flag says so, the extended
// header (2.3 and 2.4; the 2.2 flag of that bit means compression).
int framesStart(const uchar *tag, int size);
// The frame id of this tag's version for a four-letter id: the 2.2 name ("TIT2" -> "TT2"), or
// an empty array when 2.2 has none.
QByteArray versionId(const QByteArray &id, int version);

// Finds the frame by walking the frame list, so an id inside another frame's data (a comment, a
// picture) is never taken for a frame. Where the list cannot be followed any further (a corrupt
// tag, or a writer that used the other version's size form) the rest of the tag is searched
// byte-wise. NeedMore: the answer lies beyond `size`. *pos is the frame's offset; *walkEnd, when
// given, the place where the walk stopped (padding, end of the list, or the first byte it could
// not read as a frame).
// `id` is `idLength` bytes long, in the id form of this tag's version (any other length finds
// nothing).
Search findFrame(const uchar *tag, int size, int tagEnd, const char *id, int idLength, int *pos,
                 int *walkEnd = nullptr);
inline Search findFrame(const uchar *tag, int size, int tagEnd, const QByteArray &id, int *pos,
                        int *walkEnd = nullptr)
{
    return findFrame(tag, size, tagEnd, id.constData(), id.size(), pos, walkEnd);
}

// findFrame for `count` ids at once, in one walk (for up to 16 of them): results[i] and pos[i] are
// what findFrame gives for ids[i] (each `idLength` bytes long, the id form of this tag's version).
void findFrames(const uchar *tag, int size, int tagEnd, const char *const *ids, int idLength,
                int count, Search *results, int *pos);

// Where a walk of the whole frame list stops: at the padding, at the end of the frame area or at
// the first bytes that are not a frame. New frames and frames kept out of memory go there.
int frameListEnd(const uchar *tag, int size);

// Text of the text frame at `pos` (which lies within `size`): the encoding byte, then ISO-8859-1,
// UTF-16 with or without byte-order mark, UTF-16BE or UTF-8; up to the first NUL, trimmed. A
// compressed or encrypted frame, or an unknown encoding, gives an empty text. The text is clipped
// at `size`.
QString frameText(const uchar *tag, int size, int pos);
// frameText's text when it is plain ASCII (ISO-8859-1 or UTF-8 bytes below 0x80 up to the NUL, not
// unsynchronised): its bytes, which are its UTF-8 as well, at *text for *length, within `tag`.
// False for any other text, which only frameText reads.
bool frameAscii(const uchar *tag, int size, int pos, const char **text, int *length);
// frameText's text when it is ISO-8859-1 (encoding 0, not unsynchronised): its bytes, one a
// character, at *text for *length, within `tag`. False for any other text.
bool frameLatin1(const uchar *tag, int size, int pos, const char **text, int *length);

// The number the text of the text frame at `pos` stands for, when that text (as frameText gives
// it) is 1 to `maxDigits` ASCII digits and nothing else, read without making the text; -1 for
// any other text (frameText and QString's reading of numbers tell what it means then).
qint64 frameNumber(const uchar *tag, int size, int pos, int maxDigits);

// Removes the unsynchronisation scheme: every 0xFF 0x00 becomes 0xFF.
QByteArray resync(const uchar *data, int size);

// Title of a 128-byte ID3v1 tag ("TAG", 30-byte title): ISO-8859-1 up to the first NUL, trimmed.
QString v1Title(const uchar *tag);

} // namespace Id3

#endif // ID3FRAMES_H
