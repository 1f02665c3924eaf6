#ifndef SONGFILE_H
#define SONGFILE_H

#include <QString>

// Why the song file at `path` cannot be read, in words for the user ("no such file", "is a named
// pipe, not a song file", ...), or an empty string when it opens. Never blocks: a named pipe or a
// device is refused without waiting for it. `cannotRead` is the command's own wording for a file
// the system refuses to open, "%1" standing for the system's reason.
QString songFileProblem(const QString &path, const QString &cannotRead);

#endif // SONGFILE_H
