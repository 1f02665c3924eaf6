/*
 * Decodes and edits a song file's header in place, as bytes at fixed offsets. loadHeader() has to
 * succeed first: it checks the size and the magic, then keeps the bytes that the getters decode
 * and the setters overwrite. Without a loaded header the buffer is empty, so the getters give an
 * empty text or 0 and the setters do nothing. Edits never change the buffer's length.
 */
#include "mfxheader.h"

#include "songmeta/songinfo.h"

namespace {
// Field offsets and sizes in the header.
constexpr int TempoPos = 38;
constexpr int LongNamePos = 42, LongNameSize = 13;
constexpr int CopyrightPos = 90, CopyrightSize = 20;
// From the title to the genre the fields touch: the title ends at 122 + 32 = 154, where the editor
// text begins, and that ends at 154 + 31 = 185, the flags byte. One byte too many would spoil the
// next field.
constexpr int TitlePos = 122;
constexpr int EditorPos = 154, EditorSize = 31;
constexpr int FlagsPos = 185;
constexpr int AuthorPos = 186;
constexpr int ArtistPos = 218;
constexpr int GenrePos = 250;
constexpr int TextFieldSize = 32;
constexpr int SizePos = 4;
constexpr int OrigSizePos = 12;
} // namespace

bool MfxHeader::loadHeader(const QByteArray &data)
{
    // Cleared before the checks, so a refused file leaves no text of the previous one.
    m_header.clear();
    if (data.size() < ShortHeaderSize)
        return false;
    int type = SongInfo::TypeUnknown;
    if (data.startsWith("_MF3")) {
        type = SongInfo::TypeMf3;
    } else if (data.startsWith("_MF4")) {
        type = SongInfo::TypeMf4;
    } else if (data.startsWith("_MF5")) {
        if (data.size() < LongHeaderSize)
            return false;
        type = SongInfo::TypeMf5;
    }
    m_fileType = type;
    if (type == SongInfo::TypeUnknown)
        return false;
    m_header = data;
    return true;
}

QString MfxHeader::text(int offset, int size) const
{
    if (offset + size > m_header.size())
        return QString();
    QByteArray field = m_header.mid(offset, size);
    // A text that fills its field has no NUL; then the whole field is taken.
    const int nul = field.indexOf('\0');
    if (nul >= 0)
        field.truncate(nul);
    return QString::fromUtf8(field).trimmed();
}

QString MfxHeader::copyright() const
{
    return text(CopyrightPos, CopyrightSize);
}

QString MfxHeader::title() const
{
    return text(TitlePos, TextFieldSize);
}

QString MfxHeader::editor() const
{
    return text(EditorPos, EditorSize);
}

QString MfxHeader::author() const
{
    return text(AuthorPos, TextFieldSize);
}

QString MfxHeader::artist() const
{
    return text(ArtistPos, TextFieldSize);
}

QString MfxHeader::genre() const
{
    return text(GenrePos, TextFieldSize);
}

QString MfxHeader::longName() const
{
    return text(LongNamePos, LongNameSize);
}

char MfxHeader::flags() const
{
    return m_header.size() > FlagsPos ? m_header.at(FlagsPos) : char(0);
}

int MfxHeader::tempo() const
{
    if (m_header.size() < TempoPos + 2)
        return 0;
    // Little-endian, and through quint8 because a plain char may be signed: a byte of 0x80 or more
    // would turn negative. Bytes 2C 01 give 44 + 256 = 300.
    return quint8(m_header.at(TempoPos)) | (quint8(m_header.at(TempoPos + 1)) << 8);
}

bool MfxHeader::hasValidTempo() const
{
    const int t = tempo();
    return t >= 1 && t <= 499;
}

QByteArray MfxHeader::textFieldBytes(const QString &text)
{
    // Whole characters only: a cut inside a UTF-8 sequence (or a surrogate pair) would read
    // back as a replacement character.
    QByteArray bytes;
    // Each UTF-16 unit takes at least one byte, so units beyond the 32nd could not fit.
    const QString cut = text.left(TextFieldSize);
    int i = 0;
    while (i < cut.size()) {
        const int units = (cut.at(i).isHighSurrogate() && i + 1 < cut.size()
                           && cut.at(i + 1).isLowSurrogate())
                ? 2
                : 1;
        const QByteArray encoded = cut.mid(i, units).toUtf8();
        // After 31 ASCII letters a two-byte character would make 33, so the loop stops and one NUL
        // fills the field.
        if (bytes.size() + encoded.size() > TextFieldSize)
            break;
        bytes += encoded;
        i += units;
    }
    bytes.append(QByteArray(TextFieldSize - bytes.size(), '\0'));
    return bytes;
}

void MfxHeader::setText(int offset, const QString &text)
{
    if (offset + TextFieldSize > m_header.size())
        return;
    // 32 bytes replace 32, so later fields keep their offsets and no tail of a longer old text
    // remains.
    m_header.replace(offset, TextFieldSize, textFieldBytes(text));
}

void MfxHeader::setTitle(const QString &text)
{
    setText(TitlePos, text);
}

void MfxHeader::setAuthor(const QString &text)
{
    setText(AuthorPos, text);
}

void MfxHeader::setArtist(const QString &text)
{
    setText(ArtistPos, text);
}

void MfxHeader::setGenre(const QString &text)
{
    setText(GenrePos, text);
}

void MfxHeader::putLittleEndian(int offset, int bytes, quint32 value)
{
    if (offset + bytes > m_header.size())
        return;
    for (int i = 0; i < bytes; ++i)
        m_header[offset + i] = char((value >> (8 * i)) & 0xff);
}

void MfxHeader::setSize(unsigned size)
{
    putLittleEndian(SizePos, 4, size);
}

void MfxHeader::setOrigSize(unsigned size)
{
    putLittleEndian(OrigSizePos, 4, size);
}

void MfxHeader::setTempo(int bpm)
{
    putLittleEndian(TempoPos, 2, quint32(bpm) & 0xffff);
}

void MfxHeader::setFlag(FlagsEnum flag)
{
    // Flags are only added here; the other bits of the byte stay as they were.
    if (m_header.size() > FlagsPos)
        m_header[FlagsPos] = char(m_header.at(FlagsPos) | char(flag));
}
