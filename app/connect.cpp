#include "connect.h"
#include "ui_connect.h"

#include "ui/globals.h"

#include <QEvent>

Connect::Connect(QWidget *parent) : QWidget(parent), ui(new Ui::Connect())
{
    ui->setupUi(this);
    // The bundled fonts are loaded at start-up, so they are given here rather than in the form.
    ui->label_titolo->setFont(fBabes18);
    ui->label_descr->setFont(fBabes18);
    hide();
}

Connect::~Connect()
{
    delete ui;
}

void Connect::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}
