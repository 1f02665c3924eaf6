#ifndef RUNRECORD_H
#define RUNRECORD_H

#include <QByteArray>
#include <QString>

class FileRoot;

// The record of the last optimizer run on a drive, for `lirano4 undo`: a hidden folder at the
// drive's root holding the record's lines and the playlists' old bytes. One line a change,
// fields separated by tabs, paths relative to the drive and percent-encoded (field()):
//   M from to      a move, written and synced before the rename
//   D path         a file deleted (it cannot come back; the undo lists it)
//   F path         a folder the run made
//   P playlist N   the playlist's bytes before the run's first rewrite, saved as file N
//   I              the run's database step started (the undo writes the import file anew)
// A recorded move that never happened is harmless: the undo looks where each file is. The
// journal's lines use the same fields and the same checks.
namespace RunRecord {

inline QString folder()
{
    return QStringLiteral(".l4optimizer.undo");
}
inline QString file()
{
    return folder() + QStringLiteral("/record");
}
inline QByteArray header()
{
    return QByteArrayLiteral("L4UNDO\t1\n");
}

// A path relative to the drive as a field of a line.
QByteArray field(const QString &relative);
// The place a field names (relative to the root): inside it, not the root itself, reached
// through no link. False, with *why, otherwise: the record is a file on the player, and anyone
// may have written it.
bool place(const FileRoot &root, const QByteArray &field, QString *relative, QString *why);

} // namespace RunRecord

#endif // RUNRECORD_H
