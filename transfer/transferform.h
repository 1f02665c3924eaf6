#ifndef TRANSFERFORM_H
#define TRANSFERFORM_H

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTreeView;
class QWidget;

// The widgets of the transfer page at their fixed places (page 580 x 570), with their object names.
class TransferForm
{
public:
    void setupUi(QWidget *page);
    void retranslateUi(QWidget *page);

    QPushButton *pButPc = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QWidget *dropArea = nullptr;
    QLabel *labelDrop = nullptr;
    QLabel *labelImage = nullptr;
    QWidget *infoEspPc = nullptr;
    QLabel *labelInfoEspPc = nullptr;
    QLabel *labelIstruzioni = nullptr;
    QLabel *labelDescr = nullptr;
    QLabel *labelDriveLirano4 = nullptr;
    QLabel *labelPathLirano4 = nullptr;
    QTreeView *treeView = nullptr;
    QTableView *tableView = nullptr;
    QPushButton *pushBtnBack = nullptr;
    QPushButton *pushBtnForward = nullptr;
    QAction *actionDeleteSelectedItems = nullptr;

    // Styles of the drop zone: normal and while a drag hovers over it.
    static const char *const dropAreaNormalStyle;
    static const char *const dropAreaHighlightedStyle;
};

#endif // TRANSFERFORM_H
