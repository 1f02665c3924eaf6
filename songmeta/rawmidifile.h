#ifndef RAWMIDIFILE_H
#define RAWMIDIFILE_H

#include "songmeta/songinfo.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A whole Standard MIDI File held as bytes. Reads and edits the song's metadata stored as
// meta-events at the head of the first track (track name, copyright, key signature, markers
// and the maker's own 0xFF 0x4B events) by byte search, keeping the first track's length field
// up to date. Event lengths are variable-length quantities.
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

    // Offset of the first 0xFF 0x4B at or after `start` whose kind byte is `kind`, or -1.
    int indexOfTravoxMetaevent(const QByteArray &data, int start, travoxMetaTypeEnum kind) const;
    // Offset of the first 0xFF followed by `type` at or after `start`, or -1.
    int indexOfMetaevent(const QByteArray &data, int start, char type) const;

    // Find the event from the first track's data start; `text` is its trimmed text, empty when
    // the event is absent (result -1).
    int extractMetaevent(QString &text, travoxMetaTypeEnum kind) const;
    int extractMetaevent(QString &text, char type) const;

    // Remove the matching events (preceded by a zero delta time) inside the first track;
    // return the number of bytes removed.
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

    // Key-signature table: names to signatures (sf in the high byte, mi in the low byte) and
    // back.
    void populateKeyMaps();
    int extractKey(QString &keyName) const;
    QStringList getKeysList() const;

private:
    qint64 readEvent(int offset, int *dataStart, int *dataLength) const;
    int trackEnd() const;
    int removeEvents(const QByteArray &pattern, int kind, bool onlyFirst);
    int insertEvent(const QByteArray &event, int pos);
    void setTravoxText(travoxMetaTypeEnum kind, const QString &text);

    QByteArray m_data;
    quint32 trackSize = 0;
    int trackDataStart = 0;
    int trackSizePos = 0;
    int trackCount = 0;
    int m_fileType = 0;
    QMap<QString, quint16> keyNameToSignature;
    QMap<quint16, QString> signatureToKeyName;
};

#endif // RAWMIDIFILE_H
