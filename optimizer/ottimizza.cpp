/*
 * Builds the page where the user ticks the operations of an archive run, and hands the run to an
 * ArchiveOptimizer. A tick reaches the optimizer as a flag as soon as its box is clicked, except
 * the database one, which is read when the run starts. Btn_Opt_Ok locks the controls, waits for
 * start_procedure() to return and unlocks them, while the running flag keeps a second run out.
 * Progress comes back as optimizer signals that the page passes on as its own, and a run that
 * ended leaves as a signal carrying failCode.
 */
#include "ottimizza.h"
#include "ui/theme.h"

#include "archiveoptimizer.h"
#include "songdatabasestep.h"
#include "ui/dialogs.h"
#include "ui/globals.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace {

const char *const CheckStyle
        = "QCheckBox {color: rgb(0,0,0);}\nQCheckBox:disabled {color: rgb(70,70,70);}";

QFont pointFont(int size)
{
    QFont f;
    f.setPointSize(size);
    return f;
}

// The name is more than a label: connectSlotsByName() pairs it with a slot, so Btn_Opt_Ok must
// stay spelled as in on_Btn_Opt_Ok_clicked(), or the button does nothing when pressed.
QPushButton *makeButton(QWidget *page, const char *name, const QRect &geometry)
{
    auto *b = new QPushButton(page);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setMinimumHeight(50);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QLatin1String(Theme::ButtonStyle));
    b->setFont(pointFont(12));
    return b;
}

// The box starts ticked, in line with the optimizer flags that showEvent() sets to true. Its name
// takes part in the same slot matching as the buttons' names.
QCheckBox *makeCheck(QWidget *parent, const char *name)
{
    auto *c = new QCheckBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setStyleSheet(QLatin1String(CheckStyle));
    c->setFont(pointFont(12));
    c->setChecked(true);
    return c;
}

// A minimumHeight of 0 leaves the height to the layout; the text wraps in either case.
QLabel *makeHelp(QWidget *parent, const char *name, int minimumHeight)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    if (minimumHeight > 0)
        l->setMinimumHeight(minimumHeight);
    return l;
}

} // namespace

void Ui_Ottimizza::setupUi(QWidget *page)
{
    page->setObjectName(QStringLiteral("Ottimizza"));
    page->resize(580, 570);

    labelDescr = new QLabel(page);
    labelDescr->setObjectName(QStringLiteral("labelDescr"));
    labelDescr->setGeometry(9, 10, 561, 71);
    labelDescr->setAlignment(Qt::AlignCenter);

    Btn_Opt_Ok = makeButton(page, "Btn_Opt_Ok", QRect(340, 510, 230, 50));
    pushBtnBack = makeButton(page, "pushBtnBack", QRect(10, 510, 230, 50));

    layoutWidget = new QWidget(page);
    layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    layoutWidget->setGeometry(9, 68, 562, 431);
    gridLayout = new QGridLayout(layoutWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);

    Check_Optimize = makeCheck(layoutWidget, "Check_Optimize");
    label_help_delete_2 = makeHelp(layoutWidget, "label_help_delete_2", 70);
    Check_Delete = makeCheck(layoutWidget, "Check_Delete");
    label_help_delete = makeHelp(layoutWidget, "label_help_delete", 70);
    Check_Move = makeCheck(layoutWidget, "Check_Move");
    label_help_move = makeHelp(layoutWidget, "label_help_move", 0);
    Check_Split = makeCheck(layoutWidget, "Check_Split");
    label_help_split = makeHelp(layoutWidget, "label_help_split", 0);
    Check_Database = makeCheck(layoutWidget, "Check_Database");
    label_help_database = makeHelp(layoutWidget, "label_help_database", 0);
    const QList<QPair<QCheckBox *, QLabel *>> rows {{Check_Optimize, label_help_delete_2},
                                                    {Check_Delete, label_help_delete},
                                                    {Check_Move, label_help_move},
                                                    {Check_Split, label_help_split},
                                                    {Check_Database, label_help_database}};
    // The position in the list is the grid row: box in column 0, its help text in column 1. Row 0
    // is Check_Optimize and stays usable; rows 1 to 4 start locked, because the complete run is
    // ticked and includes them.
    for (int r = 0; r < rows.size(); ++r) {
        gridLayout->addWidget(rows.at(r).first, r, 0);
        gridLayout->addWidget(rows.at(r).second, r, 1);
        if (r > 0)
            rows.at(r).first->setEnabled(false);
    }

    retranslateUi(page);
    // Must come after the widgets have their object names, since the slots are found by matching
    // on_<object name>_<signal>. There is no explicit connect() for the boxes and buttons.
    QMetaObject::connectSlotsByName(page);
}

