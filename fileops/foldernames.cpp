/*
 * Reads the entries of a folder and finds names that are free in it. There are two ways in: load()
 * fills a map from case-folded name to spelling on disk, which the free-name search asks, while
 * readNames() walks an open descriptor and gives each entry its bytes, decoded name and kind.
 * Names that do not survive decoding and encoding again are left out of the map. Numbered names go
 * through fitName(), which shortens the base and leaves the number and suffix whole.
 */
#include "foldernames.h"

#include "fileroot.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Counts the bytes without encoding: "é" gives 2, "€" gives 3 and a surrogate pair 4. A surrogate
// without its partner counts 3, like the other units from 0x800 up.
int utf8Length(const QString &s)
{
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        const ushort u = s.at(i).unicode();
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            n += 4;
            ++i;
        } else {
            n += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
    }
    return n;
}

bool isAscii(const char *bytes, int length)
{
    // The cast matters where char is signed: byte 0xC3 would be negative there and pass for ASCII.
    for (int i = 0; i < length; ++i)
        if (uchar(bytes[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

FolderEntry::Kind FolderEntry::kindOf(unsigned mode)
{
    if (S_ISREG(mode))
        return File;
    if (S_ISDIR(mode))
        return Folder;
    if (S_ISLNK(mode))
        return Link;
    return Other;
}

// The map is emptied first, so a failed listing leaves no names from an earlier folder. Of two
// names that fold alike, the one listed later stays.
bool FolderNames::load(const FileRoot &root, const QString &folder)
{
    m_names.clear();
    QList<QByteArray> names;
    if (!root.list(folder, &names))
        return false;
    m_names.reserve(names.size());
    for (const QByteArray &n : qAsConst(names))
        if (isDecodable(n))
            add(QFile::decodeName(n));
    return true;
}

// With "song.mp3" and "Song(1).mp3" taken, base "Song" and suffix ".mp3" give "Song(2).mp3". The
// result is not entered in the map: without an add() the next call returns the same name.
QString FolderNames::freeName(const QString &base, const QString &suffix, int first) const
{
    QString candidate = base + suffix;
    for (int k = first; contains(candidate); ++k)
        candidate = fitName(base, QStringLiteral("(%1)").arg(k) + suffix);
    return candidate;
}

QString FolderNames::freeName(const QString &name, int first) const
{
    QString candidate = name;
    for (int k = first; contains(candidate); ++k)
        candidate = numberedName(name, k);
    return candidate;
}

QString FolderNames::numberedName(const QString &name, int k)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString n = QStringLiteral("(%1)").arg(k);
    // A dot at index 0 belongs to the name, so ".abc" becomes ".abc(1)", while "a.b.mp3" splits at
    // its last dot and becomes "a.b(1).mp3".
    if (dot <= 0)
        return fitName(name, n);
    return fitName(name.left(dot), n + name.mid(dot));
}

// The tail is never cut: 254 ASCII letters with the tail "(1).mp3" keep 248 of them, and a tail
// that is itself over the limit comes back whole with an empty base.
QString FolderNames::fitName(const QString &base, const QString &tail)
{
    QString b = base;
    while (!b.isEmpty()
           && (b.size() + tail.size() > NameLimit
               || utf8Length(b) + utf8Length(tail) > NameLimit)) {
        b.chop(1);
        // Chopping the low half of a surrogate pair leaves its high half, which is no character by
        // itself and has to go too.
        if (!b.isEmpty() && b.at(b.size() - 1).isHighSurrogate())
            b.chop(1);
    }
    return b + tail;
}

bool FolderNames::matchesFilters(const QString &name, const QStringList &filters)
{
    for (const QString &f : filters) {
        // "*.mp3", the usual form, without a pattern match for each name.
        const bool plainSuffix = f.startsWith(QLatin1Char('*'))
                && f.indexOf(QLatin1Char('*'), 1) < 0 && !f.contains(QLatin1Char('?'))
                && !f.contains(QLatin1Char('['));
        // For "*" alone the suffix is empty, which every name ends with, so it matches everything.
        if (plainSuffix ? name.endsWith(QStringRef(&f, 1, f.size() - 1), Qt::CaseInsensitive)
                        : QDir::match(f, name))
            return true;
    }
    return false;
}

bool FolderNames::isDecodable(const QByteArray &name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

QString FolderNames::readable(const QByteArray &name)
{
    if (isDecodable(name))
        return QFile::decodeName(name);
    QString out;
    for (int i = 0; i < name.size();) {
        const uchar c = uchar(name.at(i));
        int length = 0; // of the sequence this byte starts, by its leading bits
        if (c < 0x80)
            length = 1;
        else if ((c & 0xE0) == 0xC0)
            length = 2;
        else if ((c & 0xF0) == 0xE0)
            length = 3;
        else if ((c & 0xF8) == 0xF0)
            length = 4;
        // In UTF-8 the bytes 61 E9 62 come out as a\xE9b: E9 announces three bytes but two are
        // left, so it is escaped by itself and 62 is read afresh.
        if (length > 0 && i + length <= name.size()) {
            const QByteArray piece = name.mid(i, length);
            if (isDecodable(piece)) {
                out += QFile::decodeName(piece);
                i += length;
                continue;
            }
        }
        out += QStringLiteral("\\x")
                + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        ++i;
    }
    return out;
}

bool FolderNames::readEntries(int folderFd, QVector<FolderEntry> *entries,
                              QList<QByteArray> *undecodable)
{
    return readNames(folderFd, entries, undecodable, false);
}

bool FolderNames::readEveryEntry(int folderFd, QVector<FolderEntry> *entries)
{
    return readNames(folderFd, entries, nullptr, true);
}

bool FolderNames::readNames(int folderFd, QVector<FolderEntry> *entries,
                            QList<QByteArray> *undecodable, bool keepUndecodable)
{
    entries->clear();
    if (undecodable)
        undecodable->clear();
    // closedir() closes the descriptor its stream was made from, so the stream gets a duplicate
    // and the caller's stays open.
    const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // A duplicate shares its reading position with the descriptor it came from.
    ::rewinddir(dir);
    // Where names are UTF-8, a name of ASCII bytes is its own decoded form: no round trip.
    const QTextCodec *codec = QTextCodec::codecForLocale();
    const bool utf8Names = codec && codec->mibEnum() == 106;
    while (struct dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        FolderEntry entry;
        const int length = int(std::strlen(e->d_name));
        entry.bytes = QByteArray(e->d_name, length);
        if (utf8Names && isAscii(e->d_name, length)) {
            entry.name = QString::fromLatin1(e->d_name, length);
        } else {
            entry.name = QFile::decodeName(entry.bytes);
            if (QFile::encodeName(entry.name) != entry.bytes) {
                if (undecodable)
                    undecodable->append(entry.bytes);
                if (!keepUndecodable)
                    continue;
                entry.name = readable(entry.bytes);
            }
        }
        switch (e->d_type) {
        case DT_REG:
            entry.kind = FolderEntry::File;
            break;
        case DT_DIR:
            entry.kind = FolderEntry::Folder;
            break;
        case DT_LNK:
            entry.kind = FolderEntry::Link;
            break;
        case DT_UNKNOWN: {
            // Some file systems (FUSE ones among them) do not say; ask without following.
            struct stat st;
            entry.kind = ::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                    ? FolderEntry::kindOf(st.st_mode)
                    : FolderEntry::Other;
            break;
        }
        default:
            entry.kind = FolderEntry::Other;
        }
        entries->append(std::move(entry));
    }
    ::closedir(dir);
    return true;
}

QString FolderNames::spelledOnDisk(const FileRoot &root, const QString &folder, const QString &name)
{
    const QString path = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    QVector<FolderEntry> entries;
    // Where case counts, "song.mp3" does not exist beside a lone "Song.MP3", so the name goes back
    // unchanged and is not mistaken for that other file.
    if (!root.exists(path) || !root.readFolder(folder, &entries))
        return name;
    const QString wanted = key(name);
    QString found;
    for (const FolderEntry &e : qAsConst(entries)) {
        // An exact spelling wins even after a case twin was noted, so the loop cannot stop at the
        // first twin.
        if (e.name == name)
            return name;
        if (found.isEmpty() && key(e.name) == wanted)
            found = e.name;
    }
    return found.isEmpty() ? name : found;
}
