#ifndef FASTDATABASE_H
#define FASTDATABASE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The player's fast database file. Only the song paths embedded in it are used: every byte run
// that starts with "\sdmemory\" and ends before the next NUL byte, decoded as UTF-8. Nothing else
// of the file's structure is looked at.
class FastDatabase
{
public:
    // Location of the file relative to the drive path.
    static QString relativePath();

    // The embedded song paths in file order, in the player's form ("\sdmemory\..."). A run with no
    // NUL byte after it is not a complete path and ends the search.
    static QStringList songPaths(const QByteArray &bytes);

    // Computer form of a player path: the leading "\sdmemory\" becomes the drive path, then every
    // backslash a slash. Only the leading prefix is replaced, so a user folder that happens to be
    // named "sdmemory" keeps its name and still matches the file on the disk.
    static QString toComputerPath(const QString &playerPath, const QString &drivePath);

    // The root prefix of every player path: backslash, "sdmemory", backslash.
    static QString rootPrefix();
};

#endif // FASTDATABASE_H
