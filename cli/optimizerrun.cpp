/*
 * Runs one optimizer pass for the terminal: the optimizer's signals drive the progress line,
 * Ctrl+C triggers its stop action, and the result combines its own return value with whether an
 * interrupt came.
 */
#include "optimizerrun.h"

#include "command.h"
#include "terminalprogress.h"

#include "optimizer/archiveoptimizer.h"

bool runOptimizer(ArchiveOptimizer &optimizer, const QString &command, TerminalProgress &progress)
{
    // Connected for this run only: the progress may be gone before the optimizer.
    const QObject run;
    QObject::connect(&optimizer, &ArchiveOptimizer::setProgressBarMaxVal, &run,
                     [&progress](int maximum) { progress.start(qMax(maximum, 0)); });
    QObject::connect(&optimizer, &ArchiveOptimizer::updateProgressBarVal, &run,
                     [&progress](int value) { progress.update(qMax(value, 0)); });
    CliInterrupt guard([&] {
        progress.clear();
        cliErr() << "lirano4 " << command << ": stopping at the next safe point...\n";
        cliErr().flush();
        optimizer.on_stopActionPressed();
    });
    optimizer.stopRequested = false;
    const bool finished = optimizer.start_procedure();
    // A Ctrl+C counts as a stop even if start_procedure() still returned true.
    return finished && !guard.interrupted();
}
