/*
 * Runs the page that copies files dropped from the computer onto the player's drive and deletes
 * selected entries there. setDrivePath builds a tree model and a table model, each behind a
 * filter, and currentFolder links them: clicks, double clicks and drops change it, and the path
 * label and table follow. A drop or a delete calls setRunOperation(true), works while pumping the
 * event loop, lets the copier or deleter finish, and then calls setRunOperation(false), which
 * rebuilds the models from disk. Because events are handled during the work, the handlers that
 * change folder, leave the page or start an operation test runOperation first. Stopping is
 * cooperative: a flag is set, and the loops look at it between items.
 */
#include "transfer.h"
#include "ui_transfer.h"

#include "device/osprograms.h"
#include "device/playerclaim.h"
#include "folderfilesfilter.h"
#include "lirano4drivefilter.h"
#include "transferdelete.h"
#include "ui/dialogs.h"
#include "ui/globals.h"
#include "ui/theme.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>

namespace {

// The folder whose subfolders are the mounted volumes, as discovery sees it.
QString volumesRootOf(const QString &drivePath)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(drivePath);
    return QStringLiteral("/Volumes");
#else
    // The trailing "/" is cut first because QFileInfo would otherwise take the drive itself as the
    // directory part: "/media/x/LIRANO4/" becomes "/media/x/LIRANO4", whose absolutePath() is
    // "/media/x".
    return QFileInfo(drivePath.left(drivePath.size() - 1)).absolutePath();
#endif
}

// Given to the copier as a hook so that a press of Stop and repaints get through during a copy.
// Clicks and drags get through as well, so any new handler that touches the models or the drive
// must test runOperation.
void processEvents()
{
    QCoreApplication::processEvents();
}

// The dragged entries that are files or folders of this computer; a web address or any other
// kind of link has nothing that could be copied.
QList<QUrl> localFilesOf(const QMimeData *mime)
{
    // A mixed drag is not refused: with one file and one web link, the list holds just the file.
    // An empty list is the callers' sign to ignore the drag.
    QList<QUrl> local;
    if (!mime || !mime->hasUrls())
        return local;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl &url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            local << url;
    return local;
}

} // namespace

// The two styles differ only in their fill colour. setDropAreaHighlighted compares the area's
// current style sheet with them as text, so the drop area should get its style from there alone.
const char *const Transfer::dropAreaNormalStyle
        = "border-style: dashed; border-color: #515151; border-width: 2px;background-color: "
          "rgba(221, 221, 221, 127);";
const char *const Transfer::dropAreaHighlightedStyle
        = "border-style: dashed; border-color: #515151; border-width: 2px;background-color: "
          "rgba(249, 191, 0, 127);";

// The hook given to workHooks reads stopRequested through this each time it is called, so it sees
// a stop pressed long after construction.
Transfer::Transfer(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Transfer())
    , workHooks(WorkHooks::forEventLoop([this] { return stopRequested; }))
{
    ui->setupUi(this);
    // The theme's styles (the form adds to the one of ESPLORA PC) and the bundled fonts, loaded
    // at start-up, are given here.
    for (QPushButton *button : {ui->pButPc, ui->pushBtnBack, ui->pushBtnForward}) {
        // The button's own style from the form goes after the theme's, so where both set the same
        // property the form's value wins.
        button->setStyleSheet(QLatin1String(Theme::ButtonStyle) + button->styleSheet());
        button->setFont(fBabes18);
    }
    ui->labelDriveLirano4->setStyleSheet(QLatin1String(Theme::ColourStyle));
    for (QLabel *label : {ui->labelDrop, ui->labelInfoEspPc, ui->labelIstruzioni})
        label->setFont(fBabes14);
    ui->labelDescr->setFont(fBabes18);
    ui->labelDriveLirano4->setFont(fHelve11B);
    ui->labelPathLirano4->setFont(fHelve11);
    // Its dashed frame and ground are painted from the style sheet.
    ui->dropArea->setAttribute(Qt::WA_StyledBackground);

    connect(ui->pButPc, &QPushButton::clicked, this, &Transfer::on_pButPc_clicked);
    connect(ui->treeView, &QTreeView::clicked, this, &Transfer::on_treeView_clicked);
    connect(ui->tableView, &QTableView::doubleClicked, this, &Transfer::on_tableView_doubleClicked);
    connect(ui->actionDeleteSelectedItems, &QAction::triggered, this,
            &Transfer::on_actionDeleteSelectedItems_triggered);
    connect(ui->pushBtnBack, &QPushButton::clicked, this, &Transfer::on_pushBtnBack_clicked);
    connect(ui->pushBtnForward, &QPushButton::clicked, this, &Transfer::on_pushBtnForward_clicked);
    // Prepares the copier at once, so countFiles, copyFile and copyPath have their hooks even
    // before the first drop.
    resetCopier();
    hide();
}

