/*
 * Guards the way from the menu to the working pages: a click searches for the player's drive and
 * emits the page's signal only when one is found. The page switch itself is left to whoever
 * receives the signal.
 */
#include "firstmenu.h"
#include "ui_firstmenu.h"

#include "ui/dialogs.h"
#include "ui/globals.h"
#include "ui/theme.h"

#include <QEvent>

FirstMenu::FirstMenu(QWidget *parent) : QWidget(parent), ui(new Ui::FirstMenu())
{
    ui->setupUi(this);
    // The theme's colours and the bundled font (loaded at start-up) are given here.
    ui->labelDescr->setFont(fBabes18);
    for (QPushButton *button : {ui->pushBtnTransfer, ui->pushBtnOptimize, ui->pushBtnUpRes}) {
        button->setStyleSheet(QLatin1String(Theme::ColourStyle));
        button->setFont(fBabes18);
    }
    // A child widget would otherwise appear together with its parent.
    hide();
}

FirstMenu::~FirstMenu()
{
    delete ui;
}

bool FirstMenu::isLiranoConnected()
{
    // Nothing is remembered between clicks, so a player unplugged since the last one is noticed
    // here.
    if (!fileManager.FindLiranoDrive().isEmpty())
        return true;
    Dialogs::information(this, tr("Lirano4 non collegato"), tr("Ricollega Lirano4 alla porta USB"));
    return false;
}

void FirstMenu::on_pushBtnTransfer_clicked()
{
    if (isLiranoConnected())
        emit gotoTransfer();
}

void FirstMenu::on_pushBtnOptimize_clicked()
{
    if (isLiranoConnected())
        emit gotoOptimizer();
}

void FirstMenu::on_pushBtnUpRes_clicked()
{
    if (isLiranoConnected())
        emit gotoAvanzate();
}

void FirstMenu::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}
