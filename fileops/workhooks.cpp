#include "workhooks.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include <QCoreApplication>
#include <QThreadPool>

namespace {

// The threads the waits run on, kept from one wait to the next: a copy from a file system that
// cannot tell what it holds waits for every read, and starting a thread for each one cost more
// than many of the reads. Enough threads that a wait started from the events of another never
// queues behind it.
QThreadPool &waitThreads()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

} // namespace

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

int WorkHooks::whileWaiting(const std::function<int()> &wait) const
{
    if (!processEvents)
        return wait();
    // Shared: the thread may still be inside set_value when the answer is taken here.
    const auto result = std::make_shared<std::promise<int>>();
    std::future<int> done = result->get_future();
    waitThreads().start([&wait, result] { result->set_value(wait()); });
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
