#ifndef PROGRESSSTEPS_H
#define PROGRESSSTEPS_H

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QProgressBar;

// Steps of a bar counted one by one (a file of a drop each) are shown at most every few tens of
// milliseconds: the bar shows the count, so each new value would repaint it at once, for every
// file. The steps still pending are shown before the bar changes in any other way (flush()) and
// at the latest when the interval is over.
class ProgressSteps : public QObject
{
    Q_OBJECT
public:
    explicit ProgressSteps(QProgressBar *bar, QObject *parent = nullptr);

    static constexpr int IntervalMs = 30;

    // One more step.
    void step();
    // The pending steps shown now.
    void flush();
    // The pending steps dropped: the bar is given a value of its own.
    void drop();

private:
    QPointer<QProgressBar> m_bar;
    int m_pending = 0;
    QTimer m_timer;
    QElapsedTimer m_sinceShown;
};

#endif // PROGRESSSTEPS_H
