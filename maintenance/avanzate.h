#ifndef AVANZATE_H
#define AVANZATE_H

#include <QWidget>

// The advanced page: starts the six maintenance procedures of the main window.
class Avanzate : public QWidget
{
    Q_OBJECT
public:
    explicit Avanzate(QWidget *parent = nullptr);
    ~Avanzate() override;

signals:
    void updateLiranoWithLastRelease();
    void makeSecurityCopyOfSongs();
    void restoreSecurityCopyOfSongs();
    void reinstallOpSysOnly();
    void reinstallOpSysAndCleanSongs();
    void reinstallOpSysAndRestoreSongs();
    void backFromAvanzateToFirstMenu();
};

#endif // AVANZATE_H
