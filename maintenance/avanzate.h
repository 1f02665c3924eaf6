#ifndef AVANZATE_H
#define AVANZATE_H

#include "device/filemanagerlirano.h"

#include <QWidget>

namespace Ui {
class Avanzate;
}

// The advanced page: starts the six maintenance procedures of the main window.
class Avanzate : public QWidget
{
    Q_OBJECT
public:
    explicit Avanzate(QWidget *parent = nullptr);
    ~Avanzate() override;

    // True when the player is mounted; otherwise tells the user and returns false.
    bool isLiranoConnected();

signals:
    void updateLiranoWithLastRelease();
    void makeSecurityCopyOfSongs();
    void restoreSecurityCopyOfSongs();
    void reinstallOpSysOnly();
    void reinstallOpSysAndCleanSongs();
    void reinstallOpSysAndRestoreSongs();
    void backFromAvanzateToFirstMenu();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_pushBtnUpdate_clicked();
    void on_pushBtnBackup_clicked();
    void on_pushBtnRestore_clicked();
    void on_pushBtnInstall_clicked();
    void on_pushBtnInstallAndClean_clicked();
    void on_pushBtnInstallAndRestore_clicked();
    void on_pushBtnBack_clicked();

private:
    void runProcedure(void (Avanzate::*signal)(), const char *name);
    void setButtonsEnabled(bool enabled);

    Ui::Avanzate *ui;
    FileManagerLirano fileManager;
    bool procedureActive = false;
};

#endif // AVANZATE_H
