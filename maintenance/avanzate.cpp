#include "avanzate.h"
#include "ui/theme.h"

#include "ui/dialogs.h"
#include "ui/globals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Greyed text while disabled, as INDIETRO: a procedure that runs locks every button.
const char *const UpdateButtonStyle
        = "* {\n\tbackground-color: rgb(51, 51, 51);\n\tcolor: rgb(249,191,0);\n\tselection-color: "
          "rgb(255, 255, 255);\n}\n\n*:disabled {\n\tcolor: rgb(200,200,200);\n}\n";

QPushButton *procedureButton(QWidget *parent, const char *name, const char *style)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumSize(541, 50);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QString::fromLatin1(style));
    return b;
}

} // namespace

void Ui::Avanzate::setupUi(QWidget *page)
{
    page->setObjectName(QStringLiteral("Avanzate"));
    page->resize(580, 570);

    labelDescr = new QLabel(page);
    labelDescr->setObjectName(QStringLiteral("labelDescr"));
    labelDescr->setGeometry(0, 10, 581, 51);
    labelDescr->setFrameShape(QFrame::Box);
    labelDescr->setFrameShadow(QFrame::Raised);
    labelDescr->setAlignment(Qt::AlignCenter);
    labelDescr->setStyleSheet(
            QStringLiteral("color: rgb(0,0,0);\nbackground-color: rgba(0, 0, 0, 0%);"));

    layoutWidget_2 = new QWidget(page);
    layoutWidget_2->setObjectName(QStringLiteral("layoutWidget_2"));
    layoutWidget_2->setGeometry(0, 60, 581, 511);
    verticalLayout = new QVBoxLayout(layoutWidget_2);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(5);
    verticalLayout->setContentsMargins(10, 0, 10, 0);

    pushBtnUpdate = procedureButton(layoutWidget_2, "pushBtnUpdate", UpdateButtonStyle);
    pushBtnBackup = procedureButton(layoutWidget_2, "pushBtnBackup", Theme::ButtonStyle);
    pushBtnRestore = procedureButton(layoutWidget_2, "pushBtnRestore", Theme::ButtonStyle);
    pushBtnInstall = procedureButton(layoutWidget_2, "pushBtnInstall", Theme::ButtonStyle);
    pushBtnInstallAndClean = procedureButton(layoutWidget_2, "pushBtnInstallAndClean", Theme::ButtonStyle);
    pushBtnInstallAndRestore
            = procedureButton(layoutWidget_2, "pushBtnInstallAndRestore", Theme::ButtonStyle);

    pushBtnBack = new QPushButton(layoutWidget_2);
    pushBtnBack->setObjectName(QStringLiteral("pushBtnBack"));
    pushBtnBack->setMinimumSize(230, 50);
    pushBtnBack->setMaximumWidth(230);
    pushBtnBack->setCursor(Qt::PointingHandCursor);
    pushBtnBack->setStyleSheet(QLatin1String(Theme::ButtonStyle));

    for (QPushButton *b : {pushBtnUpdate, pushBtnBackup, pushBtnRestore, pushBtnInstall,
                           pushBtnInstallAndClean, pushBtnInstallAndRestore})
        verticalLayout->addWidget(b);
    verticalLayout->addWidget(pushBtnBack, 0, Qt::AlignHCenter);

    retranslateUi(page);
    QMetaObject::connectSlotsByName(page);
}

void Ui::Avanzate::retranslateUi(QWidget *)
{
    labelDescr->setText(
            QCoreApplication::translate("Avanzate", "AGGIORNA / RIPRISTINA IL SISTEMA OPERATIVO"));
    pushBtnUpdate->setText(QCoreApplication::translate(
            "Avanzate", "AGGIORNA IL LIRANO CON L' ULTIMA RELEASE DISPONIBILE"));
    pushBtnBackup->setText(
            QCoreApplication::translate("Avanzate", "CREA UNA COPIA DI SICUREZZA DELLE TUE BASI"));
    pushBtnRestore->setText(
            QCoreApplication::translate("Avanzate", "RIPRISTINA LA COPIA DI SICUREZZA SUL LIRANO"));
    pushBtnInstall->setText(
            QCoreApplication::translate("Avanzate", "REINSTALLA IL SISTEMA OPERATIVO"));
    pushBtnInstallAndClean->setText(QCoreApplication::translate(
            "Avanzate", "REINSTALLA IL SISTEMA OPERATIVO E CANCELLA LE BASI"));
    pushBtnInstallAndRestore->setText(QCoreApplication::translate(
            "Avanzate", "REINSTALLA IL SISTEMA OPERATIVO E RIPRISTINA LE BASI"));
    pushBtnBack->setText(QCoreApplication::translate("Avanzate", "INDIETRO"));
}

Avanzate::Avanzate(QWidget *parent) : QWidget(parent), ui(new Ui::Avanzate)
{
    ui->setupUi(this);
    for (QWidget *w :
         {static_cast<QWidget *>(ui->labelDescr), static_cast<QWidget *>(ui->pushBtnUpdate),
          static_cast<QWidget *>(ui->pushBtnBackup), static_cast<QWidget *>(ui->pushBtnRestore),
          static_cast<QWidget *>(ui->pushBtnInstall),
          static_cast<QWidget *>(ui->pushBtnInstallAndClean),
          static_cast<QWidget *>(ui->pushBtnInstallAndRestore),
          static_cast<QWidget *>(ui->pushBtnBack)})
        w->setFont(fBabes18);
    hide();
}

Avanzate::~Avanzate()
{
    delete ui;
}

bool Avanzate::isLiranoConnected()
{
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
    if (!isLiranoConnected())
        return;
    qInfo().noquote() << "Avanzate : START" << name;
    procedureActive = true;
    setButtonsEnabled(false);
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
