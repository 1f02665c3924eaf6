#ifndef REGULARFILE_H
#define REGULARFILE_H

#include <QFile>
#include <QString>

// Opening files to read them: regular files only. The open itself never blocks (a named pipe
// would wait for ever for a writer, a device may never end), and anything that is not a regular
// file is refused with a sentence saying what it is.
namespace RegularFile {

// A read-only descriptor of the regular file at `path` (links are followed, as a user's own file
// may be one), or -1 with *why set.
int openForReading(const QString &path, QString *why = nullptr);
// The same into `file` (which owns the descriptor afterwards). False, with *why set, otherwise.
bool open(QFile &file, const QString &path, QString *why = nullptr);
// The whole file, at most maxBytes of it; false (with *why) when it cannot be read.
bool readAll(const QString &path, QByteArray *bytes, qint64 maxBytes, QString *why = nullptr);

// pread of `count` bytes at `offset`, again after an interrupt or a short read: all of them
// unless the file ends first (fewer then), -1 on an error.
qint64 readAt(int fd, void *to, qint64 count, qint64 offset);

// "a named pipe", "a folder", "a device", ... for a sentence; empty for a regular file.
QString kindOf(unsigned mode);

} // namespace RegularFile

#endif // REGULARFILE_H
