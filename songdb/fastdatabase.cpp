/*
 * Scans the raw database bytes for prefixed, NUL-terminated paths and rewrites such a path for the
 * computer; the search, the skip past the prefix and the replacement share the same prefix
 * constants.
 */
#include "fastdatabase.h"

#include "device/playerfacts.h"

namespace {
const char *const kPrefix = PlayerFacts::PathPrefix;
constexpr int kPrefixLength = PlayerFacts::PathPrefixLength;
} // namespace

QString FastDatabase::relativePath()
{
    return QStringLiteral("System/Lirano/data.fastDB");
}

QString FastDatabase::rootPrefix()
{
    return QString::fromLatin1(kPrefix);
}

QStringList FastDatabase::songPaths(const QByteArray &bytes)
{
    QStringList paths;
    int from = 0;
    for (;;) {
        const int start = bytes.indexOf(kPrefix, from);
        if (start < 0)
            break;
        const int end = bytes.indexOf('\0', start + kPrefixLength);
        if (end < 0)
            break;
        paths.append(QString::fromUtf8(bytes.constData() + start, end - start));
        // Resuming at the NUL keeps a prefix repeated inside one path from being reported as a
        // second path.
        from = end;
    }
    return paths;
}

QString FastDatabase::toComputerPath(const QString &playerPath, const QString &drivePath)
{
    QString path = playerPath;
    // Done before the slashes change, while the prefix's backslashes still match.
    if (path.startsWith(QLatin1String(kPrefix)))
        path.replace(0, kPrefixLength, drivePath);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}
