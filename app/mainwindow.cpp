/*
 * Builds the pages in one frame, wires their signals to slots here and polls every 500 ms for the
 * player's drive. Once a drive is found the poll stops and the check page takes over; after that
 * the pages ask for a change by signal, and the slots hide one page and show the next. The
 * progress bar, action label and STOP button are shared: pages drive them through signals, the
 * maintenance procedures through the ProgressView methods. Fonts and the stored language are read
 * during construction, so Startup::run prepares both before it creates the window.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "connect.h"
#include "firstmenu.h"
#include "startup.h"
#include "ui/dialogs.h"
#include "ui/globals.h"
#include "ui/progresssteps.h"
#include "ui/theme.h"
#include "ui/widgetdialogs.h"

#include "maintenance/avanzate.h"
#include "maintenance/check.h"
#include "maintenance/maintenanceprocedures.h"
#include "optimizer/endottimizza.h"
#include "optimizer/ottimizza.h"
#include "resources/resources.h"
#include "transfer/transfer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// The action label's text size (the form's), and the least it is made to fit a long text.
constexpr int ActionPointSize = 12;
constexpr int ActionMinimumPointSize = 8;

// "lang_it" -> "IT": the language the pages are shown in. A stored language without a catalogue
// (taken from the system locale) shows the Italian source texts, so the button says "IT".
QString languageButtonText(const QString &language)
{
    // initLanguage() stores whatever two letters the system locale starts with, so "lang_fr" can
    // be the setting even if no lang_fr.qm is among the resources; the button then reads "IT".
    // "lang_it" gives "IT" with or without a catalogue of its own.
    if (!QFile::exists(QStringLiteral(":/language/") + language + QStringLiteral(".qm")))
        return QStringLiteral("IT");
    return language.right(2).toUpper();
}

} // namespace

// The order of steps matters: form first, then the pages that live in its frame, then the
// connections between them, and the poll last, when all that it touches exists.
MainWindow::MainWindow(QWidget *parent, int availableScreenHeight)
    : QMainWindow(parent), ui(new Ui::MainWindow())
{
    // Startup::run makes this call and the next one too, so in a normal start both run twice and
    // must stay repeatable.
    WidgetDialogs::makeDefault();
    initL4tResources();
    ui->setupUi(this);
    // The theme's styles and the bundled font (loaded at start-up) are given here.
    ui->pushButtonStop->setStyleSheet(QLatin1String(Theme::ColourStyle));
    ui->pushButtonStop->setFont(fBabes18);
    ui->pButLang->setStyleSheet(QLatin1String(Theme::ButtonStyle));

    // The progress slots use this pointer without a null check, so it has to be set before a page
    // can send a signal.
    progressSteps = new ProgressSteps(ui->progressBar, this);
    ui->labelRelease->setText(QLatin1String(Startup::Release));

    // A negative argument means "ask the screen"; a caller that passes a height gets the same
    // layout whatever screen is present.
    int available = availableScreenHeight;
    if (available < 0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Without a primary screen the window's own height is taken, which makes the comparison
        // below false and leaves the size alone.
        available = screen ? screen->availableGeometry().height() : height();
    }
    // Only a window that is really too tall is changed: 900 pixels high with 860 available opens
    // at 810, while 860 with 860 available stays as it is.
    if (available < height())
        resize(width(), available - 50);

    // closeEvent() and the forwarding slots use this object without a null check, so it is created
    // before events can reach the window.
    maintenance = new MaintenanceProcedures(this, this);
    // The frame is the parent of the pages and deletes them with itself. A child that was not
    // explicitly hidden appears together with its window; Connect hides itself in its constructor
    // for that reason, and a page added here has to start hidden as well.
    connectPage = new Connect(ui->framePage);
    check = new Check(ui->framePage);
    firstMenu = new FirstMenu(ui->framePage);
    transfer = new Transfer(ui->framePage);
    avanzate = new Avanzate(ui->framePage);
    ottimizza = new Ottimizza(ui->framePage);
    endOttimizza = new EndOttimizza(ui->framePage);

    // Needs the page pointers set above: a connect() on a null sender or receiver only prints a
    // warning at run time, and the page would then be silent.
    connectPages();

    InizializeUi(ui->progressBar, ui->pushButtonStop);
    // The bar, the label and STOP start hidden; they appear when a page or a procedure asks for
    // them.
    SetProgressVisible(false, ui->progressBar, ui->labelAction, ui->pushButtonStop);

    start_check_connection();
}

MainWindow::~MainWindow()
{
    // Frees only the structure of pointers that setupUi() filled. The widgets are children of the
    // window and are deleted afterwards by the base class.
    delete ui;
}

// Pages know nothing of the window: they emit, and the connections made here decide what happens.
// Several pages share the same progress slots, so a change in one of those slots affects the
// check, the optimizer and the transfer alike.
void MainWindow::connectPages()
{
    connect(ui->pButLang, &QPushButton::clicked, this, &MainWindow::on_pButLang_clicked);
    connect(ui->pushButtonAboutQT, &QPushButton::clicked, this,
            &MainWindow::on_pushButtonAboutQT_clicked);
    connect(ui->pushButtonStop, &QPushButton::clicked, this,
            &MainWindow::on_pushButtonStop_clicked);

    connect(check, &Check::setProgressBarVisible, this, &MainWindow::on_setProgressBarVisible);
    connect(check, &Check::setProgressBarMinVal, this, &MainWindow::on_setProgressBarMinVal);
    connect(check, &Check::setProgressBarMaxVal, this, &MainWindow::on_setProgressBarMaxVal);
    connect(check, &Check::updateProgressBarVal, this, &MainWindow::on_updateProgressBarVal);
    connect(check, &Check::updateLabelAction, this, &MainWindow::on_updateLabelAction);
    connect(check, &Check::setPushButtonStopVisible, this,
            &MainWindow::on_setPushButtonStopVisible);
    connect(check, &Check::checkDone, this, &MainWindow::on_checkDone);
    // The check page can start the same reinstallation that the advanced page offers; both end in
    // the one slot.
    connect(check, &Check::reinstallOpSysOnly, this, &MainWindow::reinstallOpSysOnly);
    connect(check, &Check::liranoNotConnected, this, &MainWindow::on_checkLiranoNotConnected);

    connect(firstMenu, &FirstMenu::gotoTransfer, this, &MainWindow::on_gotoTransfer);
    connect(firstMenu, &FirstMenu::gotoAvanzate, this, &MainWindow::on_gotoAvanzate);
    connect(firstMenu, &FirstMenu::gotoOptimizer, this, &MainWindow::on_gotoOptimizer);

    connect(ottimizza, &Ottimizza::setProgressBarVisible, this,
            &MainWindow::on_setProgressBarVisible);
    connect(ottimizza, &Ottimizza::setProgressBarMinVal, this,
            &MainWindow::on_setProgressBarMinVal);
    connect(ottimizza, &Ottimizza::setProgressBarMaxVal, this,
            &MainWindow::on_setProgressBarMaxVal);
    connect(ottimizza, &Ottimizza::setProgressBarFormat, this,
            &MainWindow::on_setProgressBarFormat);
    connect(ottimizza, &Ottimizza::updateProgressBarVal, this,
            &MainWindow::on_updateProgressBarVal);
    connect(ottimizza, &Ottimizza::updateLabelAction, this, &MainWindow::on_updateLabelAction);
    connect(ottimizza, &Ottimizza::backFromOttimizzaToFirstMenu, this,
            &MainWindow::on_backFromOttimizzaToFirstMenu);
    connect(ottimizza, &Ottimizza::backFromOttimizzaToEndOttimizza, this,
            &MainWindow::on_backFromOttimizzaToEndOttimizza);

    connect(avanzate, &Avanzate::updateLiranoWithLastRelease, this,
            &MainWindow::updateLiranoWithLastRelease);
    connect(avanzate, &Avanzate::makeSecurityCopyOfSongs, this,
            &MainWindow::makeSecurityCopyOfSongs);
    connect(avanzate, &Avanzate::restoreSecurityCopyOfSongs, this,
            &MainWindow::restoreSecurityCopyOfSongs);
    connect(avanzate, &Avanzate::reinstallOpSysOnly, this, &MainWindow::reinstallOpSysOnly);
    connect(avanzate, &Avanzate::reinstallOpSysAndCleanSongs, this,
            &MainWindow::reinstallOpSysAndCleanSongs);
    connect(avanzate, &Avanzate::reinstallOpSysAndRestoreSongs, this,
            &MainWindow::reinstallOpSysAndRestoreSongs);
    connect(avanzate, &Avanzate::backFromAvanzateToFirstMenu, this,
            &MainWindow::on_backFromAvanzateToFirstMenu);

    connect(transfer, &Transfer::setProgressBarVisible, this,
            &MainWindow::on_setProgressBarVisible);
    connect(transfer, &Transfer::setProgressBarMinVal, this, &MainWindow::on_setProgressBarMinVal);
    connect(transfer, &Transfer::setProgressBarMaxVal, this, &MainWindow::on_setProgressBarMaxVal);
    connect(transfer, &Transfer::setProgressBarFormat, this, &MainWindow::on_setProgressBarFormat);
    connect(transfer, &Transfer::updateProgressBarVal, this, &MainWindow::on_updateProgressBarVal);
    // Transfer is the only page connected to the relative step; the others report absolute values.
    connect(transfer, &Transfer::increaseProgressBarVal, this,
            &MainWindow::on_increaseProgressBarVal);
    connect(transfer, &Transfer::updateLabelAction, this, &MainWindow::on_updateLabelAction);
    connect(transfer, &Transfer::setPushButtonStopVisible, this,
            &MainWindow::on_setPushButtonStopVisible);
    // Goes straight from one page to the other without passing through a slot of the window, so no
    // page is hidden or shown by this connection.
    connect(transfer, &Transfer::startOttimizzaProcedure, ottimizza,
            &Ottimizza::startAllOptimization);
    connect(transfer, &Transfer::backFromTransferToOttimizza, this,
            &MainWindow::on_backFromTransferToOttimizza);
    connect(transfer, &Transfer::backFromTransferToFirstMenu, this,
            &MainWindow::on_backFromTransferToFirstMenu);

    connect(endOttimizza, &EndOttimizza::backFromEndOttimizzaToFirstMenu, this,
            &MainWindow::on_backFromEndOttimizzaToFirstMenu);

    // The optimizer hears the stop before the transfer page.
    connect(this, &MainWindow::stopActionPressed, ottimizza, &Ottimizza::on_stopActionPressed);
    // Qt calls slots in the order in which they were connected, so this line has to stay after the
    // optimizer's.
    connect(this, &MainWindow::stopActionPressed, transfer, &Transfer::on_stopActionPressed);
}

void MainWindow::InizializeUi(QProgressBar *bar, QPushButton *stop)
{
    QPalette pal = palette();
    const QBrush background(QPixmap(QStringLiteral(":/imgs/sfondo_prog.png")));
    // The brush is set for each colour group because a palette keeps them apart: with Active
    // alone, the picture would be missing as soon as the window lost the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setBrush(group, QPalette::Window, background);
    setPalette(pal);

    bar->setStyleSheet(QLatin1String(Theme::ProgressStyle));
    bar->setFont(fBabes22);
    bar->setRange(0, 100);
    bar->setValue(0);
    stop->setFont(fBabes18);

    // A window built before initSettings() has run finds no settings object and is labelled as
    // Italian.
    const QString language = appSettings
            ? appSettings->value(QLatin1String(LanguageSettingKey), QStringLiteral("lang_it"))
                      .toString()
            : QStringLiteral("lang_it");
    ui->pButLang->setFont(fHelve10B);
    ui->pButLang->setText(languageButtonText(language));
    ui->labelRelease->setFont(fHelve10);
}

// Showing and hiding both reset the value, the format and the text, so nothing of the last task is
// left on display. The range is not reset: a new task has to set its own, and QProgressBar ignores
// a value outside the current range.
void MainWindow::SetProgressVisible(bool visible, QProgressBar *bar, QLabel *label,
                                    QPushButton *stop)
{
    bar->setValue(0);
    bar->setFormat(QStringLiteral("%p%"));
    label->setText(QString());
    bar->setVisible(visible);
    label->setVisible(visible);
    stop->setVisible(visible);
}

// The procedures' way to switch the bar, the label and STOP together, with the same reset.
// setProgressBarVisible() below is narrower: it touches the bar alone and keeps its value and
// format.
void MainWindow::setProgressVisible(bool visible)
{
    SetProgressVisible(visible, ui->progressBar, ui->labelAction, ui->pushButtonStop);
}

// Acts on the bar at once, without the flush() that the page slots do first. If the current value
// lies outside the new range, QProgressBar resets itself.
void MainWindow::setProgressRange(int minimum, int maximum)
{
    ui->progressBar->setRange(minimum, maximum);
}

int MainWindow::progressMaximum() const
{
    return ui->progressBar->maximum();
}

void MainWindow::setProgressValue(int value)
{
    ui->progressBar->setValue(value);
}

int MainWindow::progressValue() const
{
    return ui->progressBar->value();
}

void MainWindow::setProgressFormat(const QString &format)
{
    ui->progressBar->setFormat(format);
}

void MainWindow::setProgressBarVisible(bool visible)
{
    ui->progressBar->setVisible(visible);
}

// repaint() draws immediately instead of waiting for the event loop, so the bar is up to date even
// when the caller goes on with blocking work.
void MainWindow::repaintProgress()
{
    ui->progressBar->repaint();
}

void MainWindow::setActionText(const QString &text)
{
    ui->labelAction->setText(text);
    // Drawn at once for the same reason: the text has to be readable before the step it announces
    // begins.
    ui->labelAction->repaint();
}

void MainWindow::setActionVisible(bool visible)
{
    ui->labelAction->setVisible(visible);
}

void MainWindow::setStopButtonVisible(bool visible)
{
    ui->pushButtonStop->setVisible(visible);
}

// Page signal set ---------------------------------------------------------------------------

void MainWindow::on_setProgressBarVisible(bool visible)
{
    // Steps still waiting in progressSteps belong to the state before this call, so they are
    // settled before the bar is reset. The range and format slots below keep the same order.
    progressSteps->flush();
    SetProgressVisible(visible, ui->progressBar, ui->labelAction, ui->pushButtonStop);
}

void MainWindow::on_setProgressBarMinVal(int val)
{
    progressSteps->flush();
    ui->progressBar->setMinimum(val);
}

void MainWindow::on_setProgressBarMaxVal(int val)
{
    progressSteps->flush();
    ui->progressBar->setMaximum(val);
}

void MainWindow::on_setProgressBarFormat(QString format)
{
    progressSteps->flush();
    ui->progressBar->setFormat(format);
}

void MainWindow::on_updateProgressBarVal(int step)
{
    // An absolute value replaces the counted steps, so they are dropped, not flushed; a step
    // applied later would push the bar beyond the value set here.
    progressSteps->drop();
    ui->progressBar->setValue(step);
}

void MainWindow::on_increaseProgressBarVal()
{
    // The bar is not moved here: progressSteps, which was given the bar in the constructor, counts
    // the step and decides when to show it.
    progressSteps->step();
}

void MainWindow::on_updateLabelAction(QString text)
{
    qInfo() << "MainWindow::on_updateLabelAction :" << text;
    ui->labelAction->setText(text);
    // Has to follow setText(), since it measures the text the label holds.
    fitActionLabel();
}

void MainWindow::fitActionLabel()
{
    // The label's size is fixed between the page and the bar: a text too long for it is shown
    // smaller rather than cut (the end text warns not to switch the player off).
    QLabel *label = ui->labelAction;
    QFont font = label->font();
    // Tries 12, 11, 10, 9 and 8 points and stops at the first that fits. Starting again from the
    // largest lets a short text return to 12 after a long one was shrunk; a text that does not fit
    // even at 8 stays at 8.
    for (int size = ActionPointSize; size >= ActionMinimumPointSize; --size) {
        font.setPointSize(size);
        label->setFont(font);
        // Compares the height the text needs at the label's present width with the height it has.
        // The font must already be set on the label, because the measure uses it.
        if (label->heightForWidth(label->width()) <= label->height())
            break;
    }
}

void MainWindow::on_setPushButtonStopVisible(bool visible)
{
    ui->pushButtonStop->setVisible(visible);
}

// Connection polling ------------------------------------------------------------------------

void MainWindow::start_check_connection()
{
    // Created once and then stopped and restarted, so its connection to check_connection() is made
    // a single time. The first look at the drives comes 500 ms after the start, not at once.
    checkTimer = new QTimer(this);
    connect(checkTimer, &QTimer::timeout, this, &MainWindow::check_connection);
    checkTimer->start(500);
}

void MainWindow::check_connection()
{
    const QString drivePath = fileManager.FindLiranoDrive();
    // An empty path means that no player was found; the timer keeps running and the next tick
    // tries again.
    if (drivePath.isEmpty()) {
        // isHidden() tells whether the page itself was hidden, so show() is called once and not at
        // each tick.
        if (connectPage->isHidden())
            connectPage->show();
        return;
    }
    // Found once: the check below runs nested event processing, and no second one may start.
    checkTimer->stop();
    connectPage->hide();
    check->show();
    // Nothing follows this call: the next page is chosen by the slots connected to checkDone and
    // liranoNotConnected. The page is shown before it because the check processes events while it
    // runs.
    check->check_files(drivePath);
}

// Page flow ---------------------------------------------------------------------------------

void MainWindow::on_checkDone()
{
    // The poll stays stopped from here on; a player unplugged later is noticed by the menu when
    // one of its buttons is pressed.
    check->hide();
    firstMenu->show();
}

void MainWindow::on_checkLiranoNotConnected()
{
    // As at start-up: the connect page, and a fresh check once the player is back.
    check->hide();
    // Shown now rather than at the next tick, which would leave the frame empty for half a second.
    connectPage->show();
    // Restarts the existing timer; calling start_check_connection() again would create a second
    // one beside it.
    checkTimer->start(500);
}

void MainWindow::on_gotoTransfer()
{
    firstMenu->hide();
    // Looked up afresh, because the player may have been reconnected under another path since the
    // check. It is set before show(), so the page never appears with an old path.
    transfer->setDrivePath(fileManager.FindLiranoDrive());
    transfer->show();
}

void MainWindow::on_gotoOptimizer()
{
    firstMenu->hide();
    ottimizza->show();
}

void MainWindow::on_gotoAvanzate()
{
    firstMenu->hide();
    avanzate->show();
}

void MainWindow::on_backFromOttimizzaToFirstMenu()
{
    ottimizza->hide();
    // The optimizer can also be started from the transfer page, so that page is hidden too; hiding
    // a page that is already hidden does nothing.
    transfer->hide();
    firstMenu->show();
}

void MainWindow::on_backFromOttimizzaToEndOttimizza(int failCode)
{
    ottimizza->hide();
    transfer->hide();
    firstMenu->hide();
    // The fail code is passed on as received, and the end page shows itself, so there is no
    // separate show() here.
    endOttimizza->setFailCodeAndShow(failCode);
}

void MainWindow::on_backFromAvanzateToFirstMenu()
{
    avanzate->hide();
    firstMenu->show();
}

void MainWindow::on_backFromTransferToFirstMenu()
{
    transfer->hide();
    firstMenu->show();
}

void MainWindow::on_backFromTransferToOttimizza()
{
    transfer->hide();
    ottimizza->show();
}

void MainWindow::on_backFromEndOttimizzaToFirstMenu()
{
    endOttimizza->hide();
    firstMenu->show();
}

// Maintenance procedures (their steps live in MaintenanceProcedures) ------------------------

void MainWindow::updateLiranoWithLastRelease()
{
    maintenance->updateLiranoWithLastRelease();
}

void MainWindow::makeSecurityCopyOfSongs()
{
    maintenance->makeSecurityCopyOfSongs();
}

void MainWindow::restoreSecurityCopyOfSongs()
{
    maintenance->restoreSecurityCopyOfSongs();
}

// Reached from the check page as well as from the advanced page, so it must not assume which of
// them is on display.
void MainWindow::reinstallOpSysOnly()
{
    maintenance->reinstallOpSysOnly();
}

void MainWindow::reinstallOpSysAndCleanSongs()
{
    maintenance->reinstallOpSysAndCleanSongs();
}

void MainWindow::reinstallOpSysAndRestoreSongs()
{
    maintenance->reinstallOpSysAndRestoreSongs();
}

// Buttons -----------------------------------------------------------------------------------

void MainWindow::on_pushButtonStop_clicked()
{
    // Yes is the default button, so Enter confirms the stop.
    const Dialogs::Button answer = Dialogs::question(
            nullptr, tr("Interrompi Operazione"), tr("Vuoi interrompere le operazioni in corso ?"),
            {{Dialogs::Yes, tr("Si")}, {Dialogs::No, tr("No")}}, Dialogs::Yes);
    // Any answer but Yes, a dismissed box included, lets the work go on.
    if (answer != Dialogs::Yes)
        return;
    // Set before the signal, so a slot that reads the flag already finds it true. The two serve
    // different listeners: the maintenance procedures ask isAbortPressed(), while the optimizer
    // and the transfer page receive the signal.
    abortPressed = true;
    qInfo() << "MainWindow::on_pushButtonStop_clicked : !!! ABORT PRESSED !!!";
    emit stopActionPressed();
}

void MainWindow::on_pButLang_clicked()
{
    const QString current
            = appSettings->value(QLatin1String(LanguageSettingKey), QStringLiteral("no_set"))
                      .toString();
    // Cycles Italian, English, German and back to Italian. Any other stored value, such as
    // "lang_fr" taken from the system locale or a missing setting, goes to Italian and so enters
    // the cycle.
    QString next;
    if (current == QLatin1String("lang_it"))
        next = QStringLiteral("lang_en");
    else if (current == QLatin1String("lang_en"))
        next = QStringLiteral("lang_de");
    else
        next = QStringLiteral("lang_it");

    ui->pButLang->setText(languageButtonText(next));
    // Swapping the translators makes Qt send LanguageChange events, and each widget that handles
    // them, like this window in changeEvent(), renews its own texts.
    Startup::loadTranslation(next);
    appSettings->setValue(QLatin1String(LanguageSettingKey), next);
    // Writes the choice to disk now, so it is kept even if the program does not end normally.
    appSettings->sync();
}

void MainWindow::on_pushButtonAboutQT_clicked()
{
    Dialogs::instance()->aboutFramework(this);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    // The base class gets the event in all cases; the language handling above adds to its work and
    // does not replace it.
    QMainWindow::changeEvent(event);
}

// Refuses in two cases, each with its own message: work in progress, then a transfer whose closing
// steps are still due. Running work is tested first, so its message wins when both apply.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (maintenance->isRunning() || ottimizza->isRunning()) {
        // Closing now would leave the player half written with no window to say so. The box is
        // left open without waiting for it: the work under it goes on meanwhile.
        Dialogs::notice(this, tr("Operazione in corso"),
                        tr("Attendi la fine delle operazioni in corso,\noppure premi STOP."));
        event->ignore();
        return;
    }
    // The transfer page decides whether it can be left; the window only asks.
    if (transfer->canCloseMainWindow()) {
        event->accept();
        return;
    }
    Dialogs::notice(this, tr("Trasferimento non completato"),
                    tr("Prima di poter chiudere il programma,\nconcludi le operazioni di "
                       "ottimizzazione cliccando sul tasto \"FINE\"."));
    event->ignore();
}

QString MainWindow::langDbInfo(LANGUAGE_STRING_CODE code) const
{
    // The cast selects the int overload below. Without it the call would resolve to this same
    // function and never end.
    return langDbInfo(int(code));
}

// The texts are translated at each call, so they follow a language change made while the program
// runs. The Italian literals are also the keys of the catalogues: after editing one, its
// translations are no longer found and the Italian text appears until the catalogues are updated.
QString MainWindow::langDbInfo(int code) const
{
    switch (code) {
    case LS_RESET_HD_TITLE:
        return tr("Azzeramento HD Lirano4");
    case LS_RESET_HD_WARNING:
        return tr("ATTENZIONE!\nOgni contenuto presente nell' HD verrà cancellato!\nContinuare?");
    case LS_SEARCHING_LIRANO:
        return tr("Cerco se Lirano4 è connesso via USB...");
    case LS_DOWNLOADING_RELEASE:
        return tr("Scarico l' ultima release dal sito Travox...");
    case LS_COPYING_UPDATE:
        return tr("Copia dei files dell' aggiornamento...");
    case LS_BACKING_UP:
        return tr("Copia di backup dei files sul PC...");
    case LS_CREATING_OS_IMAGE:
        return tr("Creazione della copia del sistema operativo...");
    case LS_FORMATTING:
        return tr("Sto formattando Lirano...");
    case LS_TRANSFERRING_OS:
        return tr("Trasferimento del sistema operativo...");
    case LS_RESTORING_BACKUP:
        return tr("Ripristino copia di backup sul Lirano...");
    case LS_SCANNING_LIRANO:
        return tr("Lettura del contenuto di Lirano...");
    case LS_SYSTEM_FILES_DAMAGED_TITLE:
        return tr("File di sistema danneggiati o mancanti");
    case LS_SYSTEM_FILES_DAMAGED_QUESTION:
        return tr("ATTENZIONE: file di sistema danneggiati o mancanti, tentare il ripristino?");
    case LS_LIRANO_NOT_FOUND_TITLE:
        return tr("Lirano4 non è stato trovato");
    case LS_LIRANO_NOT_FOUND_TEXT:
        return tr("Spegnere Lirano4 e connetterlo alla porta USB del PC.\nQuindi accendere Lirano4 "
                  "e\nquando appare la schermata di connessione sul display di Lirano,\ncliccare "
                  "ancora su START");
    case LS_FORMAT_ERROR_TITLE:
        return tr("Errore di formattazione");
    case LS_FORMAT_ERROR_TEXT:
        return tr("C'è stato un errore durante la formattazione di Lirano4.\nSpegnere Lirano4 e "
                  "connetterlo alla porta USB del PC.\nQuindi accendere Lirano4 e\nquando appare "
                  "la schermata di connessione sul display di Lirano,\ncliccare ancora su START");
    case LS_BACKUP_ERROR_TITLE:
        return tr("Errore durante il BackUp");
    case LS_BACKUP_ERROR_TEXT:
        return tr("C'è stato durante il salvataggio delle basi.\nOperazione annullata");
    case LS_RESTORE_ERROR_TITLE:
        return tr("Errore durante il Restore");
    case LS_RESTORE_ERROR_TEXT:
        return tr("C'è stato durante il ripristino delle basi.\nOperazione annullata");
    case LS_INSTALL_DONE_TITLE:
    // Installation and update share this title; only their texts differ.
    case LS_UPDATE_DONE_TITLE:
        return tr("Fine operazioni");
    case LS_INSTALL_DONE_TEXT:
        return tr("Installazione terminata.\nSpegnere il Lirano e scollegare dal PC e riaccendere "
                  "Lirano.\nSe viene chiesto di riavviare, spegnere e accendere\nfinchè non "
                  "appare la lista delle canzoni.");
    case LS_DOWNLOAD_ERROR_TITLE:
        return tr("Download Error ");
    case LS_DOWNLOAD_ERROR_TEXT:
        return tr("C'è stato un errore durante il download dell' aggiornamento di "
                  "Lirano\nRiprovare più tardi");
    case LS_UPDATE_DONE_TEXT:
        return tr("Aggiornamento scaricato.\nSpegnere il Lirano e scollegare dal PC e riaccendere "
                  "Lirano.\nSe viene chiesto di riavviare, spegnere e accendere\nfinchè non "
                  "appare la lista delle canzoni.");
    default:
        return QStringLiteral("???");
    }
}
