#ifndef DIALOGS_H
#define DIALOGS_H

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>

class QWidget;

// One request for a modal box: what the user is shown and which answers are offered.
struct DialogRequest
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    // Offered buttons in order, each with its label ("Si", "Si,Tutti", ...). An empty label keeps the
    // framework's own text for that standard button.
    QList<QPair<QMessageBox::StandardButton, QString>> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// The one way the program asks the user anything. The default instance shows real boxes and choosers;
// tests install a scripted responder that answers from a queue and records what was asked.
class Dialogs
{
public:
    virtual ~Dialogs();

    // Shows the box and returns the button pressed (QMessageBox::NoButton when the box was dismissed
    // without one of the offered buttons, which callers treat as the escape answer).
    virtual QMessageBox::StandardButton ask(const DialogRequest &request) = 0;

    // Directory chooser; returns the chosen folder or an empty string when cancelled.
    virtual QString chooseDirectory(QWidget *parent, const QString &caption, const QString &startDir,
                                    QFileDialog::Options options)
            = 0;

    // The framework's standard about box of itself.
    virtual void aboutFramework(QWidget *parent);

    static Dialogs *instance();
    // Installs a responder (not owned); nullptr restores the real boxes.
    static void setInstance(Dialogs *dialogs);

    // Shorthands over ask().
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title,
                                                const QString &text,
                                                const QList<QPair<QMessageBox::StandardButton, QString>> &buttons,
                                                QMessageBox::StandardButton defaultButton);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    static void critical(QWidget *parent, const QString &title, const QString &text);
    static QString getExistingDirectory(QWidget *parent, const QString &caption,
                                        const QString &startDir = QString(),
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly
                                                | QFileDialog::DontResolveSymlinks);
};

#endif // DIALOGS_H
