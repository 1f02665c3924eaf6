#ifndef MP3HEADER_H
#define MP3HEADER_H

#include <QByteArray>
#include <QList>
#include <QString>

class QFileDevice;

// The ID3v2 tag (versions 2.2 to 2.4) at the start of an MP3 file, held in memory: reads the few
// text frames the player uses and edits them so that a new tag can be written in front of the
// unchanged audio. Edits keep the tag's own frame form (2.2: three-letter ids and 3-byte sizes).
// An unsynchronised tag is held (and written) without unsynchronisation; a 2.4 footer is not
// written again.
class Mp3Header
{
public:
    // A frame (or the padding) of the file's tag that is not held in memory: its offset in the
    // file and its length with its header.
    struct FileRange
    {
        qint64 offset;
        qint64 size;
    };

    // Frames the record does not use that are larger than this (a cover image) stay in the file
    // when the tag is read from it.
    static constexpr int KeptInFileAbove = 32 * 1024;
    // Most bytes of a tag held in memory.
    static constexpr qint64 MaxInMemory = 64 * 1024 * 1024;

    Mp3Header();

    // `data` is the start of the file. Without an "ID3" start a fresh empty version 3 tag is
    // created; fails only on fewer than 10 bytes or on a tag larger than `data`.
    bool loadHeader(const QByteArray &data);
    // The same from the file itself (an open regular file): the frames the record uses and every
    // small frame are read, bigger ones are skipped by their sizes and left in the file
    // (framesInFile()). Fails on a tag larger than the file, or one that would need more than
    // MaxInMemory bytes in memory.
    bool loadFromFile(QFileDevice &file);
    // The same, when the file's first bytes are already at hand: `head` holds its first bytes
    // (all of them when the file is shorter), `fileSize` is its size and `fd` an open descriptor
    // of it (left open). A tag that lies within `head` is taken from there, in `head`'s own
    // buffer, and nothing more is read (but for the 3 bytes of a 2.4 footer beyond it); a larger
    // one is read from the file as loadFromFile reads it.
    bool loadFromHead(QByteArray head, qint64 fileSize, int fd);

    // Synchsafe size stored in bytes 6 to 9 of `data`; 0 when `data` is shorter than 10 bytes.
    int getId3TagSize(const QByteArray &data) const;

    int fileType() const { return m_fileType; }
    // The tag held in memory. Its header counts the frames left in the file too: a save writes
    // stream() up to fileFramesPosition(), the framesInFile() copied from the old file, then the
    // rest of stream().
    QByteArray stream() const { return tag; }
    int getAudioDataStartPos() const { return audioStart; }
    const QList<FileRange> &framesInFile() const { return fileFrames; }
    int fileFramesPosition() const;

    void updateId3TagSize();

    // Frame ids are given in their four-letter form; in a 2.2 tag the three-letter name of the
    // same frame is meant ("TIT2" is "TT2").
    // Offset of the frame in the tag, or -1; `value` is its text (empty when absent).
    int extractId3Frame(QString &value, const QByteArray &frameId) const;
    // Size of the frame body at `offset`, in the size form of this tag's version.
    int getSingleFrameLength(int offset) const;
    // Removes the first frame `frameId`; returns the number of bytes removed (0 when none).
    int removeId3Frame(const QByteArray &frameId);
    // Inserts frameId, size, flags 00 00, `encoding`, `payload` at `offset` (2.2: id, 3-byte
    // size, `encoding`, `payload`); returns the frame's length, 0 (and no change) when the offset
    // lies beyond the tag, the payload is empty or a 2.2 tag has no name for the frame.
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
    bool loadHeader(const char *data, int size);
    // loadHeader of the first `size` bytes of `data`, whose buffer becomes the tag's.
    bool loadHeader(QByteArray &&data, int size);
    bool loadTag(const char *data, int dataSize, QByteArray *buffer);
    void reset();
    // The text of the record frame recordFramePos[slot] places, empty when it is absent.
    QString slotText(int slot) const;
    void setTextFrame(const char *frameId, const QString &text);
    int findFrame(const QByteArray &frameId) const;
    int findFrame(const char *frameId) const;
    // The places of the record's frames (RecordFrames ids), found in one walk after every change
    // of the tag, so that the getters walk the frame list no more; the title, asked for twice
    // by every import, is decoded there too.
    void indexFrames();
    int framesStart() const;
    int version() const;
    void adoptTag(qint64 available);

    static constexpr int RecordFrames = 9;
    QByteArray tag;
    int recordFramePos[RecordFrames];
    QString titleText;
    QList<FileRange> fileFrames;
    int headerSize;
    int tagSize;
    int audioStart;
    int m_fileType;
};

#endif // MP3HEADER_H
