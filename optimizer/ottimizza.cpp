#include "ottimizza.h"
#include "ui_ottimizza.h"

#include "archiveoptimizer.h"
#include "songdatabasestep.h"
#include "ui/dialogs.h"
#include "ui/globals.h"
#include "ui/theme.h"

#include <QEvent>
#include <QShowEvent>

Ottimizza::Ottimizza(QWidget *parent)
    : QWidget(parent), ui(new Ui::Ottimizza()), optimizer(new ArchiveOptimizer(this))
{
    ui->setupUi(this);
    hide();
    // The theme's style and the bundled font (loaded at start-up) are given here.
    ui->labelDescr->setFont(fBabes18);
    for (QPushButton *button : {ui->Btn_Opt_Ok, ui->pushBtnBack}) {
        button->setStyleSheet(QLatin1String(Theme::ButtonStyle));
        button->setFont(fBabes18);
    }

    connect(optimizer, &ArchiveOptimizer::setProgressBarVisible, this,
            &Ottimizza::setProgressBarVisible);
    connect(optimizer, &ArchiveOptimizer::setProgressBarMinVal, this,
            &Ottimizza::setProgressBarMinVal);
    connect(optimizer, &ArchiveOptimizer::setProgressBarMaxVal, this,
            &Ottimizza::setProgressBarMaxVal);
    connect(optimizer, &ArchiveOptimizer::setProgressBarFormat, this,
            &Ottimizza::setProgressBarFormat);
    connect(optimizer, &ArchiveOptimizer::updateProgressBarVal, this,
            &Ottimizza::updateProgressBarVal);
    connect(optimizer, &ArchiveOptimizer::updateLabelAction, this, &Ottimizza::updateLabelAction);
    optimizer->databaseStep = songDatabaseStep(
            [this] { Dialogs::critical(this, tr("Errore"), tr("Database non creato")); });
}

Ottimizza::~Ottimizza()
{
    delete ui;
}

void Ottimizza::showEvent(QShowEvent *event)
{
    // A window restored by the system is not the page being opened, and a running page keeps
    // its controls locked.
    if (running || event->spontaneous()) {
        QWidget::showEvent(event);
        return;
    }
    for (QCheckBox *c : {ui->Check_Delete, ui->Check_Move, ui->Check_Split, ui->Check_Database}) {
        c->setChecked(true);
        c->setEnabled(false);
    }
    ui->Check_Optimize->setEnabled(true);
    ui->Check_Optimize->setChecked(true);
    ui->Btn_Opt_Ok->setEnabled(true);
    ui->pushBtnBack->setEnabled(true);
    optimizer->doDelete = optimizer->doMove = optimizer->doSplit = true;
    QWidget::showEvent(event);
}

void Ottimizza::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

void Ottimizza::on_Check_Optimize_clicked(bool checked)
{
    for (QCheckBox *c : {ui->Check_Delete, ui->Check_Move, ui->Check_Split, ui->Check_Database}) {
        c->setChecked(true);
        c->setEnabled(!checked);
    }
    optimizer->doDelete = optimizer->doMove = optimizer->doSplit = true;
}

void Ottimizza::on_Check_Delete_clicked(bool checked)
{
    optimizer->doDelete = checked;
}

void Ottimizza::on_Check_Move_clicked(bool checked)
{
    optimizer->doMove = checked;
}

void Ottimizza::on_Check_Split_clicked(bool checked)
{
    optimizer->doSplit = checked;
}

void Ottimizza::on_pushBtnBack_clicked()
{
    emit backFromOttimizzaToFirstMenu();
}

void Ottimizza::on_stopActionPressed()
{
    optimizer->on_stopActionPressed();
}

void Ottimizza::startAllOptimization()
{
    if (running)
        return;
    on_Check_Optimize_clicked(true);
    on_Btn_Opt_Ok_clicked();
}

void Ottimizza::setControlsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *> {
                 ui->Check_Delete, ui->Check_Move, ui->Check_Split, ui->Check_Database,
                 ui->Btn_Opt_Ok, ui->Check_Optimize, ui->pushBtnBack})
        w->setEnabled(enabled);
}

void Ottimizza::on_Btn_Opt_Ok_clicked()
{
    if (running)
        return;
    running = true;
    optimizer->stopRequested = false;
    setControlsEnabled(false);
    start_procedure();
    setControlsEnabled(true);
    running = false;
}

void Ottimizza::start_procedure()
{
    // The database box is read when the run gets there; it is locked while the run goes on.
    optimizer->doDatabase = ui->Check_Database->isChecked();
    const bool ended = optimizer->start_procedure();
    // The database step has shown its own box; every other trouble is told here, before the
    // result page says the run did not complete.
    if (optimizer->trouble != ArchiveOptimizer::NoTrouble && optimizer->failCode != 2)
        Dialogs::warning(this, tr("Ottimizzazione non completata"), optimizer->troubleText());
    if (ended)
        emit backFromOttimizzaToEndOttimizza(optimizer->failCode);
}

void Ottimizza::scan_directories()
{
    optimizer->scan_directories();
}

void Ottimizza::changeLinkInPlayList(QString playlist, QString oldPath, QString newPath)
{
    optimizer->changeLinkInPlayList(playlist, oldPath, newPath);
}

void Ottimizza::delete_files()
{
    optimizer->delete_files();
}

void Ottimizza::move_files()
{
    optimizer->move_files();
}

void Ottimizza::move_videos()
{
    optimizer->move_videos();
}

void Ottimizza::lirano_optimizer()
{
    optimizer->lirano_optimizer();
}

void Ottimizza::createDiffDatabaseImportFile()
{
    optimizer->createDiffDatabaseImportFile();
}
