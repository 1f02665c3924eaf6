#ifndef SQLSTATEMENTBUILDER_H
#define SQLSTATEMENTBUILDER_H

#include <QByteArray>
#include <QString>

class SongInfo;

// Turns one song file on the player into one line of the import file: an INSERT from its
// metadata or a DELETE from its path. Every statement is exactly one line ending in "\n", and
// every value is a single-quoted literal, so no tag text can end a literal or add a statement.
class SqlStatementBuilder
{
public:
    // drivePath: the player's mount path with its trailing "/".
    explicit SqlStatementBuilder(const QString &drivePath);

    // Prepares text for a single-quoted SQL literal: line breaks (and NUL bytes, which would cut
    // the player's line short) become spaces, the text is cut to maxLength characters, one
    // trailing backslash is dropped and quotes are doubled. The result can exceed maxLength.
    static QString sqlEscapeString(QString text, int maxLength);
    // Appends sqlEscapeString(text, maxLength) as UTF-8 to *out; most values need no change and
    // are appended as they stand, with no string made for them.
    static void appendEscaped(QByteArray *out, const QString &text, int maxLength);

    // INSERT for the song at path (absolute, below the drive path), or an empty string when the
    // file cannot be read as a song.
    QString createImportQueryFromPath(QString path) const;
    // The same, the song's bytes read from `readFrom` (where a planned run has left it).
    QString createImportQuery(const QString &path, const QString &readFrom) const;
    // The same INSERT line as UTF-8, appended to *out (the bytes the import file gets); false,
    // with nothing appended, when the file cannot be read as a song.
    // With `folderFd` (not -1), the song is read from the folder open there under the last
    // component of `readFrom`.
    bool appendImportQuery(QByteArray *out, const QString &path, const QString &readFrom,
                           int folderFd = -1) const;
    // The values of a song's INSERT that come from its bytes (title to marker, the title kept
    // apart: without one the line takes the song's file name), as UTF-8 for *values, read from
    // the regular file open on `fd` (by offset; left open), the file's name in `path`. False
    // when it cannot be read as a song. They stay right for the song moved or renamed.
    static bool readSongValues(int fd, const QString &path, QByteArray *values);
    static void appendSongValues(QByteArray *out, const SongInfo &info);
    // The INSERT line of the song at `path` with those values, appended to *out: the bytes
    // appendImportQuery gives for the song there.
    void appendImportQueryWith(QByteArray *out, const QString &path,
                               const QByteArray &values) const;
    // The INSERT for the song at `path` whose values past its path and file name (title to
    // marker, spelled as in an INSERT of this builder) are `metadata`. They depend on the song's
    // bytes and its file name only, so a song moved under the same name has the same ones.
    QString importQueryWith(const QString &path, const QString &metadata) const;
    // An INSERT line (with or without its "\n") exactly as this builder writes it, split into the
    // song's path (absolute, below the drive path) and its metadata; false for any other line.
    // Each value must be a literal the builder could have written: no line of an import file
    // someone else wrote can carry more than values into a new one.
    bool splitImportQuery(const QString &line, QString *path, QString *metadata) const;
    // DELETE for the song at path; the file is not read.
    QString createDeleteQueryFromPath(QString path) const;

    // Player form of a path below the drive path: "\sdmemory\" + relative path with backslashes.
    QString playerPath(const QString &path) const;

    QString drivePath() const { return m_drivePath; }

private:
    QString m_drivePath;
};

#endif // SQLSTATEMENTBUILDER_H
