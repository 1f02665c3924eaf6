/*
 * Puts into words why a path cannot be used as a song, and writes a song's metadata as one line of
 * JSON. songInfoJson() lets MetaSong import the file; if that fails, songRefusal() looks at the
 * path first and the song's own error second, and the reason goes both into the line and to the
 * caller. The JSON is appended piece by piece to one byte buffer, its text turned from UTF-16 into
 * UTF-8 on the way.
 */
#include "songfile.h"

#include "fileops/regularfile.h"
#include "songmeta/metasong.h"

#include <QFile>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString notASong(unsigned mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a song file");
    return QStringLiteral("is %1, not a song file").arg(RegularFile::kindOf(mode));
}

} // namespace

QString songFileProblem(const QString &path, const QString &cannotRead)
{
    QString why;
    const int fd = RegularFile::openForReading(path, &why);
    // Opening is the whole test: nothing is read, so an empty result says nothing about the
    // content.
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    struct stat st;
    // stat() follows symbolic links, so a link whose target is gone also counts as a missing file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("no such file");
    if (!S_ISREG(st.st_mode))
        return notASong(st.st_mode);
    return cannotRead.arg(why);
}

QString songFileProblem(const QString &path, int openError, unsigned mode,
                        const QString &cannotRead)
{
    if (openError == 0)
        return notASong(mode);
    // The name as the open met it: gone (or behind a folder that cannot be searched), something
    // that is not a file, or a file the system will not open for us.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("no such file");
    if (!S_ISREG(st.st_mode))
        return notASong(st.st_mode);
    // strerror() gives its text in the locale's encoding, hence fromLocal8Bit().
    return cannotRead.arg(QString::fromLocal8Bit(std::strerror(openError)));
}

QString songRefusal(const QString &path, const MetaSong &song)
{
    // The path is opened afresh here, so a plain file problem is named before any fault in the
    // content.
    const QString problem = songFileProblem(path, QStringLiteral("cannot be read: %1"));
    if (!problem.isEmpty())
        return problem;
    if (!song.errorString().isEmpty())
        return song.errorString();
    return QStringLiteral("not an MP3, MIDI or MFX song, or its data is damaged");
}

namespace {

char hexDigit(unsigned v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

void appendEscape(QByteArray &out, unsigned u)
{
    const char e[6] = {'\\',
                       'u',
                       hexDigit(u >> 12 & 0xF),
                       hexDigit(u >> 8 & 0xF),
                       hexDigit(u >> 4 & 0xF),
                       hexDigit(u & 0xF)};
    out.append(e, 6);
}

// `text` as a JSON string, byte for byte as QJsonDocument writes it: UTF-8, with `"`, `\` and the
// control characters escaped (\b \f \n \r \t, the others as \u00xx), and a surrogate without its
// partner as \uxxxx.
void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const ushort *p = text.utf16();
    const ushort *const end = p + text.size();
    while (p < end) {
        const unsigned u = *p++;
        if (u < 0x80) {
            // Plain ASCII is copied as it is, 0x7F included.
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += char(u);
                continue;
            }
            out += '\\';
            switch (u) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '\b':
                out += 'b';
                break;
            case '\f':
                out += 'f';
                break;
            case '\n':
                out += 'n';
                break;
            case '\r':
                out += 'r';
                break;
            case '\t':
                out += 't';
                break;
            default:
                // appendEscape() writes its own backslash, so the one added before the switch is
                // taken back.
                out.chop(1);
                appendEscape(out, u);
                break;
            }
        } else if (u < 0x800) {
            // Two bytes: 0xE9 becomes C3 A9.
            const char b[2] = {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
            out.append(b, 2);
        } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
            // Takes the second half of the pair too, so the loop does not meet it again as a lone
            // surrogate. D83D DE00 gives 0x1F600, written F0 9F 98 80.
            const unsigned c = QChar::surrogateToUcs4(ushort(u), *p++);
            const char b[4] = {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)),
                               char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
            out.append(b, 4);
        } else if (QChar::isSurrogate(u)) {
            // A lone surrogate has no valid UTF-8 form; the escape keeps the output valid.
            appendEscape(out, u);
        } else {
            // Three bytes: 0x20AC becomes E2 82 AC.
            const char b[3]
                    = {char(0xE0 | u >> 12), char(0x80 | (u >> 6 & 0x3F)), char(0x80 | (u & 0x3F))};
            out.append(b, 3);
        }
    }
    out += '"';
}

// `"key":` for a key of plain ASCII letters.
void appendKey(QByteArray &out, const char *key)
{
    // The key is not escaped, so it must need no escaping.
    out += '"';
    out += key;
    out += "\":";
}

} // namespace

QByteArray songInfoJson(const QString &path, QString *problem)
{
    // Written field by field in the order QJsonDocument gives an object's keys (sorted), so the
    // line is the bytes it would make of the same object.
    QByteArray line;
    // One UTF-16 unit takes at most three bytes of UTF-8; this is only a first size, and the
    // buffer grows if escapes or long fields need more.
    line.reserve(256 + 3 * path.size());
    MetaSong song;
    problem->clear();
    if (!song.importFile(path)) {
        *problem = songRefusal(path, song);
        line += '{';
        appendKey(line, "error");
        appendString(line, *problem);
        line += ',';
        appendKey(line, "path");
        appendString(line, path);
        line += '}';
        return line;
    }
    SongInfo info;
    song.getSongInfo(info);
    // Both helpers end with a comma, so they suit only members that another one follows; the last
    // member of an object is written out by hand.
    const auto number = [&](const char *key, int value) {
        appendKey(line, key);
        line += QByteArray::number(value);
        line += ',';
    };
    const auto string = [&](const char *key, const QString &value) {
        appendKey(line, key);
        appendString(line, value);
        line += ',';
    };
    // A new field must go in at its sorted place, or the line no longer matches QJsonDocument's
    // order.
    line += '{';
    string("artist", info.artist);
    string("author", info.author);
    string("format", info.format);
    string("genre", info.genre);
    appendKey(line, "isTravox");
    line += info.isTravox ? "true," : "false,";
    string("key", info.key);
    number("length", info.length);
    appendKey(line, "markers");
    line += '[';
    for (int i = 0; i < info.markers.size(); ++i) {
        // The comma goes before each marker but the first, so an empty list gives [].
        if (i > 0)
            line += ',';
        line += '{';
        number("bar", info.markers.at(i).bar);
        appendKey(line, "text");
        appendString(line, info.markers.at(i).text);
        line += '}';
    }
    line += "],";
    number("mfxFlags", int(info.mfxFlags));
    string("mfxLongName", info.mfxLongName);
    string("path", path);
    string("title", info.title);
    appendKey(line, "userBpm");
    line += QByteArray::number(info.userBpm);
    line += '}';
    return line;
}

QString songInfoLine(const QString &path, QString *problem)
{
    // Loses nothing, as the line is valid UTF-8 even for text with lone surrogates.
    return QString::fromUtf8(songInfoJson(path, problem));
}
