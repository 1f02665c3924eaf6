// libs: songmeta
// The MIDI meta-event reader and editor on arbitrary bytes: every getter, markers and key, then
// every setter, checking that what was written reads back and that the first track's length
// field follows every byte added or removed.
#include "fuzzcheck.h"
#include "songmeta/rawmidifile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Call this only on a stream that loadData() accepted, since the search result is used unchecked.
// The four bytes after the tag are read most significant first: 00 00 01 02 gives 258.
static quint32 firstTrackLength(const QByteArray &d)
{
    const int at = d.indexOf("MTrk", 4) + 4;
    // Each byte goes through uchar because a signed char of 0x80 or more would spread its sign
    // over the higher bits.
    return (quint32(uchar(d[at])) << 24) | (quint32(uchar(d[at + 1])) << 16)
            | (quint32(uchar(d[at + 2])) << 8) | quint32(uchar(d[at + 3]));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qInstallMessageHandler(quiet);
    // fromRawData() copies nothing, so these bytes stay valid only as long as the caller's buffer,
    // which covers this call.
    const QByteArray bytes
            = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    RawMidiFile m;
    if (!m.loadData(bytes)) {
        // A rejected input must not leave a half-loaded stream behind.
        check(m.stream().isEmpty());
        return 0;
    }
    check(m.fileType() == 1 || m.fileType() == 2);
    // Taken before the setters, as the base for the comparison near the end. Both differences
    // there are unsigned, so a shrink of 10 bytes wraps to 4294967286 on both sides and still
    // compares equal.
    const quint32 length0 = firstTrackLength(m.stream());

    (void)m.title();
    (void)m.genre();
    (void)m.artist();
    (void)m.author();
    (void)m.key();
    check(m.length() >= 0);
    check(m.userBpm() >= 0);
    (void)m.isTravox();
    (void)m.hasTitle();
    (void)m.hasGenre();
    (void)m.hasArtist();
    (void)m.hasAuthor();
    (void)m.hasLength();
    (void)m.hasUserBpm();
    (void)m.hasKey();
    const bool maker = m.hasMarkers();
    QList<Marker> list;
    // A negative result must mean exactly that there are no markers.
    check((m.extractMarkersList(list, false) >= 0) == maker);
    check(m.markersList(true).size() == qMin(list.size(), 1));

    const QString text = QString::fromUtf8("Perché 日本 😀 ").repeated(12);
    // One repetition is 13 UTF-16 units, so the text has 156. The first 125 are nine repetitions
    // and 8 units more, ending on a whole character.
    const QString cut = text.left(125).trimmed();
    m.setTitle(text);
    check(m.title() == cut);
    m.setGenre(text);
    check(m.genre() == cut);
    m.setArtist(QStringLiteral("Artist"));
    check(m.artist() == QLatin1String("Artist"));
    // A null string must leave an event that is present but empty, not remove it.
    m.setAuthor(QString());
    check(m.hasAuthor() && m.author().isEmpty());
    m.setLength(215);
    check(m.length() == 215);
    m.setUserBpm(120);
    check(m.userBpm() == 120);
    m.setKey(QStringLiteral("F# -"));
    check(m.key() == QLatin1String("F#-"));
    // Bar numbers keep 16 bits: 70000 must read back as 4464.
    m.setMarkersList({{text, 3}, {QStringLiteral("B"), 70000}});
    const QList<Marker> written = m.markersList(false);
    check(written.size() >= 2 && written.at(0).text == cut && written.at(0).bar == 3
          && written.at(1).text == QLatin1String("B") && written.at(1).bar == (70000 & 0xFFFF));
    check(m.insertMarker(QStringLiteral("Z"), 1) == 8);
    check(m.removeHeadMetaevent(RawMidiFile::MarkerMeta, true) == 8);

    // Every change happened inside the first track (whose length field, when sane, follows).
    if (length0 <= quint32(bytes.size()))
        check(quint32(m.stream().size() - bytes.size()) == firstTrackLength(m.stream()) - length0);
    // A fresh reader must accept the edited stream.
    RawMidiFile again;
    check(again.loadData(m.stream()));
    return 0;
}
