#include "sqlstatementbuilder.h"

#include "device/playerfacts.h"
#include "songmeta/controlchars.h"
#include "songmeta/metasong.h"
#include "songmeta/songinfo.h"

#include <QFileInfo>

namespace {
const QString kUnknown = QStringLiteral("<unknown>");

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

    QString q = QStringLiteral("INSERT INTO songs (filename,onlyFilename,title,artist,genre,"
                               "DriveName,format,author,bpm,[key],marker) VALUES (");
    q += literal(sqlEscapeString(info.filename, 250)) + QLatin1Char(',');
    q += literal(sqlEscapeString(fileName, 100)) + QLatin1Char(',');
    q += literal(sqlEscapeString(info.title, 100)) + QLatin1Char(',');
    q += literal(sqlEscapeString(info.artist, 100)) + QLatin1Char(',');
    q += literal(sqlEscapeString(info.genre, 100)) + QLatin1Char(',');
    q += QLatin1String("'',");
    q += info.format == QLatin1String("MP3") ? QLatin1String("'1',") : QLatin1String("'0',");
    q += literal(sqlEscapeString(info.author, 100)) + QLatin1Char(',');
    q += literal(QString::number(info.userBpm)) + QLatin1Char(',');
    q += literal(sqlEscapeString(info.key, 50)) + QLatin1Char(',');
    q += info.markers.isEmpty() ? QLatin1String("'0'") : QLatin1String("'1'");
    q += QLatin1String(")\n");
    return q;
}

QString SqlStatementBuilder::createDeleteQueryFromPath(QString path) const
{
    return QStringLiteral("DELETE FROM songs WHERE filename='")
            + sqlEscapeString(playerPath(path), 250) + QStringLiteral("'\n");
}
