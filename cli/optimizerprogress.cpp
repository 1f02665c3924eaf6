/*
 * Ties the optimizer's two progress signals to the terminal line; the lambdas hold `progress` by
 * reference without a context object, so it must outlive the signals.
 */
#include "optimizerprogress.h"

#include "terminalprogress.h"

#include "optimizer/archiveoptimizer.h"

void followOptimizerProgress(ArchiveOptimizer &optimizer, TerminalProgress &progress)
{
    QObject::connect(&optimizer, &ArchiveOptimizer::setProgressBarMaxVal,
                     [&progress](int maximum) { progress.start(qMax(maximum, 0)); });
    QObject::connect(&optimizer, &ArchiveOptimizer::updateProgressBarVal,
                     [&progress](int value) { progress.update(qMax(value, 0)); });
}
