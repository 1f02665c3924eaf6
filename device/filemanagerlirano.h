#ifndef FILEMANAGERLIRANO_H
#define FILEMANAGERLIRANO_H

#include "songmeta/id3frames.h"

#include <functional>

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

// Device access: finds the player's volume, clears the locked flag of entries on it and reads
// song titles quickly from the first bytes of a file. One instance per owner; no state is kept
// between discovery calls, so a removed player is noticed at the next call.
class FileManagerLirano
{
public:
    // Song kinds: the optimizer's type index of the lower-cased extension ("mp3" 0 ... "xmid" 8).
    // Any other value, negative ones included, means "no reader".
    enum SongKind {
        SongKindMp3 = 0,
        SongKindMidi = 1,
        SongKindMid = 2,
        SongKindMf3 = 3,
        SongKindMf4 = 4,
        SongKindMf5 = 5,
        SongKindKar = 6,
        SongKindXmp3 = 7,
        SongKindXmid = 8,
        SongKindNone = -1
    };

    // Size of the shared read buffer: the most bytes one read takes from a file.
    static constexpr unsigned int BufferSize = 4096;

    FileManagerLirano() = default;
    ~FileManagerLirano();
    FileManagerLirano(const FileManagerLirano &) = delete;
    FileManagerLirano &operator=(const FileManagerLirano &) = delete;

    // Drive path of the player (absolute mount path + "/"), or empty when it is not mounted.
    QString FindLiranoDrive();
    // True when FindLiranoDrive() is not empty. The pages show their own message when it is false.
    bool isLiranoConnected();
    // Clears the user-locked flag of that one entry (not recursive). True when the flag program
    // finished within 60 s; its exit code is not examined.
    bool removeReadOnlyFlag(QString path);

    // Title of a song, or the file's complete base name when no non-empty title is found. On the
    // same bytes it is the title the song import (MetaSong) reads, so songs sort as the player
    // names them.
    QString getSongTitle(int songKind, QFileInfo *file);

    // The same, and `alsoRead` given the song's descriptor within that one open (a regular file,
    // read by offset only, closed after it): for a caller that needs more of the song's bytes.
    // Not called when the file does not open as a regular file.
    QString getSongTitle(int songKind, QFileInfo *file,
                         const std::function<void(int fd)> &alsoRead);

    // Why titleOfFile found nothing to read: the open's own error (errno), or 0 when the path
    // opened but is no regular file, `mode` (st_mode) then saying what it is.
    struct OpenFailure
    {
        int error = 0;
        unsigned mode = 0;
    };
    // The title getSongTitle gives, of the file at `path` as given (a relative path is taken from
    // the working directory, as the system takes it), its kind from the suffix. The file is opened
    // once and nothing is asked of it by name first: one open, one fstat, the reads and one close
    // for most songs. False when it does not open as a regular file, with *failure saying why;
    // *title is then untouched. `quickTried`: firstBlockTitle has had its go at the file
    // (and the first block is not read for the title again).
    // `folderFd` and `leaf`: as for firstBlockTitle, for the first open of a MIDI song.
    bool titleOfFile(const QString &path, QString *title, OpenFailure *failure,
                     bool quickTried = false, int folderFd = -1, const char *leaf = nullptr);
    // titleOfFile's quick way, for a path of `length` ASCII bytes as the system takes it (an ASCII
    // name is the same bytes in every encoding): true when it settles the title, that of an MP3
    // file whose tag holds it in the file's first block, whose UTF-8 is then at *utf8 for *n bytes
    // (more than none), there until the next read. False for any other file, one that does not
    // open among them: titleOfFile tells about it then. An MP3 file that opened stays open, with
    // its first block read, for the titleOfFile(path, ..., true) that follows: that call goes on
    // in the same descriptor from the bytes already read.
    // With `folderFd` (not -1), the file is opened as `leaf` in the folder open there, the folder
    // `path` names it in: the folders above it are not walked again for each file of a folder.
    bool firstBlockTitle(const char *path, int length, const char **utf8, int *n, int folderFd = -1,
                         const char *leaf = nullptr);
    // Reads `count` bytes (at most BufferSize) from the start, or the last `count` bytes when
    // `fromEnd`, into the shared buffer. Returns the number of bytes read, 0 on any failure.
    unsigned int open_file_and_fill_buffer(QString *path, unsigned int count, bool fromEnd);
    // Format readers: set titleFound and songTitle when they find a title field, otherwise
    // leave both untouched.
    void find_mp3_title(QString *path);
    void find_midi_title(QString *path);
    void find_mfx_title(QString *path);

