/*
 * Answers dialog requests with modal Qt windows. After makeDefault() has registered the one static
 * object, requests reach it through Dialogs::instance() as long as no other responder is
 * installed.
 */
#include "widgetdialogs.h"

#include "theme.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

Dialogs::Button WidgetDialogs::ask(const DialogRequest &request)
{
    // The plain casts here and below rely on the enums of Dialogs having the values of
    // QMessageBox.
    QMessageBox box(QMessageBox::Icon(request.icon), request.title, request.text,
                    QMessageBox::NoButton, request.parent);
    box.setStyleSheet(QLatin1String(Theme::BoxStyle));
    for (const auto &b : request.buttons) {
        QPushButton *button = box.addButton(QMessageBox::StandardButton(b.first));
        if (button && !b.second.isEmpty())
            button->setText(b.second);
    }
    if (request.buttons.isEmpty())
        box.addButton(QMessageBox::Ok);
    if (request.defaultButton != NoButton)
        box.setDefaultButton(QMessageBox::StandardButton(request.defaultButton));
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // Without a clicked button there is nothing to convert, so the caller gets NoButton.
    return clicked ? Button(box.standardButton(clicked)) : NoButton;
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
    // Static because setDefault() stores just the pointer; repeated calls register the same
    // object.
    static WidgetDialogs real;
    Dialogs::setDefault(&real);
}
