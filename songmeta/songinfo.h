#ifndef SONGINFO_H
#define SONGINFO_H

#include <QFlags>
#include <QList>
#include <QString>

// One song marker: its text and the bar it belongs to.
struct Marker
{
    QString text;
    int bar = 0;
};

// Metadata of one song file, carried between the song file facade and the database import.
class SongInfo
{
public:
    // Values are compared and stored as integers by the format classes.
    enum fileTypeEnum {
        TypeUnknown = 0,
        TypeMidi0 = 1,
        TypeMidi1 = 2,
        TypeMf3 = 3,
        TypeMf4 = 4,
        TypeMf5 = 5,
        TypeMp3 = 6,
    };

    // The fields a user edits, to write only some of them (MetaSong::setSongFields).
    enum Field {
        TitleField = 0x01,
        ArtistField = 0x02,
        GenreField = 0x04,
        AuthorField = 0x08,
        LengthField = 0x10,
        UserBpmField = 0x20,
        KeyField = 0x40,
        AllFields = 0x7F,
    };
    Q_DECLARE_FLAGS(Fields, Field)

    SongInfo() = default;

    void clear();
    void dbgDump();

    QString title;
    QString artist;
    QString genre;
    QString author;
    int length = 0;
    int userBpm = 0;
    QString key;
    QString filename;
    bool isTravox = false;
    QList<Marker> markers;
    QString format;
    QString mfxLongName;
    signed char mfxFlags = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SongInfo::Fields)

#endif // SONGINFO_H
