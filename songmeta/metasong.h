#ifndef METASONG_H
#define METASONG_H

#include "songmeta/mfxheader.h"
#include "songmeta/mp3header.h"
#include "songmeta/rawmidifile.h"
#include "songmeta/songinfo.h"

#include <QString>
#include <QStringList>

class QFile;

// The one entry point for reading and writing the metadata of a song file (MP3, standard MIDI,
// MFX). Holds one file in memory at a time.
class MetaSong
{
public:
    MetaSong() = default;

    // Regular files only (a named pipe, a device or a folder fails at once, as an unreadable file).
    bool importFile(QString path);
    void getSongInfo(SongInfo &info);
    QString getFormatString(SongInfo::fileTypeEnum type);
    // Call only after a successful importFile.
    void setSongInfo(const SongInfo &info, bool manual);
    // The song is replaced in one rename once its new content is completely written; on any
    // failure the file at `path` is left as it was. A link at `path` is replaced by the song,
    // never written through.
    bool saveToFile(QString path);
    void removeReadOnlyFlag(QString path);
    QStringList getKeysList();
    int dbgAddMarker(const QString &text, unsigned short bar);

    int type() const { return fileType; }

    // Largest prefix of an MP3 file handed to the tag reader; a bigger tag is refused.
    static constexpr qint64 MaxMp3TagRead = 1000000;

private:
    bool importMfx(QFile &file, const QByteArray &magic);
    bool importMp3(QFile &file, const QString &path);
    void unlockTarget(const QString &path);
    bool saveMp3(const QString &path);
    bool saveMidiData(const QString &path);

    Mp3Header mp3;
    MfxHeader mfx;
    RawMidiFile midi;
    int fileType = SongInfo::TypeUnknown;
};

#endif // METASONG_H
