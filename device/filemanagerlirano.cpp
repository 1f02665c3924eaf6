#include "filemanagerlirano.h"

#include "fileops/nativename.h"
#include "fileops/regularfile.h"
#include "fileops/userlock.h"

#include "osprograms.h"
#include "playerfacts.h"

#include "songmeta/id3frames.h"
#include "songmeta/metasong.h"
#include "songmeta/mp3header.h"
#include "songmeta/rawmidifile.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

unsigned char FileManagerLirano::buffer[FileManagerLirano::BufferSize];
const unsigned char *FileManagerLirano::entry = FileManagerLirano::buffer;
int FileManagerLirano::entryLength = 0;
unsigned char FileManagerLirano::titolo[130];
quint64 FileManagerLirano::fills = 0;

namespace {

const int FlagTimeoutMs = 60000;
const unsigned int TitleMax = 128;
const unsigned int MfxHeaderRead = 512;
const int MfxTitleOffset = 0x7A;
const int MfxTitleSize = 32;
// A title frame larger than this is left to the full tag reader.
const qint64 MostTitleFrame = 1024 * 1024;

int zeroTerminatedLength(const unsigned char *p, unsigned int n)
{
    const void *z = std::memchr(p, 0, n);
    return z ? int(static_cast<const unsigned char *>(z) - p) : int(n);
}

// A read-only descriptor of the regular file `name`, opened as RegularFile::openForReading opens
// it (the open never waits on a named pipe), with its status; -1 otherwise, *failure (when given)
// saying why.
int openRegular(const char *name, struct stat *st, FileManagerLirano::OpenFailure *failure)
{
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (failure)
            *failure = {errno, 0};
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        const int error = errno;
        ::close(fd);
        if (failure)
            *failure = {error, 0};
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        ::close(fd);
        if (failure)
            *failure = {0, unsigned(st->st_mode)};
        return -1;
    }
    return fd;
}

// openRegular for a path, without an allocation for an ASCII name.
int openRegular(const QString &path, struct stat *st, FileManagerLirano::OpenFailure *failure)
{
    return openRegular(NativeName(path).data(), st, failure);
}

bool isReaderKind(int songKind)
{
    return songKind >= FileManagerLirano::SongKindMp3
            && songKind <= FileManagerLirano::SongKindXmid;
}

// The title the full tag reader gives: the tag read from the open file as the song import reads
// it. `ok` is false when the file's tag cannot be read that way (a tag larger than the file).
QString fullMp3Title(int fd, bool *ok)
{
    *ok = false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return QString();
    Mp3Header tag;
    *ok = tag.loadFromFile(file);
    return *ok ? tag.title() : QString();
}

// The whole file (at most MetaSong::MaxSongBytes, else false), as RegularFile::readAll gives it.
bool readWhole(int fd, qint64 size, QByteArray *bytes)
{
    if (size > MetaSong::MaxSongBytes)
        return false;
    QByteArray data(int(size), Qt::Uninitialized);
    const qint64 got = RegularFile::readAt(fd, data.data(), size, 0);
    if (got < 0)
        return false;
    data.truncate(int(got));
    *bytes = data;
    return true;
}

// The size of the regular file open on `fd`, -1 for anything else.
qint64 regularSize(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

} // namespace

FileManagerLirano::~FileManagerLirano()
{
    dropPending();
}

void FileManagerLirano::dropPending()
{
    if (pendingFd >= 0)
        ::close(pendingFd);
    pendingFd = -1;
}

QString FileManagerLirano::FindLiranoDrive()
{
    const QStringList roots = OsPrograms::volumesRoots();
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        const QFileInfoList volumes
                = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &volume : volumes) {
            if (!PlayerFacts::isVolumeName(volume.fileName()))
                continue;
            // A mounted volume is a folder; a link of that name could point anywhere, and the
            // optimizer removes files it does not know from the drive it is given.
            const QString path = volume.absoluteFilePath();
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue; // gone since the listing
            if (!S_ISDIR(st.st_mode)) {
                qWarning() << "FindLiranoDrive: a symbolic link, not the player's volume, skipped:"
                           << path;
                continue;
            }
            return path + QLatin1Char('/');
        }
    }
    return QString();
}

