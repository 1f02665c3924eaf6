#ifndef PROCEDUREHOST_H
#define PROCEDUREHOST_H

#include <QString>

class ProgressView;
class QWidget;

// What the maintenance procedures need from the main window: its stop flag, its shared progress
// controls and its message texts. MainWindow implements it; tests can supply their own.
class ProcedureHost
{
public:
    virtual ~ProcedureHost() = default;

    // The main window's abortPressed flag.
    virtual bool isAbortPressed() const = 0;
    virtual void setAbortPressed(bool pressed) = 0;

    // MainWindow::langDbInfo: translated text of one LANGUAGE_STRING_CODE.
    virtual QString langDbInfo(int code) const = 0;

    // The shared progress bar, action label and STOP button.
    virtual ProgressView *progress() = 0;
    // MainWindow::SetProgressVisible on the three shared controls.
    virtual void setProgressVisible(bool visible) = 0;

    // Parent for boxes (only handed on to the dialogs; nullptr where there is no window).
    virtual QWidget *hostWidget() = 0;
};

#endif // PROCEDUREHOST_H