// The models have no parent, so they must be deleted here. The widgets are children of this page
// and go with it; ui is only the structure that points to them, and deleteModels needs it, so it
// is deleted last.
Transfer::~Transfer()
{
    deleteModels();
    delete ui;
}

// Puts the page back to its first state for a drive. The path must end in "/", as the filters and
// the path label count on it; an empty path means no player, and then the views stay without
// models.
void Transfer::setDrivePath(const QString &path)
{
    ui->pushBtnBack->setEnabled(true);
    ui->pushBtnForward->setEnabled(false);
    ui->stackedWidget->setCurrentWidget(ui->infoEspPc);
    ui->labelIstruzioni->show();
    for (QWidget *w :
         {static_cast<QWidget *>(ui->labelDescr), static_cast<QWidget *>(ui->labelImage),
          static_cast<QWidget *>(ui->labelDriveLirano4),
          static_cast<QWidget *>(ui->labelPathLirano4), static_cast<QWidget *>(ui->treeView),
          static_cast<QWidget *>(ui->tableView)})
        w->hide();

    // Ended before drivePath changes: leaving the running state rebuilds the models on
    // currentFolder, and the old folder must not be combined with the new drive.
    if (runOperation)
        setRunOperation(false);
    drivePath = path;
    // Folders are kept without a trailing "/": "/media/x/LIRANO4/" gives "/media/x/LIRANO4". Child
    // paths are then built by adding "/" and a name.
    currentFolder = path.left(path.size() - 1);
    dropTarget.clear();

    deleteModels();
    // Without a player there is nothing to show, and nothing may be copied anywhere.
    if (!drivePath.isEmpty())
        createModels(currentFolder);
    ui->treeView->clearSelection();
    ui->treeView->expandToDepth(1);
    applyColumnWidths();
}

// Builds both model chains and shows tableFolder in the table. Both callers run deleteModels
// first; without that the old models would leak, since nothing else owns them.
void Transfer::createModels(const QString &tableFolder)
{
    const QString driveFolder = drivePath.left(drivePath.size() - 1);
    const QString volumesRoot = volumesRootOf(drivePath);

    treeModel = new QFileSystemModel;
    treeModel->setFilter(QDir::Dirs | QDir::AllDirs | QDir::NoDotAndDotDot);
    treeModel->setRootPath(volumesRoot);
    driveFilter = new Lirano4DriveFilter;
    // The path is given before the source model because the filter turns down every row while its
    // path is empty, and setting the path later does not make it filter again.
    driveFilter->setDrivePath(drivePath);
    driveFilter->setSourceModel(treeModel);
    ui->treeView->setModel(driveFilter);
    // The volumes folder itself passes the filter as an ancestor of the drive, so it has a valid
    // proxy index. As the root it is not drawn, and the drive folder is the one top entry of the
    // tree.
    ui->treeView->setRootIndex(driveFilter->mapFromSource(treeModel->index(volumesRoot)));
    ui->treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Columns 1 to 3 are size, type and date; the tree keeps only the name. Columns can be hidden
    // only once the view has its model.
    for (int column = 1; column <= 3; ++column)
        ui->treeView->hideColumn(column);

    tableModel = new QFileSystemModel;
    tableModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    tableModel->setRootPath(driveFolder);
    filesFilter = new FolderFilesFilter;
    filesFilter->setDrivePath(drivePath);
    filesFilter->setSourceModel(tableModel);
    ui->tableView->setModel(filesFilter);
    ui->tableView->verticalHeader()->hide();
    // Size and date go, which leaves the name in column 0 and the type in column 2, the two that
    // applyColumnWidths arranges.
    ui->tableView->hideColumn(1);
    ui->tableView->hideColumn(3);
    applyColumnWidths();
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    showFolderInTable(tableFolder);
}