bool FileManagerLirano::isLiranoConnected()
{
    return !FindLiranoDrive().isEmpty();
}

bool FileManagerLirano::removeReadOnlyFlag(QString path)
{
    const bool finished = UserLock::clear(path, FlagTimeoutMs).finished;
    qInfo() << "Remove ReadOnly Flag [" << finished << "] :" << path;
    return finished;
}

int FileManagerLirano::songKindForSuffix(const QString &suffix)
{
    const QString lower = suffix.toLower();
    for (int i = 0; i < PlayerFacts::SongExtensionCount; ++i) {
        if (lower == QLatin1String(PlayerFacts::SongExtensions[i]))
            return i;
    }
    return SongKindNone;
}

namespace {

// The kind of the ASCII suffix `suffix` of 3 or 4 characters, any case.
template<typename Char>
int asciiSuffixKind(const Char *suffix, int n)
{
    char lower[4];
    for (int i = 0; i < n; ++i) {
        const unsigned c = unsigned(suffix[i]);
        lower[i] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    for (int i = 0; i < PlayerFacts::SongExtensionCount; ++i) {
        const char *extension = PlayerFacts::SongExtensions[i];
        if (std::strlen(extension) == size_t(n) && std::memcmp(lower, extension, size_t(n)) == 0)
            return i;
    }
    return FileManagerLirano::SongKindNone;
}

} // namespace

int FileManagerLirano::songKindForPath(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return SongKindNone; // no dot in the file name
    const ushort *suffix = reinterpret_cast<const ushort *>(path.constData()) + dot + 1;
    const int n = path.size() - dot - 1;
    if (n < 3 || n > 4)
        return SongKindNone;
    // ASCII suffixes, the only ones that can name a song, lower-cased on their own; any other goes
    // the way of songKindForSuffix, whose lower-casing of them is the rule.
    for (int i = 0; i < n; ++i) {
        if (suffix[i] >= 0x80)
            return songKindForSuffix(path.mid(dot + 1));
    }
    return asciiSuffixKind(suffix, n);
}

const unsigned char *FileManagerLirano::bufferData()
{
    return buffer;
}

QString FileManagerLirano::getSongTitle(int songKind, QFileInfo *file)
{
    return getSongTitle(songKind, file, {});
}

QString FileManagerLirano::getSongTitle(int songKind, QFileInfo *file,
                                        const std::function<void(int fd)> &alsoRead)
{
    titleFound = false;
    if (!file)
        return QString();
    if (isReaderKind(songKind) || alsoRead) {
        struct stat st;
        const int fd = openRegular(file->absoluteFilePath(), &st, nullptr);
        if (fd >= 0) {
            if (isReaderKind(songKind))
                readTitle(songKind, fd, st.st_size);
            if (alsoRead)
                alsoRead(fd);
            ::close(fd);
        }
    }
    if (titleFound && !songTitle.isEmpty())
        return songTitle;
    return file->completeBaseName();
}

bool FileManagerLirano::titleOfFile(const QString &path, QString *title, OpenFailure *failure,
                                    bool quickTried, int folderFd, const char *leaf)
{
    titleFound = false;
    const int kind = songKindForPath(path);
    int fd = -1;
    bool blockRead = false;
    if (pendingFd >= 0) {
        // The file firstBlockTitle left open for this call: its first block is not read again,
        // nor is the file opened again.
        const NativeName name(path);
        if (quickTried && std::strlen(name.data()) == size_t(pendingPath.size())
            && std::memcmp(pendingPath.constData(), name.data(), size_t(pendingPath.size())) == 0) {
            fd = pendingFd;
            blockRead = pendingFill == fills;
            pendingFd = -1;
        } else {
            dropPending();
        }
    }
    if (fd < 0 && (kind == SongKindMp3 || kind == SongKindXmp3) && !quickTried) {
        // Most songs of an archive are MP3 files with their title in the tag's first bytes: for
        // them the first read is the whole work. Nothing that is not a regular file gets this
        // far: a folder, a pipe or a terminal refuses a read at an offset, and a device that
        // gives bytes gives no tag of a song.
        fd = ::open(NativeName(path).data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            *failure = {errno, 0};
            return false;
        }
        if (mp3TitleInFirstBlock(fd)) {
            ::close(fd);
            *title = songTitle;
            return true;
        }
        titleFound = false;
        blockRead = true;
    }
    const bool midi = kind == SongKindMidi || kind == SongKindMid || kind == SongKindKar
            || kind == SongKindXmid;
    if (fd < 0 && midi) {
        // Most MIDI songs name themselves in their first bytes. As for an MP3 tag above, only a
        // regular file gives a MIDI file's first block at an offset.
        const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        fd = folderFd >= 0 && leaf ? ::openat(folderFd, leaf, flags)
                                   : ::open(NativeName(path).data(), flags);
        if (fd < 0) {
            *failure = {errno, 0};
            return false;
        }
        const unsigned int got = fillBuffer(fd, 0, BufferSize, false);
        QString found;
        if (got > 0
            && RawMidiFile::titleOf(
                    QByteArray::fromRawData(reinterpret_cast<const char *>(entry), int(got)),
                    got < BufferSize, &found)
            && !found.isEmpty()) {
            ::close(fd);
            storeTitle(found);
            *title = songTitle;
            return true;
        }
        blockRead = true;
    }
    if (fd >= 0 && blockRead && !midi && entryLength >= 10 && std::memcmp(entry, "ID3", 3) == 0) {
        // A tag at an offset: a regular file, whose size is asked only if the reader needs it.
        readTitle(kind, fd, -1, true);
        ::close(fd);
        *title = titleFound && !songTitle.isEmpty() ? songTitle
                                                    : QFileInfo(path).completeBaseName();
        return true;
    }
    // Every file is opened, a song or not: whether it can be read is told from this one open.
    struct stat st;
    if (fd >= 0) {
        // Opened above for the quick way: the rest of the reader goes on in it, once it is
        // known to be a regular file.
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            *failure = {error, 0};
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            *failure = {0, unsigned(st.st_mode)};
            return false;
        }
    } else {
        fd = openRegular(path, &st, failure);
        if (fd < 0)
            return false;
    }
    readTitle(kind, fd, st.st_size, blockRead);
    ::close(fd);
    *title = titleFound && !songTitle.isEmpty() ? songTitle : QFileInfo(path).completeBaseName();
    return true;
}

