#ifndef USERLOCK_H
#define USERLOCK_H

#include <QString>
#include <QStringList>

#include <sys/stat.h>

// The user lock of one file or folder, not recursive: the user-immutable flag on macOS, the
// owner's write permission on Linux. It is cleared by the platform's own program (chflags nouchg,
// chmod u+w), started without a shell, so a path runs nothing whatever characters it holds.
namespace UserLock {

// The program and its arguments that clear the lock of `path`.
QString program();
QStringList arguments(const QString &path);

// Whether the entry `st` describes carries the lock (its flag, or no write permission for its
// owner).
bool isLocked(const struct stat &st);

struct Result
{
    bool finished = false; // the program ended within the time given
    bool cleared = false; // ... and said it did its work
};

// Runs the program and waits at most `timeoutMs`; a program that hangs is killed. The program's
// output is dropped.
Result clear(const QString &path, int timeoutMs = 60000);

} // namespace UserLock

#endif // USERLOCK_H
