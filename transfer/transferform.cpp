/*
 * Builds the widgets of the transfer page at fixed pixel positions and keeps pointers to them in
 * the form's public members. setupUi() creates everything and calls retranslateUi() last, because
 * that method uses the members without checking them for null; it can run again by itself later.
 * The widgets end up owned by the page or by one another through Qt's parent links, so the form
 * deletes nothing. The fonts are copied from the globals while building, so those have to be set
 * before setupUi() runs.
 */
#include "transferform.h"
#include "ui/theme.h"

#include "ui/globals.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>

namespace {

const char *const dropAreaFormStyle = "border-style: dashed;\nborder-color: #515151;\n"
                                      "border-width: 2px;\n"
                                      "background-color: rgba(221, 221, 221, 127);";

QPushButton *themeButton(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QLatin1String(Theme::ButtonStyle));
    b->setFont(fBabes18);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

} // namespace

// Each style repeats the border because setStyleSheet() replaces the whole previous sheet; only
// the background differs, grey here and amber while highlighted, both about half opaque (127 of
// 255).
const char *const TransferForm::dropAreaNormalStyle
        = "border-style: dashed; border-color: #515151; border-width: 2px;background-color: "
          "rgba(221, 221, 221, 127);";
const char *const TransferForm::dropAreaHighlightedStyle
        = "border-style: dashed; border-color: #515151; border-width: 2px;background-color: "
          "rgba(249, 191, 0, 127);";

