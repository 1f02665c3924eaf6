#ifndef MFXHEADER_H
#define MFXHEADER_H

#include <QByteArray>
#include <QString>

// The fixed-size header of an MFX song file (512 bytes for "_MF3"/"_MF4", 1024 for "_MF5"):
// descriptive texts, tempo and flags in front of the LZHUF-compressed MIDI data. Only the fields
// below are interpreted; every other byte is carried through unchanged.
class MfxHeader
{
public:
    enum FlagsEnum {
        HasMarkersFlag = 0x01,
    };

    static constexpr int ShortHeaderSize = 512; // "_MF3", "_MF4"
    static constexpr int LongHeaderSize = 1024; // "_MF5"

    MfxHeader() = default;

    // `data` is the start of the file. Keeps all of it as the header on success.
    bool loadHeader(const QByteArray &data);

    int fileType() const { return m_fileType; }
    const QByteArray &header() const { return m_header; }

    QString copyright() const;
    QString title() const;
    QString editor() const;
    QString author() const;
    QString artist() const;
    QString genre() const;
    QString longName() const;
    char flags() const;
    int tempo() const;

    bool hasTitle() const { return !title().isEmpty(); }
    bool hasArtist() const { return !artist().isEmpty(); }
    bool hasAuthor() const { return !author().isEmpty(); }
    bool hasGenre() const { return !genre().isEmpty(); }
    bool hasLongName() const { return !longName().isEmpty(); }
    bool hasValidTempo() const;

    void setTitle(const QString &text);
    void setAuthor(const QString &text);
    void setArtist(const QString &text);
    void setGenre(const QString &text);
    void setSize(unsigned size);
    void setOrigSize(unsigned size);
    void setTempo(int bpm);
    void setFlag(FlagsEnum flag);

    // The 32 bytes stored for a text field: the UTF-8 form cut at a character boundary so it
    // fits, then NUL padding.
    static QByteArray textFieldBytes(const QString &text);

private:
    QString text(int offset, int size) const;
    void setText(int offset, const QString &text);
    void putLittleEndian(int offset, int bytes, quint32 value);

    QByteArray m_header;
    int m_fileType = 0;
};

#endif // MFXHEADER_H
