#ifndef SONGTABLE_H
#define SONGTABLE_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// The player's song database (tables songs, artists, genres) in a temporary file, reached
// through the sqlite3 shell, so tests execute the import file the way the player does.
class SongTable
{
public:
    SongTable();

    // Runs one piece of SQL as the shell's argument; the shell's error text, empty on success.
    QString exec(const QString &sql) const;
    // Executes the import file as the player does: each line on its own, as one statement.
    QString runImportFile(const QByteArray &bytes) const;
    QList<QVariantMap> rows(const QString &select) const;
    QStringList column(const QString &column, const QString &table = QStringLiteral("songs")) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

#endif // SONGTABLE_H
