#ifndef PLANNEDCHANGE_H
#define PLANNEDCHANGE_H

#include <QByteArray>
#include <QString>

// One change on the player's disk that a run makes, would make (a dry run) or takes back (an
// undo), as the command-line tool prints it: one JSON object a line, paths relative to the drive
// with "/".
struct PlannedChange
{
    enum Kind { Move, Delete, Playlist, ImportFile };
    Kind kind = Move;
    QString from; // Move
    QString to; // Move
    QString path; // Delete, Playlist
    int lines = 0; // Playlist: the lines that change
    int inserts = 0; // ImportFile
    int deletes = 0; // ImportFile

    static PlannedChange move(const QString &from, const QString &to);
    static PlannedChange remove(const QString &path);
    static PlannedChange playlist(const QString &path, int lines);
    static PlannedChange importFile(int inserts, int deletes);

    // {"op":"move","from":...,"to":...}, {"op":"delete","path":...},
    // {"op":"playlist","path":...,"lines":N}, {"op":"import-file","insert":N,"delete":M};
    // no newline.
    QByteArray toJsonLine() const;
    // A path as a JSON string, quotes included: as the lines spell it.
    static QByteArray jsonString(const QString &text);

    bool operator==(const PlannedChange &other) const;
    bool operator!=(const PlannedChange &other) const { return !(*this == other); }
};

#endif // PLANNEDCHANGE_H
