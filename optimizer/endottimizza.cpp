/*
 * Builds the optimizer's result page in code: a title, a picture and a description above a single
 * button. setFailCodeAndShow() stores the result, where zero means success, and brings the page
 * up; redrawMessage() picks the texts from the stored code, so they can be set again when the
 * language changes. The button only emits a signal, leaving the move to another page to whoever is
 * connected.
 */
#include "endottimizza.h"
#include "ui/theme.h"

#include "ui/globals.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

void Ui_EndOttimizza::setupUi(QWidget *page)
{
    page->setObjectName(QStringLiteral("EndOttimizza"));
    page->resize(580, 570);
    auto centred = [page](const char *name, const QRect &geometry) {
        auto *l = new QLabel(page);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    label_titolo = centred("label_titolo", QRect(10, 50, 561, 41));
    label_image = centred("label_image", QRect(10, 110, 561, 171));
    label_descr = centred("label_descr", QRect(10, 300, 561, 61));
    pushButton = new QPushButton(page);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(175, 390, 230, 50);
    QFont f;
    f.setPointSize(12);
    pushButton->setFont(f);
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setStyleSheet(QLatin1String(Theme::ColourStyle));
    retranslateUi(page);
    // Connects the button to on_pushButton_clicked() by its object name, so the names must be set
    // before this call, and renaming either side breaks the link without a compile error.
    QMetaObject::connectSlotsByName(page);
}

void Ui_EndOttimizza::retranslateUi(QWidget *page)
{
    Q_UNUSED(page)
    pushButton->setText(EndOttimizza::tr("OK"));
}

EndOttimizza::EndOttimizza(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    // Hidden explicitly, so showing the parent does not bring the page up before there is a
    // result.
    hide();
    ui.label_titolo->setFont(fBabes18);
    ui.pushButton->setFont(fBabes18);
    ui.label_descr->setFont(fBabes18);
}

EndOttimizza::~EndOttimizza() = default;

void EndOttimizza::setFailCodeAndShow(int code)
{
    // Stored before redrawMessage(), which reads it.
    failCode = code;
    ui.label_image->setPixmap(
            QPixmap(code != 0 ? QStringLiteral(":/imgs/ko.png") : QStringLiteral(":/imgs/ok.png")));
    redrawMessage();
    show();
}

void EndOttimizza::redrawMessage()
{
    if (failCode != 0) {
        ui.label_titolo->setText(tr("Ottimizzazione non completata correttamente"));
        ui.label_descr->setText(QStringLiteral("Riesegui la procedura di ottimizzazione"));
    } else {
        ui.label_titolo->setText(tr("Ottimizzazione completata con successo"));
        ui.label_descr->setText(
                tr("Scollegare il Lirano4 dalla porta USB\nSpegnerlo e riaccenderlo per completare "
                   "la procedura"));
    }
}

void EndOttimizza::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    // Every change event, so the message follows the current language.
    if (ui.label_titolo)
        redrawMessage();
    QWidget::changeEvent(event);
}

void EndOttimizza::on_pushButton_clicked()
{
    emit backFromEndOttimizzaToFirstMenu();
}
