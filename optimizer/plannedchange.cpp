/*
 * Represents one change of a run as a plain value and writes it as a line of JSON. A factory for
 * each kind fills the fields that kind uses and leaves the others at their defaults; toJsonLine()
 * then picks the fields by kind.
 */
#include "plannedchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

PlannedChange PlannedChange::move(const QString &from, const QString &to)
{
    PlannedChange c;
    c.kind = Move;
    c.from = from;
    c.to = to;
    return c;
}

PlannedChange PlannedChange::remove(const QString &path)
{
    PlannedChange c;
    c.kind = Delete;
    c.path = path;
    return c;
}

PlannedChange PlannedChange::playlist(const QString &path, int lines)
{
    PlannedChange c;
    c.kind = Playlist;
    c.path = path;
    c.lines = lines;
    return c;
}

PlannedChange PlannedChange::importFile(int inserts, int deletes)
{
    PlannedChange c;
    c.kind = ImportFile;
    c.inserts = inserts;
    c.deletes = deletes;
    return c;
}

// Leaves quoting and escaping to Qt: the compact array ["Rock"] loses its first and last byte and
// becomes "Rock", quotes included.
QByteArray PlannedChange::jsonString(const QString &s)
{
    // A one-element array gives the JSON spelling of the string; strip the brackets.
    const QByteArray a = QJsonDocument(QJsonArray {s}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

QByteArray PlannedChange::toJsonLine() const
{
    // Built by hand so the keys keep the order users read them in ("op" first).
    const auto text = &PlannedChange::jsonString;
    switch (kind) {
    case Move:
        return "{\"op\":\"move\",\"from\":" + text(from) + ",\"to\":" + text(to) + '}';
    case Delete:
        return "{\"op\":\"delete\",\"path\":" + text(path) + '}';
    case Playlist:
        return "{\"op\":\"playlist\",\"path\":" + text(path)
                + ",\"lines\":" + QByteArray::number(lines) + '}';
    case ImportFile:
        return "{\"op\":\"import-file\",\"insert\":" + QByteArray::number(inserts)
                + ",\"delete\":" + QByteArray::number(deletes) + '}';
    }
    // Reached only when kind holds none of the values above; the result is then empty.
    return QByteArray();
}

// Comparing all fields works for every kind because the factories leave unused ones at their
// defaults.
bool PlannedChange::operator==(const PlannedChange &o) const
{
    return kind == o.kind && from == o.from && to == o.to && path == o.path && lines == o.lines
            && inserts == o.inserts && deletes == o.deletes;
}
