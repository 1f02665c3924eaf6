#include "songmeta/rawmidifile.h"

#include <climits>
#include <QDebug>

namespace {

const char kTravoxType = 0x4B;
const char kCopyrightType = 0x02;
const char kTitleType = 0x03;
const char kMarkerType = 0x06;
const char kKeyType = 0x59;
const int kMaxTextChars = 125;

// Standard MIDI variable-length quantity of at most four bytes. Returns the number of bytes
// used, or 0 when it runs past the data or is longer than four bytes.
int readVarLen(const QByteArray &data, int pos, quint32 *value)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos + i >= data.size())
            return 0;
        const uchar b = uchar(data[pos + i]);
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

QByteArray varLen(quint32 value)
{
    QByteArray b(1, char(value & 0x7F));
    while (value >>= 7)
        b.prepend(char(0x80 | (value & 0x7F)));
    return b;
}

bool isUtf8(const QByteArray &b)
{
    const int n = b.size();
    for (int i = 0; i < n;) {
        const uchar c = uchar(b[i]);
        int extra;
        quint32 cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const uchar cc = uchar(b[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const quint32 minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Texts are written as UTF-8; files from other programs often carry Latin-1, which is never
// valid UTF-8 once it holds a character outside ASCII.
QString decodeText(QByteArray raw)
{
    const int nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    const QString text = isUtf8(raw) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
    return text.trimmed();
}

// The first 125 characters, never splitting a surrogate pair.
QByteArray limitedUtf8(const QString &text)
{
    int n = qMin(text.size(), kMaxTextChars);
    if (n < text.size() && n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n).toUtf8();
}

} // namespace

RawMidiFile::RawMidiFile()
{
    populateKeyMaps();
}

bool RawMidiFile::loadData(const QByteArray &data)
{
    if (data.size() < 22 || !data.startsWith("MThd"))
        return false;
    const int mtrk = data.indexOf("MTrk", 4);
    if (mtrk < 0 || mtrk + 8 > data.size())
        return false;
    m_data = data;
    m_fileType = (uchar(data[8]) == 0 && uchar(data[9]) == 0) ? SongInfo::TypeMidi0
                                                              : SongInfo::TypeMidi1;
    trackCount = (uchar(data[10]) << 8) | uchar(data[11]);
    trackSizePos = mtrk + 4;
    trackDataStart = mtrk + 8;
    trackSize = (quint32(uchar(data[mtrk + 4])) << 24) | (quint32(uchar(data[mtrk + 5])) << 16)
            | (quint32(uchar(data[mtrk + 6])) << 8) | quint32(uchar(data[mtrk + 7]));
    return true;
}

void RawMidiFile::updateTrackSize()
{
    if (trackSizePos < 0 || trackSizePos + 4 > m_data.size())
        return;
    m_data[trackSizePos] = char(trackSize >> 24);
    m_data[trackSizePos + 1] = char(trackSize >> 16);
    m_data[trackSizePos + 2] = char(trackSize >> 8);
    m_data[trackSizePos + 3] = char(trackSize);
}

// Event at `offset` (its 0xFF byte): where its data starts, how long it says it is, and the
// offset just after it; -1 when its length cannot be read.
qint64 RawMidiFile::readEvent(int offset, int *dataStart, int *dataLength) const
{
    quint32 n = 0;
    const int used = readVarLen(m_data, offset + 2, &n);
    if (used == 0)
        return -1;
    *dataStart = offset + 2 + used;
    *dataLength = int(n); // at most 28 bits
    return qint64(*dataStart) + n;
}

int RawMidiFile::trackEnd() const
{
    return int(qMin<qint64>(qint64(trackDataStart) + trackSize, m_data.size()));
}

int RawMidiFile::indexOfTravoxMetaevent(const QByteArray &data, int start,
                                        travoxMetaTypeEnum kind) const
{
    const char pattern[] = {'\xFF', kTravoxType};
    int pos = qMax(start, 0);
    while ((pos = data.indexOf(QByteArray::fromRawData(pattern, 2), pos)) >= 0) {
        quint32 n = 0;
        const int used = readVarLen(data, pos + 2, &n);
        const int kindPos = pos + 2 + used;
        if (used > 0 && n >= 1 && kindPos < data.size() && uchar(data[kindPos]) == uchar(kind))
            return pos;
        ++pos;
    }
    return -1;
}

int RawMidiFile::indexOfMetaevent(const QByteArray &data, int start, char type) const
{
    const char pattern[] = {'\xFF', type};
    return data.indexOf(QByteArray(pattern, 2), qMax(start, 0));
}

int RawMidiFile::extractMetaevent(QString &text, travoxMetaTypeEnum kind) const
{
    text.clear();
    const int pos = indexOfTravoxMetaevent(m_data, trackDataStart, kind);
    if (pos < 0)
        return -1;
    int dataStart = 0, n = 0;
    readEvent(pos, &dataStart, &n);
    text = decodeText(m_data.mid(dataStart + 1, n - 1));
    return pos;
}

int RawMidiFile::extractMetaevent(QString &text, char type) const
{
    text.clear();
    const int pos = indexOfMetaevent(m_data, trackDataStart, type);
    if (pos < 0)
        return -1;
    int dataStart = 0, n = 0;
    if (readEvent(pos, &dataStart, &n) >= 0)
        text = decodeText(m_data.mid(dataStart, n));
    return pos;
}

// Removes the events that start with `pattern` (delta 0, 0xFF, type) inside the first track;
// `kind` >= 0 also asks for that kind byte. An event whose length cannot be read or that would
// reach past the track is left in place: cutting it could only damage the track. The kept bytes
// are copied once, so a track full of matching events costs no more than one pass.
int RawMidiFile::removeEvents(const QByteArray &pattern, int kind, bool onlyFirst)
{
    const int end = trackEnd();
    QByteArray kept;
    int copyFrom = 0;
    int removed = 0;
    int from = trackDataStart;
    for (;;) {
        const int match = m_data.indexOf(pattern, from);
        if (match < 0 || match >= end)
            break;
        int dataStart = 0, n = 0;
        const qint64 eventEnd = readEvent(match + 1, &dataStart, &n);
        if (eventEnd < 0 || eventEnd > end
            || (kind >= 0 && (n < 1 || uchar(m_data[dataStart]) != uchar(kind)))) {
            from = match + 1;
            continue;
        }
        if (removed == 0)
            kept.reserve(m_data.size());
        kept.append(m_data.constData() + copyFrom, match - copyFrom);
        copyFrom = int(eventEnd);
        removed += int(eventEnd - match);
        if (onlyFirst)
            break;
        from = copyFrom;
    }
    if (removed == 0)
        return 0;
    kept.append(m_data.constData() + copyFrom, m_data.size() - copyFrom);
    m_data = kept;
    trackSize -= quint32(removed);
    updateTrackSize();
    return removed;
}

int RawMidiFile::removeHeadMetaevent(travoxMetaTypeEnum kind, bool onlyFirst)
{
    return removeEvents(QByteArray("\x00\xFF\x4B", 3), int(kind), onlyFirst);
}

int RawMidiFile::removeHeadMetaevent(char type, bool onlyFirst)
{
    const char pattern[] = {'\0', '\xFF', type};
    return removeEvents(QByteArray(pattern, 3), -1, onlyFirst);
}

int RawMidiFile::insertEvent(const QByteArray &event, int pos)
{
    if (m_data.isEmpty() || pos < 0 || pos > m_data.size())
        return 0;
    m_data.insert(pos, event);
    // A corrupt length field near 4 GB must not wrap round to a tiny track.
    trackSize = trackSize > 0xFFFFFFFFu - quint32(event.size()) ? 0xFFFFFFFFu
                                                                : trackSize + quint32(event.size());
    updateTrackSize();
    return event.size();
}

int RawMidiFile::insertMetaevent(const QByteArray &payload, travoxMetaTypeEnum kind, int pos)
{
    QByteArray e("\x00\xFF\x4B", 3);
    e += varLen(quint32(payload.size()) + 1);
    e += char(kind);
    e += payload;
    return insertEvent(e, pos);
}

int RawMidiFile::insertMetaevent(const QByteArray &payload, char type, int pos)
{
    QByteArray e("\x00\xFF", 2);
    e += type;
    e += varLen(quint32(payload.size()));
    e += payload;
    return insertEvent(e, pos);
}

int RawMidiFile::insertMarker(const QString &text, unsigned short bar)
{
    QByteArray payload;
    payload += char(bar >> 8);
    payload += char(bar & 0xFF);
    payload += text.toUtf8();
    return insertMetaevent(payload, MarkerMeta, trackDataStart);
}

int RawMidiFile::dbgInsertMarker(const QString &text, unsigned short bar)
{
    return insertMarker(text, bar);
}

QString RawMidiFile::title() const
{
    QString t;
    extractMetaevent(t, kTitleType);
    return t;
}

QString RawMidiFile::genre() const
{
    QString t;
    extractMetaevent(t, GenreMeta);
    return t;
}

QString RawMidiFile::artist() const
{
    QString t;
    extractMetaevent(t, ArtistMeta);
    return t;
}

QString RawMidiFile::author() const
{
    QString t;
    extractMetaevent(t, AuthorMeta);
    return t;
}

QString RawMidiFile::key() const
{
    QString k;
    extractKey(k);
    return k;
}

static int nonNegativeNumber(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v >= 0 ? v : 0;
}

int RawMidiFile::length() const
{
    QString t;
    extractMetaevent(t, LengthMeta);
    return nonNegativeNumber(t);
}

int RawMidiFile::userBpm() const
{
    QString t;
    extractMetaevent(t, UserBpmMeta);
    return nonNegativeNumber(t);
}

bool RawMidiFile::isTravox() const
{
    QString t;
    if (extractMetaevent(t, kCopyrightType) < 0)
        return false;
    t = t.toUpper();
    return t.contains(QLatin1String("TRAVOX")) || t.contains(QLatin1String("MIDISOFT"));
}

bool RawMidiFile::hasTitle() const
{
    return indexOfMetaevent(m_data, trackDataStart, kTitleType) >= 0;
}

bool RawMidiFile::hasGenre() const
{
    return indexOfTravoxMetaevent(m_data, trackDataStart, GenreMeta) >= 0;
}

bool RawMidiFile::hasArtist() const
{
    return indexOfTravoxMetaevent(m_data, trackDataStart, ArtistMeta) >= 0;
}

bool RawMidiFile::hasAuthor() const
{
    return indexOfTravoxMetaevent(m_data, trackDataStart, AuthorMeta) >= 0;
}

bool RawMidiFile::hasLength() const
{
    return indexOfTravoxMetaevent(m_data, trackDataStart, LengthMeta) >= 0;
}

bool RawMidiFile::hasUserBpm() const
{
    return indexOfTravoxMetaevent(m_data, trackDataStart, UserBpmMeta) >= 0;
}

bool RawMidiFile::hasKey() const
{
    return indexOfMetaevent(m_data, trackDataStart, kKeyType) >= 0;
}

bool RawMidiFile::hasMarkers() const
{
    return indexOfTravoxMetaevent(m_data, trackDataStart, MarkerMeta) >= 0;
}

QList<Marker> RawMidiFile::markersList(bool onlyFirst) const
{
    QList<Marker> list;
    extractMarkersList(list, onlyFirst);
    return list;
}

int RawMidiFile::extractMarkersList(QList<Marker> &list, bool onlyFirst) const
{
    list.clear();
    const int first = indexOfTravoxMetaevent(m_data, trackDataStart, MarkerMeta);
    if (first >= 0) {
        for (int pos = first; pos >= 0;) {
            int kindPos = 0, n = 0;
            const qint64 end = readEvent(pos, &kindPos, &n);
            Marker m;
            if (kindPos + 2 < m_data.size())
                m.bar = (uchar(m_data[kindPos + 1]) << 8) | uchar(m_data[kindPos + 2]);
            m.text = decodeText(m_data.mid(kindPos + 3, qMax(n - 3, 0)));
            list.append(m);
            if (onlyFirst || end >= m_data.size())
                break;
            pos = indexOfTravoxMetaevent(m_data, int(end), MarkerMeta);
        }
        return first;
    }
    for (int pos = indexOfMetaevent(m_data, trackDataStart, kMarkerType); pos >= 0;) {
        int dataStart = 0, n = 0;
        const qint64 end = readEvent(pos, &dataStart, &n);
        Marker m;
        if (end >= 0)
            m.text = decodeText(m_data.mid(dataStart, n));
        list.append(m);
        if (onlyFirst || end < 0 || end >= m_data.size())
            break;
        pos = indexOfMetaevent(m_data, int(end), kMarkerType);
    }
    return -1;
}

void RawMidiFile::setTitle(const QString &text)
{
    removeHeadMetaevent(kTitleType, false);
    insertMetaevent(limitedUtf8(text), kTitleType, trackDataStart);
}

void RawMidiFile::setTravoxText(travoxMetaTypeEnum kind, const QString &text)
{
    removeHeadMetaevent(kind, false);
    insertMetaevent(limitedUtf8(text), kind, trackDataStart);
}

void RawMidiFile::setGenre(const QString &text)
{
    setTravoxText(GenreMeta, text);
}

void RawMidiFile::setArtist(const QString &text)
{
    setTravoxText(ArtistMeta, text);
}

void RawMidiFile::setAuthor(const QString &text)
{
    setTravoxText(AuthorMeta, text);
}

void RawMidiFile::setLength(int seconds)
{
    setTravoxText(LengthMeta, QString::number(seconds));
}

void RawMidiFile::setUserBpm(int bpm)
{
    setTravoxText(UserBpmMeta, QString::number(bpm));
}

void RawMidiFile::setMarkersList(const QList<Marker> &list)
{
    removeHeadMetaevent(MarkerMeta, false);
    for (int i = list.size() - 1; i >= 0; --i) {
        const quint16 bar = quint16(list.at(i).bar & 0xFFFF);
        QByteArray payload;
        payload += char(bar >> 8);
        payload += char(bar & 0xFF);
        payload += limitedUtf8(list.at(i).text);
        insertMetaevent(payload, MarkerMeta, trackDataStart);
    }
}

void RawMidiFile::populateKeyMaps()
{
    struct KeyEntry
    {
        const char *name;
        qint8 sf;
        quint8 mi;
    };
    static const KeyEntry keys[] = {
            {"C", 0, 0},   {"A-", 0, 1},   {"G", 1, 0},    {"E-", 1, 1},  {"D", 2, 0},
            {"B-", 2, 1},  {"A", 3, 0},    {"F#-", 3, 1},  {"E", 4, 0},   {"C#-", 4, 1},
            {"B", 5, 0},   {"G#-", 5, 1},  {"F#", 6, 0},   {"D#-", 6, 1}, {"C#", 7, 0},
            {"A#-", 7, 1}, {"Cb", -7, 0},  {"Ab-", -7, 1}, {"Gb", -6, 0}, {"Eb-", -6, 1},
            {"Db", -5, 0}, {"Bb-", -5, 1}, {"Ab", -4, 0},  {"F-", -4, 1}, {"Eb", -3, 0},
            {"C-", -3, 1}, {"Bb", -2, 0},  {"G-", -2, 1},  {"F", -1, 0},  {"D-", -1, 1},
    };
    // Accepted when writing, stored as the key they sound as.
    static const KeyEntry aliases[] = {{"G#", -4, 0}, {"Db-", 4, 1}, {"D#", -3, 0}};

    keyNameToSignature.clear();
    signatureToKeyName.clear();
    for (const KeyEntry &k : keys) {
        const quint16 sig = quint16((quint8(k.sf) << 8) | k.mi);
        keyNameToSignature.insert(QString::fromLatin1(k.name), sig);
        signatureToKeyName.insert(sig, QString::fromLatin1(k.name));
    }
    for (const KeyEntry &k : aliases)
        keyNameToSignature.insert(QString::fromLatin1(k.name), quint16((quint8(k.sf) << 8) | k.mi));
}

int RawMidiFile::extractKey(QString &keyName) const
{
    keyName.clear();
    const int pos = indexOfMetaevent(m_data, trackDataStart, kKeyType);
    if (pos < 0)
        return -1;
    if (pos + 4 >= m_data.size())
        return pos;
    const uchar sf = uchar(m_data[pos + 3]);
    const uchar mi = uchar(m_data[pos + 4]);
    const quint16 sig = quint16((sf << 8) | mi);
    const auto it = signatureToKeyName.constFind(sig);
    if (it != signatureToKeyName.constEnd()) {
        keyName = it.value();
    } else {
        qDebug() << "[RawMidiFile::extractKey] WARNING: unknown key metaevent"
                 << QStringLiteral("[sf=%1|mi=%2]")
                            .arg(sf, 2, 16, QLatin1Char('0'))
                            .arg(QString::number(mi, 16)
                                         .rightJustified(2, QLatin1Char('0'))
                                         .toUpper())
                 << "in MIDI file.";
    }
    return pos;
}

void RawMidiFile::setKey(const QString &key)
{
    removeHeadMetaevent(kKeyType, false);
    if (key.isEmpty())
        return;
    QString name = key;
    name.remove(QLatin1Char(' '));
    if (!name.isEmpty() && !keyNameToSignature.contains(name)) {
        qDebug() << "[RawMidiFile::setKey] WARNING: unknown key:" << name
                 << ". Metaevent not added !!!";
        return;
    }
    const quint16 sig = keyNameToSignature.value(name, 0);
    QByteArray payload;
    payload += char(sig >> 8);
    payload += char(sig & 0xFF);
    insertMetaevent(payload, kKeyType, trackDataStart);
}

QStringList RawMidiFile::getKeysList() const
{
    return signatureToKeyName.values();
}
