#include "sqlstatementbuilder.h"

#include "device/playerfacts.h"
#include "songmeta/controlchars.h"
#include "songmeta/metasong.h"
#include "songmeta/songinfo.h"

#include <QStringList>

namespace {
const QString kUnknown = QStringLiteral("<unknown>");
const QLatin1String kInsertHead("INSERT INTO songs (filename,onlyFilename,title,artist,genre,"
                                "DriveName,format,author,bpm,[key],marker) VALUES (");
const int kColumns = 11;

// Adds only the outer quotes; text must already have its inner quotes doubled.
QString literal(const QString &escaped)
{
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}
} // namespace

SqlStatementBuilder::SqlStatementBuilder(const QString &drivePath) : m_drivePath(drivePath)
{ }

QString SqlStatementBuilder::sqlEscapeString(QString text, int maxLength)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Every other control character too (a tag's ESC, 0x1A, U+0085, U+2028 ...): the player's
    // reader takes some of them for the end of a value or a statement.
    text = ControlChars::replaced(std::move(text));
    if (maxLength >= 0 && text.size() > maxLength) {
        int cut = maxLength;
        // Never keep half of a surrogate pair: it would reach the file as a broken character.
        if (cut > 0 && text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
    }
    // A backslash before the closing quote would escape it for the player's reader, and so
    // would the last of any number of them.
    while (text.endsWith(QLatin1Char('\\')))
        text.chop(1);
    text.replace(QLatin1String("'"), QLatin1String("''"));
    return text;
}

void SqlStatementBuilder::appendEscaped(QByteArray *out, const QString &text, int maxLength)
{
    const int n = text.size();
    const QChar *c = text.constData();
    // A value sqlEscapeString leaves as it is (within the limit, no control character, no quote,
    // no backslash at the end) is appended as it stands: plain ASCII byte for byte while it is
    // looked at, any other text as its UTF-8.
    if ((maxLength < 0 || n <= maxLength) && !(n > 0 && c[n - 1] == QLatin1Char('\\'))) {
        const int at = out->size();
        out->resize(at + n);
        char *to = out->data() + at;
        int i = 0;
        for (; i < n; ++i) {
            const ushort u = c[i].unicode();
            if (u < 0x20 || u >= 0x7F || u == '\'')
                break;
            to[i] = char(u);
        }
        if (i == n)
            return;
        out->resize(at);
        bool plain = true;
        for (; plain && i < n; ++i) {
            const ushort u = c[i].unicode();
            plain = !ControlChars::isControl(u) && u != '\'';
        }
        if (plain) {
            out->append(text.toUtf8());
            return;
        }
    }
    out->append(sqlEscapeString(text, maxLength).toUtf8());
}

QString SqlStatementBuilder::playerPath(const QString &path) const
{
    const bool onDrive = !m_drivePath.isEmpty() && path.startsWith(m_drivePath);
    const int from = onDrive ? m_drivePath.size() : 0;
    const int prefix = onDrive ? PlayerFacts::PathPrefixLength : 0;
    QString p(prefix + path.size() - from, Qt::Uninitialized);
    QChar *to = p.data();
    for (int i = 0; i < prefix; ++i)
        to[i] = QLatin1Char(PlayerFacts::PathPrefix[i]);
    to += prefix;
    const QChar *c = path.constData() + from;
    for (int i = 0, n = path.size() - from; i < n; ++i)
        to[i] = c[i] == QLatin1Char('/') ? QLatin1Char('\\') : c[i];
    return p;
}

QString SqlStatementBuilder::createImportQueryFromPath(QString path) const
{
    return createImportQuery(path, path);
}

QString SqlStatementBuilder::createImportQuery(const QString &path, const QString &readFrom) const
{
    QByteArray line;
    if (!appendImportQuery(&line, path, readFrom))
        return QString();
    return QString::fromUtf8(line);
}

bool SqlStatementBuilder::appendImportQuery(QByteArray *out, const QString &path,
                                            const QString &readFrom, int folderFd) const
{
    MetaSong song;
    if (!(folderFd >= 0 ? song.importFile(readFrom, folderFd) : song.importFile(readFrom)))
        return false;
    SongInfo info;
    song.getSongInfo(info);
    QByteArray values;
    appendSongValues(&values, info);
    appendImportQueryWith(out, path, values);
    return true;
}

bool SqlStatementBuilder::readSongValues(int fd, const QString &path, QByteArray *values)
{
    MetaSong song;
    if (!song.importOpenFile(fd, path))
        return false;
    SongInfo info;
    song.getSongInfo(info);
    values->clear();
    appendSongValues(values, info);
    // Kept for every song of a split until the import file: no room beyond its bytes.
    values->squeeze();
    return true;
}

void SqlStatementBuilder::appendSongValues(QByteArray *out, const SongInfo &info)
{
    const auto value = [out](const QString &text, int maxLength) {
        out->append('\'');
        appendEscaped(out, text, maxLength);
        out->append("',", 2);
    };
    // The title first, on its own: without one the line takes the file name it has then.
    if (!info.title.isEmpty())
        value(info.title, 100);
    out->append('\n');
    value(info.artist.isEmpty() ? kUnknown : info.artist, 100);
    value(info.genre.isEmpty() ? kUnknown : info.genre, 100);
    out->append("'',");
    out->append(info.format == QLatin1String("MP3") ? "'1'," : "'0',", 4);
    value(info.author.isEmpty() ? kUnknown : info.author, 100);
    out->append('\'');
    if (info.userBpm == 0)
        out->append('0'); // most songs
    else
        out->append(QByteArray::number(info.userBpm));
    out->append("',", 2);
    value(info.key, 50);
    out->append(info.markers.isEmpty() ? "'0'" : "'1'", 3);
}

void SqlStatementBuilder::appendImportQueryWith(QByteArray *out, const QString &path,
                                                const QByteArray &values) const
{
    const int fileAt = path.lastIndexOf(QLatin1Char('/')) + 1;
    const QString fileName = path.mid(fileAt);
    const auto value = [out](const QString &text, int maxLength) {
        out->append('\'');
        appendEscaped(out, text, maxLength);
        out->append("',", 2);
    };
    out->append("INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,"
                "author,bpm,[key],marker) VALUES (");
    value(playerPath(path), 250);
    value(fileName, 100);
    const int titleEnd = values.indexOf('\n');
    if (titleEnd <= 0)
        value(fileName, 100);
    else
        out->append(values.constData(), titleEnd);
    out->append(values.constData() + titleEnd + 1, values.size() - titleEnd - 1);
    out->append(")\n", 2);
}

QString SqlStatementBuilder::importQueryWith(const QString &path, const QString &metadata) const
{
    QString q = kInsertHead;
    q += literal(sqlEscapeString(playerPath(path), 250)) + QLatin1Char(',');
    q += literal(sqlEscapeString(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), 100))
            + QLatin1Char(',');
    q += metadata;
    q += QLatin1String(")\n");
    return q;
}

