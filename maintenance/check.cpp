/*
 * Runs the integrity check from progress animation to result and reports the outcome through
 * signals. check_files() first plays the animation, then confirms the player's presence, and only
 * then asks SystemIntegrity for missing files. A complete system waits for the button, whose slot
 * emits checkDone(); a damaged one leads to a question, and its answer decides whether a
 * reinstallation is requested before checkDone(). If the player has gone, the run ends with
 * liranoNotConnected() instead of checkDone().
 */
#include "check.h"
#include "systemintegrity.h"
#include "ui_check.h"

#include "device/delay.h"
#include "device/filemanagerlirano.h"
#include "ui/dialogs.h"
#include "ui/globals.h"
#include "ui/theme.h"

#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QPixmap>

Check::Check(QWidget *parent) : QWidget(parent), ui(new Ui::Check())
{
    ui->setupUi(this);
    hide();
    // The theme's style and the bundled fonts (loaded at start-up) are given here.
    ui->pushButton->setStyleSheet(QLatin1String(Theme::ColourStyle));
    ui->label_titolo->setFont(fBabes18);
    ui->pushButton->setFont(fBabes18);
    ui->label_descr->setFont(fHelve13);
}

Check::~Check()
{
    delete ui;
}

void Check::check_files(QString drivePath)
{
    ui->label_titolo->setText(tr("CHECK UP IN CORSO"));
    ui->label_titolo->show();
    ui->label_descr->hide();
    ui->pushButton->hide();

    // The range is set before the value, so that 0 falls within it.
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(100);
    emit updateProgressBarVal(0);
    emit setProgressBarVisible(true);
    emit setPushButtonStopVisible(false);
    // After the bar is shown: showing it empties the action label.
    emit updateLabelAction(tr("CONTROLLO INTEGRITA' SOFTWARE ..."));

    // Only an animation: 101 steps of 25 ms take about 2.5 seconds, and no file is looked at
    // meanwhile.
    for (int step = 0; step <= 100; ++step) {
        emit updateProgressBarVal(step);
        delay(25);
    }

    emit setProgressBarVisible(false);
    // The player may have been unplugged during the animation, and then every file would seem
    // missing.
    if (!isLiranoThere(drivePath)) {
        endNotConnected(drivePath);
        return;
    }
    ui->label_titolo->setText(tr("CONTROLLO SOFTWARE COMPLETATO"));

    // The names are relative to the drive path, which must end with a slash for the joined path
    // logged below.
    const QStringList missing = SystemIntegrity::missingFiles(drivePath);
    for (const QString &file : missing)
        qInfo() << "Check::check_files : missing" << drivePath + file;

    if (missing.isEmpty()) {
        ui->label_descr->setPixmap(QPixmap(QStringLiteral(":/imgs/ok.png")));
        ui->label_descr->show();
        ui->pushButton->show();
        // checkDone() is not emitted here; it follows when the user presses the button.
        return;
    }

    ui->label_descr->setText(
            tr("Problema rilevato durante il controllo del sistema operativo !!!"));
    ui->label_descr->show();
    const Dialogs::Button answer = Dialogs::question(
            this, tr("File di sistema mancanti"),
            tr("ATTENZIONE: file di sistema danneggiati o mancanti,\n\ntentare il ripristino ?"),
            {{Dialogs::Yes, QString()}, {Dialogs::No, QString()}}, Dialogs::No);
    // The answer may come long after the check: a reinstallation needs the player still there.
    if (answer == Dialogs::Yes && !isLiranoThere(drivePath)) {
        endNotConnected(drivePath);
        return;
    }
    // The warning is put on the page before the signal, since a directly connected receiver does
    // its work inside the emission.
    if (answer == Dialogs::Yes) {
        ui->label_titolo->setText(tr("RIPRISTINO DEI FILE DEL SISTEMA OPERATIVO"));
        ui->label_descr->setText(
                tr("ATTENZIONE :\n\nNON Spegnere/Riavviare Lirano4 e NON scollegare il cavo "
                   "USB.\n\nL'operazione potrebbe richiedere qualche minuto."));
        emit reinstallOpSysOnly();
    }
    emit setProgressBarVisible(false);
    // Reached after both answers: No skips only the reinstallation.
    emit checkDone();
}

// The found drive must be this very path: a player now mounted under another folder counts as
// gone. The folder itself must exist too.
bool Check::isLiranoThere(const QString &drivePath)
{
    FileManagerLirano fileManager;
    return !drivePath.isEmpty() && fileManager.FindLiranoDrive() == drivePath
            && QFileInfo(drivePath).isDir();
}

// Shared ending for both presence tests; the caller must return right after it, so that
// checkDone() is not emitted as well.
void Check::endNotConnected(const QString &drivePath)
{
    qInfo() << "Check::check_files : Lirano4 not connected" << drivePath;
    ui->label_descr->hide();
    ui->pushButton->hide();
    emit liranoNotConnected();
}

void Check::on_pushButton_clicked()
{
    emit setProgressBarVisible(false);
    emit checkDone();
}

void Check::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}
