/*
 * Turns clicks on the maintenance page into signals that other objects act on. The procedure slots
 * all go through runProcedure(), which refuses a second run, looks for the player, locks the
 * buttons, emits the signal it was given and unlocks them again. The lock therefore lasts as long
 * as the emission, which covers the work of directly connected receivers. Going back skips that
 * path and needs no player.
 */
#include "avanzate.h"
#include "ui_avanzate.h"

#include "ui/dialogs.h"
#include "ui/globals.h"
#include "ui/theme.h"

#include <QDebug>
#include <QEvent>

Avanzate::Avanzate(QWidget *parent) : QWidget(parent), ui(new Ui::Avanzate())
{
    // setupUi() also connects the on_<object>_<signal> slots by name, so renaming a button in the
    // form or a slot here breaks the link without a compile error.
    ui->setupUi(this);
    // The theme's style (the update button has its own in the form) and the bundled font, loaded
    // at start-up, are given here.
    ui->labelDescr->setFont(fBabes18);
    ui->pushBtnUpdate->setFont(fBabes18);
    for (QPushButton *button :
         {ui->pushBtnBackup, ui->pushBtnRestore, ui->pushBtnInstall, ui->pushBtnInstallAndClean,
          ui->pushBtnInstallAndRestore, ui->pushBtnBack}) {
        button->setStyleSheet(QLatin1String(Theme::ButtonStyle));
        button->setFont(fBabes18);
    }
    hide();
}

Avanzate::~Avanzate()
{
    delete ui;
}

bool Avanzate::isLiranoConnected()
{
    // An empty path means that no player was found.
    if (!fileManager.FindLiranoDrive().isEmpty())
        return true;
    Dialogs::information(this, tr("Lirano4 non collegato"), tr("Ricollega Lirano4 alla porta USB"));
    return false;
}

void Avanzate::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

void Avanzate::setButtonsEnabled(bool enabled)
{
    // Back is in the list too, so the user cannot leave the page by it during a procedure.
    for (QPushButton *b :
         {ui->pushBtnUpdate, ui->pushBtnBackup, ui->pushBtnRestore, ui->pushBtnInstall,
          ui->pushBtnInstallAndClean, ui->pushBtnInstallAndRestore, ui->pushBtnBack})
        b->setEnabled(enabled);
}

void Avanzate::runProcedure(void (Avanzate::*signal)(), const char *name)
{
    // The procedure processes events while it runs: a click meanwhile must not start another.
    if (procedureActive)
        return;
    // Comes before the lock, so a missing player leaves the page usable.
    if (!isLiranoConnected())
        return;
    qInfo().noquote() << "Avanzate : START" << name;
    // Set before the emission, because receivers may process events and bring a new click back
    // into this method.
    procedureActive = true;
    setButtonsEnabled(false);
    // Calls the signal through the member pointer; directly connected slots have returned when
    // this line ends.
    emit(this->*signal)();
    setButtonsEnabled(true);
    procedureActive = false;
    qInfo().noquote() << "Avanzate : END" << name;
}

void Avanzate::on_pushBtnUpdate_clicked()
{
    runProcedure(&Avanzate::updateLiranoWithLastRelease, "updateLiranoWithLastRelease");
}

void Avanzate::on_pushBtnBackup_clicked()
{
    runProcedure(&Avanzate::makeSecurityCopyOfSongs, "makeSecurityCopyOfSongs");
}

void Avanzate::on_pushBtnRestore_clicked()
{
    runProcedure(&Avanzate::restoreSecurityCopyOfSongs, "restoreSecurityCopyOfSongs");
}

void Avanzate::on_pushBtnInstall_clicked()
{
    runProcedure(&Avanzate::reinstallOpSysOnly, "reinstallOpSysOnly");
}

void Avanzate::on_pushBtnInstallAndClean_clicked()
{
    runProcedure(&Avanzate::reinstallOpSysAndCleanSongs, "reinstallOpSysAndCleanSongs");
}

void Avanzate::on_pushBtnInstallAndRestore_clicked()
{
    runProcedure(&Avanzate::reinstallOpSysAndRestoreSongs, "reinstallOpSysAndRestoreSongs");
}

void Avanzate::on_pushBtnBack_clicked()
{
    emit backFromAvanzateToFirstMenu();
}
