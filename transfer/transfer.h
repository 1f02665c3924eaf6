#ifndef TRANSFER_H
#define TRANSFER_H

#include "device/filemanagerlirano.h"
#include "fileops/workhooks.h"
#include "transfer/transfercopy.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class FolderFilesFilter;
class Lirano4DriveFilter;
class QFileSystemModel;
class QModelIndex;

namespace Ui {
class Transfer;
}

// The transfer page: shows the player's folders as a tree and the chosen folder as a table,
// copies what the user drops from the computer into that folder, deletes selected items, and once
// anything changed on the player lets the user leave only through FINE, which starts the optimizer.
// While a copy or delete runs every control of the page is inert.
class Transfer : public QWidget
{
    Q_OBJECT
public:
    explicit Transfer(QWidget *parent = nullptr);
    ~Transfer() override;

    // Prepares a visit (Instructions state) for the player at `drivePath` (with its trailing "/").
    void setDrivePath(const QString &drivePath);
    // Enters or leaves the running state: the models stop reporting changes, so the views stay
    // still however many files the operation touches; on leaving they read the disk afresh.
    void setRunOperation(bool running);
    // False while an operation runs and while the page waits for its FINE step.
    bool canCloseMainWindow() const;
    bool isRunning() const { return runOperation; }

    // The copy steps of a drop (see TransferCopy); they poll stopRequested.
    int countFiles(const QString &path);
    void copyFile(QString source, QString destination);
    void copyPath(QString sourceFolder, QString destinationFolder);

    // Styles of the drop zone: normal and while a drag hovers over it.
    static const char *const dropAreaNormalStyle;
    static const char *const dropAreaHighlightedStyle;

signals:
    void setProgressBarVisible(bool visible);
    void setProgressBarMinVal(int val);
    void setProgressBarMaxVal(int val);
    void setProgressBarFormat(QString format);
    void updateProgressBarVal(int step);
    void increaseProgressBarVal();
    void updateLabelAction(QString text);
    void setPushButtonStopVisible(bool visible);

    void startOttimizzaProcedure();
    void backFromTransferToOttimizza();
    void backFromTransferToFirstMenu();

public slots:
    void on_stopActionPressed();

protected:
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void on_pButPc_clicked();
    void on_treeView_clicked(const QModelIndex &index);
    void on_tableView_doubleClicked(const QModelIndex &index);
    void on_actionDeleteSelectedItems_triggered();
    void on_pushBtnBack_clicked();
    void on_pushBtnForward_clicked();

private:
    void copyDropped(const QList<QUrl> &urls);
    TransferCopy::OverwriteAnswer askOverwrite(const QString &destination);
    void resetCopier();
    void showWritingToPlayer();
    void reportCopyProblems();
    // Sets dropTarget and the drop-zone highlight for a pointer at `pos`; true where a drop goes.
    bool evaluateDropPosition(const QPoint &pos);

    void createModels(const QString &tableFolder);
    void deleteModels();
    void showFolderInTable(const QString &folder);
    void selectFolderInTree(const QString &folder);
    void updatePathLabel();
    void applyColumnWidths();
    // Paths of the tree's open folders, parents first; and opening them again.
    QStringList expandedTreeFolders() const;
    void expandTreeFolders(const QStringList &folders);
    void setDropAreaHighlighted(bool highlighted);
    QString tablePath(const QModelIndex &index) const;
    QString treePath(const QModelIndex &index) const;

    Ui::Transfer *ui;
    FileManagerLirano fileManager;
    QFileSystemModel *treeModel = nullptr;
    Lirano4DriveFilter *driveFilter = nullptr;
    QFileSystemModel *tableModel = nullptr;
    FolderFilesFilter *filesFilter = nullptr;

    QString drivePath;
    QString currentFolder;
    QString dropTarget;
    // The tree's open folders when the running operation began.
    QStringList expandedFolders;
    bool runOperation = false;
    bool stopRequested = false;
    // The window's events and the stop flag, between the steps of a copy or delete.
    WorkHooks workHooks;
    // The copy of the current drop; it holds the overwrite answer of that drop.
    TransferCopy copier;
};

#endif // TRANSFER_H