bool SqlStatementBuilder::splitImportQuery(const QString &line, QString *path,
                                           QString *metadata) const
{
    if (!line.startsWith(kInsertHead))
        return false;
    // The values: single-quoted literals, quotes inside doubled, separated by commas.
    QStringList values;
    int metadataAt = -1;
    int at = kInsertHead.size();
    for (int column = 0; column < kColumns; ++column) {
        if (column == 2)
            metadataAt = at;
        if (at >= line.size() || line.at(at) != QLatin1Char('\''))
            return false;
        int end = at + 1;
        for (;; ++end) {
            if (end >= line.size())
                return false;
            if (line.at(end) != QLatin1Char('\''))
                continue;
            if (end + 1 < line.size() && line.at(end + 1) == QLatin1Char('\''))
                ++end;
            else
                break;
        }
        const QString raw = line.mid(at + 1, end - at - 1);
        QString value = raw;
        value.replace(QLatin1String("''"), QLatin1String("'"));
        // Only what the builder makes of some text: no control character, no backslash before
        // the closing quote, every quote doubled.
        if (sqlEscapeString(value, -1) != raw)
            return false;
        values << value;
        at = end + 1;
        if (column + 1 < kColumns) {
            if (at >= line.size() || line.at(at) != QLatin1Char(','))
                return false;
            ++at;
        }
    }
    const QString rest = line.mid(at);
    if (rest != QLatin1String(")") && rest != QLatin1String(")\n"))
        return false;
    const QString &player = values.first();
    if (!player.startsWith(QLatin1String(PlayerFacts::PathPrefix)))
        return false;
    QString computer = player.mid(PlayerFacts::PathPrefixLength);
    computer.replace(QLatin1Char('\\'), QLatin1Char('/'));
    computer.prepend(m_drivePath);
    const QString tail = line.mid(metadataAt, at - metadataAt);
    // A path cut to the column's length, or spelled otherwise, is not the song's own.
    if (importQueryWith(computer, tail) != line.left(at) + QLatin1String(")\n"))
        return false;
    *path = computer;
    *metadata = tail;
    return true;
}

QString SqlStatementBuilder::createDeleteQueryFromPath(QString path) const
{
    // The same conversion and 250 limit as the INSERT's filename, so both statements give one path
    // the same text.
    return QStringLiteral("DELETE FROM songs WHERE filename='")
            + sqlEscapeString(playerPath(path), 250) + QStringLiteral("'\n");
}
