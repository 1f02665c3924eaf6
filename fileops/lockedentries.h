#ifndef LOCKEDENTRIES_H
#define LOCKEDENTRIES_H

#include <QString>

// Entries that cannot be changed or removed. Replacing a system that can only be removed in
// part would leave a player that does not start, so a step looks before it removes anything.
namespace LockedEntries {

// True when the flags of `path` forbid changing or removing it (locked, immutable,
// append-only). A link is looked at itself, not what it points to.
bool hasLockedFlag(const QString &path);
// The first entry at or below `path` that cannot be removed (a locked file or folder, or one in
// a folder that may not be written), or an empty string. Links are not followed.
QString firstLocked(const QString &path);

} // namespace LockedEntries

#endif // LOCKEDENTRIES_H
