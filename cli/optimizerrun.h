#ifndef OPTIMIZERRUN_H
#define OPTIMIZERRUN_H

class ArchiveOptimizer;
class QString;
class TerminalProgress;

// Runs the optimizer as set up, for the command `command` (in its messages): Ctrl+C stops it at
// its next safe point like the STOP button, its progress bar shows as `progress` (each step's
// maximum starts it again, each value moves it on; the files' bytes are not told). True when it
// ran to its end without a stop.
bool runOptimizer(ArchiveOptimizer &optimizer, const QString &command, TerminalProgress &progress);

#endif // OPTIMIZERRUN_H