    // Kind code for a file extension (any case), SongKindNone when it is not a song extension.
    static int songKindForSuffix(const QString &suffix);
    // The same for the suffix of the file name in `path` (after its last '.'), as
    // songKindForSuffix(QFileInfo(path).suffix()) gives it, without making either.
    static int songKindForPath(const QString &path);
    // The bytes of the last open_file_and_fill_buffer (valid up to its result).
    static const unsigned char *bufferData();

    // Result of the readers.
    bool titleFound = false;
    QString songTitle;

private:
    // The readers on an open regular file of `size` bytes (its fstat size, or -1 when it has not
    // been asked yet: an MP3 file's reader asks it only if it needs it); every read of a song goes
    // through that one descriptor.
    // `blockRead`: the buffer holds the file's first block already (an MP3 file's reader only).
    void readTitle(int songKind, int fd, qint64 size, bool blockRead = false);
    void mp3TitleOf(int fd, qint64 size, bool blockRead = false);
    // The title of a version 2 tag of `tagEnd` bytes that the first block (in the buffer) does not
    // hold whole, found by walking on in `fd` from `frame` (the title frame the block's walk
    // found, or -1) or `walkEnd` (where that walk stopped), reading only frame headers and the
    // title frame. True when the walk settles it as the song import's full reading of the tag
    // would (*title empty when the tag has no title frame); false for any tag that reading takes
    // another way (an extended header, frames that cannot be walked, a tag larger than the file),
    // which is then left to it. `fileSize` -1: not asked yet (it is asked only when the reads do
    // not show that the file holds the whole tag).
    static bool titleBeyondBlock(int fd, qint64 fileSize, int frame, int walkEnd, int tagEnd,
                                 QString *title);
    // Closes the descriptor firstBlockTitle left open, if any.
    void dropPending();
    // The title of a version 2 tag found whole in the file's first block; false when the rest of
    // the reader has to look.
    bool mp3TitleInFirstBlock(int fd);
    // The title frame of a version 2 tag found whole in the first block of `fd`, read into the
    // buffer: its place, the bytes of the tag in the buffer in *size; -1 when there is none there.
    int firstBlockTitleFrame(int fd, int *size);
    // The title frame of the version 2 tag at the start of the buffer's `got` bytes: its place in
    // *frame (-1 when none) and the bytes of the tag in the buffer in *size.
    // *walkEnd, when given, is where the frame walk stopped.
    Id3::Search findTitleFrame(unsigned int got, int *frame, int *size,
                               int *walkEnd = nullptr) const;
    void midiTitleOf(int fd, qint64 size, bool blockRead = false);
    void mfxTitleOf(int fd);
    // Up to `count` bytes (at most BufferSize) from the start of `fd`, or its last `count` bytes
    // of `size` when `fromEnd`, into the shared buffer; the number read, 0 on any failure.
    static unsigned int fillBuffer(int fd, qint64 size, unsigned int count, bool fromEnd);

    // titolo[0..n) as UTF-8 up to the first zero byte, trimmed.
    static QString decodeUtf8Title(unsigned int n);
    // Copies up to `length` bytes of the read data at `start` into titolo (at most 128, never
    // past the data), zero-fills the rest; returns the bytes copied.
    static unsigned int copyTitle(int start, quint64 length);
    void storeTitle(const QString &title);

    // Working state of the readers, shared by every instance (single GUI thread only).
    static unsigned char buffer[BufferSize];
    static const unsigned char *entry;
    static int entryLength;
    static unsigned char titolo[130];
    // firstBlockTitle's UTF-8 of a title that is not ASCII.
    QByteArray firstBlockUtf8;
    // The MP3 file firstBlockTitle opened and did not settle: its descriptor, its path, and the
    // count of buffer fills when its first block was read (the buffer still holds that block while
    // the count is the same).
    int pendingFd = -1;
    QByteArray pendingPath;
    quint64 pendingFill = 0;
    static quint64 fills;
};

#endif // FILEMANAGERLIRANO_H
