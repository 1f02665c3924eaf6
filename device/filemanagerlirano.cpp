#include "filemanagerlirano.h"

#include "osprograms.h"

#include "fileops/regularfile.h"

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
int FileManagerLirano::offset = 0;
const unsigned char *FileManagerLirano::chptr = nullptr;
quint64 FileManagerLirano::len = 0;
unsigned char FileManagerLirano::titolo[130];

namespace {

const int FlagTimeoutMs = 60000;
const unsigned int TitleMax = 128;
const unsigned int MfxHeaderRead = 512;
const int MfxTitleOffset = 0x7A;
const int MfxTitleSize = 32;

quint32 synchsafe(const unsigned char *p)
{
    return (quint32(p[0] & 0x7F) << 21) | (quint32(p[1] & 0x7F) << 14) | (quint32(p[2] & 0x7F) << 7)
            | quint32(p[3] & 0x7F);
}

int zeroTerminatedLength(const unsigned char *p, unsigned int n)
{
    const void *z = std::memchr(p, 0, n);
    return z ? int(static_cast<const unsigned char *>(z) - p) : int(n);
}

// UTF-16 code units from p[0..n), up to the first zero unit; a trailing odd byte is dropped.
QString utf16Text(const unsigned char *p, unsigned int n, bool bigEndian)
{
    QString out;
    out.reserve(int(n / 2));
    for (unsigned int i = 0; i + 1 < n; i += 2) {
        const ushort unit
                = bigEndian ? ushort((p[i] << 8) | p[i + 1]) : ushort(p[i] | (p[i + 1] << 8));
        if (unit == 0)
            break;
        out.append(QChar(unit));
    }
    return out;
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

QString FileManagerLirano::decodeTitle(unsigned int n)
{
    QString text;
    if (n > 0 && titolo[0] == 0xFF) {
        text = utf16Text(titolo, n, false);
        if (!text.isEmpty() && text.at(0).unicode() == 0xFEFF)
            text.remove(0, 1);
    } else {
        text = QString::fromLatin1(reinterpret_cast<const char *>(titolo),
                                   zeroTerminatedLength(titolo, n));
    }
    return text.trimmed();
}

QString FileManagerLirano::decodeLatin1Title(unsigned int n)
{
    return QString::fromLatin1(reinterpret_cast<const char *>(titolo),
                               zeroTerminatedLength(titolo, n))
            .trimmed();
}

QString FileManagerLirano::decodeUtf8Title(unsigned int n)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(titolo),
                             zeroTerminatedLength(titolo, n))
            .trimmed();
}

QString FileManagerLirano::decodeId3Text(unsigned char encoding, unsigned int n)
{
    // The common rule covers ISO-8859-1 and little-endian UTF-16 with its byte-order mark; the
    // other ID3v2 encodings would come out as stray Latin-1 characters under it.
    const bool bigEndianMark = n >= 2 && titolo[0] == 0xFE && titolo[1] == 0xFF;
    switch (encoding) {
    case 1:
        if (bigEndianMark)
            return utf16Text(titolo + 2, n - 2, true).trimmed();
        return decodeTitle(n);
    case 2:
        if (bigEndianMark)
            return utf16Text(titolo + 2, n - 2, true).trimmed();
        if (n >= 2 && titolo[0] == 0xFF && titolo[1] == 0xFE)
            return decodeTitle(n);
        return utf16Text(titolo, n, true).trimmed();
    case 3:
        return decodeUtf8Title(n);
    default:
        return decodeTitle(n);
    }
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
    if (open_file_and_fill_buffer(path, BufferSize, false) == 0)
        return;

    int tagEnd = 0;
    if (entryLength > 10 && std::memcmp(entry, "ID3", 3) == 0)
        tagEnd = int(std::min<quint64>(10 + quint64(synchsafe(entry + 6)), quint64(entryLength)));

    // Byte scan for the first "TIT2" inside the tag; the frame structure is not walked.
    int frame = -1;
    offset = 0;
    while (offset < tagEnd) {
        chptr = static_cast<const unsigned char *>(
                std::memchr(entry + offset, 'T', size_t(tagEnd - offset)));
        if (!chptr)
            break;
        const int pos = int(chptr - entry);
        if (pos + 4 <= entryLength && std::memcmp(chptr, "TIT2", 4) == 0) {
            frame = pos;
            break;
        }
        offset = pos + 1;
    }

    if (frame >= 0) {
        len = frame + 8 <= entryLength ? synchsafe(entry + frame + 4) : 0;
        len = std::min<quint64>(len, TitleMax);
        const unsigned char encoding = frame + 10 < entryLength ? entry[frame + 10] : 0;
        const unsigned int n = copyTitle(frame + 11, len > 0 ? len - 1 : 0);
        storeTitle(decodeId3Text(encoding, n));
        // An empty title frame: the old tag at the end of the file may still name the song.
        if (!songTitle.isEmpty())
            return;
    }

    if (open_file_and_fill_buffer(path, 128, true) != 128 || std::memcmp(entry, "TAG", 3) != 0)
        return;
    const unsigned int n = copyTitle(3, unsigned(zeroTerminatedLength(entry + 3, 30)));
    storeTitle(decodeTitle(n));
}

void FileManagerLirano::find_midi_title(QString *path)
{
    if (open_file_and_fill_buffer(path, BufferSize, false) == 0)
        return;

    bool found = false;
    offset = 0;
    while (offset < entryLength && !found) {
        chptr = static_cast<const unsigned char *>(
                std::memchr(entry + offset, 0xFF, size_t(entryLength - offset)));
        if (!chptr)
            break;
        const int pos = int(chptr - entry);
        if (pos + 1 >= entryLength)
            break;
        const unsigned char type = entry[pos + 1];
        if (type != 0x01 && type != 0x03) {
            offset = pos + 1;
            continue;
        }
        // Variable-length quantity: at most four bytes, seven bits each, most significant first.
        int p = pos + 2;
        len = 0;
        for (int i = 0; i < 4 && p < entryLength; ++i) {
            const unsigned char b = entry[p++];
            len = (len << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        const int dataStart = p;
        if (type == 0x01) {
            if (len > 2 && dataStart + 2 <= entryLength && entry[dataStart] == '@'
                && entry[dataStart + 1] == 'T') {
                storeTitle(decodeLatin1Title(copyTitle(dataStart + 2, len - 2)));
                found = true;
            }
        } else if (len != 0) {
            storeTitle(decodeLatin1Title(copyTitle(dataStart, len)));
            found = true;
        }
        const quint64 next = quint64(dataStart) + len;
        offset = next < quint64(entryLength) ? int(next) : entryLength;
    }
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
