#ifndef RAWMIDIFILE_H
#define RAWMIDIFILE_H

#include "songmeta/songinfo.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// A whole Standard MIDI File held as bytes. Reads and edits the song's metadata stored as
// meta-events (track name, copyright, key signature, markers and the maker's own 0xFF 0x4B
// events), keeping the first track's length field up to date. The tracks are walked event by
// event (delta times, running status, system-exclusive and meta events), so bytes inside note
// data are never taken for a meta event. Readers look through the tracks in file order; editors
// change the first track only.
class RawMidiFile
{
public:
    // Kind byte of the maker's meta-event 0xFF 0x4B.
    enum travoxMetaTypeEnum {
        GenreMeta = 1,
        ArtistMeta = 2,
        AuthorMeta = 3,
        LengthMeta = 4,
        UserBpmMeta = 5,
        MarkerMeta = 6,
    };

    RawMidiFile();

    // Fails (keeping the previous content) on fewer than 22 bytes, no "MThd" at offset 0 or no
    // complete "MTrk" header after it.
    bool loadData(const QByteArray &data);

    const QByteArray &stream() const { return m_data; }
    int fileType() const { return m_fileType; }

    void updateTrackSize();

    // Offset (of its 0xFF) of the first 0xFF 0x4B event at or after `start` in the MIDI file
    // `data` whose kind byte is `kind`, or -1.
    int indexOfTravoxMetaevent(const QByteArray &data, int start, travoxMetaTypeEnum kind) const;
    // Offset of the first meta event `type` at or after `start` in `data`, or -1.
    int indexOfMetaevent(const QByteArray &data, int start, char type) const;

    // Find the event from the first track's data start; `text` is its trimmed text, empty when
    // the event is absent (result -1).
    int extractMetaevent(QString &text, travoxMetaTypeEnum kind) const;
    int extractMetaevent(QString &text, char type) const;

    // Remove the matching events inside the first track (the time of one with a delta time
    // goes to the event after it); return the number of bytes removed.
    int removeHeadMetaevent(travoxMetaTypeEnum kind, bool onlyFirst);
    int removeHeadMetaevent(char type, bool onlyFirst);

    // Insert an event with delta time 0 at `pos`; return its length, 0 (no change) when `pos`
    // lies outside the data.
    int insertMetaevent(const QByteArray &payload, travoxMetaTypeEnum kind, int pos);
    int insertMetaevent(const QByteArray &payload, char type, int pos);

    int insertMarker(const QString &text, unsigned short bar);
    int dbgInsertMarker(const QString &text, unsigned short bar);

    QString title() const;
    QString genre() const;
    QString artist() const;
    QString author() const;
    QString key() const;
    int length() const;
    int userBpm() const;
    bool isTravox() const;

    bool hasTitle() const;
    bool hasGenre() const;
    bool hasArtist() const;
    bool hasAuthor() const;
    bool hasLength() const;
    bool hasUserBpm() const;
    bool hasKey() const;
    bool hasMarkers() const;

    QList<Marker> markersList(bool onlyFirst) const;
    int extractMarkersList(QList<Marker> &list, bool onlyFirst) const;

    void setTitle(const QString &text);
    void setGenre(const QString &text);
    void setArtist(const QString &text);
    void setAuthor(const QString &text);
    void setLength(int seconds);
    void setUserBpm(int bpm);
    void setKey(const QString &key);
    void setMarkersList(const QList<Marker> &list);

    // The title as title() reads it, from `data`: a whole file, or only its first bytes when
    // `complete` is false. False when the answer lies beyond those bytes.
    static bool titleOf(const QByteArray &data, bool complete, QString *title);
    // Texts are UTF-8 when they are valid UTF-8, otherwise Latin-1; cut at the first NUL and
    // trimmed.
    static QString decodeText(QByteArray raw);

    // Key-signature table: names to signatures (sf in the high byte, mi in the low byte) and
    // back.
    void populateKeyMaps();
    int extractKey(QString &keyName) const;
    QStringList getKeysList() const;

    // A meta event found by the walk: the offset of its 0xFF, its data.
    struct MetaRef
    {
        int pos;
        int dataStart;
        int dataLength;
        uchar type;
    };

private:
    const QVector<MetaRef> &metaEvents() const;
    const MetaRef *firstMeta(uchar type, int kind) const;
    int eventsStart() const;
    int removeEvents(uchar type, int kind, bool onlyFirst);
    int insertEvent(const QByteArray &event, int pos);
    void setTravoxText(travoxMetaTypeEnum kind, const QString &text);

    QByteArray m_data;
    mutable QVector<MetaRef> m_metas; // built on first use, dropped by every change
    mutable bool m_indexed = false;
    quint32 trackSize = 0;
    int trackDataStart = 0;
    int trackSizePos = 0;
    int trackCount = 0;
    int m_fileType = 0;
    QMap<QString, quint16> keyNameToSignature;
    QMap<quint16, QString> signatureToKeyName;
};

#endif // RAWMIDIFILE_H
