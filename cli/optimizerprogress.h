#ifndef OPTIMIZERPROGRESS_H
#define OPTIMIZERPROGRESS_H

class ArchiveOptimizer;
class TerminalProgress;

// The optimizer's progress bar as `progress`: each step's maximum starts it again, each value
// moves it on (the files of the step; their bytes are not told).
void followOptimizerProgress(ArchiveOptimizer &optimizer, TerminalProgress &progress);

#endif // OPTIMIZERPROGRESS_H
