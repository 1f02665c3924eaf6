/*
 * Turns requests for a message box or a folder chooser into one call on a replaceable responder.
 * The static shorthands fill a DialogRequest, or pass their arguments on, and go through
 * instance(), which gives the installed responder or else a built-in one that shows real Qt
 * widgets. The installed pointer is the only state shared between calls, so a change of responder
 * takes effect from the next call. With the built-in responder the caller waits until the box is
 * closed.
 */
#include "dialogs.h"

#include <QAbstractButton>
#include <QPushButton>

namespace {

// The window's own look: its light ground, black text, and its dark buttons with amber text
// (greyed while disabled); the default answer has an amber frame.
const char *const BoxStyle
        = "QMessageBox { background-color: rgb(238, 238, 238); }\n"
          "QMessageBox QLabel { color: rgb(0, 0, 0); background-color: rgba(0, 0, 0, 0); }\n"
          "QMessageBox QPushButton { background-color: rgb(51, 51, 51); color: rgb(249, 191, 0);"
          " border: 2px solid rgb(51, 51, 51); border-radius: 4px; padding: 4px 14px;"
          " min-width: 70px; min-height: 22px; }\n"
          "QMessageBox QPushButton:default { border-color: rgb(249, 191, 0); }\n"
          "QMessageBox QPushButton:focus { border-color: rgb(249, 191, 0); }\n"
          "QMessageBox QPushButton:pressed { background-color: rgb(85, 85, 85); }\n"
          "QMessageBox QPushButton:disabled { color: rgb(200, 200, 200); }\n";

class WidgetDialogs : public Dialogs
{
public:
    QMessageBox::StandardButton ask(const DialogRequest &request) override
    {
        QMessageBox box(request.icon, request.title, request.text, QMessageBox::NoButton,
                        request.parent);
        box.setStyleSheet(QLatin1String(BoxStyle));
        // Buttons are added in request order; Qt may still place them by role and platform.
        // addButton() gives nullptr for a value that is no standard button, hence the check before
        // the label is set.
        for (const auto &b : request.buttons) {
            QPushButton *button = box.addButton(b.first);
            if (button && !b.second.isEmpty())
                button->setText(b.second);
        }
        if (request.buttons.isEmpty())
            box.addButton(QMessageBox::Ok);
        // Must follow the adding of the buttons: Qt looks the default up among those already in
        // the box and ignores one that is not there.
        if (request.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(request.defaultButton);
        box.exec();
        // The answer is taken from the clicked button. Closing a box that has a single button
        // counts in Qt as pressing it, so a plain Ok box then returns Ok.
        QAbstractButton *clicked = box.clickedButton();
        return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
    }

    QString chooseDirectory(QWidget *parent, const QString &caption, const QString &startDir,
                            QFileDialog::Options options) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, startDir, options);
    }
};

Dialogs *installed = nullptr;

} // namespace

Dialogs::~Dialogs() = default;

void Dialogs::aboutFramework(QWidget *parent)
{
    // Does not pass through ask(), so a responder that must not open a real window has to override
    // this too.
    QMessageBox::aboutQt(parent);
}

Dialogs *Dialogs::instance()
{
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // throughout.
    static WidgetDialogs real;
    return installed ? installed : &real;
}

void Dialogs::setInstance(Dialogs *dialogs)
{
    // Only the pointer is kept: the responder must stay alive until another one or nullptr is set.
    installed = dialogs;
}

QMessageBox::StandardButton Dialogs::question(
        QWidget *parent, const QString &title, const QString &text,
        const QList<QPair<QMessageBox::StandardButton, QString>> &buttons,
        QMessageBox::StandardButton defaultButton)
{
    DialogRequest r;
    r.icon = QMessageBox::Question;
    r.parent = parent;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return instance()->ask(r);
}

// Shared body of the three one-button messages; they differ only in icon, and the answer is
// dropped.
static void tell(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    DialogRequest r;
    r.icon = icon;
    r.parent = parent;
    r.title = title;
    r.text = text;
    r.buttons = {{QMessageBox::Ok, QString()}};
    r.defaultButton = QMessageBox::Ok;
    Dialogs::instance()->ask(r);
}

void Dialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    tell(QMessageBox::Information, parent, title, text);
}

void Dialogs::warning(QWidget *parent, const QString &title, const QString &text)
{
    tell(QMessageBox::Warning, parent, title, text);
}

void Dialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    tell(QMessageBox::Critical, parent, title, text);
}

QString Dialogs::getExistingDirectory(QWidget *parent, const QString &caption,
                                      const QString &startDir, QFileDialog::Options options)
{
    return instance()->chooseDirectory(parent, caption, startDir, options);
}
