/*
 * Reads and edits song details held as meta events inside the bytes of a MIDI file. `TrackWalker`
 * splits one track into events, and `walkTracks` runs it over the track chunks and hands each
 * event to a callback. Readers take the first match from an index of meta events, built on demand
 * and kept until the next change. Setters remove the old events from the first track and insert a
 * new one at its front. Both kinds of edit end in `updateTrackSize`, which rewrites the track's
 * length field and drops the index, so the bytes, `trackSize` and the index stay in step.
 */
#include "songmeta/rawmidifile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <QDebug>

namespace {

// Type bytes of meta events. All lie below 0x80, so they compare equal to a `uchar` whether or not
// plain `char` is signed.
const char kTravoxType = 0x4B;
const char kCopyrightType = 0x02;
const char kTitleType = 0x03;
const char kMarkerType = 0x06;
const char kKeyType = 0x59;
const int kMaxTextChars = 125;

// Variable-length number of a MIDI file: seven bits per byte, high group first, with the top bit
// set on every byte but the last. 200 gives 0x81 0x48, and 0 gives one zero byte. Values above
// 0x0FFFFFFF would take five bytes, which `TrackWalker` refuses, so callers cap delta times there.
QByteArray varLen(quint32 value)
{
    QByteArray b(1, char(value & 0x7F));
    while (value >>= 7)
        b.prepend(char(0x80 | (value & 0x7F)));
    return b;
}

bool isUtf8(const uchar *b, int n)
{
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
        // The last byte of the sequence is at `i + extra`, so a character cut off by the end of
        // the text makes the whole text invalid.
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const uchar cc = uchar(b[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point that needs 1, 2 or 3 continuation bytes. Longer spellings than
        // needed are refused: 0xC0 0x80 decodes to 0, below 0x80. Surrogates and values past
        // 0x10FFFF are refused too.
        static const quint32 minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// The first 125 characters, never splitting a surrogate pair.
QByteArray limitedUtf8(const QString &text)
{
    // The limit counts UTF-16 units, not bytes. One unit takes at most three bytes in UTF-8, so
    // the result can reach 375 bytes and its length may need two bytes.
    int n = qMin(text.size(), kMaxTextChars);
    if (n < text.size() && n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n).toUtf8();
}

// The caller must make sure that four bytes are there from `pos`. The `uchar` casts keep a byte
// such as 0xFF from being widened to a negative number and filling the higher bits.
quint32 bigEndian32(const QByteArray &d, int pos)
{
    return (quint32(uchar(d[pos])) << 24) | (quint32(uchar(d[pos + 1])) << 16)
            | (quint32(uchar(d[pos + 2])) << 8) | quint32(uchar(d[pos + 3]));
}

// "_MF4" songs keep three filler bytes at the start of the first track. They count only inside
// the track: past the end of a shorter one they are not its, and new events put behind them would
// lie outside the track.
bool hasFiller(const QByteArray &d, int begin, qint64 end)
{
    // If these bytes were walked as events, 0xFF 0x00 would read as a delta time of 16256 and the
    // second 0xFF as the status of a meta event, which would put the walk out of step from the
    // start.
    return begin + 3 <= end && begin + 3 <= d.size() && uchar(d[begin]) == 0xFF && d[begin + 1] == 0
            && uchar(d[begin + 2]) == 0xFF;
}

// One event of a track.
struct Event
{
    int begin; // its delta time
    quint32 delta;
    int statusPos; // its status byte, or its first data byte under running status
    uchar status;
    // 0 for other events. 0 can also be the type of a meta event, so `status` has to be tested as
    // well.
    uchar type; // of a meta event
    int dataStart; // of a meta or system-exclusive event
    int dataLength;
    int end;
};

// Stopped means the visitor returned false. Completed says only that the walk is over: it also
// covers files without a track and tracks that broke off at unreadable bytes.
enum class Walked { Completed, Stopped, Truncated };

// The events of one track, data[begin, declaredEnd). When `complete` is false `data` holds only
// the first bytes of a file, and running out of them means "read more", not a damaged track.
class TrackWalker
{
public:
    // Only Running lets `next` go on; the other states are final. Truncated asks for more bytes,
    // while Broken means that more bytes would not help.
    enum State { Running, Done, Broken, Truncated };

    TrackWalker(const QByteArray &data, int begin, qint64 declaredEnd, bool complete,
                bool firstTrack)
        : d(data)
        , m_pos(begin)
        , m_end(declaredEnd)
        , m_limit(std::min<qint64>(declaredEnd, data.size()))
        , m_complete(complete)
    {
        if (firstTrack && hasFiller(d, begin, declaredEnd))
            m_pos = begin + 3;
    }

    State state() const { return m_state; }
    int pos() const { return m_pos; }

    // Fills `e` and returns true, or returns false with the reason in `state()`. On false, `e` may
    // be half filled and must not be used.
    bool next(Event *e)
    {
        if (m_state != Running)
            return false;
        // The declared length is used up without an end-of-track event, which counts as a normal
        // end.
        if (m_pos >= m_end) {
            m_state = Done;
            return false;
        }
        e->begin = m_pos;
        int p = m_pos;
        // Most events are notes: a one-byte delta time and a channel message, read here without
        // the checks of the general path below (which takes every other case).
        if (m_pos + 4 <= m_limit) {
            // Four bytes are the longest case here: delta time, status and two data bytes. With
            // all four within `m_limit`, no single byte needs a call to `have`.
            const uchar *b = reinterpret_cast<const uchar *>(d.constData()) + m_pos;
            uchar s = b[1];
            int first = 2;
            // A data byte where the status belongs means running status: the last channel status
            // applies and the data starts one byte earlier. With no status yet, `m_running` is 0,
            // the range test below fails and the general path reports the track as broken.
            if (s < 0x80) {
                s = m_running;
                first = 1;
            }
            if (b[0] < 0x80 && s >= 0x80 && s < 0xF0) {
                // The mask matches 0xC0 to 0xDF, program change and channel pressure, which carry
                // one data byte. Other channel messages carry two.
                const int n = (s & 0xE0) == 0xC0 ? 1 : 2;
                // Nothing has been stored in the walker up to here, so a bad data byte can fall
                // through and be judged afresh by the general path.
                if (b[first] < 0x80 && (n == 1 || b[first + 1] < 0x80)) {
                    m_running = s;
                    e->delta = b[0];
                    e->statusPos = m_pos + 1;
                    e->status = s;
                    e->type = 0;
                    e->dataStart = m_pos + first;
                    e->dataLength = n;
                    e->end = m_pos + first + n;
                    m_pos = e->end;
                    return true;
                }
            }
        }
        if (!varLen(&p, &e->delta))
            return false;
        if (!have(p))
            return false;
        e->statusPos = p;
        uchar s = uchar(d[p]);
        e->type = 0;
        // A meta event leaves `m_running` alone, so notes after it may still rely on the status
        // before it. Inserting or removing a meta event therefore doesn't change how this walker
        // reads the notes that follow.
        if (s == 0xFF) {
            if (!have(p + 1))
                return false;
            e->type = uchar(d[p + 1]);
            p += 2;
            if (!lengthAndData(&p, e))
                return false;
        } else if (s == 0xF0 || s == 0xF7) {
            // System-exclusive events end running status, so the next channel message must bring
            // its own status byte.
            m_running = 0;
            ++p;
            if (!lengthAndData(&p, e))
                return false;
        } else {
            int first = p + 1;
            if (s < 0x80) {
                if (!m_running)
                    return broken();
                s = m_running;
                first = p;
            } else if (s >= 0xF0) {
                // 0xF1 to 0xF6 and 0xF8 to 0xFE are not accepted as events in a file. Their length
                // is unknown here, so the walk can't step over them.
                return broken();
            } else {
                m_running = s;
            }
            const int n = (s & 0xF0) == 0xC0 || (s & 0xF0) == 0xD0 ? 1 : 2;
            for (int i = 0; i < n; ++i) {
                if (!have(first + i))
                    return false;
                if (uchar(d[first + i]) & 0x80)
                    return broken();
            }
            e->dataStart = first;
            e->dataLength = n;
            e->end = first + n;
        }
        e->status = s;
        m_pos = e->end;
        // The end-of-track event is still handed out, and the next call returns false. Bytes
        // between it and the declared end of the track are not read as events.
        if (s == 0xFF && e->type == 0x2F)
            m_state = Done;
        return true;
    }

private:
    bool broken()
    {
        m_state = Broken;
        return false;
    }
    // Whether the byte at `i` belongs to the track and is at hand.
    bool have(qint64 i)
    {
        if (i < m_end && i < d.size())
            return true;
        // With a track declared to end at 500 and 300 bytes at hand from an incomplete file,
        // offset 300 gives Truncated, since reading on may supply it. Offset 500 gives Broken,
        // because it lies outside the track however much is read.
        m_state = !m_complete && i >= d.size() && i < m_end ? Truncated : Broken;
        return false;
    }
    bool varLen(int *p, quint32 *value)
    {
        quint32 v = 0;
        // Four bytes hold at most 0x0FFFFFFF. A fourth byte with its top bit still set makes the
        // track broken. `*p` is left just behind the bytes read.
        for (int i = 0; i < 4; ++i) {
            if (!have(*p))
                return false;
            const uchar b = uchar(d[(*p)++]);
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                *value = v;
                return true;
            }
        }
        return broken();
    }
    bool lengthAndData(int *p, Event *e)
    {
        quint32 n = 0;
        if (!varLen(p, &n))
            return false;
        // 64 bits, because a length of up to 0x0FFFFFFF added to the position may not fit an
        // `int`. Testing the last data byte covers those before it, and once it is at hand the end
        // fits an `int` again.
        const qint64 end = qint64(*p) + n;
        if (n > 0 && !have(end - 1))
            return false;
        e->dataStart = *p;
        e->dataLength = int(n);
        e->end = int(end);
        return true;
    }

    // A reference, not a copy: the array must outlive the walker and stay unchanged during the
    // walk. `withoutEvents` therefore builds its result in a separate array.
    const QByteArray &d;
    int m_pos;
    // As declared in the file, up to 4 GB past the start and so possibly far beyond the data.
    qint64 m_end;
    qint64 m_limit; // the end of the bytes both in the track and at hand
    bool m_complete;
    uchar m_running = 0;
    State m_state = Running;
};

// Where the first track chunk begins, past the whole header chunk (whose length must hold the
// format, track count and division), or -1. A "MTrk" inside or over the header is not a track:
// writing its size would overwrite the header's fields.
int firstTrackChunk(const QByteArray &d)
{
    // 14 bytes are the 8-byte chunk header plus the smallest header body of 6. With that usual
    // length of 6, the search for the track starts at offset 14.
    if (d.size() < 14 || !d.startsWith("MThd"))
        return -1;
    const qint64 headerLength = bigEndian32(d, 4);
    if (headerLength < 6 || 8 + headerLength > d.size())
        return -1;
    return d.indexOf("MTrk", int(8 + headerLength));
}

// Every event of the file in file order (the first track only unless `allTracks`), handed to
// `visit(event)` until it returns false. Chunks other than tracks are passed over.
template<typename Visit>
Walked walkTracks(const QByteArray &d, bool complete, bool allTracks, Visit visit)
{
    int chunk = firstTrackChunk(d);
    // No complete track header. In a whole file that means there is nothing to walk; in a partial
    // one the header may still follow.
    if (chunk < 0 || chunk + 8 > d.size())
        return complete ? Walked::Completed : Walked::Truncated;
    for (bool first = true;; first = false) {
        const qint64 begin = chunk + 8;
        const qint64 end = begin + bigEndian32(d, chunk + 4);
        TrackWalker walker(d, int(begin), end, complete, first);
        Event e;
        while (walker.next(&e))
            if (!visit(e))
                return Walked::Stopped;
        // A broken track is not reported. The walk goes on with the next chunk, found from the
        // declared length and not from where the events stopped.
        if (walker.state() == TrackWalker::Truncated)
            return Walked::Truncated;
        if (!allTracks)
            return Walked::Completed;
        // The next track chunk.
        qint64 next = end;
        // Steps over foreign chunks by their length. Each round advances at least 8 bytes, so the
        // loop ends even when lengths are 0, and the 64-bit sum can't wrap on a huge length.
        for (;;) {
            if (next + 8 > d.size())
                return complete ? Walked::Completed : Walked::Truncated;
            if (std::memcmp(d.constData() + next, "MTrk", 4) == 0)
                break;
            next += 8 + qint64(bigEndian32(d, int(next) + 4));
        }
        chunk = int(next);
    }
}

} // namespace

RawMidiFile::RawMidiFile()
{
    populateKeyMaps();
}

bool RawMidiFile::loadData(const QByteArray &data)
{
    // 22 bytes are the smallest header chunk (14) plus one track chunk header (8). All checks come
    // before the first assignment, so a failed load changes nothing.
    if (data.size() < 22 || !data.startsWith("MThd"))
        return false;
    const int mtrk = firstTrackChunk(data);
    if (mtrk < 0 || mtrk + 8 > data.size())
        return false;
    m_data = data;
    m_indexed = false;
    // Format 0 gives TypeMidi0; any other format number is treated as TypeMidi1.
    m_fileType = (uchar(data[8]) == 0 && uchar(data[9]) == 0) ? SongInfo::TypeMidi0
                                                              : SongInfo::TypeMidi1;
    trackCount = (uchar(data[10]) << 8) | uchar(data[11]);
    // These offsets are not moved by later edits. They hold because removals happen behind
    // `trackDataStart` and insertions are expected at or behind it.
    trackSizePos = mtrk + 4;
    trackDataStart = mtrk + 8;
    trackSize = bigEndian32(data, mtrk + 4);
    return true;
}

void RawMidiFile::updateTrackSize()
{
    // Cleared before the range check, so every edit drops the index even if the length field can't
    // be written. The field is stored high byte first: 300 becomes 00 00 01 2C.
    m_indexed = false;
    if (trackSizePos < 0 || trackSizePos + 4 > m_data.size())
        return;
    m_data[trackSizePos] = char(trackSize >> 24);
    m_data[trackSizePos + 1] = char(trackSize >> 16);
    m_data[trackSizePos + 2] = char(trackSize >> 8);
    m_data[trackSizePos + 3] = char(trackSize);
}

namespace {

// Texts are written as UTF-8; files from other programs often carry Latin-1, which is never
// valid UTF-8 once it holds a character outside ASCII.
QString decodeBytes(const char *p, int n)
{
    // The text is cut before the encoding is chosen, so bytes behind the NUL can't turn valid
    // UTF-8 into Latin-1.
    const void *nul = std::memchr(p, 0, size_t(n));
    if (nul)
        n = int(static_cast<const char *>(nul) - p);
    const QString text = isUtf8(reinterpret_cast<const uchar *>(p), n) ? QString::fromUtf8(p, n)
                                                                       : QString::fromLatin1(p, n);
    return text.trimmed();
}

} // namespace

QString RawMidiFile::decodeText(QByteArray raw)
{
    return decodeBytes(raw.constData(), raw.size());
}

namespace {

QVector<RawMidiFile::MetaRef> metaEventsOf(const QByteArray &d)
{
    QVector<RawMidiFile::MetaRef> refs;
    if (d.size() < 22 || !d.startsWith("MThd"))
        return refs;
    walkTracks(d, true, true, [&](const Event &e) {
        // The stored position is that of the 0xFF byte, not of the delta time before it. Inserting
        // at this position would split the event.
        if (e.status == 0xFF)
            refs.append({e.statusPos, e.dataStart, e.dataLength, e.type});
        return true;
    });
    return refs;
}

} // namespace

bool RawMidiFile::titleOf(const QByteArray &data, bool complete, QString *title)
{
    title->clear();
    // True with an empty title is a final answer: a whole file that is too short, or a wrong
    // signature. Only a partial read of fewer than 22 bytes asks for more.
    if (data.size() < 22 || !data.startsWith("MThd"))
        return complete || data.size() >= 22;
    int start = -1, length = 0;
    // Stops at the first title event in any track, so a partial file is enough once that event
    // lies within it. An empty title event also ends the search.
    const Walked walked = walkTracks(data, complete, true, [&](const Event &e) {
        if (e.status != 0xFF || e.type != 0x03)
            return true;
        start = e.dataStart;
        length = e.dataLength;
        return false;
    });
    if (walked == Walked::Truncated)
        return false;
    if (start >= 0)
        *title = decodeBytes(data.constData() + start, length);
    return true;
}

const QVector<RawMidiFile::MetaRef> &RawMidiFile::metaEvents() const
{
    // Built by the first reader after a load or an edit. Pointers into the index, such as those
    // from `firstMeta`, must not be used after an edit, because the next reader replaces the
    // entries.
    if (!m_indexed) {
        m_metas = metaEventsOf(m_data);
        m_indexed = true;
    }
    return m_metas;
}

// The first meta event `type` (for the maker's events, of kind `kind` when >= 0).
const RawMidiFile::MetaRef *RawMidiFile::firstMeta(uchar type, int kind) const
{
    for (const MetaRef &m : metaEvents()) {
        if (m.type != type)
            continue;
        // An event without data has no kind byte and can't match. This also lets callers that pass
        // a kind skip the first data byte without a length check.
        if (kind >= 0 && (m.dataLength < 1 || uchar(m_data[m.dataStart]) != uchar(kind)))
            continue;
        return &m;
    }
    return nullptr;
}

// New events go first in the first track (behind the filler an "_MF4" song keeps there).
int RawMidiFile::eventsStart() const
{
    const int p = trackDataStart;
    // The filler stays at the front because insertions go behind it, so repeated calls between
    // insertions give the same offset.
    return hasFiller(m_data, p, qint64(p) + trackSize) ? p + 3 : p;
}

int RawMidiFile::indexOfTravoxMetaevent(const QByteArray &data, int start,
                                        travoxMetaTypeEnum kind) const
{
    // Compared by address: only the object's own array uses the stored index, and an equal copy is
    // walked again. `own` keeps the temporary index alive during the loop.
    const QVector<MetaRef> own = &data == &m_data ? QVector<MetaRef>() : metaEventsOf(data);
    for (const MetaRef &m : &data == &m_data ? metaEvents() : own)
        if (m.pos >= start && m.type == kTravoxType && m.dataLength >= 1
            && uchar(data[m.dataStart]) == uchar(kind))
            return m.pos;
    return -1;
}

int RawMidiFile::indexOfMetaevent(const QByteArray &data, int start, char type) const
{
    const QVector<MetaRef> own = &data == &m_data ? QVector<MetaRef>() : metaEventsOf(data);
    for (const MetaRef &m : &data == &m_data ? metaEvents() : own)
        if (m.pos >= start && m.type == uchar(type))
            return m.pos;
    return -1;
}

int RawMidiFile::extractMetaevent(QString &text, travoxMetaTypeEnum kind) const
{
    text.clear();
    const MetaRef *m = firstMeta(kTravoxType, kind);
    if (!m)
        return -1;
    // The first data byte is the kind, not text. An event with the kind alone gives an empty text
    // but still returns its position.
    text = decodeText(m_data.mid(m->dataStart + 1, m->dataLength - 1));
    return m->pos;
}

int RawMidiFile::extractMetaevent(QString &text, char type) const
{
    text.clear();
    const MetaRef *m = firstMeta(uchar(type), -1);
    if (!m)
        return -1;
    text = decodeText(m_data.mid(m->dataStart, m->dataLength));
    return m->pos;
}

namespace {

// The file with the first track's events that `match` rebuilt away, or a null array when none
// goes. A removed event's delta time is added to the next event's, so nothing after it moves in
// time; an event with a delta time and nothing walkable after it stays. Bytes the walk could not
// read as events are kept as they are.
template<typename Match>
QByteArray withoutEvents(const QByteArray &d, int begin, qint64 end, Match match, bool onlyFirst)
{
    {
        // One pass, for the common case.
        TrackWalker walker(d, begin, end, true, true);
        // `kept` collects the spans between removed events, and `copyFrom` marks the first byte
        // not yet dealt with. `pending` is the time of removed events still to be handed on.
        QByteArray kept;
        int copyFrom = 0;
        quint32 pending = 0;
        bool removed = false;
        Event e;
        while (walker.next(&e)) {
            if (match(e) && !(onlyFirst && removed)) {
                if (!removed)
                    kept.reserve(d.size());
                kept.append(d.constData() + copyFrom, e.begin - copyFrom);
                copyFrom = e.end;
                // Capped at the largest delta time that four bytes can hold, so the walker can
                // read it back. Both terms are within that limit, so the sum can't wrap.
                pending = qMin<quint32>(pending + e.delta, 0x0FFFFFFF);
                removed = true;
            } else if (pending > 0) {
                kept.append(d.constData() + copyFrom, e.begin - copyFrom);
                // Removing an event with delta 10 before one with delta 120 writes 130, so the
                // single byte 0x78 becomes 0x81 0x02. Copying resumes at the status byte, which
                // drops the old delta time.
                kept += varLen(qMin<quint32>(pending + e.delta, 0x0FFFFFFF));
                copyFrom = e.statusPos;
                pending = 0;
            }
        }
        // No time is left over, so the result stands. The final append brings along the rest of
        // the track and everything behind it, other tracks included.
        if (pending == 0) {
            if (!removed)
                return QByteArray();
            kept.append(d.constData() + copyFrom, d.size() - copyFrom);
            return kept;
        }
    }

    // A removed event's time had nowhere to go: decide with the whole track in view.
    QVector<Event> events;
    TrackWalker walker(d, begin, end, true, true);
    Event e;
    while (walker.next(&e))
        events.append(e);
    // Reached when the last walked events were removed and left time over; normally the
    // end-of-track event takes that time. Going backwards, `keptAfter` tells whether a later event
    // can take it. A match with delta 96 and only matches behind it stays, while one with delta 0
    // can go anywhere.
    QVector<bool> remove(events.size(), false);
    bool keptAfter = false;
    for (int i = events.size() - 1; i >= 0; --i) {
        const bool matches = match(events.at(i));
        remove[i] = matches && (events.at(i).delta == 0 || keptAfter);
        keptAfter = keptAfter || !matches;
    }
    bool seen = false;
    for (int i = 0; i < events.size(); ++i) {
        remove[i] = remove.at(i) && !(onlyFirst && seen);
        seen = seen || remove.at(i);
    }
    if (!seen)
        return QByteArray();
    QByteArray kept;
    kept.reserve(d.size());
    int copyFrom = 0;
    quint32 pending = 0;
    for (int i = 0; i < events.size(); ++i) {
        const Event &ev = events.at(i);
        if (remove.at(i)) {
            kept.append(d.constData() + copyFrom, ev.begin - copyFrom);
            copyFrom = ev.end;
            pending = qMin<quint32>(pending + ev.delta, 0x0FFFFFFF);
        } else if (pending > 0) {
            kept.append(d.constData() + copyFrom, ev.begin - copyFrom);
            kept += varLen(qMin<quint32>(pending + ev.delta, 0x0FFFFFFF));
            copyFrom = ev.statusPos;
            pending = 0;
        }
    }
    kept.append(d.constData() + copyFrom, d.size() - copyFrom);
    return kept;
}

} // namespace

// Removes the meta events `type` (of kind `kind` when >= 0) from the first track.
int RawMidiFile::removeEvents(uchar type, int kind, bool onlyFirst)
{
    if (m_data.isEmpty())
        return 0;
    // The lambda reads `m_data`, so the array is replaced only after the walk has finished. A null
    // result means that nothing was removed, and the length field is then left alone.
    const QByteArray kept = withoutEvents(
            m_data, trackDataStart, qint64(trackDataStart) + trackSize,
            [&](const Event &e) {
                return e.status == 0xFF && e.type == type
                        && (kind < 0
                            || (e.dataLength >= 1 && uchar(m_data[e.dataStart]) == uchar(kind)));
            },
            onlyFirst);
    if (kept.isNull())
        return 0;
    // The net change in size: a next event whose delta time grew by a byte makes it smaller than
    // the events removed. The track length must shrink by this net number.
    const int removed = m_data.size() - kept.size();
    m_data = kept;
    trackSize -= quint32(removed);
    updateTrackSize();
    return removed;
}

int RawMidiFile::removeHeadMetaevent(travoxMetaTypeEnum kind, bool onlyFirst)
{
    return removeEvents(uchar(kTravoxType), int(kind), onlyFirst);
}

int RawMidiFile::removeHeadMetaevent(char type, bool onlyFirst)
{
    return removeEvents(uchar(type), -1, onlyFirst);
}

// `pos` must be an event boundary inside the first track. Only the range of the data is checked,
// and `trackSize` grows wherever the bytes go.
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
    // The size is given because the leading zero, the delta time, would end a plain C string. The
    // length counts the kind byte too: genre "Pop" gives 00 FF 4B 04 01 50 6F 70.
    QByteArray e("\x00\xFF\x4B", 3);
    e += varLen(quint32(payload.size()) + 1);
    e += char(kind);
    e += payload;
    return insertEvent(e, pos);
}

int RawMidiFile::insertMetaevent(const QByteArray &payload, char type, int pos)
{
    // There is no kind byte here, so the length is that of the payload: title "Hi" gives 00 FF 03
    // 02 48 69.
    QByteArray e("\x00\xFF", 2);
    e += type;
    e += varLen(quint32(payload.size()));
    e += payload;
    return insertEvent(e, pos);
}

// The bar goes first, high byte before low: 300 is stored as 01 2C. Each marker is put at the
// front, so later calls come out before earlier ones. The text is not shortened, unlike in
// `setMarkersList`.
int RawMidiFile::insertMarker(const QString &text, unsigned short bar)
{
    QByteArray payload;
    payload += char(bar >> 8);
    payload += char(bar & 0xFF);
    payload += text.toUtf8();
    return insertMetaevent(payload, MarkerMeta, eventsStart());
}

int RawMidiFile::dbgInsertMarker(const QString &text, unsigned short bar)
{
    return insertMarker(text, bar);
}

// A missing event reads as an empty string here and in the getters below, because
// `extractMetaevent` clears the text first. The has... methods tell a missing event from an empty
// one.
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

// Missing, unreadable and negative numbers all become 0: "120" gives 120, while "-5" and "abc"
// give 0.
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

// Tells whether the event exists, not whether it holds text: after `setTitle` with an empty string
// this is still true.
bool RawMidiFile::hasTitle() const
{
    return firstMeta(uchar(kTitleType), -1);
}

bool RawMidiFile::hasGenre() const
{
    return firstMeta(uchar(kTravoxType), GenreMeta);
}

bool RawMidiFile::hasArtist() const
{
    return firstMeta(uchar(kTravoxType), ArtistMeta);
}

bool RawMidiFile::hasAuthor() const
{
    return firstMeta(uchar(kTravoxType), AuthorMeta);
}

bool RawMidiFile::hasLength() const
{
    return firstMeta(uchar(kTravoxType), LengthMeta);
}

bool RawMidiFile::hasUserBpm() const
{
    return firstMeta(uchar(kTravoxType), UserBpmMeta);
}

bool RawMidiFile::hasKey() const
{
    // Also true for a signature that `key()` can't name and returns as empty.
    return firstMeta(uchar(kKeyType), -1);
}

bool RawMidiFile::hasMarkers() const
{
    return firstMeta(uchar(kTravoxType), MarkerMeta);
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
    // One marker of the maker's kind in any track decides for the whole file: standard markers are
    // then ignored. They are listed only when there is none of the other kind.
    const MetaRef *first = firstMeta(uchar(kTravoxType), MarkerMeta);
    for (const MetaRef &m : metaEvents()) {
        if (onlyFirst && !list.isEmpty())
            break;
        if (first) {
            if (m.type != uchar(kTravoxType) || m.dataLength < 1
                || uchar(m_data[m.dataStart]) != MarkerMeta)
                continue;
            Marker mk;
            // The kind byte and two bar bytes must be there; otherwise `bar` keeps the value a new
            // `Marker` has.
            if (m.dataLength >= 3)
                mk.bar = (uchar(m_data[m.dataStart + 1]) << 8) | uchar(m_data[m.dataStart + 2]);
            // A negative length would make `mid` return everything to the end of the file, so
            // short events are held at 0.
            mk.text = decodeText(m_data.mid(m.dataStart + 3, qMax(m.dataLength - 3, 0)));
            list.append(mk);
        } else if (m.type == uchar(kMarkerType)) {
            Marker mk;
            mk.text = decodeText(m_data.mid(m.dataStart, m.dataLength));
            list.append(mk);
        }
    }
    // -1 also when the list was filled from standard markers, so the list itself must be checked
    // to see whether any were found.
    return first ? first->pos : -1;
}

void RawMidiFile::setTitle(const QString &text)
{
    // Only the first track is cleared. The new event goes to its front, so readers meet it before
    // a title left in a later track.
    removeHeadMetaevent(kTitleType, false);
    insertMetaevent(limitedUtf8(text), kTitleType, eventsStart());
}

void RawMidiFile::setTravoxText(travoxMetaTypeEnum kind, const QString &text)
{
    removeHeadMetaevent(kind, false);
    insertMetaevent(limitedUtf8(text), kind, eventsStart());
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
    // Stored as decimal text, which `length()` parses again; a negative number therefore reads
    // back as 0.
    setTravoxText(LengthMeta, QString::number(seconds));
}

void RawMidiFile::setUserBpm(int bpm)
{
    setTravoxText(UserBpmMeta, QString::number(bpm));
}

void RawMidiFile::setMarkersList(const QList<Marker> &list)
{
    removeHeadMetaevent(MarkerMeta, false);
    // Each insertion goes to the front, so working backwards leaves the markers in list order. An
    // empty list only removes, and standard markers, which are not touched, then show up again in
    // `extractMarkersList`.
    for (int i = list.size() - 1; i >= 0; --i) {
        // Two bytes are stored, so only the low 16 bits survive: 65537 becomes 1.
        const quint16 bar = quint16(list.at(i).bar & 0xFFFF);
        QByteArray payload;
        payload += char(bar >> 8);
        payload += char(bar & 0xFF);
        payload += limitedUtf8(list.at(i).text);
        insertMetaevent(payload, MarkerMeta, eventsStart());
    }
}

void RawMidiFile::populateKeyMaps()
{
    // `sf` counts sharps, or flats when negative, and `mi` is 1 for minor, which the names mark
    // with a trailing "-".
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

    // Built once; every song shares them (a song is made for each file an import reads).
    static const auto tables = [] {
        QPair<QMap<QString, quint16>, QMap<quint16, QString>> t;
        for (const KeyEntry &k : keys) {
            // A negative `sf` is stored as its byte value: -3 is 0xFD, so "Eb" gets 0xFD00, the
            // same number `extractKey` builds from the file's bytes.
            const quint16 sig = quint16((quint8(k.sf) << 8) | k.mi);
            t.first.insert(QString::fromLatin1(k.name), sig);
            t.second.insert(sig, QString::fromLatin1(k.name));
        }
        // Aliases go into the name table only, so a key set as "G#" reads back as "Ab", and the
        // key list doesn't show them.
        for (const KeyEntry &k : aliases)
            t.first.insert(QString::fromLatin1(k.name), quint16((quint8(k.sf) << 8) | k.mi));
        return t;
    }();
    keyNameToSignature = tables.first;
    signatureToKeyName = tables.second;
}

int RawMidiFile::extractKey(QString &keyName) const
{
    keyName.clear();
    const MetaRef *m = firstMeta(uchar(kKeyType), -1);
    if (!m)
        return -1;
    // Too short to hold a signature. The position is still returned, so an empty name with a
    // result other than -1 means an event that can't be named.
    if (m->dataLength < 2)
        return m->pos;
    const uchar sf = uchar(m_data[m->dataStart]);
    const uchar mi = uchar(m_data[m->dataStart + 1]);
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
    return m->pos;
}

void RawMidiFile::setKey(const QString &key)
{
    // Removal comes first, so an empty or unknown key leaves the first track without a key
    // signature. `key()` may then find one in a later track.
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
    // "F # -" becomes "F#-" once the spaces are gone, giving 0x0301: three sharps, minor.
    const quint16 sig = keyNameToSignature.value(name, 0);
    QByteArray payload;
    payload += char(sig >> 8);
    payload += char(sig & 0xFF);
    insertMetaevent(payload, kKeyType, eventsStart());
}

QStringList RawMidiFile::getKeysList() const
{
    // In order of signature number: C and A-, then the sharp keys from one to seven, then the flat
    // keys from seven down to one, because negative counts are stored as high bytes.
    return signatureToKeyName.values();
}