// Takes the models from the views and deletes them. It may be called when there are none, as the
// back button and the next setDrivePath do in turn.
void Transfer::deleteModels()
{
    // The views let go first, so nothing asks a model that is being deleted.
    ui->treeView->setModel(nullptr);
    ui->tableView->setModel(nullptr);
    // The filters go before the models they read from.
    delete driveFilter;
    delete filesFilter;
    delete treeModel;
    delete tableModel;
    // Null pointers mark the page as having no models: the other methods test treeModel or
    // tableModel and then do nothing.
    driveFilter = nullptr;
    filesFilter = nullptr;
    treeModel = nullptr;
    tableModel = nullptr;
}

// Freezes the page for a copy or delete, and thaws it by building new models. Each true must be
// followed by a false on every way out, or the views stay frozen and the buttons dead.
void Transfer::setRunOperation(bool running)
{
    // Read while the models still match what the tree shows: rebuilt afterwards, the tree opens
    // the same branches again.
    if (running && !runOperation)
        expandedFolders = expandedTreeFolders();
    runOperation = running;
    const QList<QObject *> models {treeModel, driveFilter, tableModel, filesFilter};
    // With their signals blocked, the models cannot make the filters or views follow changes while
    // files come and go.
    for (QObject *model : models)
        if (model)
            model->blockSignals(running);
    if (running) {
        // Thousands of new files must neither redraw the views nor make the models re-read
        // their folders after every file.
        for (QFileSystemModel *fs : {treeModel, tableModel})
            if (fs)
                fs->setOption(QFileSystemModel::DontWatchForChanges, true);
        ui->treeView->setUpdatesEnabled(false);
        ui->tableView->setUpdatesEnabled(false);
    } else {
        // The frozen models missed what the operation did: read the disk afresh, on the same
        // folder.
        if (treeModel) {
            deleteModels();
            createModels(currentFolder);
            expandTreeFolders(expandedFolders);
            selectFolderInTree(currentFolder);
        }
        expandedFolders.clear();
        // Painting is allowed again only after the rebuild, so the user does not see the empty
        // views or the tree opening branch by branch.
        ui->treeView->setUpdatesEnabled(true);
        ui->tableView->setUpdatesEnabled(true);
    }
    applyColumnWidths();
}

// The forward button's enabled state doubles as the record of unfinished work: the end of a copy
// or delete turns it on, and pressing it or setting a drive turns it off.
bool Transfer::canCloseMainWindow() const
{
    // Also while a copy or delete runs: its files will need the FINE step as well.
    return !runOperation && !ui->pushBtnForward->isEnabled();
}

// Only sets the flag; the work ends at its next check. The flag is cleared when the next drop or
// delete starts, not when the work ends.
void Transfer::on_stopActionPressed()
{
    stopRequested = true;
}

void Transfer::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The column headers are the framework's texts, asked for when painted: the views are
        // told they changed.
        for (QFileSystemModel *model : {treeModel, tableModel})
            if (model)
                emit model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
    }
    QWidget::changeEvent(event);
}

QString Transfer::tablePath(const QModelIndex &index) const
{
    if (!tableModel || !index.isValid())
        return QString();
    // The click may be on any column, so the name cell of the same row is taken. The index belongs
    // to the filter and must be mapped back before the file-system model can read it.
    return tableModel->filePath(filesFilter->mapToSource(index.sibling(index.row(), 0)));
}

QString Transfer::treePath(const QModelIndex &index) const
{
    if (!treeModel || !index.isValid())
        return QString();
    return treeModel->filePath(driveFilter->mapToSource(index));
}

// Changes only what the table displays; the caller has to keep currentFolder and the label in
// step.
void Transfer::showFolderInTable(const QString &folder)
{
    if (!tableModel)
        return;
    ui->tableView->setRootIndex(filesFilter->mapFromSource(tableModel->index(folder)));
}