// Sets texts only, so it can run again on a language change without touching ticks or locks. The
// strings are looked up in the Ottimizza translation context, not in one of the Ui class.
void Ui_Ottimizza::retranslateUi(QWidget *page)
{
    Q_UNUSED(page)
    labelDescr->setText(Ottimizza::tr("Seleziona le operazioni che desideri effettuare:"));
    Btn_Opt_Ok->setText(Ottimizza::tr("OTTIMIZZA"));
    pushBtnBack->setText(Ottimizza::tr("INDIETRO"));
    Check_Optimize->setText(Ottimizza::tr("Ottimizzazione completa"));
    label_help_delete_2->setText(Ottimizza::tr("Esegue tutte le operazioni sotto elencate."));
    Check_Delete->setText(Ottimizza::tr("Cancella file non supportati"));
    label_help_delete->setText(Ottimizza::tr(
            "Cancella tutti i file non supportati dalla memoria di Lirano4, i formati "
            "supportati sono: jpg,png,bmp,mp3,mid,kar,mf3,mf4,mf5."));
    Check_Move->setText(Ottimizza::tr("Sposta immagini e video"));
    label_help_move->setText(
            Ottimizza::tr("Sposta tutti i video e le immagini presenti nella memoria di Lirano4, "
                          "nelle cartelle \"Videos\" e \"Images\"."));
    Check_Split->setText(Ottimizza::tr("Suddividi le basi in cartelle"));
    label_help_split->setText(
            Ottimizza::tr("Le cartelle contenenti più di 1000 basi verranno suddivise in cartelle "
                          "ordinate secondo il titolo delle canzoni."));
    Check_Database->setText(Ottimizza::tr("Crea database"));
    label_help_database->setText(
            Ottimizza::tr("Crea il database delle canzoni prelevando le informazioni dai file, "
                          "migliora i risultati delle ricerche"));
}

Ottimizza::Ottimizza(QWidget *parent) : QWidget(parent), optimizer(new ArchiveOptimizer(this))
{
    ui.setupUi(this);
    // An explicitly hidden child does not appear along with its parent; the page waits for its own
    // show().
    hide();
    // Replaces the 12 point font that makeButton() gave the two buttons, so it has to follow
    // setupUi().
    ui.labelDescr->setFont(fBabes18);
    ui.Btn_Opt_Ok->setFont(fBabes18);
    ui.pushBtnBack->setFont(fBabes18);

    // Signal to signal: whoever shows the progress connects to the page and need not know the
    // optimizer.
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
    // The callback captures the page as the parent of its error box, so the step must not call it
    // once the page is gone.
    optimizer->databaseStep = songDatabaseStep(
            [this] { Dialogs::critical(this, tr("Errore"), tr("Database non creato")); });
}

Ottimizza::~Ottimizza() = default;

void Ottimizza::showEvent(QShowEvent *event)
{
    // A window restored by the system is not the page being opened, and a running page keeps
    // its controls locked.
    if (running || event->spontaneous()) {
        QWidget::showEvent(event);
        return;
    }
    // setChecked() does not emit clicked(), so the on_Check_..._clicked() slots stay silent here
    // and the flags have to be set by hand below.
    for (QCheckBox *c : {ui.Check_Delete, ui.Check_Move, ui.Check_Split, ui.Check_Database}) {
        c->setChecked(true);
        c->setEnabled(false);
    }
    ui.Check_Optimize->setEnabled(true);
    ui.Check_Optimize->setChecked(true);
    ui.Btn_Opt_Ok->setEnabled(true);
    ui.pushBtnBack->setEnabled(true);
    // There is no doDatabase here: start_procedure() takes it from the box.
    optimizer->doDelete = optimizer->doMove = optimizer->doSplit = true;
    QWidget::showEvent(event);
}

void Ottimizza::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui.retranslateUi(this);
    QWidget::changeEvent(event);
}

// Both directions tick the four steps again. Unticking the complete run unlocks them, still all
// ticked, and the user then takes steps away; ticking it brings back a step removed earlier, flag
// included.
void Ottimizza::on_Check_Optimize_clicked(bool checked)
{
    for (QCheckBox *c : {ui.Check_Delete, ui.Check_Move, ui.Check_Split, ui.Check_Database}) {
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

// The running test comes first because the reset below would otherwise change the step flags under
// a run in progress.
void Ottimizza::startAllOptimization()
{
    if (running)
        return;
    on_Check_Optimize_clicked(true);
    on_Btn_Opt_Ok_clicked();
}

// Treats all the controls alike: after a run the four step boxes are unlocked even if
// Check_Optimize is ticked, until the next showEvent() locks them again.
void Ottimizza::setControlsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *> {
                 ui.Check_Delete, ui.Check_Move, ui.Check_Split, ui.Check_Database, ui.Btn_Opt_Ok,
                 ui.Check_Optimize, ui.pushBtnBack})
        w->setEnabled(enabled);
}

void Ottimizza::on_Btn_Opt_Ok_clicked()
{
    if (running)
        return;
    // Set before anything that can turn the event loop, and cleared last. The end signal is sent
    // inside start_procedure(), so its directly connected receivers still find isRunning() true.
    running = true;
    // A stop left over from an earlier run must not end this one.
    optimizer->stopRequested = false;
    setControlsEnabled(false);
    start_procedure();
    setControlsEnabled(true);
    running = false;
}

// The running flag, the locks and the clearing of stopRequested belong to on_Btn_Opt_Ok_clicked();
// a direct call goes without them.
void Ottimizza::start_procedure()
{
    // The database box is read when the run gets there; it is locked while the run goes on.
    optimizer->doDatabase = ui.Check_Database->isChecked();
    const bool ended = optimizer->start_procedure();
    // The database step has shown its own box; every other trouble is told here, before the
    // result page says the run did not complete.
    if (optimizer->trouble != ArchiveOptimizer::NoTrouble && optimizer->failCode != 2)
        Dialogs::warning(this, tr("Ottimizzazione non completata"), optimizer->troubleText());
    // When the run did not end no signal goes out, so nothing here leaves the page. A failed run
    // that ended does send it, with its failCode.
    if (ended)
        emit backFromOttimizzaToEndOttimizza(optimizer->failCode);
}

// This and the forwards below run a single operation of the optimizer directly, without the
// running flag or the control locks.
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
