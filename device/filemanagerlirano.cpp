#include "filemanagerlirano.h"

#include "fileops/nativename.h"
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

namespace {

const int FlagTimeoutMs = 60000;
const unsigned int TitleMax = 128;
const unsigned int MfxHeaderRead = 512;
const int MfxTitleOffset = 0x7A;
const int MfxTitleSize = 32;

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
    qint64 got = 0;
    while (got < size) {
        const ssize_t r = ::pread(fd, data.data() + got, size_t(size - got), off_t(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += r;
    }
    data.truncate(int(got));
    *bytes = data;
    return true;
}

} // namespace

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
    titleFound = false;
    if (!file)
        return QString();
    if (isReaderKind(songKind)) {
        struct stat st;
        const int fd = openRegular(file->absoluteFilePath(), &st, nullptr);
        if (fd >= 0) {
            readTitle(songKind, fd, st.st_size);
            ::close(fd);
        }
    }
    if (titleFound && !songTitle.isEmpty())
        return songTitle;
    return file->completeBaseName();
}

bool FileManagerLirano::titleOfFile(const QString &path, QString *title, OpenFailure *failure,
                                    bool quickTried)
{
    titleFound = false;
    const int kind = songKindForPath(path);
    if ((kind == SongKindMp3 || kind == SongKindXmp3) && !quickTried) {
        // Most songs of an archive are MP3 files with their title in the tag's first bytes: for
        // them the first read is the whole work. Nothing that is not a regular file gets this
        // far: a folder, a pipe or a terminal refuses a read at an offset, and a device that
        // gives bytes gives no tag of a song.
        const int fd
                = ::open(NativeName(path).data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            *failure = {errno, 0};
            return false;
        }
        const bool found = mp3TitleInFirstBlock(fd);
        ::close(fd);
        if (found) {
            *title = songTitle;
            return true;
        }
        titleFound = false;
    }
    // Every file is opened, a song or not: whether it can be read is told from this one open.
    struct stat st;
    const int fd = openRegular(path, &st, failure);
    if (fd < 0)
        return false;
    readTitle(kind, fd, st.st_size);
    ::close(fd);
    *title = titleFound && !songTitle.isEmpty() ? songTitle : QFileInfo(path).completeBaseName();
    return true;
}

bool FileManagerLirano::firstBlockTitle(const char *path, int length, const char **utf8, int *n)
{
    // The suffix songKindForPath finds: the 3 or 4 characters after the name's last dot. A song
    // suffix holds neither a dot nor a '/', so the dot 4 or 5 from the end tells it.
    int kind = SongKindNone;
    if (length >= 4 && path[length - 4] == '.')
        kind = asciiSuffixKind(path + length - 3, 3);
    else if (length >= 5 && path[length - 5] == '.')
        kind = asciiSuffixKind(path + length - 4, 4);
    if (kind != SongKindMp3 && kind != SongKindXmp3)
        return false;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    int size;
    const int frame = firstBlockTitleFrame(fd, &size);
    ::close(fd);
    if (frame < 0)
        return false;
    // Most titles are plain ASCII: their bytes as they stand.
    if (Id3::frameAscii(entry, size, frame, utf8, n))
        return *n > 0;
    const QString title = Id3::frameText(entry, size, frame);
    if (title.isEmpty())
        return false;
    firstBlockUtf8 = title.toUtf8();
    *utf8 = firstBlockUtf8.constData();
    *n = firstBlockUtf8.size();
    return true;
}

void FileManagerLirano::readTitle(int songKind, int fd, qint64 size)
{
    switch (songKind) {
    case SongKindMp3:
    case SongKindXmp3:
        mp3TitleOf(fd, size);
        break;
    case SongKindMidi:
    case SongKindMid:
    case SongKindKar:
    case SongKindXmid:
        midiTitleOf(fd, size);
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

inline unsigned int FileManagerLirano::fillBuffer(int fd, qint64 size, unsigned int count, bool fromEnd)
{
    entry = buffer;
    entryLength = 0;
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
inline Id3::Search FileManagerLirano::findTitleFrame(unsigned int got, int *frame, int *size) const
{
    const int version = entry[3];
    const int tagEnd = 10 + int(Id3::synchsafe(entry + 6));
    *size = std::min(tagEnd, int(got));
    *frame = -1;
    // Unsynchronised: only the whole tag reader knows its frames.
    if ((entry[5] & 0x80) && version <= 3)
        return Id3::NeedMore;
    return version == 2 ? Id3::findFrame(entry, *size, tagEnd, "TT2", 3, frame)
                        : Id3::findFrame(entry, *size, tagEnd, "TIT2", 4, frame);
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

void FileManagerLirano::mp3TitleOf(int fd, qint64 size)
{
    const unsigned int got = fillBuffer(fd, size, BufferSize, false);
    if (got == 0)
        return;

    if (got >= 10 && std::memcmp(entry, "ID3", 3) == 0) {
        int frame, inBlock;
        const Id3::Search found = findTitleFrame(got, &frame, &inBlock);
        if (found == Id3::Found) {
            storeTitle(Id3::frameText(entry, inBlock, frame));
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

    if (fillBuffer(fd, size, 128, true) != 128 || std::memcmp(entry, "TAG", 3) != 0)
        return;
    storeTitle(Id3::v1Title(entry));
}

// The track walk of the song import (RawMidiFile) on the first bytes; a title further on than
// the first read reaches takes one read of the whole file, as the import makes.
void FileManagerLirano::midiTitleOf(int fd, qint64 size)
{
    const unsigned int got = fillBuffer(fd, size, BufferSize, false);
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
