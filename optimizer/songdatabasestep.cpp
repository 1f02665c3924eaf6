#include "songdatabasestep.h"

#include "songdb/databaseimportstep.h"
#include "songdb/sqlstatementbuilder.h"

ArchiveOptimizer::DatabaseStep songDatabaseStep(
        std::function<void()> notCreated,
        std::function<void(const DatabaseImportStep::Result &)> finished)
{
    return [notCreated, finished](ArchiveOptimizer &o) {
        DatabaseImportStep step;
        step.setStopFlag(&o.stopRequested);
        step.setSongFilters(o.songFilters);
        // Within a run the drive must still be the volume the run began on.
        step.setDriveFinder([&o] { return o.runDrive(); });
        // The drive folder the run opened, so the step never works on a folder mounted in its
        // place.
        step.setDriveRoot(o.driveRoot());
        // Renamed songs keep their places in the playlists.
        o.followPlaylists();
        step.setRenamer(
                [&o](const QString &from, const QString &to) { return o.moveEntry(from, to); });
        step.setFolderMaker([&o](const QString &folder) { return o.makeDriveFolders(folder); });
        // The songs the split has read (and placed) are not read again; only a run's split
        // keeps them, on the run's drive path, the step's own.
        const SqlStatementBuilder builder(o.drivePath);
        step.setKnownInsert([&o, &builder](const QString &path) {
            const QByteArray values = o.songValuesAt(path);
            if (values.isEmpty())
                return QString();
            QByteArray line;
            builder.appendImportQueryWith(&line, path, values);
            return QString::fromUtf8(line);
        });
        QObject::connect(&step, &DatabaseImportStep::setProgressBarVisible, &o,
                         &ArchiveOptimizer::setProgressBarVisible);
        QObject::connect(&step, &DatabaseImportStep::setProgressBarMinVal, &o,
                         &ArchiveOptimizer::setProgressBarMinVal);
        QObject::connect(&step, &DatabaseImportStep::setProgressBarMaxVal, &o,
                         &ArchiveOptimizer::setProgressBarMaxVal);
        QObject::connect(&step, &DatabaseImportStep::updateProgressBarVal, &o,
                         &ArchiveOptimizer::updateProgressBarVal);
        QObject::connect(&step, &DatabaseImportStep::updateLabelAction, &o,
                         &ArchiveOptimizer::updateLabelAction);

        const DatabaseImportStep::Result r = step.createDiffDatabaseImportFile();
        if (r.status == DatabaseImportStep::Written)
            o.importFileWritten(r.insertLines, r.deleteLines);
        o.flushPlaylists();
        o.drivePath = r.drivePath;
        // Told with the files the other steps could not handle.
        for (const QString &path : r.notHandled)
            o.noteProblem(path);
        if (r.failCode != 0) {
            o.failCode = r.failCode;
            if (notCreated)
                notCreated();
        }
        if (finished)
            finished(r);
    };
}
