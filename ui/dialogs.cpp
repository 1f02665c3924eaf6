/*
 * Sends each question, notice and folder choice to one replaceable responder. The static
 * shorthands pack their arguments into a DialogRequest or pass them straight on, and instance()
 * decides who receives them: the installed responder, else the default one, else a stand-by that
 * only logs. That choice is made anew at every call, so a responder set later answers from the
 * next box on.
 */
#include "dialogs.h"

#include <QLoggingCategory>

namespace {

// Where nobody can answer: every box is said in the log and gets the escape answer.
class UnansweredDialogs : public Dialogs
{
public:
    Button ask(const DialogRequest &request) override
    {
        qWarning().noquote() << "No one to answer:" << request.title << "-" << request.text;
        // NoButton comes back even when the request names an escapeButton, so a caller that
        // compares with Yes or Ok matches neither.
        return NoButton;
    }
    QString chooseDirectory(QWidget *, const QString &caption, const QString &) override
    {
        qWarning().noquote() << "No one to choose a folder:" << caption;
        return QString();
    }
};

// Neither object is owned here: whoever sets one must keep it alive until it is replaced or
// cleared, since the next box calls through the pointer.
Dialogs *installed = nullptr;
Dialogs *fallback = nullptr;

void tell(Dialogs::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    // The pressed button is dropped, as Ok is the only one offered, but the call still returns
    // only when ask() does.
    Dialogs::box(parent, icon, title, text, {{Dialogs::Ok, QString()}}, Dialogs::Ok);
}

} // namespace

Dialogs::~Dialogs() = default;

void Dialogs::aboutFramework(QWidget *)
{ }

void Dialogs::notify(const DialogRequest &request)
{
    ask(request);
}

Dialogs *Dialogs::instance()
{
    // Built on the first call, so a box can be asked for before start-up has set a responder, and
    // the result is never null.
    static UnansweredDialogs unanswered;
    // With both set, `installed` wins; setInstance(nullptr) then brings `fallback` back, not the
    // logging responder.
    if (installed)
        return installed;
    return fallback ? fallback : &unanswered;
}

void Dialogs::setInstance(Dialogs *dialogs)
{
    installed = dialogs;
}

void Dialogs::setDefault(Dialogs *dialogs)
{
    fallback = dialogs;
}

Dialogs::Button Dialogs::box(QWidget *parent, Icon icon, const QString &title, const QString &text,
                             const Buttons &buttons, Button defaultButton, Button escapeButton)
{
    DialogRequest r;
    r.icon = icon;
    r.parent = parent;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    r.escapeButton = escapeButton;
    return instance()->ask(r);
}

void Dialogs::notice(QWidget *parent, const QString &title, const QString &text)
{
    DialogRequest r;
    r.icon = Information;
    r.parent = parent;
    r.title = title;
    r.text = text;
    r.buttons = {{Ok, QString()}};
    r.defaultButton = Ok;
    // Through notify(), so no answer reaches the caller and a responder may leave the box open.
    instance()->notify(r);
}

Dialogs::Button Dialogs::question(QWidget *parent, const QString &title, const QString &text,
                                  const Buttons &buttons, Button defaultButton)
{
    return box(parent, Question, title, text, buttons, defaultButton);
}

void Dialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    tell(Information, parent, title, text);
}

void Dialogs::warning(QWidget *parent, const QString &title, const QString &text)
{
    tell(Warning, parent, title, text);
}

void Dialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    tell(Critical, parent, title, text);
}

QString Dialogs::getExistingDirectory(QWidget *parent, const QString &caption,
                                      const QString &startDir)
{
    return instance()->chooseDirectory(parent, caption, startDir);
}