bool FileManagerLirano::firstBlockTitle(const char *path, int length, const char **utf8, int *n,
                                        int folderFd, const char *leaf)
{
    // The suffix songKindForPath finds: the 3 or 4 characters after the name's last dot. A song
    // suffix holds neither a dot nor a '/', so the dot 4 or 5 from the end tells it.
    int kind = SongKindNone;
    if (length >= 4 && path[length - 4] == '.')
        kind = asciiSuffixKind(path + length - 3, 3);
    else if (length >= 5 && path[length - 5] == '.')
        kind = asciiSuffixKind(path + length - 4, 4);
    dropPending();
    if (kind != SongKindMp3 && kind != SongKindXmp3)
        return false;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = folderFd >= 0 && leaf ? ::openat(folderFd, leaf, flags) : ::open(path, flags);
    if (fd < 0)
        return false;
    int size;
    const int frame = firstBlockTitleFrame(fd, &size);
    if (frame >= 0) {
        // Most titles are plain ASCII: their bytes as they stand.
        bool settled;
        const char *latin1;
        int count;
        if (Id3::frameAscii(entry, size, frame, utf8, n)) {
            settled = *n > 0;
        } else if (Id3::frameLatin1(entry, size, frame, &latin1, &count)) {
            // ISO-8859-1 to UTF-8 on the bytes, into the room kept from file to file.
            firstBlockUtf8.resize(2 * count);
            char *to = firstBlockUtf8.data();
            for (int i = 0; i < count; ++i) {
                const uchar c = uchar(latin1[i]);
                if (c < 0x80) {
                    *to++ = char(c);
                } else {
                    *to++ = char(0xC0 | (c >> 6));
                    *to++ = char(0x80 | (c & 0x3F));
                }
            }
            *utf8 = firstBlockUtf8.constData();
            *n = int(to - firstBlockUtf8.constData());
            settled = *n > 0;
        } else {
            const QString title = Id3::frameText(entry, size, frame);
            settled = !title.isEmpty();
            if (settled) {
                firstBlockUtf8 = title.toUtf8();
                *utf8 = firstBlockUtf8.constData();
                *n = firstBlockUtf8.size();
            }
        }
        if (settled) {
            ::close(fd);
            return true;
        }
    }
    // titleOfFile goes on from here.
    pendingFd = fd;
    pendingPath = QByteArray(path, length);
    pendingFill = fills;
    return false;
}

