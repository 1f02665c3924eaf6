#include "firstmenu.h"
#include "ui/theme.h"

#include "ui/dialogs.h"
#include "ui/globals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

class Ui_FirstMenu
{
public:
    QLabel *labelDescr;
    QPushButton *pushBtnTransfer;
    QPushButton *pushBtnOptimize;
    QPushButton *pushBtnUpRes;

    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("FirstMenu"));
        page->resize(580, 570);

        labelDescr = new QLabel(page);
        labelDescr->setObjectName(QStringLiteral("labelDescr"));
        labelDescr->setGeometry(20, 50, 541, 41);
        labelDescr->setAlignment(Qt::AlignCenter);
        labelDescr->setFont(fBabes18);

        pushBtnTransfer = menuButton(page, QStringLiteral("pushBtnTransfer"), 150);
        pushBtnOptimize = menuButton(page, QStringLiteral("pushBtnOptimize"), 240);
        pushBtnUpRes = menuButton(page, QStringLiteral("pushBtnUpRes"), 330);

        retranslateUi(page);
        QMetaObject::connectSlotsByName(page);
    }

    void retranslateUi(QWidget *)
    {
        labelDescr->setText(QCoreApplication::translate("FirstMenu",
                                                        "GESTIONE E MANUTENZIONE DEL TUO LIRANO4"));
        pushBtnTransfer->setText(
                QCoreApplication::translate("FirstMenu", "TRASFERISCI LE BASI DAL PC A LIRANO4"));
        pushBtnOptimize->setText(QCoreApplication::translate(
                "FirstMenu", "OTTIMIZZA L'ARCHVIO DELLE BASI DI LIRANO4"));
        pushBtnUpRes->setText(QCoreApplication::translate(
                "FirstMenu", "AGGIORNA / RIPRISTINA IL SISTEMA OPERATIVO"));
    }

private:
    static QPushButton *menuButton(QWidget *page, const QString &name, int y)
    {
        auto *button = new QPushButton(page);
        button->setObjectName(name);
        button->setGeometry(9, y, 560, 50);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
                QLatin1String(Theme::ColourStyle));
        button->setFont(fBabes18);
        return button;
    }
};

FirstMenu::FirstMenu(QWidget *parent) : QWidget(parent), ui(new Ui_FirstMenu)
{
    ui->setupUi(this);
    hide();
}

FirstMenu::~FirstMenu()
{
    delete ui;
}

bool FirstMenu::isLiranoConnected()
{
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
