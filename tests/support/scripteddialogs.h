#ifndef SCRIPTEDDIALOGS_H
#define SCRIPTEDDIALOGS_H

#include "ui/dialogs.h"

#include <QQueue>
#include <functional>
#include <QStringList>

// Answers every box from a queue and records what the user was asked. Installed for its lifetime.
// An empty queue answers with the request's default button (or NoButton when it has none).
class ScriptedDialogs : public Dialogs
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    Dialogs::Button ask(const DialogRequest &request) override;
    QString chooseDirectory(QWidget *parent, const QString &caption,
                            const QString &startDir) override;
    // Recorded in `asked` with the title "About Qt" and the Information icon.
    void aboutFramework(QWidget *parent) override;

    // Queue of answers for ask(); consumed in order.
    QQueue<Dialogs::Button> answers;
    // Queue of folders for chooseDirectory(); an empty string means "cancelled".
    QQueue<QString> directories;
    // Called for each request before the answer is taken (for example to press STOP meanwhile).
    std::function<void(const DialogRequest &)> onAsk;

    QList<DialogRequest> asked;   // every box shown, in order
    QStringList directoryCaptions; // every chooser shown, in order

    // Titles of every box asked so far.
    QStringList titles() const;
    // Labels of the buttons of one request, in order ("Si", "No", ...).
    static QStringList buttonLabels(const DialogRequest &request);
};

#endif // SCRIPTEDDIALOGS_H
