#include "workhooks.h"

#include <algorithm>
#include <chrono>
#include <future>

#include <QCoreApplication>

void WorkHooks::pump() const
{
    if (!processEvents)
        return;
    if (m_sincePump.isValid() && m_sincePump.elapsed() < pumpIntervalMs)
        return;
    pumpNow();
}

void WorkHooks::pumpNow() const
{
    if (!processEvents)
        return;
    processEvents();
    m_sincePump.start();
}

int WorkHooks::whileWaiting(const std::function<int()> &wait) const
{
    if (!processEvents)
        return wait();
    std::future<int> done = std::async(std::launch::async, wait);
    const auto step = std::chrono::milliseconds(std::max(1, std::min(pumpIntervalMs, 10)));
    while (done.wait_for(step) != std::future_status::ready)
        pump();
    return done.get();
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
