#ifndef MP3HEADER_H
#define MP3HEADER_H

#include <QByteArray>
#include <QString>

// The ID3v2 tag at the start of an MP3 file, held in memory: reads the few text frames the
// player uses and edits them so that a new tag can be written in front of the unchanged audio.
class Mp3Header
{
public:
    Mp3Header();

    // `data` is the start of the file (the facade passes up to 1,000,000 bytes). Without an
    // "ID3" start a fresh empty version 3 tag is created; fails only on fewer than 10 bytes or
    // on a tag larger than `data`.
    bool loadHeader(const QByteArray &data);

    // Synchsafe size stored in bytes 6 to 9 of `data`; 0 when `data` is shorter than 10 bytes.
    int getId3TagSize(const QByteArray &data) const;

    int fileType() const { return m_fileType; }
    QByteArray stream() const { return tag; }
    int getAudioDataStartPos() const { return audioStart; }

    void updateId3TagSize();

    // Offset of the frame in the tag, or -1; `value` is its text (empty when absent).
    int extractId3Frame(QString &value, const QByteArray &frameId) const;
    // Size of the frame body at `offset`, in the size form of this tag's version.
    int getSingleFrameLength(int offset) const;
    // Removes the first frame `frameId`; returns the number of bytes removed (0 when none).
    int removeId3Frame(const QByteArray &frameId);
    // Inserts frameId, size, flags 00 00, `encoding`, `payload` at `offset`; returns the
    // frame's length, 0 (and no change) when the offset lies beyond the tag or the payload is
    // empty.
    int insertId3Frame(const QByteArray &payload, const QByteArray &frameId, int offset,
                       char encoding = 0);

    QString title() const;
    QString key() const;
    QString genre() const;
    QString artist() const;
    QString author() const;
    int length() const; // seconds
    int userBpm() const;
    bool isTravox() const;

    bool hasTitle() const;
    bool hasKey() const;
    bool hasGenre() const;
    bool hasArtist() const;
    bool hasAuthor() const;
    bool hasLength() const;
    bool hasUserBpm() const;
    bool hasLiranoEditParam() const;

    void setTitle(const QString &text);
    void setKey(const QString &text);
    void setGenre(const QString &text);
    void setArtist(const QString &text);
    void setAuthor(const QString &text);
    void setLength(int seconds);
    void setUserBpm(int bpm);
    void setLiranoEditParam();

private:
    QString frameText(const char *frameId) const;
    bool hasFrame(const char *frameId) const;
    void setTextFrame(const char *frameId, const QString &text);
    int findFrame(const QByteArray &frameId) const;
    int framesStart() const;
    bool synchsafeFrameSizes() const;

    QByteArray tag;
    int headerSize;
    int tagSize;
    int audioStart;
    int m_fileType;
};

#endif // MP3HEADER_H
