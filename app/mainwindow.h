#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "app/languagestringcode.h"
#include "device/filemanagerlirano.h"
#include "maintenance/procedurehost.h"
#include "maintenance/progressview.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

namespace Ui {
class MainWindow;
}
class ProgressSteps;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class Avanzate;
class Check;
class Connect;
class EndOttimizza;
class FirstMenu;
class MaintenanceProcedures;
class Ottimizza;
class Transfer;

// The one top-level window: shows one page at a time in its page frame, owns the progress bar,
// action label and STOP button the pages share, polls for the player until it is found, switches
// the language and hosts the maintenance procedures.
class MainWindow : public QMainWindow, public ProcedureHost, public ProgressView
{
    Q_OBJECT
public:
    // availableScreenHeight < 0 asks the primary screen; a window taller than the available height
    // opens 50 pixels shorter than it (the scroll area gives access to the rest).
    explicit MainWindow(QWidget *parent = nullptr, int availableScreenHeight = -1);
    ~MainWindow() override;

    // Translated text of one message code of the maintenance procedures; "???" for any other value.
    QString langDbInfo(LANGUAGE_STRING_CODE code) const;

    void SetProgressVisible(bool visible, QProgressBar *bar, QLabel *label, QPushButton *stop);
    void InizializeUi(QProgressBar *bar, QPushButton *stop);

    // ProcedureHost
    bool isAbortPressed() const override { return abortPressed; }
    void setAbortPressed(bool pressed) override { abortPressed = pressed; }
    QString langDbInfo(int code) const override;
    ProgressView *progress() override { return this; }
    void setProgressVisible(bool visible) override;
    QWidget *hostWidget() override { return this; }

    // ProgressView, over the shared progress bar, action label and STOP button
    void setProgressRange(int minimum, int maximum) override;
    int progressMaximum() const override;
    void setProgressValue(int value) override;
    int progressValue() const override;
    void setProgressFormat(const QString &format) override;
    void setProgressBarVisible(bool visible) override;
    void repaintProgress() override;
    void setActionText(const QString &text) override;
    void setActionVisible(bool visible) override;
    void setStopButtonVisible(bool visible) override;

    // Set when the user confirms the STOP prompt; the procedures clear it when they start.
    bool abortPressed = false;

    MaintenanceProcedures *procedures() const { return maintenance; }

signals:
    void stopActionPressed();

public slots:
    // Page signal set.
    void on_setProgressBarVisible(bool visible);
    void on_setProgressBarMinVal(int val);
    void on_setProgressBarMaxVal(int val);
    void on_setProgressBarFormat(QString format);
    void on_updateProgressBarVal(int step);
    void on_increaseProgressBarVal();
    void on_updateLabelAction(QString text);
    void on_setPushButtonStopVisible(bool visible);

    // Page flow.
    void on_checkDone();
    void on_checkLiranoNotConnected();
    void on_gotoTransfer();
    void on_gotoOptimizer();
    void on_gotoAvanzate();
    void on_backFromOttimizzaToFirstMenu();
    void on_backFromOttimizzaToEndOttimizza(int failCode);
    void on_backFromAvanzateToFirstMenu();
    void on_backFromTransferToFirstMenu();
    void on_backFromTransferToOttimizza();
    void on_backFromEndOttimizzaToFirstMenu();

    // The six maintenance procedures.
    void updateLiranoWithLastRelease();
    void makeSecurityCopyOfSongs();
    void restoreSecurityCopyOfSongs();
    void reinstallOpSysOnly();
    void reinstallOpSysAndCleanSongs();
    void reinstallOpSysAndRestoreSongs();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void check_connection();
    void on_pButLang_clicked();
    void on_pushButtonAboutQT_clicked();
    void on_pushButtonStop_clicked();

private:
    void start_check_connection();
    void connectPages();
    void fitActionLabel();
    // The bar's steps counted file by file, shown a few tens of milliseconds apart.
    ProgressSteps *progressSteps = nullptr;

    Ui::MainWindow *ui;
    QTimer *checkTimer = nullptr;
    FileManagerLirano fileManager;
    MaintenanceProcedures *maintenance = nullptr;

    Connect *connectPage = nullptr;
    Check *check = nullptr;
    FirstMenu *firstMenu = nullptr;
    Transfer *transfer = nullptr;
    Avanzate *avanzate = nullptr;
    Ottimizza *ottimizza = nullptr;
    EndOttimizza *endOttimizza = nullptr;
};

#endif // MAINWINDOW_H
