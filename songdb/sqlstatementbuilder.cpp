#include "sqlstatementbuilder.h"

#include "device/playerfacts.h"
#include "songmeta/controlchars.h"
#include "songmeta/metasong.h"
#include "songmeta/songinfo.h"

#include <QFileInfo>

namespace {
const QString kUnknown = QStringLiteral("<unknown>");
const QLatin1String kInsertHead("INSERT INTO songs (filename,onlyFilename,title,artist,genre,"
                                "DriveName,format,author,bpm,[key],marker) VALUES (");
const int kColumns = 11;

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

QString SqlStatementBuilder::playerPath(const QString &path) const
{
    QString p = path;
    if (!m_drivePath.isEmpty() && p.startsWith(m_drivePath))
        p.replace(0, m_drivePath.size(), QLatin1String(PlayerFacts::PathPrefix));
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p;
}

QString SqlStatementBuilder::createImportQueryFromPath(QString path) const
{
    return createImportQuery(path, path);
}

QString SqlStatementBuilder::createImportQuery(const QString &path, const QString &readFrom) const
{
    MetaSong song;
    if (!song.importFile(readFrom))
        return QString();

    SongInfo info;
    song.getSongInfo(info);
    info.filename = playerPath(path);

    const QString fileName = QFileInfo(path).fileName();
    if (info.title.isEmpty())
        info.title = fileName;
    if (info.artist.isEmpty())
        info.artist = kUnknown;
    if (info.genre.isEmpty())
        info.genre = kUnknown;
    if (info.author.isEmpty())
        info.author = kUnknown;

    QString metadata = literal(sqlEscapeString(info.title, 100)) + QLatin1Char(',');
    metadata += literal(sqlEscapeString(info.artist, 100)) + QLatin1Char(',');
    metadata += literal(sqlEscapeString(info.genre, 100)) + QLatin1Char(',');
    metadata += QLatin1String("'',");
    metadata += info.format == QLatin1String("MP3") ? QLatin1String("'1',") : QLatin1String("'0',");
    metadata += literal(sqlEscapeString(info.author, 100)) + QLatin1Char(',');
    metadata += literal(QString::number(info.userBpm)) + QLatin1Char(',');
    metadata += literal(sqlEscapeString(info.key, 50)) + QLatin1Char(',');
    metadata += info.markers.isEmpty() ? QLatin1String("'0'") : QLatin1String("'1'");
    return importQueryWith(path, metadata);
}

QString SqlStatementBuilder::importQueryWith(const QString &path, const QString &metadata) const
{
    QString q = kInsertHead;
    q += literal(sqlEscapeString(playerPath(path), 250)) + QLatin1Char(',');
    q += literal(sqlEscapeString(QFileInfo(path).fileName(), 100)) + QLatin1Char(',');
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
    return QStringLiteral("DELETE FROM songs WHERE filename='")
            + sqlEscapeString(playerPath(path), 250) + QStringLiteral("'\n");
}
