#ifndef FIRSTMENU_H
#define FIRSTMENU_H

#include "device/filemanagerlirano.h"

#include <QWidget>

namespace Ui {
class FirstMenu;
}

// The hub: three buttons lead to the transfer, optimizer and advanced pages, each only while the
// player is still connected.
class FirstMenu : public QWidget
{
    Q_OBJECT
public:
    explicit FirstMenu(QWidget *parent = nullptr);
    ~FirstMenu() override;

    // True when the player is there; otherwise tells the user to plug it back in and returns false.
    bool isLiranoConnected();

signals:
    void gotoTransfer();
    void gotoOptimizer();
    void gotoAvanzate();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_pushBtnTransfer_clicked();
    void on_pushBtnOptimize_clicked();
    void on_pushBtnUpRes_clicked();

private:
    Ui::FirstMenu *ui;
    FileManagerLirano fileManager;
};

#endif // FIRSTMENU_H
