#include "filemanagerlirano.h"

#include "osprograms.h"

#include "fileops/regularfile.h"
#include "songmeta/id3frames.h"
#include "songmeta/metasong.h"
#include "songmeta/mp3header.h"
#include "songmeta/rawmidifile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The title the full tag reader gives: the tag read from the file as the song import reads it.
// `ok` is false when the file's tag cannot be read that way (a tag larger than the file).
QString fullMp3Title(const QString &path, bool *ok)
{
    *ok = false;
    const int fd = RegularFile::openForReading(path);
    if (fd < 0)
        return QString();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    Mp3Header tag;
    *ok = tag.loadFromFile(file);
    return *ok ? tag.title() : QString();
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
            if (volume.fileName().toLower() != QLatin1String("lirano4"))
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
    const ProgramCall call = OsPrograms::clearLockedFlag(path);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(call.program, call.arguments, QIODevice::ReadOnly);
    const bool finished = process.waitForFinished(FlagTimeoutMs);
    if (!finished && process.state() != QProcess::NotRunning) {
        // A hanging program must not outlive the call.
        process.kill();
        process.waitForFinished(1000);
    }
    qInfo() << "Remove ReadOnly Flag [" << finished << "] :" << path;
    return finished;
}

int FileManagerLirano::songKindForSuffix(const QString &suffix)
{
    static const char *const extensions[]
            = {"mp3", "midi", "mid", "mf3", "mf4", "mf5", "kar", "xmp3", "xmid"};
    const QString lower = suffix.toLower();
    for (int i = 0; i < int(sizeof(extensions) / sizeof(extensions[0])); ++i) {
        if (lower == QLatin1String(extensions[i]))
            return i;
    }
    return SongKindNone;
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
    QString path = file->absoluteFilePath();
    switch (songKind) {
    case SongKindMp3:
    case SongKindXmp3:
        find_mp3_title(&path);
        break;
    case SongKindMidi:
    case SongKindMid:
    case SongKindKar:
    case SongKindXmid:
        find_midi_title(&path);
        break;
    case SongKindMf3:
    case SongKindMf4:
    case SongKindMf5:
        find_mfx_title(&path);
        break;
    default:
        break;
    }
    if (titleFound && !songTitle.isEmpty())
        return songTitle;
    return file->completeBaseName();
}

unsigned int FileManagerLirano::open_file_and_fill_buffer(QString *path, unsigned int count,
                                                          bool fromEnd)
{
    entry = buffer;
    entryLength = 0;
    if (!path || path->isEmpty() || count == 0)
        return 0;
    count = std::min(count, BufferSize);

    // Plain system calls: no buffering layer and no stat by name, this runs once per song of an
    // archive. The open does not block on a named pipe, and only a regular file is read.
    const int fd = RegularFile::openForReading(*path);
    if (fd < 0)
        return 0;
    if (fromEnd) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size < off_t(count) || ::lseek(fd, size - off_t(count), SEEK_SET) < 0) {
            ::close(fd);
            return 0;
        }
    }
    // One read: a regular file gives everything up to its end at once, and a second call only to
    // learn about the end would double the system calls for every short song file.
    ssize_t r;
    do {
        r = ::read(fd, buffer, count);
    } while (r < 0 && errno == EINTR);
    const unsigned int got = r > 0 ? unsigned(r) : 0;
    ::close(fd);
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

// The same frame walk and text decoding as the song import (Mp3Header), on the first bytes of the
// file; only a title the first read does not settle (a cover image before it, an unsynchronised
// tag) takes the import's own reading of the tag.
void FileManagerLirano::find_mp3_title(QString *path)
{
    const unsigned int got = open_file_and_fill_buffer(path, BufferSize, false);
    if (got == 0)
        return;

    if (got >= 10 && std::memcmp(entry, "ID3", 3) == 0) {
        static const QByteArray tit2("TIT2"), tt2("TT2");
        const int version = entry[3];
        const int tagEnd = 10 + int(Id3::synchsafe(entry + 6));
        const int size = std::min(tagEnd, int(got));
        const bool unsynchronised = (entry[5] & 0x80) && version <= 3;
        int frame = -1;
        Id3::Search found = Id3::NeedMore;
        if (!unsynchronised)
            found = Id3::findFrame(entry, size, tagEnd, version == 2 ? tt2 : tit2, &frame);
        if (found == Id3::Found) {
            storeTitle(Id3::frameText(entry, size, frame));
        } else if (found == Id3::NeedMore) {
            bool read = false;
            const QString title = fullMp3Title(*path, &read);
            if (read)
                storeTitle(title);
            else if (frame >= 0) // a tag cut short: what there is of the title
                storeTitle(Id3::frameText(entry, size, frame));
        }
        // An empty title frame: the old tag at the end of the file may still name the song.
        if (titleFound && !songTitle.isEmpty())
            return;
    }

    if (open_file_and_fill_buffer(path, 128, true) != 128 || std::memcmp(entry, "TAG", 3) != 0)
        return;
    storeTitle(Id3::v1Title(entry));
}

// The track walk of the song import (RawMidiFile) on the first bytes; a title further on than
// the first read reaches takes one read of the whole file, as the import makes.
void FileManagerLirano::find_midi_title(QString *path)
{
    const unsigned int got = open_file_and_fill_buffer(path, BufferSize, false);
    if (got == 0)
        return;
    QString title;
    const QByteArray head
            = QByteArray::fromRawData(reinterpret_cast<const char *>(entry), int(got));
    if (!RawMidiFile::titleOf(head, got < BufferSize, &title)) {
        QByteArray whole;
        if (!RegularFile::readAll(*path, &whole, MetaSong::MaxSongBytes)
            || !RawMidiFile::titleOf(whole, true, &title))
            return;
    }
    if (!title.isEmpty())
        storeTitle(title);
}

void FileManagerLirano::find_mfx_title(QString *path)
{
    if (open_file_and_fill_buffer(path, MfxHeaderRead, false) < MfxHeaderRead)
        return;
    const unsigned int n = copyTitle(
            MfxTitleOffset, unsigned(zeroTerminatedLength(entry + MfxTitleOffset, MfxTitleSize)));
    // The header's texts are UTF-8, as the full MFX reader takes them.
    storeTitle(decodeUtf8Title(n));
}