void TransferForm::setupUi(QWidget *page)
{
    page->setObjectName(QStringLiteral("Transfer"));
    page->resize(580, 570);

    pButPc = themeButton(page, "pButPc", QRect(0, 10, 140, 70));
    // This call replaces the sheet set by themeButton(), so ButtonStyle is repeated and the
    // centring rule is appended to it.
    pButPc->setStyleSheet(QLatin1String(Theme::ButtonStyle)
                          + QStringLiteral("* { text-align: center; }"));

    stackedWidget = new QStackedWidget(page);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setGeometry(145, 10, 435, 70);

    // Made without a parent because addWidget() below hands it to the stack. As the first page
    // added it gets index 0 and is the one shown at first.
    dropArea = new QWidget;
    dropArea->setObjectName(QStringLiteral("dropArea"));
    dropArea->setGeometry(0, 0, 435, 70);
    dropArea->setAttribute(Qt::WA_StyledBackground);
    dropArea->setStyleSheet(QLatin1String(dropAreaFormStyle));
    labelDrop = label(dropArea, "labelDrop", QRect(0, 0, 336, 70));
    // The sheet of dropArea has no selector and so reaches its children too; without the zero
    // border here the label would get a dashed frame of its own.
    labelDrop->setStyleSheet(QStringLiteral("color: #666666;\nborder: 0px;\nborder-radius: 0px;"));
    labelDrop->setAlignment(Qt::AlignCenter);
    labelDrop->setFont(fBabes14);
    labelImage = label(dropArea, "labelImage", QRect(336, 0, 100, 70));
    labelImage->setStyleSheet(QStringLiteral("border: 0px;"));
    labelImage->setPixmap(QPixmap(QStringLiteral(":/imgs/lirano88x60.png")));
    labelImage->setAlignment(Qt::AlignCenter);
    stackedWidget->addWidget(dropArea);

    infoEspPc = new QWidget;
    infoEspPc->setObjectName(QStringLiteral("infoEspPc"));
    infoEspPc->setGeometry(0, 0, 435, 70);
    labelInfoEspPc = label(infoEspPc, "labelInfoEspPc", QRect(0, 0, 435, 70));
    labelInfoEspPc->setStyleSheet(QStringLiteral("border: 0px;"));
    labelInfoEspPc->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelInfoEspPc->setIndent(15);
    labelInfoEspPc->setFont(fBabes14);
    stackedWidget->addWidget(infoEspPc);

    // Covers y 82 to 493 and so shares its space with the path row, the tree and the table. Those
    // are created later and therefore lie above it; nothing is hidden here.
    labelIstruzioni = label(page, "labelIstruzioni", QRect(-5, 82, 585, 411));
    labelIstruzioni->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelIstruzioni->setWordWrap(true);
    labelIstruzioni->setFont(fBabes14);

    labelDescr = label(page, "labelDescr", QRect(0, 95, 580, 25));
    labelDescr->setStyleSheet(QStringLiteral("color: black;"));
    labelDescr->setAlignment(Qt::AlignCenter);
    labelDescr->setFont(fBabes18);

    labelDriveLirano4 = label(page, "labelDriveLirano4", QRect(0, 121, 80, 29));
    labelDriveLirano4->setStyleSheet(QLatin1String(Theme::ColourStyle));
    labelDriveLirano4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // No margin or indent, so that the right-aligned text ends at x = 80, where labelPathLirano4
    // begins, and the two read as one path.
    labelDriveLirano4->setMargin(0);
    labelDriveLirano4->setIndent(0);
    labelDriveLirano4->setFont(fHelve11B);
    labelDriveLirano4->setText(QStringLiteral("LIRANO4:/"));

    labelPathLirano4 = label(page, "labelPathLirano4", QRect(80, 121, 500, 29));
    labelPathLirano4->setStyleSheet(QStringLiteral(
            "background-color: rgb(51, 51, 51);\n/*color: rgb(249,191,0);*/\ncolor: #EEEEEE"));
    labelPathLirano4->setIndent(1);
    labelPathLirano4->setFont(fHelve11);

    treeView = new QTreeView(page);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setGeometry(0, 155, 175, 345);
    treeView->setStyleSheet(QStringLiteral(
            "show-decoration-selected: 1;\nselection-color: rgba(249, 191, 0, 255);\n"
            "selection-background-color: rgb(51, 51, 51);"));
    treeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    treeView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeView->setIndentation(10);
    // With stretching off the column keeps its own width, so one wider than the 175 pixel view can
    // be scrolled sideways.
    treeView->header()->setStretchLastSection(false);

    tableView = new QTableView(page);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setGeometry(175, 155, 405, 345);
    tableView->setStyleSheet(QStringLiteral("selection-color: rgba(249, 191, 0, 255);\n"
                                            "selection-background-color: rgb(51, 51, 51);"));
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setShowGrid(false);
    // The context menu is built from the table's own actions, so adding the delete action below
    // also puts it in the menu.
    tableView->setContextMenuPolicy(Qt::ActionsContextMenu);

    pushBtnBack = themeButton(page, "pushBtnBack", QRect(0, 510, 230, 50));
    pushBtnForward = themeButton(page, "pushBtnForward", QRect(350, 510, 230, 50));
    pushBtnForward->setEnabled(false);

    actionDeleteSelectedItems = new QAction(page);
    actionDeleteSelectedItems->setObjectName(QStringLiteral("actionDeleteSelectedItems"));
    actionDeleteSelectedItems->setIcon(QIcon(QStringLiteral(":/imgs/chiudi.png")));
    actionDeleteSelectedItems->setShortcut(QKeySequence(QStringLiteral("Del")));
    // The Delete key acts on the table's selection only while the table has the focus.
    actionDeleteSelectedItems->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut context refers to the widget the action is added to, so it has to be the table;
    // the page stays the action's owner.
    tableView->addAction(actionDeleteSelectedItems);

    page->setAcceptDrops(true);
    retranslateUi(page);
}

// Needs the widgets of setupUi(). The Italian texts are the lookup keys in the context "Transfer"
// and are shown as they are when no translation is found, while "IstruzioniTransfer" is a bare key
// that would then appear literally. The drive name and the shown path are left untouched.
void TransferForm::retranslateUi(QWidget *)
{
    pButPc->setText(QCoreApplication::translate("Transfer", "ESPLORA\nPC"));
    labelDrop->setText(QCoreApplication::translate(
            "Transfer", "Trascina Qui File e Cartelle\nPer copiarli nel Lirano4"));
    labelInfoEspPc->setText(
            QCoreApplication::translate("Transfer", "Clicca su \"ESPLORA PC\" ... e"));
    labelIstruzioni->setText(QCoreApplication::translate("Transfer", "IstruzioniTransfer"));
    labelDescr->setText(QCoreApplication::translate(
            "Transfer", "SELEZIONA LA CARTELLA DI DESTINAZIONE SUL LIRANO4"));
    pushBtnBack->setText(QCoreApplication::translate("Transfer", "INDIETRO"));
    pushBtnForward->setText(QCoreApplication::translate("Transfer", "FINE"));
    actionDeleteSelectedItems->setText(
            QCoreApplication::translate("Transfer", "Cancella selezionati"));
    actionDeleteSelectedItems->setToolTip(
            QCoreApplication::translate("Transfer", "Elimina i file e cartelle selezionate"));
}
