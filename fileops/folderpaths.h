#ifndef FOLDERPATHS_H
#define FOLDERPATHS_H

#include <QString>

// Where folders are, by their real names: the tests that keep one place from being emptied,
// erased or written through another (a backup folder on the player, a folder that holds the
// player's volume). Links are resolved, so two spellings of one folder are the same folder.
namespace FolderPaths {

// `path` without its trailing "/" ("/" stays "/").
QString withoutTrailingSlash(QString path);
// The canonical path of an existing file or folder, without a trailing "/"; empty when it does
// not exist.
QString canonical(const QString &path);
// True when the path `inner` is `folder` or below it, by spelling alone (both canonical).
bool isInside(const QString &inner, const QString &folder);
// True when the folder `folder` is `inner` or one of the folders above it, by its name or by
// its identity on the disk (device and inode), so a second mount of it is the same folder. False
// when either does not exist.
bool holdsOrIs(const QString &folder, const QString &inner);
// True when one of the two folders holds the other (or they are the same).
bool overlap(const QString &a, const QString &b);

} // namespace FolderPaths

#endif // FOLDERPATHS_H
