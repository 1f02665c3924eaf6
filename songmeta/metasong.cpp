#include "metasong.h"

#include "fileops/nativename.h"

#include "fileops/fileroot.h"
#include "fileops/regularfile.h"
#include "fileops/userlock.h"
#include "songmeta/id3frames.h"
#include "songmeta/lzhuff.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <unistd.h>
#include <utility>

namespace {

// "_MF4" keeps three bytes after the first track chunk header that are not track events.
constexpr int Mf4PadBytes = 3;

int mf4PadPosition(const QByteArray &midiData)
{
    const int mtrk = midiData.indexOf("MTrk");
    return mtrk < 0 ? -1 : mtrk + 8;
}

// `head` holds at least 4 bytes.
bool looksLikeMp3Start(const char *head)
{
    if (std::memcmp(head, "ID3", 3) == 0)
        return true;
    const quint8 b0 = quint8(head[0]);
    const quint8 b1 = quint8(head[1]);
    return (b0 == 0x00 && b1 == 0x00) || (b0 == 0xFF && b1 >= 0xF3);
}

// The name ends in "MP3" in any case, as path.toUpper().endsWith("MP3") tells (no other character
// upper-cases to those letters).
bool hasMp3Suffix(const QString &path)
{
    const int n = path.size();
    if (n < 3)
        return false;
    const ushort m = path.at(n - 3).unicode(), p = path.at(n - 2).unicode(),
                 three = path.at(n - 1).unicode();
    return (m == 'm' || m == 'M') && (p == 'p' || p == 'P') && three == '3';
}

// The bytes read from a file's start in one go: the magic, and for most MP3 files the whole tag.
constexpr int HeadRead = 4096;

// fstat(). On x86-64 Linux the C library makes it a newfstatat() of an empty path, which the
// kernel takes a longer way through than the plain fstat call it still has (with the same
// struct stat); an import is little more than its open, fstat, read and close, so that counts.
int statOf(int fd, struct stat *st)
{
#if defined(__linux__) && defined(__x86_64__) && !defined(__ILP32__) && defined(SYS_fstat)
    return int(::syscall(SYS_fstat, fd, st));
#else
    return ::fstat(fd, st);
#endif
}

// A read-only descriptor of the file at `path`, opened as RegularFile::openForReading opens it
// (never waiting on a named pipe); -1 otherwise. Its status is not asked here: the first read, at
// an offset, already refuses a folder, a pipe, a socket and a terminal, and for most songs what it
// reads tells all the import needs of the size (regularSize asks the rest).
int openSong(const QString &path)
{
    const NativeName name(path);
    if (name.isEmpty())
        return -1;
    return ::open(name.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// The size of the regular file open on `fd`; -1 for anything else.
qint64 regularSize(int fd)
{
    struct stat st;
    if (statOf(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

// Closes the descriptor when the import is done with it.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void addOwnerWrite(const QString &path)
{
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
}

// The file a save replaces. The new song is written in the old one's folder and renamed over its
// name; a link standing at the name is refused, never written through nor replaced, so nothing
// outside the folder changes (a user's own link is resolved by the caller first). Looked at
// before anything unlocks it, so the lock it had is the one it keeps.
struct SaveTarget
{
    QString path; // absolute
    QString folder;
    bool isLink = false;
    bool isFile = false;
    bool locked = false;
    mode_t mode = 0;
    nlink_t links = 0;

    explicit SaveTarget(const QString &given)
        : path(QFileInfo(given).absoluteFilePath()), folder(QFileInfo(path).absolutePath())
    {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        isLink = S_ISLNK(st.st_mode);
        isFile = S_ISREG(st.st_mode);
        locked = UserLock::isLocked(st);
        mode = st.st_mode & 07777;
        links = st.st_nlink;
    }

    // Why the song cannot be saved in its place, or an empty string.
    QString refusal() const
    {
        if (isLink)
            return QStringLiteral("%1 is a symbolic link: save the file it points to").arg(path);
        // The new file takes the name: the other names would keep the old song, silently.
        if (isFile && links > 1)
            return QStringLiteral("%1 has %2 names (hard links): saving would part them")
                    .arg(path)
                    .arg(links);
        return QString();
    }

    // The new file gets the old one's permissions and lock, as the user had set them (the
    // writer gave it the mode the old file had once unlocked).
    void keepMode() const
    {
        if (!isFile)
            return;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != mode)
            ::fchmod(fd, mode); // a volume without permissions (exFAT) may refuse: no matter
#ifdef Q_OS_MACOS
        if (locked && ::fstat(fd, &st) == 0 && !(st.st_flags & UF_IMMUTABLE))
            ::fchflags(fd, st.st_flags | UF_IMMUTABLE);
#endif
        ::close(fd);
    }
};

} // namespace

RawMidiFile &MetaSong::midi()
{
    if (!m_midi)
        m_midi.emplace();
    return *m_midi;
}

bool MetaSong::importFile(const QString &path)
{
    m_error.clear();
    // Opened without blocking: a named pipe would wait for ever for a writer.
    return importOpened(openSong(path), path);
}

bool MetaSong::importFile(const QString &path, int folderFd)
{
    m_error.clear();
    const NativeName leaf(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    if (leaf.isEmpty())
        return false;
    // The last component only, and never through a link.
    return importOpened(::openat(folderFd, leaf.data(),
                                 O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW),
                        path);
}

bool MetaSong::importOpenFile(int fd, const QString &path)
{
    m_error.clear();
    return importOpened(fd, path, false);
}

bool MetaSong::importOpened(int opened, const QString &path, bool own)
{
    // Read by offset only, so a descriptor the caller keeps serves its other reads as well.
    FdCloser fd {own ? opened : -1};
    const int in = opened;
    if (in < 0)
        return false;
    // One read of the start; an MP3 file whose tag lies within it is read no further, and the
    // tag stays in the buffer read.
    // A single call: a regular file gives all it has up to the length asked at once, and a second
    // call only to be told of the end would double the reads of every song shorter than that.
    char block[HeadRead];
    ssize_t got;
    do {
        got = ::pread(in, block, HeadRead, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 4)
        return false;
    QByteArray headBytes(block, int(got));
    const char *head = headBytes.constData();

    const bool mfxFile = std::memcmp(head, "_MF3", 4) == 0 || std::memcmp(head, "_MF4", 4) == 0
            || std::memcmp(head, "_MF5", 4) == 0;
    const bool midiFile = std::memcmp(head, "MThd", 4) == 0;
    if (!mfxFile && !midiFile)
        return importMp3(in, std::move(headBytes), path);
    const qint64 size = regularSize(in);
    if (size < 0)
        return false;
    // Read whole, so a file far beyond any song is refused before it fills the memory.
    if (size > MaxSongBytes) {
        m_error = QStringLiteral("is too big for a song (%1 MB)").arg(size / (1024 * 1024));
        qDebug() << "[MetaSong::importFile]" << path << m_error << ", skipping file";
        return false;
    }
    const QByteArray magic(head, 4);
    const int headerSize = magic == "_MF5" ? MfxHeader::LongHeaderSize : MfxHeader::ShortHeaderSize;
    if (size == got) {
        // The first read held the whole file (most MIDI and MFX songs are that small).
        if (mfxFile)
            return importMfx(headBytes.left(headerSize), headBytes.mid(headerSize));
        if (!midi().loadData(headBytes))
            return false;
        fileType = midi().fileType();
        return true;
    }

    QFile file;
    // Unbuffered: only the bytes asked for are read.
    if (!file.open(in, QIODevice::ReadOnly | QIODevice::Unbuffered,
                   own ? QFileDevice::AutoCloseHandle : QFileDevice::DontCloseHandle))
        return false;
    fd.fd = -1; // the file closes it now, if it is ours
    if (!file.seek(0))
        return false;
    if (mfxFile) {
        const QByteArray header = file.read(headerSize);
        const QByteArray packed = file.readAll();
        file.close();
        return importMfx(header, packed);
    }

    const QByteArray data = file.readAll();
    file.close();
    if (!midi().loadData(data))
        return false;
    fileType = midi().fileType();
    return true;
}

bool MetaSong::importMfx(const QByteArray &headerBytes, const QByteArray &packed)
{
    // Loaded into copies first: a file refused halfway must not leave the facade holding the new
    // header with the old song's MIDI data.
    MfxHeader header;
    if (!header.loadHeader(headerBytes))
        return false;

    QByteArray data;
    LzHuff codec;
    if (!codec.expand(packed, data)) {
        qDebug() << "[MetaSong::importFile] LzHuff Expand filed, skipping file";
        return false;
    }
    if (header.fileType() == SongInfo::TypeMf4) {
        const int pad = mf4PadPosition(data);
        if (pad >= 0 && pad <= data.size())
            data.remove(pad, Mf4PadBytes);
    }
    RawMidiFile loaded;
    if (!loaded.loadData(data)) {
        qDebug() << "[MetaSong::importFile] MidiStream corrupted, skipping file";
        return false;
    }
    mfx = header;
    m_midi = std::move(loaded);
    fileType = header.fileType();
    return true;
}

bool MetaSong::importMp3(int fd, QByteArray head, const QString &path)
{
    if (!hasMp3Suffix(path) || !looksLikeMp3Start(head.constData()))
        return false;
    // A read that stopped short of the head's length reached the end: the file is that long. One
    // whose tag and a footer's room lie within the head is at least that long, all loadFromHead
    // needs to know of it. Any other file is asked its size, and so whether it is a regular file.
    const qint64 got = head.size();
    const bool whole = got < HeadRead;
    const bool tagInHead = std::memcmp(head.constData(), "ID3", 3) == 0 && got >= 10
            && qint64(Id3::synchsafe(reinterpret_cast<const uchar *>(head.constData()) + 6)) + 20
                    <= got;
    qint64 size = got;
    bool sizeKnown = whole;
    if (!whole && !tagInHead) {
        size = regularSize(fd);
        if (size < 0)
            return false;
        sizeKnown = true;
    }
    // Only the tag is read, and of it only the frames the record needs and the small ones: a
    // cover image is skipped by its size (a save copies it from the file).
    Mp3Header header;
    if (!header.loadFromHead(std::move(head), size, fd))
        return false;
    // Without an ID3v2 title the old tag at the end of the file may still name the song.
    if (!sizeKnown && header.title().isEmpty()) {
        size = regularSize(fd);
        if (size < 0)
            return false;
    }
    QString v1;
    if (size >= 128 && header.title().isEmpty()) {
        char old[128];
        if (RegularFile::readAt(fd, old, 128, size - 128) == 128 && std::memcmp(old, "TAG", 3) == 0)
            v1 = Id3::v1Title(reinterpret_cast<const uchar *>(old));
    }
    mp3 = std::move(header);
    mp3V1Title = std::move(v1);
    fileType = SongInfo::TypeMp3;
    return true;
}

QString MetaSong::getFormatString(SongInfo::fileTypeEnum type)
{
    switch (type) {
    case SongInfo::TypeMidi0:
    case SongInfo::TypeMidi1:
        return QStringLiteral("MIDI");
    case SongInfo::TypeMf3:
        return QStringLiteral("MF3");
    case SongInfo::TypeMf4:
        return QStringLiteral("MF4");
    case SongInfo::TypeMf5:
        return QStringLiteral("MF5");
    case SongInfo::TypeMp3:
        return QStringLiteral("MP3");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

void MetaSong::getSongInfo(SongInfo &info)
{
    info.clear();
    info.format = getFormatString(SongInfo::fileTypeEnum(fileType));
    switch (fileType) {
    case SongInfo::TypeMf3:
    case SongInfo::TypeMf4:
    case SongInfo::TypeMf5:
        info.title = mfx.title();
        info.artist = mfx.artist();
        info.author = mfx.author();
        info.genre = mfx.genre();
        info.userBpm = mfx.tempo();
        info.key = midi().key();
        info.markers = midi().markersList(true);
        info.isTravox = true;
        info.length = midi().length();
        info.mfxLongName = mfx.longName();
        info.mfxFlags = static_cast<signed char>(mfx.flags());
        break;
    case SongInfo::TypeMidi0:
    case SongInfo::TypeMidi1:
        info.title = midi().title();
        info.artist = midi().artist();
        info.author = midi().author();
        info.genre = midi().genre();
        info.userBpm = midi().userBpm();
        info.key = midi().key();
        info.markers = midi().markersList(true);
        info.isTravox = midi().isTravox();
        info.length = midi().length();
        break;
    case SongInfo::TypeMp3:
        info.title = mp3.title();
        if (info.title.isEmpty())
            info.title = mp3V1Title;
        info.artist = mp3.artist();
        info.author = mp3.author();
        info.genre = mp3.genre();
        info.userBpm = mp3.userBpm();
        info.key = mp3.key();
        info.isTravox = mp3.isTravox();
        info.length = mp3.length();
        break;
    default:
        break;
    }
}

void MetaSong::setSongInfo(const SongInfo &info, bool manual)
{
    qDebug() << "[MetaSong] setSongInfo,"
             << "manual:" << manual;
    if (fileType == SongInfo::TypeMp3) {
        if (manual) {
            writeFields(info, SongInfo::AllFields);
        } else {
            if (!mp3.hasTitle())
                mp3.setTitle(info.title);
            if (!mp3.hasAuthor())
                mp3.setAuthor(info.author);
            if (!mp3.hasUserBpm() && info.userBpm >= 0 && info.isTravox)
                mp3.setUserBpm(info.userBpm);
            if (!mp3.hasKey() && info.isTravox)
                mp3.setKey(info.key);
            if (!mp3.hasLength() && info.length >= 0 && info.isTravox)
                mp3.setLength(info.length);
            if (!mp3.hasGenre())
                mp3.setGenre(info.genre);
        }
        if (!mp3.hasLiranoEditParam())
            mp3.setLiranoEditParam();
        qDebug() << "";
        return;
    }
    if (fileType == SongInfo::TypeUnknown) {
        qDebug() << "";
        return;
    }

    const bool isMidi = fileType == SongInfo::TypeMidi0 || fileType == SongInfo::TypeMidi1;
    if (manual) {
        writeFields(info, SongInfo::AllFields);
    } else {
        // MIDI data, shared by MIDI and MFX files.
        if (!midi().hasMarkers())
            midi().setMarkersList(info.markers);
        if (!midi().hasKey() && info.isTravox)
            midi().setKey(info.key);
        if (!midi().hasLength() && info.length >= 0 && info.isTravox)
            midi().setLength(info.length);
        if (isMidi) {
            if (!midi().hasTitle() || info.title.toUpper().startsWith(midi().title().toUpper()))
                midi().setTitle(info.title);
            if (!midi().hasAuthor())
                midi().setAuthor(info.author);
            if (!midi().hasUserBpm() && info.userBpm >= 0 && info.isTravox)
                midi().setUserBpm(info.userBpm);
            if (!midi().hasGenre())
                midi().setGenre(info.genre);
        } else {
            auto placeholder = [](const QString &s) {
                return s.isEmpty() || s == QLatin1String("-") || s == QLatin1String("--");
            };
            if (placeholder(mfx.title()))
                mfx.setTitle(info.title);
            if (placeholder(mfx.author()))
                mfx.setAuthor(info.author);
            if (placeholder(mfx.genre()))
                mfx.setGenre(info.genre);
            if (!mfx.hasValidTempo() && info.userBpm >= 0)
                mfx.setTempo(info.userBpm);
        }
    }
    if (!isMidi && !info.markers.isEmpty())
        mfx.setFlag(MfxHeader::HasMarkersFlag);
    qDebug() << "";
}

void MetaSong::setSongFields(const SongInfo &info, SongInfo::Fields fields)
{
    qDebug() << "[MetaSong] setSongFields" << int(fields);
    writeFields(info, fields);
    if (fileType == SongInfo::TypeMp3 && !mp3.hasLiranoEditParam())
        mp3.setLiranoEditParam();
}

// The record's values over the file's, field by field in the order the app's editor has always
// written them (each setter puts its event or frame first, so the order is the files' layout).
void MetaSong::writeFields(const SongInfo &info, SongInfo::Fields f)
{
    if (fileType == SongInfo::TypeMp3) {
        if (f & SongInfo::TitleField)
            mp3.setTitle(info.title);
        if (f & SongInfo::AuthorField)
            mp3.setAuthor(info.author);
        if (f & SongInfo::UserBpmField)
            mp3.setUserBpm(info.userBpm);
        if (f & SongInfo::KeyField)
            mp3.setKey(info.key);
        if (f & SongInfo::LengthField)
            mp3.setLength(info.length);
        if (f & SongInfo::ArtistField)
            mp3.setArtist(info.artist);
        if (f & SongInfo::GenreField)
            mp3.setGenre(info.genre);
        return;
    }
    if (fileType == SongInfo::TypeUnknown)
        return;
    // MIDI data, shared by MIDI and MFX files.
    if (f & SongInfo::KeyField)
        midi().setKey(info.key);
    if (f & SongInfo::LengthField)
        midi().setLength(info.length);
    // Then the texts and the tempo, into the MIDI data of a MIDI file or into the MFX header.
    auto writeTexts = [&](auto &to, auto setTempo) {
        if (f & SongInfo::TitleField)
            to.setTitle(info.title);
        if (f & SongInfo::AuthorField)
            to.setAuthor(info.author);
        if (f & SongInfo::UserBpmField)
            (to.*setTempo)(info.userBpm);
        if (f & SongInfo::ArtistField)
            to.setArtist(info.artist);
        if (f & SongInfo::GenreField)
            to.setGenre(info.genre);
    };
    if (fileType == SongInfo::TypeMidi0 || fileType == SongInfo::TypeMidi1)
        writeTexts(midi(), &RawMidiFile::setUserBpm);
    else
        writeTexts(mfx, &MfxHeader::setTempo);
}

bool MetaSong::saveToFile(QString path)
{
    if (fileType == SongInfo::TypeMp3)
        return saveMp3(path);
    return saveMidiData(path);
}

// Clears the user lock of the song about to be replaced, unless a link stands at its name: the
// lock is then on whatever the link points to, which the save leaves alone.
void MetaSong::unlockTarget(const QString &path)
{
    SaveTarget target(path);
    // The flag program is started only for a song that is locked (saves of an archive's songs
    // come by the thousand).
    if (target.isLink || (target.isFile && !target.locked))
        return;
    removeReadOnlyFlag(path);
    addOwnerWrite(path);
}

bool MetaSong::saveMp3(const QString &path)
{
    m_error.clear();
    const SaveTarget target(path);
    m_error = target.refusal();
    if (!m_error.isEmpty())
        return false;
    unlockTarget(path);
    // Saved or not, the song keeps the lock it had.
    const auto relock = qScopeGuard([&] { target.keepMode(); });
    QFile song;
    if (!RegularFile::open(song, path, &m_error)) {
        qDebug() << "[MetaSong::saveToFile] Impossible to read from file.";
        return false;
    }
    // A uniquely named temporary beside the song, renamed over it only when complete; it can
    // neither clobber another file of the folder nor leave the song half written.
    AtomicWriter out(FileRoot(target.folder), target.path);
    if (!out.open()) {
        m_error = out.errorString();
        qDebug() << "[MetaSong::saveToFile] Impossible to write to file. Maybe it's write "
                    "protected? Aborting!";
        qDebug() << "[MetaSong::saveToFile]" << m_error;
        return false;
    }
    constexpr qint64 Block = 100000;
    // `size` bytes of the old file from `from` (to its end when negative).
    auto copy = [&](qint64 from, qint64 size) {
        if (from > song.size() || !song.seek(from)) {
            qDebug() << "[MetaSong::saveToFile] Impossible to seek file.";
            return false;
        }
        qint64 left = size < 0 ? song.size() - from : size;
        while (left > 0) {
            const QByteArray chunk = song.read(qMin(Block, left));
            if (chunk.isEmpty() || !out.write(chunk)) {
                m_error = chunk.isEmpty() ? song.errorString() : out.errorString();
                qDebug() << "[MetaSong::saveToFile] Impossible to copy part of file.";
                return false;
            }
            left -= chunk.size();
        }
        return true;
    };
    // The frames left in the file (a cover image) go back where the frame list ends.
    const QByteArray tag = mp3.stream();
    const int split = mp3.fileFramesPosition();
    if (!out.write(tag.left(split))) {
        m_error = out.errorString();
        qDebug() << "[MetaSong::saveToFile] Impossible to write to file.";
        return false;
    }
    for (const Mp3Header::FileRange &frame : mp3.framesInFile())
        if (!copy(frame.offset, frame.size))
            return false;
    if (!out.write(tag.mid(split))) {
        m_error = out.errorString();
        qDebug() << "[MetaSong::saveToFile] Impossible to write to file.";
        return false;
    }
    if (!copy(mp3.getAudioDataStartPos(), -1))
        return false;
    song.close();
    const bool replaced = out.commit();
    if (!replaced) {
        m_error = out.errorString();
        qDebug() << "[MetaSong::saveToFile] Impossible to replace the song file:" << m_error;
    }
    return replaced;
}

bool MetaSong::saveMidiData(const QString &path)
{
    const bool isMfx = fileType == SongInfo::TypeMf3 || fileType == SongInfo::TypeMf4
            || fileType == SongInfo::TypeMf5;
    const int wantHeader = fileType == SongInfo::TypeMf5 ? MfxHeader::LongHeaderSize
                                                         : MfxHeader::ShortHeaderSize;
    if (midi().stream().isEmpty() || fileType == SongInfo::TypeUnknown
        || (isMfx && mfx.header().size() != wantHeader)) {
        qDebug() << "[MetaSong::saveToFile] UNKNOWN format (or data corrupted) in memory, aborting";
        return false;
    }

    m_error.clear();
    const SaveTarget target(path);
    m_error = target.refusal();
    if (!m_error.isEmpty())
        return false;
    unlockTarget(path);
    AtomicWriter out(FileRoot(target.folder), target.path);
    if (!out.open()) {
        m_error = out.errorString();
        qDebug() << "[MetaSong::saveToFile] Impossible to write to file. Maybe it's write "
                    "protected? Aborting!";
        qDebug() << "[MetaSong::saveToFile]" << m_error;
        target.keepMode();
        return false;
    }

    bool written;
    if (!isMfx) {
        qDebug() << "[MetaSong::saveToFile] MIDI";
        written = out.write(midi().stream());
    } else {
        qDebug() << "[MetaSong::saveToFile] MFx";
        QByteArray data = midi().stream();
        if (fileType == SongInfo::TypeMf4) {
            const int pad = mf4PadPosition(data);
            if (pad >= 0)
                data.insert(pad, QByteArray::fromHex("ff00ff"));
        }
        QByteArray packed;
        LzHuff codec;
        codec.compress(data, packed);
        mfx.setSize(unsigned(mfx.header().size() + packed.size()));
        mfx.setOrigSize(unsigned(data.size()));
        written = out.write(mfx.header()) && out.write(packed);
    }
    const bool replaced = written && out.commit();
    if (!replaced) {
        m_error = out.errorString();
        qDebug() << "[MetaSong::saveToFile] Impossible to replace the song file:" << m_error;
    }
    target.keepMode();
    return replaced;
}

void MetaSong::removeReadOnlyFlag(QString path)
{
    const UserLock::Result result = UserLock::clear(path);
#ifdef Q_OS_MACOS
    const bool done = result.finished;
#else
    // Where the lock is a permission, only a cleared one is a success.
    const bool done = result.cleared;
#endif
    if (done)
        qDebug() << "remove read only flag: OK";
    else
        qDebug() << "remove read only flag: ERROR";
}

QStringList MetaSong::getKeysList()
{
    return midi().getKeysList();
}

int MetaSong::dbgAddMarker(const QString &text, unsigned short bar)
{
    qDebug() << "[MetaSong] addMarker";
    const int len = midi().dbgInsertMarker(text, bar);
    qDebug().nospace() << "Marker added, len= " << len;
    qDebug() << "-----------------------------------";
    qDebug() << "";
    return len;
}