void FileManagerLirano::readTitle(int songKind, int fd, qint64 size, bool blockRead)
{
    switch (songKind) {
    case SongKindMp3:
    case SongKindXmp3:
        mp3TitleOf(fd, size, blockRead);
        break;
    case SongKindMidi:
    case SongKindMid:
    case SongKindKar:
    case SongKindXmid:
        midiTitleOf(fd, size, blockRead);
        break;
    case SongKindMf3:
    case SongKindMf4:
    case SongKindMf5:
        mfxTitleOf(fd);
        break;
    default:
        break;
    }
}

unsigned int FileManagerLirano::open_file_and_fill_buffer(QString *path, unsigned int count,
                                                          bool fromEnd)
{
    entry = buffer;
    entryLength = 0;
    if (!path || path->isEmpty() || count == 0)
        return 0;
    // Plain system calls: no buffering layer and no stat by name, this runs once per song of an
    // archive. The open does not block on a named pipe, and only a regular file is read.
    struct stat st;
    const int fd = openRegular(*path, &st, nullptr);
    if (fd < 0)
        return 0;
    const unsigned int got = fillBuffer(fd, st.st_size, count, fromEnd);
    ::close(fd);
    return got;
}

inline unsigned int FileManagerLirano::fillBuffer(int fd, qint64 size, unsigned int count,
                                                  bool fromEnd)
{
    entry = buffer;
    entryLength = 0;
    ++fills;
    if (count == 0)
        return 0;
    count = std::min(count, BufferSize);
    off_t at = 0;
    if (fromEnd) {
        if (size < qint64(count))
            return 0;
        at = off_t(size - count);
    }
    // One read: a regular file gives everything up to its end at once, and a second call only to
    // learn about the end would double the system calls for every short song file. By offset,
    // so that one descriptor serves every read of a song.
    ssize_t r;
    do {
        r = ::pread(fd, buffer, count, at);
    } while (r < 0 && errno == EINTR);
    const unsigned int got = r > 0 ? unsigned(r) : 0;
    entryLength = int(got);
    return got;
}

QString FileManagerLirano::decodeUtf8Title(unsigned int n)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(titolo),
                             zeroTerminatedLength(titolo, n))
            .trimmed();
}

unsigned int FileManagerLirano::copyTitle(int start, quint64 length)
{
    // Never beyond the bytes read, never beyond the title buffer.
    quint64 available = start < entryLength ? quint64(entryLength - start) : 0;
    const unsigned int n = unsigned(std::min<quint64>({length, quint64(TitleMax), available}));
    if (n > 0)
        std::memcpy(titolo, entry + start, n);
    std::memset(titolo + n, 0, sizeof(titolo) - n);
    return n;
}

void FileManagerLirano::storeTitle(const QString &title)
{
    songTitle = title;
    titleFound = true;
}

void FileManagerLirano::find_mp3_title(QString *path)
{
    struct stat st;
    const int fd = path ? openRegular(*path, &st, nullptr) : -1;
    if (fd < 0)
        return;
    mp3TitleOf(fd, st.st_size);
    ::close(fd);
}

