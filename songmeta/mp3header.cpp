#include "songmeta/mp3header.h"

#include "songmeta/songinfo.h"

#include <climits>

namespace {

const int kFrameHeader = 10;

quint32 readSynchsafe(const QByteArray &b, int pos)
{
    return (quint32(uchar(b[pos]) & 0x7F) << 21) | (quint32(uchar(b[pos + 1]) & 0x7F) << 14)
            | (quint32(uchar(b[pos + 2]) & 0x7F) << 7) | (quint32(uchar(b[pos + 3]) & 0x7F));
}

quint32 readPlain32(const QByteArray &b, int pos)
{
    return (quint32(uchar(b[pos])) << 24) | (quint32(uchar(b[pos + 1])) << 16)
            | (quint32(uchar(b[pos + 2])) << 8) | quint32(uchar(b[pos + 3]));
}

void writeSynchsafe(QByteArray &b, int pos, quint32 v)
{
    b[pos] = char((v >> 21) & 0x7F);
    b[pos + 1] = char((v >> 14) & 0x7F);
    b[pos + 2] = char((v >> 7) & 0x7F);
    b[pos + 3] = char(v & 0x7F);
}

void writePlain32(QByteArray &b, int pos, quint32 v)
{
    b[pos] = char(v >> 24);
    b[pos + 1] = char(v >> 16);
    b[pos + 2] = char(v >> 8);
    b[pos + 3] = char(v);
}

bool isFrameIdByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

QString decodeUtf16(const QByteArray &bytes, bool bigEndianDefault, bool honourBom)
{
    int pos = 0;
    bool big = bigEndianDefault;
    if (honourBom && bytes.size() >= 2) {
        const uchar b0 = uchar(bytes[0]), b1 = uchar(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            big = false;
            pos = 2;
        } else if (b0 == 0xFE && b1 == 0xFF) {
            big = true;
            pos = 2;
        }
    }
    QString out;
    out.reserve((bytes.size() - pos) / 2);
    for (; pos + 1 < bytes.size(); pos += 2) {
        const uchar a = uchar(bytes[pos]), b = uchar(bytes[pos + 1]);
        out.append(QChar(big ? ushort(a << 8 | b) : ushort(b << 8 | a)));
    }
    return out;
}

// Encoding byte and payload for a text: Latin-1 when every character has a Latin-1 byte
// (ASCII texts stay byte for byte as before), otherwise UTF-16 with a byte-order mark, which
// ID3v2.3 and 2.4 readers (and the player's quick title reader) all understand.
QByteArray encodeText(const QString &text, char *encoding)
{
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
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

} // namespace

Mp3Header::Mp3Header() : headerSize(10), tagSize(0), audioStart(0), m_fileType(SongInfo::TypeMp3)
{ }

bool Mp3Header::loadHeader(const QByteArray &data)
{
    tag.clear();
    tagSize = 0;
    audioStart = 0;
    m_fileType = SongInfo::TypeMp3;
    headerSize = 10;
    if (data.size() < 10)
        return false;
    if (data.startsWith("ID3")) {
        const int size = getId3TagSize(data);
        if (qint64(size) + 10 > data.size())
            return false;
        tag = data.left(size + 10);
        tagSize = size;
        audioStart = size + 10;
    } else {
        tag = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    }
    return true;
}

int Mp3Header::getId3TagSize(const QByteArray &data) const
{
    if (data.size() < 10)
        return 0;
    return int(readSynchsafe(data, 6));
}

void Mp3Header::updateId3TagSize()
{
    if (tag.size() >= 10)
        writeSynchsafe(tag, 6, quint32(qMax(tagSize, 0)));
}

// Version 2.4 stores frame sizes synchsafe, 2.3 and earlier as plain 32-bit numbers.
bool Mp3Header::synchsafeFrameSizes() const
{
    return tag.size() > 3 && uchar(tag[3]) >= 4;
}

// Frames start after the tag header and, when the flag says so, the extended header.
int Mp3Header::framesStart() const
{
    if (tag.size() < 14 || !(uchar(tag[5]) & 0x40))
        return headerSize;
    const quint32 ext = synchsafeFrameSizes() ? readSynchsafe(tag, 10) : readPlain32(tag, 10) + 4;
    if (ext < 4 || qint64(ext) + headerSize > tag.size())
        return headerSize;
    return headerSize + int(ext);
}

int Mp3Header::getSingleFrameLength(int offset) const
{
    if (offset < 0 || qint64(offset) + 8 > tag.size())
        return 0;
    const quint32 size
            = synchsafeFrameSizes() ? readSynchsafe(tag, offset + 4) : readPlain32(tag, offset + 4);
    return int(qMin<quint32>(size, 0x7FFFFFFF));
}

// Walks the frame list so that a frame identifier inside another frame's data (a comment,
// a picture) is never taken for a frame. When the list cannot be followed any further (a
// corrupt tag, or a writer that used the other version's size form) the rest of the tag is
// searched byte-wise, which still finds the small text frames the player needs.
int Mp3Header::findFrame(const QByteArray &frameId) const
{
    if (frameId.size() != 4)
        return -1;
    int pos = framesStart();
    while (pos + kFrameHeader <= tag.size()) {
        if (tag[pos] == '\0')
            return -1; // padding
        bool valid = true;
        for (int i = 0; i < 4 && valid; ++i)
            valid = isFrameIdByte(tag[pos + i]);
        if (!valid)
            break;
        const qint64 end = qint64(pos) + kFrameHeader + getSingleFrameLength(pos);
        if (end > tag.size())
            break;
        if (tag.mid(pos, 4) == frameId)
            return pos;
        pos = int(end);
    }
    if (pos + 4 > tag.size())
        return -1;
    return tag.indexOf(frameId, qMax(pos, headerSize));
}

int Mp3Header::extractId3Frame(QString &value, const QByteArray &frameId) const
{
    value.clear();
    const int pos = findFrame(frameId);
    if (pos < 0)
        return -1;
    if (pos + 10 >= tag.size())
        return pos;
    const uchar encoding = uchar(tag[pos + 10]);
    if (encoding > 3)
        return pos;
    const qint64 size = getSingleFrameLength(pos);
    if (size < 1)
        return pos;
    const int start = pos + 11;
    const int count = int(qMin<qint64>(size - 1, tag.size() - start));
    const QByteArray raw = tag.mid(start, count);

    QString text;
    switch (encoding) {
    case 0: {
        const int nul = raw.indexOf('\0');
        text = QString::fromLatin1(nul < 0 ? raw : raw.left(nul));
        break;
    }
    case 1:
        text = decodeUtf16(raw, false, true);
        break;
    case 2:
        text = decodeUtf16(raw, true, false);
        break;
    default:
        text = QString::fromUtf8(raw);
        break;
    }
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    value = text.trimmed();
    return pos;
}

int Mp3Header::removeId3Frame(const QByteArray &frameId)
{
    const int pos = findFrame(frameId);
    if (pos < 0)
        return 0;
    const qint64 len = qint64(kFrameHeader) + getSingleFrameLength(pos);
    // A frame that claims more than the tag holds is left alone rather than cutting the tag.
    if (pos + len > tag.size())
        return 0;
    tag.remove(pos, int(len));
    tagSize -= int(len);
    updateId3TagSize();
    return int(len);
}

int Mp3Header::insertId3Frame(const QByteArray &payload, const QByteArray &frameId, int offset,
                              char encoding)
{
    if (offset < 0 || offset > tag.size() || payload.isEmpty() || frameId.size() != 4)
        return 0;
    QByteArray frame = frameId;
    frame.append(QByteArray(6, '\0'));
    const quint32 size = quint32(payload.size()) + 1;
    if (synchsafeFrameSizes())
        writeSynchsafe(frame, 4, size);
    else
        writePlain32(frame, 4, size);
    frame.append(encoding);
    frame.append(payload);
    tag.insert(offset, frame);
    tagSize += frame.size();
    updateId3TagSize();
    return frame.size();
}

QString Mp3Header::frameText(const char *frameId) const
{
    QString v;
    extractId3Frame(v, QByteArray(frameId));
    return v;
}

bool Mp3Header::hasFrame(const char *frameId) const
{
    QString v;
    return extractId3Frame(v, QByteArray(frameId)) >= 0;
}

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
    return frameText("TIT2");
}
QString Mp3Header::key() const
{
    return frameText("TKEY");
}
QString Mp3Header::genre() const
{
    return frameText("TCON");
}
QString Mp3Header::artist() const
{
    return frameText("TPE1");
}
QString Mp3Header::author() const
{
    return frameText("TCOM");
}

