#ifndef METASONG_H
#define METASONG_H

#include "songmeta/mfxheader.h"
#include "songmeta/mp3header.h"
#include "songmeta/rawmidifile.h"
#include "songmeta/songinfo.h"

#include <QString>
#include <QStringList>

#include <optional>

class QFile;

// The one entry point for reading and writing the metadata of a song file (MP3, standard MIDI,
// MFX). Holds one file in memory at a time.
class MetaSong
{
public:
    MetaSong() = default;

    // Regular files only. A named pipe, a socket, a terminal or a folder fails at once, as an
    // unreadable file, and so does any other device but one that reads at an offset as a file
    // does and starts with an MP3 tag that its first read holds whole (whose status is not asked).
    // A MIDI or MFX file of more than MaxSongBytes is refused unread (errorString() says so);
    // an MP3 file is read only for its tags, at any size.
    bool importFile(const QString &path);
    // The same for the song named by the last component of `path` in the folder open on
    // `folderFd` (a link there is refused): no walk of the folders above it for each song of a
    // folder.
    bool importFile(const QString &path, int folderFd);
    // The same for the regular file the caller has open on `fd` (read by offset, left open), its
    // name in `path`: a song whose other reads share the one open.
    bool importOpenFile(int fd, const QString &path);
    // Why the last importFile failed, in words, when it was for a reason other than the file's
    // bytes (a song file far too big); empty otherwise.
    QString errorString() const { return m_error; }
    void getSongInfo(SongInfo &info);
    QString getFormatString(SongInfo::fileTypeEnum type);
    // Call only after a successful importFile.
    void setSongInfo(const SongInfo &info, bool manual);
    // A user's own edit of some fields: those of `fields` are written from `info` whatever the
    // file holds, the others are left as they are (setSongInfo(info, true) writes them all).
    // Call only after a successful importFile.
    void setSongFields(const SongInfo &info, SongInfo::Fields fields);
    // The song is replaced in one rename once its new content is completely written; on any
    // failure the file at `path` is left as it was. A link at `path` is replaced by the song,
    // never written through.
    bool saveToFile(QString path);
    void removeReadOnlyFlag(QString path);
    QStringList getKeysList();
    int dbgAddMarker(const QString &text, unsigned short bar);

    int type() const { return fileType; }

    // MIDI and MFX files are read whole: beyond this size a file is no song.
    static constexpr qint64 MaxSongBytes = 64 * 1024 * 1024;
    // The blind read of an MP3 file's start that the tag reader once made (for comparisons).
    static constexpr qint64 MaxMp3TagRead = 1000000;

private:
    // The import on `fd` (closed here when `own`; -1: the open failed), the file's name in
    // `path`.
    bool importOpened(int fd, const QString &path, bool own = true);
    bool importMfx(const QByteArray &headerBytes, const QByteArray &packed);
    bool importMp3(int fd, QByteArray head, const QString &path);
    // The MIDI data, made on first use: an MP3 song never needs it, and making one builds the
    // key tables.
    RawMidiFile &midi();
    void writeFields(const SongInfo &info, SongInfo::Fields fields);
    void unlockTarget(const QString &path);
    bool saveMp3(const QString &path);
    bool saveMidiData(const QString &path);

    Mp3Header mp3;
    MfxHeader mfx;
    std::optional<RawMidiFile> m_midi;
    int fileType = SongInfo::TypeUnknown;
    QString mp3V1Title; // the ID3v1 title, read only when the ID3v2 tag gives none
    QString m_error;
};

#endif // METASONG_H