void FileManagerLirano::find_midi_title(QString *path)
{
    struct stat st;
    const int fd = path ? openRegular(*path, &st, nullptr) : -1;
    if (fd < 0)
        return;
    midiTitleOf(fd, st.st_size);
    ::close(fd);
}

void FileManagerLirano::find_mfx_title(QString *path)
{
    struct stat st;
    const int fd = path ? openRegular(*path, &st, nullptr) : -1;
    if (fd < 0)
        return;
    mfxTitleOf(fd);
    ::close(fd);
}

// The same frame walk and text decoding as the song import (Mp3Header), on the first bytes of the
// file; only a title the first read does not settle (a cover image before it, an unsynchronised
// tag) takes the import's own reading of the tag.
inline Id3::Search FileManagerLirano::findTitleFrame(unsigned int got, int *frame, int *size,
                                                     int *walkEnd) const
{
    const int version = entry[3];
    const int tagEnd = 10 + int(Id3::synchsafe(entry + 6));
    *size = std::min(tagEnd, int(got));
    *frame = -1;
    // Unsynchronised: only the whole tag reader knows its frames.
    if ((entry[5] & 0x80) && version <= 3)
        return Id3::NeedMore;
    return version == 2 ? Id3::findFrame(entry, *size, tagEnd, "TT2", 3, frame, walkEnd)
                        : Id3::findFrame(entry, *size, tagEnd, "TIT2", 4, frame, walkEnd);
}

inline int FileManagerLirano::firstBlockTitleFrame(int fd, int *size)
{
    const unsigned int got = fillBuffer(fd, 0, BufferSize, false);
    if (got < 10 || std::memcmp(entry, "ID3", 3) != 0)
        return -1;
    int frame;
    return findTitleFrame(got, &frame, size) == Id3::Found ? frame : -1;
}

bool FileManagerLirano::mp3TitleInFirstBlock(int fd)
{
    int size;
    const int frame = firstBlockTitleFrame(fd, &size);
    if (frame < 0)
        return false;
    storeTitle(Id3::frameText(entry, size, frame));
    return titleFound && !songTitle.isEmpty();
}

void FileManagerLirano::mp3TitleOf(int fd, qint64 size, bool blockRead)
{
    const unsigned int got
            = blockRead ? unsigned(entryLength) : fillBuffer(fd, size, BufferSize, false);
    if (got == 0)
        return;

    if (got >= 10 && std::memcmp(entry, "ID3", 3) == 0) {
        int frame, inBlock, walkEnd = -1;
        QString beyond;
        const Id3::Search found = findTitleFrame(got, &frame, &inBlock, &walkEnd);
        const int tagEnd = 10 + int(Id3::synchsafe(entry + 6));
        if (found == Id3::Found) {
            storeTitle(Id3::frameText(entry, inBlock, frame));
        } else if (found == Id3::NeedMore
                   && titleBeyondBlock(fd, size, frame, walkEnd, tagEnd, &beyond)) {
            storeTitle(beyond);
        } else if (found == Id3::NeedMore) {
            bool read = false;
            const QString title = fullMp3Title(fd, &read);
            if (read)
                storeTitle(title);
            else if (frame >= 0) // a tag cut short: what there is of the title
                storeTitle(Id3::frameText(entry, inBlock, frame));
        }
        // An empty title frame: the old tag at the end of the file may still name the song.
        if (titleFound && !songTitle.isEmpty())
            return;
    }

    if (size < 0)
        size = regularSize(fd);
    if (size < 0 || fillBuffer(fd, size, 128, true) != 128 || std::memcmp(entry, "TAG", 3) != 0)
        return;
    storeTitle(Id3::v1Title(entry));
}

