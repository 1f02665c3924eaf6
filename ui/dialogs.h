#ifndef DIALOGS_H
#define DIALOGS_H

#include <QList>
#include <QPair>
#include <QString>

class QWidget;
struct DialogRequest;

// The one way the program asks the user anything. It needs no window system: the app installs
// the real boxes and choosers (WidgetDialogs), tests a scripted responder that answers from a queue
// and records what was asked, and the command-line tool one that answers from its flags. With none
// installed every question gets the escape answer and nothing is chosen.
class Dialogs
{
public:
    // The same values as the framework's standard buttons and icons, so the real boxes map one to
    // one.
    enum Button {
        NoButton = 0,
        Ok = 0x00000400,
        Yes = 0x00004000,
        YesToAll = 0x00008000,
        No = 0x00010000,
        NoToAll = 0x00020000,
        Cancel = 0x00400000,
    };
    enum Icon { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };
    using Buttons = QList<QPair<Button, QString>>;

    virtual ~Dialogs();

    // Shows the box and returns the button pressed (NoButton when the box was dismissed without
    // one of the offered buttons, which callers treat as the escape answer).
    virtual Button ask(const DialogRequest &request) = 0;

    // Folder chooser (folders only, links not resolved); returns the chosen folder or an empty
    // string when cancelled.
    virtual QString chooseDirectory(QWidget *parent, const QString &caption,
                                    const QString &startDir)
            = 0;

    // The framework's standard about box of itself (nothing where there is no window).
    virtual void aboutFramework(QWidget *parent);

    // A box that only tells, shown without waiting for its answer, so that work running under it
    // goes on. Where nothing can be left open (the default), it is asked like any other box.
    virtual void notify(const DialogRequest &request);

    static Dialogs *instance();
    // Installs a responder (not owned); nullptr restores the default.
    static void setInstance(Dialogs *dialogs);
    // The responder used when none is installed (not owned); the app sets the real boxes here.
    static void setDefault(Dialogs *dialogs);

    // Shorthands over ask(): any box, a question, and the boxes of one OK button.
    // escapeButton: what Escape (and closing the box) answers; NoButton leaves it to the
    // framework, which takes a button of the Cancel role.
    static Button box(QWidget *parent, Icon icon, const QString &title, const QString &text,
                      const Buttons &buttons, Button defaultButton, Button escapeButton = NoButton);
    static Button question(QWidget *parent, const QString &title, const QString &text,
                           const Buttons &buttons, Button defaultButton);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    static void critical(QWidget *parent, const QString &title, const QString &text);
    // An information box with one OK button through notify().
    static void notice(QWidget *parent, const QString &title, const QString &text);
    static QString getExistingDirectory(QWidget *parent, const QString &caption,
                                        const QString &startDir = QString());
};

// One request for a modal box: what the user is shown and which answers are offered.
struct DialogRequest
{
    Dialogs::Icon icon = Dialogs::NoIcon;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    // Offered buttons in order, each with its label ("Si", "Si,Tutti", ...). An empty label keeps
    // the framework's own text for that standard button.
    Dialogs::Buttons buttons;
    Dialogs::Button defaultButton = Dialogs::NoButton;
    Dialogs::Button escapeButton = Dialogs::NoButton;
};

#endif // DIALOGS_H
