#ifndef AVANZATE_H
#define AVANZATE_H

#include "device/filemanagerlirano.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Ui {
// The page's form, built in code with the object names the main window and the tests rely on.
class Avanzate
{
public:
    QLabel *labelDescr = nullptr;
    QWidget *layoutWidget_2 = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QPushButton *pushBtnUpdate = nullptr;
    QPushButton *pushBtnBackup = nullptr;
    QPushButton *pushBtnRestore = nullptr;
    QPushButton *pushBtnInstall = nullptr;
    QPushButton *pushBtnInstallAndClean = nullptr;
    QPushButton *pushBtnInstallAndRestore = nullptr;
    QPushButton *pushBtnBack = nullptr;

    void setupUi(QWidget *page);
    void retranslateUi(QWidget *page);
};
} // namespace Ui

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
