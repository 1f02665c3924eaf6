/*
 * Stands in for the program's dialogs in tests: the object installs itself as the Dialogs
 * instance, records the requests and answers from queues without showing a box. ask() records
 * first, then calls onAsk, then takes the answer, so the callback can still queue the answer to
 * the very request it was given.
 */
#include "scripteddialogs.h"

ScriptedDialogs::ScriptedDialogs()
{
    Dialogs::setInstance(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    Dialogs::setInstance(nullptr);
}

Dialogs::Button ScriptedDialogs::ask(const DialogRequest &request)
{
    asked.append(request);
    if (onAsk)
        onAsk(request);
    if (!answers.isEmpty())
        return answers.dequeue();
    return request.defaultButton;
}

QString ScriptedDialogs::chooseDirectory(QWidget *, const QString &caption, const QString &)
{
    directoryCaptions.append(caption);
    // A queue that has run out counts as cancelled.
    return directories.isEmpty() ? QString() : directories.dequeue();
}

void ScriptedDialogs::aboutFramework(QWidget *parent)
{
    // This box returns nothing, so no answer is taken from the queue.
    DialogRequest r;
    r.icon = Dialogs::Information;
    r.parent = parent;
    r.title = QStringLiteral("About Qt");
    asked.append(r);
    if (onAsk)
        onAsk(r);
}

QStringList ScriptedDialogs::titles() const
{
    QStringList t;
    for (const DialogRequest &r : asked)
        t << r.title;
    return t;
}

QStringList ScriptedDialogs::buttonLabels(const DialogRequest &request)
{
    QStringList labels;
    for (const auto &b : request.buttons)
        labels << b.second;
    return labels;
}
