#ifndef SONGDATABASESTEP_H
#define SONGDATABASESTEP_H

#include "archiveoptimizer.h"

#include <functional>

// The run's song-database step: songdb's DatabaseImportStep working on the optimizer's drive,
// song filters and stop flag, with its progress shown through the optimizer's signals. When the
// import file is not created, failCode becomes 2 and notCreated (if given) tells the user. Songs
// the step had to leave where they are count as problems of the run.
ArchiveOptimizer::DatabaseStep songDatabaseStep(std::function<void()> notCreated = {});

#endif // SONGDATABASESTEP_H
