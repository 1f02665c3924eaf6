#ifndef MAINTENANCEPROCEDURES_H
#define MAINTENANCEPROCEDURES_H

#include <QObject>
#include <QString>

class ProcedureHost;

// The six maintenance procedures and their steps. The main window owns one and its slots of the
// same names forward here.
class MaintenanceProcedures : public QObject
{
    Q_OBJECT
public:
    explicit MaintenanceProcedures(ProcedureHost *host, QObject *parent = nullptr);
    ~MaintenanceProcedures() override;

    // True while one of the procedures runs (a second one is refused meanwhile).
    bool isRunning() const { return running; }

public slots:
    void updateLiranoWithLastRelease();
    void makeSecurityCopyOfSongs();
    void restoreSecurityCopyOfSongs();
    void reinstallOpSysOnly();
    void reinstallOpSysAndCleanSongs();
    void reinstallOpSysAndRestoreSongs();

private:
    ProcedureHost *host;
    bool running = false;
};

#endif // MAINTENANCEPROCEDURES_H
