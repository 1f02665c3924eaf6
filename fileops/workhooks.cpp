/*
 * Limits how often events are processed: pump consults a timer that pumpNow restarts, so a forced
 * batch delays the next one too.
 */
#include "workhooks.h"

#include <QCoreApplication>

void WorkHooks::pump() const
{
    if (!processEvents)
        return;
    // A timer not yet started is invalid, which lets the first call through.
    if (m_sincePump.isValid() && m_sincePump.elapsed() < pumpIntervalMs)
        return;
    pumpNow();
}

void WorkHooks::pumpNow() const
{
    if (!processEvents)
        return;
    processEvents();
    // Started after the events, so their own duration does not use up the interval.
    m_sincePump.start();
}

WorkHooks WorkHooks::forEventLoop(std::function<bool()> stop)
{
    WorkHooks hooks;
    hooks.processEvents = [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    hooks.stopRequested = std::move(stop);
    return hooks;
}