bool FileManagerLirano::titleBeyondBlock(int fd, qint64 fileSize, int frame, int walkEnd,
                                         int tagEnd, QString *title)
{
    const int version = entry[3];
    // Only a tag the full reader walks frame by frame from its header on, as this walk does.
    if ((entry[5] & 0x40) || ((entry[5] & 0x80) && version <= 3)
        || (fileSize >= 0 && tagEnd > fileSize) || tagEnd > Mp3Header::MaxInMemory)
        return false;
    // The full reader refuses a tag larger than the file: one whose end was not read is then
    // measured against the file's size.
    const auto wholeTag = [&](qint64 readUpTo) {
        if (fileSize < 0 && readUpTo < tagEnd)
            fileSize = regularSize(fd);
        return readUpTo >= tagEnd || (fileSize >= 0 && tagEnd <= fileSize);
    };
    // A title frame the block's walk found stops that walk where it is; one found elsewhere was
    // found by the byte-wise search of a tag whose frames cannot be walked.
    if (frame >= 0 && frame != walkEnd)
        return false;
    int at = frame >= 0 ? frame : walkEnd;
    if (at < 10)
        return false;
    const int header = Id3::frameHeaderSize(version);
    const int ids = Id3::idSize(version);
    const char *titleId = version == 2 ? "TT2" : "TIT2";
    unsigned char window[BufferSize];
    qint64 windowStart = 0;
    qint64 windowLength = 0;
    while (qint64(at) + header <= tagEnd) {
        if (at < windowStart || at + header > windowStart + windowLength) {
            const size_t want = size_t(std::min<qint64>(BufferSize, tagEnd - at));
            const qint64 r = RegularFile::readAt(fd, window, qint64(want), qint64(at));
            if (r < header)
                return false;
            windowStart = at;
            windowLength = r;
        }
        const unsigned char *h = window + (at - windowStart);
        if (h[0] == 0) { // the padding: the tag has no title frame
            *title = QString();
            return wholeTag(windowStart + windowLength);
        }
        for (int i = 0; i < ids; ++i) {
            if (!((h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= '0' && h[i] <= '9')))
                return false;
        }
        const qint64 end = qint64(at) + header + Id3::frameBodySize(h, version);
        if (end > tagEnd)
            return false;
        if (std::memcmp(h, titleId, size_t(ids)) == 0) {
            const qint64 length = end - at;
            if (length > MostTitleFrame)
                return false;
            // The tag's header (its version and flags say how the text reads), then the frame.
            QByteArray bytes(int(10 + length), Qt::Uninitialized);
            unsigned char *to = reinterpret_cast<unsigned char *>(bytes.data());
            std::memcpy(to, entry, 10);
            if (end <= windowStart + windowLength)
                std::memcpy(to + 10, h, size_t(length));
            else if (RegularFile::readAt(fd, to + 10, qint64(length), qint64(at)) != length)
                return false;
            *title = Id3::frameText(to, bytes.size(), 10);
            return wholeTag(std::max(windowStart + windowLength, end));
        }
        at = int(end);
    }
    if (at != tagEnd)
        return false; // bytes too few for a frame: the full reader searches them
    *title = QString();
    return wholeTag(windowStart + windowLength);
}

// The track walk of the song import (RawMidiFile) on the first bytes; a title further on than
// the first read reaches takes one read of the whole file, as the import makes.
void FileManagerLirano::midiTitleOf(int fd, qint64 size, bool blockRead)
{
    const unsigned int got
            = blockRead ? unsigned(entryLength) : fillBuffer(fd, size, BufferSize, false);
    if (got == 0)
        return;
    QString title;
    const QByteArray head
            = QByteArray::fromRawData(reinterpret_cast<const char *>(entry), int(got));
    if (!RawMidiFile::titleOf(head, got < BufferSize, &title)) {
        QByteArray whole;
        if (!readWhole(fd, size, &whole) || !RawMidiFile::titleOf(whole, true, &title))
            return;
    }
    if (!title.isEmpty())
        storeTitle(title);
}

void FileManagerLirano::mfxTitleOf(int fd)
{
    if (fillBuffer(fd, 0, MfxHeaderRead, false) < MfxHeaderRead)
        return;
    const unsigned int n = copyTitle(
            MfxTitleOffset, unsigned(zeroTerminatedLength(entry + MfxTitleOffset, MfxTitleSize)));
    // The header's texts are UTF-8, as the full MFX reader takes them.
    storeTitle(decodeUtf8Title(n));
}
