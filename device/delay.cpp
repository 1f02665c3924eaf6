#include "delay.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void delay(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    const QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    if (!QCoreApplication::instance() || !QAbstractEventDispatcher::instance()) {
        QThread::msleep(ulong(milliseconds));
        return;
    }
    // The timer only wakes the wait for more events at the end; events that come before it are
    // handled as they arrive.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        // Rounded up: never returns before the deadline.
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        // Restarted if it fired a little early by the deadline's finer clock, so the wait below
        // always has something to end it.
        if (!wake.isActive())
            wake.start(int(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
