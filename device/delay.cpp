#include "delay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTime>

namespace {

constexpr qint64 MsecsPerDay = 24 * 60 * 60 * 1000;

int realClock()
{
    return QTime::currentTime().msecsSinceStartOfDay();
}

DelayClock currentClock = realClock;

} // namespace

void setDelayClock(DelayClock c)
{
    currentClock = c ? c : realClock;
}

void delay(int milliseconds)
{
    // The target wraps like the time of day does. Without the wrap a target past midnight could
    // never be reached and the wait would never end.
    const int target = int((qint64(currentClock()) + milliseconds) % MsecsPerDay);
    while (currentClock() < target)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}
