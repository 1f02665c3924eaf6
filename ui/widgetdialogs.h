#ifndef WIDGETDIALOGS_H
#define WIDGETDIALOGS_H

#include "dialogs.h"

// The real boxes and folder chooser of the window system, in the window's theme.
class WidgetDialogs : public Dialogs
{
public:
    Button ask(const DialogRequest &request) override;
    QString chooseDirectory(QWidget *parent, const QString &caption,
                            const QString &startDir) override;
    void aboutFramework(QWidget *parent) override;
    // Window-modal and left open: the call returns at once. A second notice of the same title
    // while the first is still open raises that one.
    void notify(const DialogRequest &request) override;

    // Makes the real boxes the default responder of the process.
    static void makeDefault();
};

#endif // WIDGETDIALOGS_H