int Mp3Header::length() const
{
    bool ok = false;
    const qint64 ms = frameText("TLEN").toLongLong(&ok);
    if (!ok || ms < 0 || ms / 1000 > INT_MAX)
        return 0;
    return int(ms / 1000);
}

int Mp3Header::userBpm() const
{
    bool ok = false;
    const int bpm = frameText("TBPM").toInt(&ok);
    return ok && bpm >= 0 ? bpm : 0;
}

bool Mp3Header::isTravox() const
{
    QString v;
    if (extractId3Frame(v, "TCOP") < 0)
        return false;
    return v.toUpper().contains(QLatin1String("TRAVOX"));
}

bool Mp3Header::hasTitle() const
{
    return hasFrame("TIT2");
}
bool Mp3Header::hasKey() const
{
    return hasFrame("TKEY");
}
bool Mp3Header::hasGenre() const
{
    return hasFrame("TCON");
}
bool Mp3Header::hasArtist() const
{
    return hasFrame("TPE1");
}
bool Mp3Header::hasAuthor() const
{
    return hasFrame("TCOM");
}
bool Mp3Header::hasLength() const
{
    return hasFrame("TLEN");
}
bool Mp3Header::hasUserBpm() const
{
    return hasFrame("TBPM");
}
bool Mp3Header::hasLiranoEditParam() const
{
    return hasFrame("LEDT");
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

void Mp3Header::setLiranoEditParam()
{
    insertId3Frame(QByteArray(3, '\0'), "LEDT", framesStart());
}
