#include "command.h"

#include "songdb/databaseimportstep.h"

#include <QDir>
#include <QFileInfo>

namespace {
int runImportSql(const QStringList &args)
{
    if (args.size() > 1) {
        cliErr() << "lirano4 import-sql: at most one argument, the player's drive folder.\n";
        return 2;
    }
    DatabaseImportStep step;
    if (!args.isEmpty()) {
        // The step renames and moves songs: the name is checked on the resolved folder, so a
        // link named LIRANO4 cannot point it at another one.
        const QFileInfo given(args.first());
        const QString real = given.canonicalFilePath();
        if (!given.isDir() || real.isEmpty()
            || QFileInfo(real).fileName().compare(QLatin1String("LIRANO4"), Qt::CaseInsensitive)) {
            cliErr() << "lirano4 import-sql: \"" << args.first()
                     << "\" is not the player's drive: give a folder named LIRANO4.\n";
            return 2;
        }
        step.setDrivePath(real + QLatin1Char('/'));
    }

    const DatabaseImportStep::Result r = step.createDiffDatabaseImportFile();
    switch (r.status) {
    case DatabaseImportStep::NoPlayer:
        cliErr() << "lirano4 import-sql: no Lirano4 player found; nothing was changed.\n";
        return 2;
    case DatabaseImportStep::NotCreated:
        cliErr() << "lirano4 import-sql: the import file "
                 << QDir::toNativeSeparators(r.importFilePath) << " could not be created";
        if (!r.error.isEmpty())
            cliErr() << ": " << r.error;
        cliErr() << ".\n";
        return 2;
    case DatabaseImportStep::Stopped:
        cliErr() << "lirano4 import-sql: stopped; no import file written.\n";
        return 2;
    case DatabaseImportStep::NothingToWrite:
        cliOut() << "The player's song list is up to date: 0 INSERT lines, 0 DELETE lines; no "
                    "import file written.\n";
        break;
    case DatabaseImportStep::Written:
        cliOut() << "Wrote " << QDir::toNativeSeparators(r.importFilePath) << ": " << r.insertLines
                 << " INSERT lines, " << r.deleteLines << " DELETE lines";
        if (r.fullRebuild)
            cliOut() << " (no songs read from the player's database: its song list is rebuilt)";
        cliOut() << ".\n";
        break;
    }
    for (const QString &moved : r.invalidFiles)
        cliOut() << "Unreadable song moved to " << QDir::toNativeSeparators(moved) << "\n";
    for (const QString &left : r.notHandled)
        cliErr() << "lirano4 import-sql: left where it is (not moved, or its name cannot be read): "
                 << QDir::toNativeSeparators(left) << "\n";
    return 0;
}

CliCommandRegistration reg({"import-sql", "[DRIVE]",
                            "write the player's song-database import file (LiranoImportDB.sql)",
                            &runImportSql});
} // namespace
