#ifndef SONGINFO_H
#define SONGINFO_H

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

#endif // SONGINFO_H
