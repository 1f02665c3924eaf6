#ifndef WORKHOOKS_H
#define WORKHOOKS_H

#include <functional>
#include <QElapsedTimer>
#include <QtGlobal>

// What a long file operation calls back between its small steps (a chunk of a copy, an entry of a
// removal): the window's event processing, at most every `pumpIntervalMs`, so a big file never
// freezes it and painting never costs more than the files, and the stop flag, read at every step.
class WorkHooks
{
public:
    std::function<void()> processEvents;
    std::function<bool()> stopRequested;
    // Bytes of the file in hand that have reached the device (not just the computer's memory).
    std::function<void(qint64 bytesOnDevice)> progress;
    int pumpIntervalMs = 30;

    // Processes events when the last batch is at least pumpIntervalMs old.
    void pump() const;
    // Processes events now, whatever the interval.
    void pumpNow() const;
    // Runs `wait`, a call that waits for the device (a flush) and returns 0 or an errno, on a
    // thread of its own while the events go on being processed here, so a slow player never
    // holds the window; inline when there are no events to process. Its result.
    int whileWaiting(const std::function<int()> &wait) const;
    bool stopped() const { return stopRequested && stopRequested(); }

    // The hooks of the GUI thread: QCoreApplication::processEvents, and the given stop flag.
    static WorkHooks forEventLoop(std::function<bool()> stop = {});

private:
    mutable QElapsedTimer m_sincePump;
};

#endif // WORKHOOKS_H
