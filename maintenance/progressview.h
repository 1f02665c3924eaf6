#ifndef PROGRESSVIEW_H
#define PROGRESSVIEW_H

#include <QString>
#include <QtGlobal>

// The shared progress bar, action label and STOP button as the maintenance steps drive them,
// without the widgets: the main window implements it over its own controls, tests over theirs,
// and a front end without a window over whatever it shows.
class ProgressView
{
public:
    virtual ~ProgressView() = default;

    // The bar: its range (0..0 is a busy bar that cannot count), its value, and what it writes
    // on itself ("%p%" the percentage, "%v" the count), as a progress bar's format.
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual int progressMaximum() const = 0;
    virtual void setProgressValue(int value) = 0;
    virtual int progressValue() const = 0;
    virtual void setProgressFormat(const QString &format) = 0;
    virtual void setProgressBarVisible(bool visible) = 0;
    // Paints the bar now rather than at the next turn of the event loop.
    virtual void repaintProgress() = 0;

    // The sentence saying what runs now, painted at once.
    virtual void setActionText(const QString &text) = 0;
    virtual void setActionVisible(bool visible) = 0;

    virtual void setStopButtonVisible(bool visible) = 0;

    // The bytes behind a bar that shows a share, for a view that can show them too (total -1:
    // not known). The bar shows what it shows either way.
    virtual void setProgressBytes(qint64 done, qint64 total)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
    }

    void setProgressBusy() { setProgressRange(0, 0); }
};

#endif // PROGRESSVIEW_H
