/*
 * Adds each step to m_pending and shows the sum at once when 30 ms have passed since the last
 * showing, otherwise when a single-shot timer fires.
 */
#include "progresssteps.h"

#include <QProgressBar>

ProgressSteps::ProgressSteps(QProgressBar *bar, QObject *parent) : QObject(parent), m_bar(bar)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ProgressSteps::flush);
}

void ProgressSteps::step()
{
    ++m_pending;
    if (!m_sinceShown.isValid() || m_sinceShown.elapsed() >= IntervalMs) {
        flush();
        return;
    }
    // A running timer is left alone; restarting it would keep the earliest pending step waiting
    // longer than the interval.
    if (!m_timer.isActive())
        m_timer.start(IntervalMs);
}

void ProgressSteps::flush()
{
    m_timer.stop();
    if (m_pending == 0)
        return;
    const int steps = m_pending;
    m_pending = 0;
    if (m_bar)
        m_bar->setValue(m_bar->value() + steps);
    m_sinceShown.start();
}

void ProgressSteps::drop()
{
    m_pending = 0;
    m_timer.stop();
}