void Transfer::selectFolderInTree(const QString &folder)
{
    if (!treeModel)
        return;
    const QModelIndex index = driveFilter->mapFromSource(treeModel->index(folder));
    if (!index.isValid())
        return;
    // A folder can be seen only if every folder above it is open, so the parents are expanded up
    // to the top.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        ui->treeView->expand(up);
    // Making the entry current in code does not emit clicked, so on_treeView_clicked does not run
    // and change the folder a second time.
    ui->treeView->setCurrentIndex(index);
    ui->treeView->expand(index);
    ui->treeView->scrollTo(index);
}

// Shows the folder relative to the drive. With the drive "/media/x/LIRANO4/" (17 characters), the
// folder "/media/x/LIRANO4/Music" (22) leaves the last 5, "Music"; the drive folder itself has 16,
// one fewer than the drive path, and clears the label.
void Transfer::updatePathLabel()
{
    if (currentFolder.size() < drivePath.size())
        ui->labelPathLirano4->clear();
    else
        ui->labelPathLirano4->setText(currentFolder.right(currentFolder.size() - drivePath.size()));
}

void Transfer::applyColumnWidths()
{
    // Without a model the header has no sections 0 and 2 to set a mode on.
    if (!tableModel)
        return;
    // The name takes what the type leaves: a scroll bar that appears narrows the names, and the
    // type stays whole in every language.
    QHeaderView *header = ui->tableView->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
}

// Walks the open branches level by level, taking from the front of the queue and adding at the
// back, so a parent is listed before its children. With Music and Music/Jazz open and Video
// closed, the list is the drive, Music, Music/Jazz.
QStringList Transfer::expandedTreeFolders() const
{
    QStringList folders;
    if (!treeModel)
        return folders;
    QList<QModelIndex> pending {ui->treeView->rootIndex()};
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeFirst();
        for (int row = 0; row < driveFilter->rowCount(parent); ++row) {
            const QModelIndex child = driveFilter->index(row, 0, parent);
            // Nothing below a closed folder is looked at, so branches that were open inside it are
            // not remembered.
            if (!ui->treeView->isExpanded(child))
                continue;
            folders << treePath(child);
            pending << child;
        }
    }
    return folders;
}

void Transfer::expandTreeFolders(const QStringList &folders)
{
    if (!treeModel)
        return;
    // Parents come first in the list, so each folder is expanded below an open one.
    for (const QString &folder : folders) {
        const QModelIndex index = driveFilter->mapFromSource(treeModel->index(folder));
        // A folder that the operation removed has no index any more and is passed over.
        if (index.isValid())
            ui->treeView->expand(index);
    }
}

void Transfer::setDropAreaHighlighted(bool highlighted)
{
    // Every drag move comes here: a style sheet set again is parsed and applied again.
    const QString style
            = QLatin1String(highlighted ? dropAreaHighlightedStyle : dropAreaNormalStyle);
    if (ui->dropArea->styleSheet() != style)
        ui->dropArea->setStyleSheet(style);
}

void Transfer::on_pButPc_clicked()
{
    if (runOperation)
        return;
    const ProgramCall call = OsPrograms::openFolder(QDir::homePath());
    // The file manager is started detached, so it stays open when this program ends. If there is
    // no valid call, nothing is started, but the page still switches to the drop area.
    if (call.isValid())
        QProcess::startDetached(call.program, call.arguments);
    qInfo() << "Transfer : Enter";
    ui->stackedWidget->setCurrentWidget(ui->dropArea);
    ui->labelIstruzioni->hide();
    for (QWidget *w :
         {static_cast<QWidget *>(ui->labelDescr), static_cast<QWidget *>(ui->labelImage),
          static_cast<QWidget *>(ui->labelDriveLirano4),
          static_cast<QWidget *>(ui->labelPathLirano4), static_cast<QWidget *>(ui->treeView),
          static_cast<QWidget *>(ui->tableView)})
        w->show();
    // The label follows the folder the table shows (the drive root on the first press).
    updatePathLabel();
    ui->treeView->expandToDepth(0);
    applyColumnWidths();
}

void Transfer::on_treeView_clicked(const QModelIndex &index)
{
    if (runOperation)
        return;
    const QString path = treePath(index);
    // An empty path means there is no model or no valid entry, and the current folder stays.
    if (path.isEmpty())
        return;
    // The selection is dropped only when the folder changes, so a click on the folder already
    // shown keeps what is selected in the table.
    if (path != currentFolder)
        ui->tableView->clearSelection();
    currentFolder = path;
    updatePathLabel();
    showFolderInTable(currentFolder);
    applyColumnWidths();
}

