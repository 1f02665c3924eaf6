#include "endottimizza.h"
#include "ui_endottimizza.h"

#include "ui/globals.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPixmap>

EndOttimizza::EndOttimizza(QWidget *parent) : QWidget(parent), ui(new Ui::EndOttimizza())
{
    ui->setupUi(this);
    hide();
    // The theme's style and the bundled font (loaded at start-up) are given here.
    ui->pushButton->setStyleSheet(QLatin1String(Theme::ColourStyle));
    ui->label_titolo->setFont(fBabes18);
    ui->pushButton->setFont(fBabes18);
    ui->label_descr->setFont(fBabes18);
}

EndOttimizza::~EndOttimizza()
{
    delete ui;
}

void EndOttimizza::setFailCodeAndShow(int code)
{
    failCode = code;
    ui->label_image->setPixmap(
            QPixmap(code != 0 ? QStringLiteral(":/imgs/ko.png") : QStringLiteral(":/imgs/ok.png")));
    redrawMessage();
    show();
}

void EndOttimizza::redrawMessage()
{
    if (failCode != 0) {
        ui->label_titolo->setText(tr("Ottimizzazione non completata correttamente"));
        ui->label_descr->setText(QStringLiteral("Riesegui la procedura di ottimizzazione"));
    } else {
        ui->label_titolo->setText(tr("Ottimizzazione completata con successo"));
        ui->label_descr->setText(
                tr("Scollegare il Lirano4 dalla porta USB\nSpegnerlo e riaccenderlo per completare "
                   "la procedura"));
    }
}

void EndOttimizza::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    // Every change event, so the message follows the current language.
    if (ui->label_titolo)
        redrawMessage();
    QWidget::changeEvent(event);
}

void EndOttimizza::on_pushButton_clicked()
{
    emit backFromEndOttimizzaToFirstMenu();
}
