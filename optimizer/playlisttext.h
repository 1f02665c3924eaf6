#ifndef PLAYLISTTEXT_H
#define PLAYLISTTEXT_H

// The text of the player's playlists ("*.pls" in System/Playlist): UTF-8, one song a line, the
// song's player path ("\sdmemory\..." with backslashes) followed by two numeric fields
// ("^0^12") and the line's own line end. Plain functions on bytes (Qt Core only), shared by the
// optimizer and its fuzz target.

#include "device/playerfacts.h"
#include <QByteArray>

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace PlaylistText {

inline const QString &rootPrefix()
{
    static const QString prefix = QLatin1String(PlayerFacts::PathPrefix);
    return prefix;
}

inline const QRegularExpression &fields()
{
    static const QRegularExpression re(QStringLiteral("(\\^\\d{1,5}){2,2}\\b"));
    return re;
}

// Lookup form of a player path: letter case folded (names on the player ignore case), "/" read
// as "\".
inline QString key(const QString &playerPath)
{
    QString k = playerPath;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return k.toCaseFolded();
}

// The same with the letter case kept (only the root prefix is given one spelling): on a disk that
// tells case apart, two songs may have names that differ only in case, and each line follows
// its own.
inline QString exactKey(const QString &playerPath)
{
    QString k = playerPath;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (k.startsWith(rootPrefix(), Qt::CaseInsensitive))
        k.replace(0, rootPrefix().size(), rootPrefix());
    return k;
}

// The lines of a playlist, each with its line end; a byte-order mark is not part of any line.
inline QList<QByteArray> lines(const QByteArray &content, QByteArray *byteOrderMark = nullptr)
{
    QList<QByteArray> out;
    int pos = 0;
    if (content.startsWith("\xEF\xBB\xBF")) {
        pos = 3;
        if (byteOrderMark)
            *byteOrderMark = content.left(3);
    }
    while (pos < content.size()) {
        const int newline = content.indexOf('\n', pos);
        const int end = newline < 0 ? content.size() : newline + 1;
        out.append(content.mid(pos, end - pos));
        pos = end;
    }
    return out;
}

// The songs a playlist names, in the computer's form (drivePath + relative path with "/"),
// as the inventory scan reads them: each line up to its first NUL, every root prefix (any case)
// turned into drivePath, backslashes into "/", cut before the numeric fields. A line without
// fields stays whole, line end included, and so names no file.
inline QStringList songPaths(const QByteArray &content, const QString &drivePath)
{
    QStringList out;
    const QList<QByteArray> all = lines(content);
    for (QByteArray raw : all) {
        const int nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        QString line = QString::fromUtf8(raw);
        line.replace(rootPrefix(), drivePath, Qt::CaseInsensitive);
        line.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QRegularExpressionMatch m = fields().match(line);
        out.append(m.hasMatch() ? line.left(m.capturedStart()) : line);
    }
    return out;
}

// Rewrites the lines whose song path is a key of `exactMoves` (exactKey() of the old player
// path) or else of `moves` (key() of it) to name the new player path; the fields and line end
// stay, every other byte is kept exactly. Returns whether anything changed.
inline bool rewrite(const QByteArray &content, const QHash<QString, QString> &moves,
                    QByteArray *out, const QHash<QString, QString> &exactMoves = {})
{
    QByteArray byteOrderMark;
    const QList<QByteArray> all = lines(content, &byteOrderMark);
    out->clear();
    out->reserve(content.size() + 256);
    *out += byteOrderMark;
    bool changed = false;
    for (const QByteArray &raw : all) {
        // With its size: a NUL in the line must not cut off the rest of it and its line end.
        QString line = QString::fromUtf8(raw.constData(), raw.size());
        int bodyEnd = line.size();
        while (bodyEnd > 0
               && (line.at(bodyEnd - 1) == QLatin1Char('\n')
                   || line.at(bodyEnd - 1) == QLatin1Char('\r')))
            --bodyEnd;
        const int nul = line.indexOf(QChar(0));
        if (nul >= 0 && nul < bodyEnd)
            bodyEnd = nul;
        const QString body = line.left(bodyEnd);
        const QRegularExpressionMatch m = fields().match(body);
        const int pathEnd = m.hasMatch() ? m.capturedStart() : bodyEnd;
        const QString *target = nullptr;
        if (pathEnd > 0) {
            const QString path = body.left(pathEnd);
            const auto exact = exactMoves.constFind(exactKey(path));
            if (exact != exactMoves.constEnd()) {
                target = &exact.value();
            } else {
                const auto folded = moves.constFind(key(path));
                if (folded != moves.constEnd())
                    target = &folded.value();
            }
        }
        if (target) {
            line.replace(0, pathEnd, *target);
            *out += line.toUtf8();
            changed = true;
        } else {
            *out += raw;
        }
    }
    return changed;
}

} // namespace PlaylistText

#endif // PLAYLISTTEXT_H