void Transfer::on_tableView_doubleClicked(const QModelIndex &index)
{
    if (runOperation || !index.isValid())
        return;
    const QString candidate
            = currentFolder + QLatin1Char('/') + index.sibling(index.row(), 0).data().toString();
    // A double click on a file does nothing: only folders can be opened here.
    if (!QFileInfo(candidate).isDir())
        return;
    currentFolder = candidate;
    ui->tableView->clearSelection();
    updatePathLabel();
    showFolderInTable(currentFolder);
    selectFolderInTree(currentFolder);
    applyColumnWidths();
}

void Transfer::on_pushBtnBack_clicked()
{
    if (runOperation)
        return;
    emit backFromTransferToFirstMenu();
    // With the models gone, nothing on this page watches the drive while another page is shown.
    // They come back only through setDrivePath.
    deleteModels();
}

void Transfer::on_pushBtnForward_clicked()
{
    if (runOperation)
        return;
    // Switched off before the signals, so canCloseMainWindow already answers true when their
    // receivers ask; the models are also gone before the next step starts.
    ui->pushBtnForward->setEnabled(false);
    deleteModels();
    emit backFromTransferToOttimizza();
    emit startOttimizzaProcedure();
}

// ---- drag and drop --------------------------------------------------------------------------

void Transfer::dragEnterEvent(QDragEnterEvent *event)
{
    // A refused enter brings no moves and no drop to this page, which keeps drags out while an
    // operation runs or no player is set.
    if (runOperation || drivePath.isEmpty() || localFilesOf(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

// Decides whether a drop at pos is taken and records where it would go. An empty dropTarget
// together with true means the folder the table shows. It also sets the highlight and the table's
// selection, so each call redraws the feedback for the current position.
bool Transfer::evaluateDropPosition(const QPoint &pos)
{
    if (ui->stackedWidget->geometry().contains(pos)) {
        setDropAreaHighlighted(true);
        ui->tableView->clearSelection();
        dropTarget.clear(); // the drop goes to the folder the table shows
        return true;
    }
    setDropAreaHighlighted(false);
    // While the instructions cover it, the table takes no drops.
    if (ui->tableView->geometry().contains(pos) && ui->tableView->isVisibleTo(this) && tableModel) {
        // The viewport begins below the column header, so a point over the header gets a negative
        // y.
        const QPoint inViewport = ui->tableView->viewport()->mapFrom(this, pos);
        ui->tableView->clearSelection();
        if (inViewport.y() < 0) { // over the header
            dropTarget.clear();
            return false;
        }
        // Free space and file rows mean the folder shown; a folder row means that folder. With
        // Music shown, a drop on the row Jazz goes to Music/Jazz, and one on a song goes to Music.
        dropTarget = currentFolder;
        const QModelIndex row = ui->tableView->indexAt(inViewport);
        if (row.isValid()) {
            const QString candidate = currentFolder + QLatin1Char('/')
                    + row.sibling(row.row(), 0).data().toString();
            if (QFileInfo(candidate).isDir()) {
                dropTarget = candidate;
                // The selection is the user's sign of which folder will receive the files.
                ui->tableView->selectRow(row.row());
            }
        }
        return true;
    }
    ui->tableView->clearSelection();
    dropTarget.clear();
    return false;
}

void Transfer::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->proposedAction() != Qt::CopyAction || localFilesOf(event->mimeData()).isEmpty()) {
        dropTarget.clear();
        event->ignore();
        return;
    }
    if (evaluateDropPosition(event->pos()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Undoes the feedback of evaluateDropPosition and forgets its target, so nothing is left over for
// the next drag.
void Transfer::dragLeaveEvent(QDragLeaveEvent *)
{
    setDropAreaHighlighted(false);
    ui->tableView->clearSelection();
    dropTarget.clear();
}

void Transfer::dropEvent(QDropEvent *event)
{
    if (event->proposedAction() != Qt::CopyAction)
        return;
    // Checked again here: a drop is taken only where a move would have been accepted.
    const QList<QUrl> urls = localFilesOf(event->mimeData());
    // evaluateDropPosition comes last because it changes the highlight, the selection and
    // dropTarget: it runs only when the other conditions hold, and sets the target used below.
    if (runOperation || drivePath.isEmpty() || urls.isEmpty()
        || !evaluateDropPosition(event->pos())) {
        setDropAreaHighlighted(false);
        event->ignore();
        return;
    }
    setDropAreaHighlighted(false);
    event->acceptProposedAction();
    // The destination is settled before the models are frozen by the running state.
    if (!dropTarget.isEmpty()) {
        ui->tableView->clearSelection();
        // A drop on a folder row also opens that folder, so the table shows the place the files go
        // to, and the copy needs only currentFolder.
        currentFolder = dropTarget;
        dropTarget.clear();
        updatePathLabel();
        showFolderInTable(currentFolder);
    }
    // Set now and not in the queued call, so no second drop or delete can start in between.
    setRunOperation(true);
    // Cleared here and not in copyDropped: a stop pressed before the queued copy begins still
    // counts. The addresses are captured by value because the event's data does not outlive the
    // drop.
    stopRequested = false;
    // The copy runs after the drop has been answered, so the file manager is not kept waiting
    // for the whole copy.
    QMetaObject::invokeMethod(
            this, [this, urls] { copyDropped(urls); }, Qt::QueuedConnection);
}

void Transfer::showWritingToPlayer()
{
    // The last flush may hold the window for a moment: said (and painted) before it starts.
    emit updateLabelAction(tr("Scrittura sul Lirano4 in corso ..."));
    workHooks.pumpNow();
}

void Transfer::resetCopier()
{
    // A new object clears the counts, lists and answers of the previous drop; the hooks must then
    // be set again, as they go with the old one.
    copier = TransferCopy();
    copier.stopRequested = [this] { return stopRequested; };
    copier.processEvents = processEvents;
    copier.fileStarted = [this] { emit increaseProgressBarVal(); };
    copier.askOverwrite = [this](const QString &destination) { return askOverwrite(destination); };
}

int Transfer::countFiles(const QString &path)
{
    return copier.countFiles(path);
}

// Used for each file of a drop and also callable alone, in which case it sets the drive itself if
// none is set.
void Transfer::copyFile(QString source, QString destination)
{
    if (!copier.hasDrive())
        copier.setDrive(drivePath);
    copier.copyFile(source, destination);
    // A drop's copies reach their names together when it ends; a call of its own at once.
    if (!runOperation)
        copier.publish();
}

void Transfer::copyPath(QString sourceFolder, QString destinationFolder)
{
    if (!copier.hasDrive())
        copier.setDrive(drivePath);
    copier.copyPath(sourceFolder, destinationFolder);
    if (!runOperation)
        copier.publish();
}

TransferCopy::OverwriteAnswer Transfer::askOverwrite(const QString &destination)
{
    const Dialogs::Button answer = Dialogs::question(
            this, tr("File esistente"),
            tr("Il File ") + destination + tr("\n\nE' già esistente. Sovrascrivo ?"),
            {{Dialogs::Yes, tr("Si")},
             {Dialogs::YesToAll, tr("Si,Tutti")},
             {Dialogs::No, tr("No")},
             {Dialogs::NoToAll, tr("No,Tutti")}},
            Dialogs::NoToAll);
    switch (answer) {
    case Dialogs::Yes:
        return TransferCopy::AnswerYes;
    case Dialogs::YesToAll:
        return TransferCopy::AnswerYesToAll;
    case Dialogs::NoToAll:
        return TransferCopy::AnswerNoToAll;
    default: // No, or the box closed without an answer: keep this file
        return TransferCopy::AnswerNo;
    }
}

// Does the whole copy: checks the drive, counts the files, copies them, completes the writes and
// reports. It starts with the page already in the running state, so each early return has to call
// setRunOperation(false).
void Transfer::copyDropped(const QList<QUrl> &urls)
{
    resetCopier();
    if (DriveIdentity::isReadOnly(drivePath)) {
        // Nothing could be written: said at once, before anything is counted or tried.
        setRunOperation(false);
        qWarning() << "Transfer : the drive is read-only" << drivePath;
        Dialogs::warning(this, tr("Copia non completata"),
                         tr("Il disco del Lirano4 è in sola lettura: nessun file è stato "
                            "copiato."));
        return;
    }
    // Held until the last copy is on the disk.
    const PlayerClaim claim = PlayerClaim::take(drivePath);
    if (!claim.isOk()) {
        setRunOperation(false);
        Dialogs::warning(this, tr("Copia non completata"), claim.text());
        return;
    }
    // A range of 0..0 shows a busy bar while the number of files is still unknown.
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(0);
    emit updateProgressBarVal(0);
    emit setProgressBarVisible(true);
    emit updateLabelAction(tr("Conteggio numero file da trasferire ..."));
    qInfo() << "Transfer : Start trasferimento in " << currentFolder;

    int count = 0;
    for (const QUrl &url : urls) {
        workHooks.pump();
        count += countFiles(url.toLocalFile());
        // Nothing has been written yet, so the page just goes back: the forward button is not
        // switched on and there is no report.
        if (stopRequested) {
            setRunOperation(false);
            emit setProgressBarVisible(false);
            return;
        }
    }
    qInfo() << "Transfer : N. Files  " << count;
    // Stays off after the copy too: from here the user goes on with the forward button, and only
    // setDrivePath turns this one on again.
    ui->pushBtnBack->setEnabled(false);
    // Nothing to copy (an empty folder, a path that is gone): a range of 0..0 would leave the
    // bar busy for ever, so it stands at 0 of 1 instead.
    emit setProgressBarMaxVal(qMax(count, 1));
    emit setProgressBarFormat(QStringLiteral("%v"));
    emit updateLabelAction(tr("Copia di %1 file su Lirano4 in corso ...").arg(count));

    copier.overwriteAnswer = TransferCopy::AnswerNone;
    copier.setDrive(drivePath);
    for (const QUrl &url : urls) {
        // Works out source and destination for one dragged entry. Anything that is neither a file
        // nor a folder is passed over by the two branches below.
        const TransferCopy::DropTarget item = copier.dropTarget(url.toLocalFile(), currentFolder);
        if (item.kind == TransferCopy::DropTarget::File) {
            copyFile(item.source, item.destination);
        } else if (item.kind == TransferCopy::DropTarget::Folder) {
            copier.makeFolder(item.destination);
            copyPath(item.source, item.destination);
        }
        // Leaves only the loop: what was copied before the stop still goes through finishDrop.
        if (stopRequested)
            break;
    }
    // The last copies reach their names and the disk is synced, all before "done".
    showWritingToPlayer();
    copier.finishDrop();

    // Comes after finishDrop because it reads the disk afresh, and the files must have their final
    // names by then.
    setRunOperation(false);
    qInfo() << "Transfer : Fine Copia";
    ui->pushBtnForward->setEnabled(true);
    emit updateLabelAction(tr("Se hai terminato clicca su FINE"));
    emit setPushButtonStopVisible(false);
    // Last, because the message box waits for the user, and the page behind it is already usable
    // and up to date.
    reportCopyProblems();
}

// Gathers all problems into one message, with a blank line between the kinds, and shows nothing if
// there were none.
void Transfer::reportCopyProblems()
{
    QStringList parts;
    if (copier.driveLost)
        parts << tr("Lirano4 scollegato: la copia è stata interrotta. Ricollegalo e trascina di "
                    "nuovo i file: quelli già copiati restano sul Lirano4.");
    if (copier.failedCount > 0) {
        QString text = tr("File non copiati su Lirano4: %1 (spazio esaurito, nome non valido o "
                          "Lirano4 scollegato)")
                               .arg(copier.failedCount);
        for (const QString &file : qAsConst(copier.failedFiles))
            text += QLatin1Char('\n') + file;
        // The count can be larger than the list of names: with 25 failures and 10 names kept, the
        // text gives 25, lists the 10 and ends with "...".
        if (copier.failedCount > copier.failedFiles.size())
            text += QStringLiteral("\n...");
        parts << text;
    }
    if (!copier.refusedFolders.isEmpty())
        parts << tr("Una cartella non può essere copiata dentro se stessa:") + QLatin1Char('\n')
                        + copier.refusedFolders.join(QLatin1Char('\n'));
    if (copier.skippedEntryCount > 0) {
        QString text = tr("Elementi non copiati: %1 (collegamenti a file fuori dalla cartella "
                          "trascinata, dispositivi o pipe)")
                               .arg(copier.skippedEntryCount);
        for (const QString &entry : qAsConst(copier.skippedEntries))
            text += QLatin1Char('\n') + entry;
        if (copier.skippedEntryCount > copier.skippedEntries.size())
            text += QStringLiteral("\n...");
        parts << text;
    }
    if (!parts.isEmpty())
        Dialogs::warning(this, tr("Copia non completata"), parts.join(QStringLiteral("\n\n")));
}

// ---- delete ---------------------------------------------------------------------------------

void Transfer::on_actionDeleteSelectedItems_triggered()
{
    if (runOperation || !tableModel)
        return;
    // One index per selected row, in the name column, so an entry is not deleted once for each of
    // its cells.
    const QModelIndexList rows = ui->tableView->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    const Dialogs::Button answer = Dialogs::question(
            this, tr("Cancella file"), tr("Cancellare gli elementi selezionati ?"),
            {{Dialogs::Yes, tr("Si")}, {Dialogs::No, tr("No")}}, Dialogs::No);
    if (answer != Dialogs::Yes) {
        ui->tableView->clearSelection();
        return;
    }
    if (DriveIdentity::isReadOnly(drivePath)) {
        qWarning() << "Transfer : the drive is read-only" << drivePath;
        ui->tableView->clearSelection();
        Dialogs::warning(this, tr("Cancellazione non completata"),
                         tr("Il disco del Lirano4 è in sola lettura: nessun elemento è stato "
                            "cancellato."));
        return;
    }
    // The claim lives until the method returns, so it covers the deletion and the final flush.
    const PlayerClaim claim = PlayerClaim::take(drivePath);
    if (!claim.isOk()) {
        ui->tableView->clearSelection();
        Dialogs::warning(this, tr("Cancellazione non completata"), claim.text());
        return;
    }
    // Collected before the models are frozen, while each row still names its own entry.
    QStringList paths;
    for (const QModelIndex &row : rows) {
        const QString path = tablePath(row);
        if (!path.isEmpty())
            paths << path;
    }

    setRunOperation(true);
    stopRequested = false;
    ui->pushBtnBack->setEnabled(false);
    ui->pushBtnForward->setEnabled(false);
    emit setProgressBarMinVal(0);
    emit setProgressBarMaxVal(0);
    emit updateProgressBarVal(0);
    emit setProgressBarVisible(true);
    emit updateLabelAction(tr("Cancellazione in corso ..."));
    qInfo() << "Transfer : Start Cancellazione";
    // The bar counts selected entries, not the files inside them: with 4 entries, each one
    // finished adds 25%, however much a folder holds.
    emit setProgressBarMaxVal(paths.size());
    emit setProgressBarFormat(QStringLiteral("%p%"));
    workHooks.pumpNow();

    TransferDelete deleter(&fileManager, drivePath, workHooks);
    int failed = 0;
    for (const QString &path : qAsConst(paths)) {
        if (stopRequested)
            break;
        // An entry left unfinished because of a stop is not counted as a failure, so stopping
        // alone brings no warning.
        if (!deleter.deleteItem(path) && !deleter.wasStopped())
            ++failed;
        emit increaseProgressBarVal();
        workHooks.pump();
    }
    showWritingToPlayer();
    // Run after a stop as well, and before the running state ends, since the models are then
    // rebuilt from what is on the disk.
    deleter.finish();

    setRunOperation(false);
    ui->tableView->clearSelection();
    // Switched on even if some entries failed or the user stopped, since others may already have
    // been deleted.
    ui->pushBtnForward->setEnabled(true);
    emit updateLabelAction(tr("Se hai terminato clicca su FINE"));
    emit setPushButtonStopVisible(false);
    qInfo() << "Transfer : Fine Cancellazione";
    if (failed > 0)
        Dialogs::warning(this, tr("Cancellazione non completata"),
                         tr("Elementi non cancellati: %1 (bloccati, senza permesso o Lirano4 "
                            "scollegato).")
                                 .arg(failed));
}
