/*
 * Drives the sqlite3 command-line program against a database file in a temporary folder. A call to
 * exec or rows starts a fresh process, so only the file carries state between calls. Import lines
 * go through exec, which reports trouble as text; rows parses the shell's JSON output, and column
 * reduces that to one string per row.
 */
#include "songtable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>

SongTable::SongTable() : m_path(m_dir.path() + QStringLiteral("/player.db"))
{
    exec(QStringLiteral(
            "CREATE TABLE songs (filename TEXT, onlyFilename TEXT, title TEXT, artist TEXT, "
            "genre TEXT, DriveName TEXT, format TEXT, author TEXT, bpm TEXT, [key] TEXT, "
            "marker TEXT); CREATE TABLE artists (name TEXT); CREATE TABLE genres (name TEXT)"));
}

// Runs one piece of SQL as the shell's argument; the shell's error text, empty on success.
QString SongTable::exec(const QString &sql) const
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), m_path, sql});
    // This is also false when the program could not be started, so a missing sqlite3 ends here
    // too.
    if (!p.waitForFinished(20000))
        return QStringLiteral("sqlite3 did not finish");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return err.isEmpty() ? QStringLiteral("sqlite3 failed") : err;
    return err;
}

// Executes the import file as the player does: each line on its own, as one statement.
QString SongTable::runImportFile(const QByteArray &bytes) const
{
    if (bytes.contains('\r'))
        return QStringLiteral("carriage return in the import file");
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        return QStringLiteral("last line without a line feed");
    const QList<QByteArray> lines = bytes.split('\n');
    // "a\nb\n" splits into "a", "b" and an empty tail; stopping one short runs just the two lines.
    // Empty input has only the tail and runs nothing.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString err = exec(QString::fromUtf8(lines.at(i)));
        if (!err.isEmpty())
            return QStringLiteral("line %1: %2").arg(i + 1).arg(err);
    }
    return QString();
}

QList<QVariantMap> SongTable::rows(const QString &select) const
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-json"), m_path, select});
    p.waitForFinished(20000);
    QList<QVariantMap> out;
    // Output that is not a JSON array, such as none at all, gives an empty list.
    const QJsonArray a = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    for (const QJsonValue &v : a)
        out.append(v.toObject().toVariantMap());
    return out;
}

QStringList SongTable::column(const QString &column, const QString &table) const
{
    QStringList out;
    for (const QVariantMap &r :
         rows(QStringLiteral("SELECT %1 AS v FROM %2 ORDER BY rowid").arg(column, table)))
        out.append(r.value(QStringLiteral("v")).toString());
    return out;
}
