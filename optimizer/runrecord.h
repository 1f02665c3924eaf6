#ifndef RUNRECORD_H
#define RUNRECORD_H

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class FileRoot;
struct stat;

// The records of the last optimizer runs on a drive, for `lirano4 undo`: a hidden folder at the
// drive's root holding one record a run (run-000001.record, ...) and the playlists' old bytes
// each run kept. One line a change, fields separated by tabs, paths relative to the drive and
// percent-encoded (field()):
//   T when              the time the run began (ISO 8601, UTC)
//   M from to size time a move, written and synced before the rename, with the identity of the
//                       file moved (its size and modification time in nanoseconds; "-" for a
//                       folder): the undo moves only that file back
//   D path              a file deleted (it cannot come back; the undo lists it)
//   F path              a folder the run made
//   P playlist N        the playlist's bytes before the run's first rewrite, saved as file N
//   Q playlist hash     the playlist as the run left it (SHA-1 of its bytes; the last line wins)
//   I                   the run's database step started (the undo writes the import file anew)
//   U n                 an undo has taken back line n (0 is the first line after the header)
// A recorded move that never happened is harmless: the undo looks where each file is. The
// journal's lines use the same fields and the same checks.
namespace RunRecord {

inline QString folder()
{
    return QStringLiteral(".l4optimizer.undo");
}
// The single record of earlier versions, taken as the oldest one.
inline QString legacyFile()
{
    return folder() + QStringLiteral("/record");
}
inline QByteArray header()
{
    return QByteArrayLiteral("L4UNDO\t2\n");
}
inline QByteArray legacyHeader()
{
    return QByteArrayLiteral("L4UNDO\t1\n");
}
// The records kept: the newest ones, at most this many and, past the newest, this many bytes.
constexpr int MaxRecords = 10;
constexpr qint64 MaxBytes = 64 * 1024 * 1024;

// The record of run number `number`, relative to the drive.
QString fileFor(int number);
// The header a record's content starts with; 0 when it is not a record.
int headerSize(const QByteArray &content);

// One record on the drive, as `undo --list` shows it.
struct Info
{
    QString file; // relative to the drive
    int number = 0;
    QDateTime began; // invalid when not known
    int moves = 0;
    int deletes = 0;
    int folders = 0;
    int playlists = 0;
    bool importFile = false;
    qint64 bytes = 0;
    QStringList savedFiles; // the playlists' old bytes it kept, relative to the drive
    // Changes the archive (not only the import file): what an undo takes back.
    bool changesFiles() const { return moves + deletes + folders + playlists > 0; }
};
// The records on the drive, oldest first. Only files of the record's own names are looked at.
QVector<Info> list(const FileRoot &root);
Info read(const QString &file, const QByteArray &content);

// A path relative to the drive as a field of a line.
QByteArray field(const QString &relative);
// The place a field names (relative to the root): inside it, not the root itself, reached
// through no link. False, with *why, otherwise: the record is a file on the player, and anyone
// may have written it.
bool place(const FileRoot &root, const QByteArray &field, QString *relative, QString *why);
// The same for the fields of many lines read in a row, while nothing changes on the drive: a
// folder once found missing (folded, in *missing) is not looked for again for the next place in
// it. A place in a missing folder is harmless as above.
bool place(const FileRoot &root, const QByteArray &field, QString *relative, QString *why,
           QSet<QString> *missing);
// A place no run ever changes: the records' folder, the journal, the import file and the
// player's own entries (its system, the folders delivered with it, its start file). A line of a
// record naming one is refused.
bool isReserved(const QString &relative);
// Whether `name` is one the record `recordFile` gives the playlists' bytes it keeps.
bool isSavedName(const QString &recordFile, const QString &name);
// The identity fields of a move line for the entry `st` describes.
QByteArray identity(const struct stat &st);

} // namespace RunRecord

#endif // RUNRECORD_H
