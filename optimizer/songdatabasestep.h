#ifndef SONGDATABASESTEP_H
#define SONGDATABASESTEP_H

#include "archiveoptimizer.h"

#include "songdb/databaseimportstep.h"

#include <functional>

// The run's song-database step: songdb's DatabaseImportStep working on the optimizer's drive,
// song filters and stop flag, with its progress shown through the optimizer's signals; the
// playlists follow the songs it renames. When the import file is not created, failCode becomes 2
// and notCreated (if given) tells the user. Songs the step had to leave where they are count as
// problems of the run. finished (if given) gets the step's result once its renames are followed.
ArchiveOptimizer::DatabaseStep songDatabaseStep(
        std::function<void()> notCreated = {},
        std::function<void(const DatabaseImportStep::Result &)> finished = {});

#endif // SONGDATABASESTEP_H
