/*
 * Shows each DialogRequest as a themed QMessageBox, filled the same way whether it is asked or
 * only told. ask() blocks until the box is closed and returns the answer, while notify() leaves
 * its box open and remembers the latest one. makeDefault() must run before these boxes replace the
 * logging responder.
 */
#include "widgetdialogs.h"

#include "theme.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

void fill(QMessageBox &box, const DialogRequest &request)
{
    box.setIcon(QMessageBox::Icon(request.icon));
    box.setWindowTitle(request.title);
    box.setText(request.text);
    box.setStyleSheet(QLatin1String(Theme::BoxStyle));
    for (const auto &b : request.buttons) {
        // The buttons go in before the default and escape answers are set below, because
        // QMessageBox ignores a standard button it does not hold yet.
        QPushButton *button = box.addButton(QMessageBox::StandardButton(b.first));
        if (button && !b.second.isEmpty())
            button->setText(b.second);
    }
    if (request.buttons.isEmpty())
        box.addButton(QMessageBox::Ok);
    if (request.defaultButton != Dialogs::NoButton)
        box.setDefaultButton(QMessageBox::StandardButton(request.defaultButton));
    if (request.escapeButton != Dialogs::NoButton)
        box.setEscapeButton(QMessageBox::StandardButton(request.escapeButton));
}

} // namespace

Dialogs::Button WidgetDialogs::ask(const DialogRequest &request)
{
    QMessageBox box(request.parent);
    fill(box, request);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // Null when the box was dismissed and Qt had no escape button to take as clicked.
    return clicked ? Button(box.standardButton(clicked)) : NoButton;
}

void WidgetDialogs::notify(const DialogRequest &request)
{
    // Turns null by itself once the box is deleted. Only the latest box is kept: after notices A
    // and B, another A opens a new box.
    static QPointer<QMessageBox> open;
    if (open && open->isVisible() && open->windowTitle() == request.title) {
        open->raise();
        return;
    }
    auto *box = new QMessageBox(request.parent);
    // The box outlives this call, so it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    fill(*box, request);
    open = box;
    box->open();
}

QString WidgetDialogs::chooseDirectory(QWidget *parent, const QString &caption,
                                       const QString &startDir)
{
    return QFileDialog::getExistingDirectory(parent, caption, startDir,
                                             QFileDialog::ShowDirsOnly
                                                     | QFileDialog::DontResolveSymlinks);
}

void WidgetDialogs::aboutFramework(QWidget *parent)
{
    QMessageBox::aboutQt(parent);
}

void WidgetDialogs::makeDefault()
{
    // Static because setDefault() keeps only the pointer.
    static WidgetDialogs real;
    Dialogs::setDefault(&real);
}
