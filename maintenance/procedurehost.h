#ifndef PROCEDUREHOST_H
#define PROCEDUREHOST_H

#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// What the maintenance procedures need from the main window: its stop flag, its shared controls
// and its message texts. MainWindow implements it; tests can supply their own.
class ProcedureHost
{
public:
    virtual ~ProcedureHost() = default;

    // The main window's abortPressed flag.
    virtual bool isAbortPressed() const = 0;
    virtual void setAbortPressed(bool pressed) = 0;

    // MainWindow::langDbInfo: translated text of one LANGUAGE_STRING_CODE.
    virtual QString langDbInfo(int code) const = 0;

    virtual QProgressBar *progressBar() = 0;
    virtual QLabel *labelAction() = 0;
    virtual QPushButton *pushButtonStop() = 0;
    // MainWindow::SetProgressVisible on the three shared controls.
    virtual void setProgressVisible(bool visible) = 0;

    // Parent for boxes.
    virtual QWidget *hostWidget() = 0;
};

#endif // PROCEDUREHOST_H
