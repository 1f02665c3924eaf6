#include "connect.h"

#include "ui/globals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

class Ui_Connect
{
public:
    QLabel *label_titolo;
    QLabel *label_descr;
    QLabel *label_image;

    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("Connect"));
        page->resize(580, 570);

        label_titolo = new QLabel(page);
        label_titolo->setObjectName(QStringLiteral("label_titolo"));
        label_titolo->setGeometry(0, 10, 580, 41);
        label_titolo->setStyleSheet(
                QStringLiteral("background-color: rgba(0, 0, 0, 0%);\ncolor: rgb(0,0,0);"));
        label_titolo->setFrameShape(QFrame::Box);
        label_titolo->setFrameShadow(QFrame::Raised);
        label_titolo->setAlignment(Qt::AlignCenter);
        label_titolo->setWordWrap(true);
        label_titolo->setFont(fBabes18);

        label_descr = new QLabel(page);
        label_descr->setObjectName(QStringLiteral("label_descr"));
        label_descr->setGeometry(4, 70, 571, 65);
        label_descr->setStyleSheet(
                QStringLiteral("color: rgb(0,0,0);\nbackground-color: rgba(0, 0, 0,0%);"));
        label_descr->setFrameShape(QFrame::Box);
        label_descr->setFrameShadow(QFrame::Raised);
        label_descr->setAlignment(Qt::AlignCenter);
        label_descr->setWordWrap(true);
        label_descr->setFont(fBabes18);

        label_image = new QLabel(page);
        label_image->setObjectName(QStringLiteral("label_image"));
        label_image->setGeometry(16, 180, 551, 381);
        label_image->setStyleSheet(QStringLiteral("image: url(:/imgs/collega.png);"));

        retranslateUi(page);
    }

    void retranslateUi(QWidget *)
    {
        label_titolo->setText(QCoreApplication::translate("Connect", "Lirano4 NON collegato."));
        label_descr->setText(QCoreApplication::translate(
                "Connect", "Collega Lirano4 al PC tramite il cavo USB.\nAccendi Lirano4."));
        label_image->setText(QString());
    }
};

Connect::Connect(QWidget *parent) : QWidget(parent), ui(new Ui_Connect)
{
    ui->setupUi(this);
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
