#ifndef SONGFILE_H
#define SONGFILE_H

#include <QByteArray>
#include <QString>

class MetaSong;

// Why the song file at `path` cannot be read, in words for the user ("no such file", "is a named
// pipe, not a song file", ...), or an empty string when it opens. Never blocks: a named pipe or a
// device is refused without waiting for it. `cannotRead` is the command's own wording for a file
// the system refuses to open, "%1" standing for the system's reason.
QString songFileProblem(const QString &path, const QString &cannotRead);

// The same words for an open of `path` that already failed: `openError` is the open's errno, or 0
// when the path opened but is no regular file, `mode` (its st_mode) saying what it is. Only this
// failed case asks anything more of the file (a stat, to tell a missing file from an unreadable
// one), so a command that opens each file once pays nothing for the files that open.
QString songFileProblem(const QString &path, int openError, unsigned mode,
                        const QString &cannotRead);

// Why `song` could not import the file at `path`, in words for the user.
QString songRefusal(const QString &path, const MetaSong &song);

// The line `lirano4 info` prints for the song at `path`: its metadata as one line of JSON (no
// newline). When the file cannot be read as a song the line holds the reason as "error", and so
// does `problem` (left empty otherwise).
QString songInfoLine(const QString &path, QString *problem);
// The same line as UTF-8, the bytes QJsonDocument's compact form gives of it.
QByteArray songInfoJson(const QString &path, QString *problem);

#endif // SONGFILE_H
