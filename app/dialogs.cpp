#include "dialogs.h"

#include <QAbstractButton>
#include <QPushButton>

namespace {

class WidgetDialogs : public Dialogs
{
public:
    QMessageBox::StandardButton ask(const DialogRequest &request) override
    {
        QMessageBox box(request.icon, request.title, request.text, QMessageBox::NoButton,
                        request.parent);
        for (const auto &b : request.buttons) {
            QPushButton *button = box.addButton(b.first);
            if (button && !b.second.isEmpty())
                button->setText(b.second);
        }
        if (request.buttons.isEmpty())
            box.addButton(QMessageBox::Ok);
        if (request.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(request.defaultButton);
        box.exec();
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
    QMessageBox::aboutQt(parent);
}

Dialogs *Dialogs::instance()
{
    static WidgetDialogs real;
    return installed ? installed : &real;
}

void Dialogs::setInstance(Dialogs *dialogs)
{
    installed = dialogs;
}

QMessageBox::StandardButton
Dialogs::question(QWidget *parent, const QString &title, const QString &text,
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

static void tell(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                 const QString &text)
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
