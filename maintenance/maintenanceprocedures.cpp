#include "maintenanceprocedures.h"

#include "procedurehost.h"

#include <QDebug>

MaintenanceProcedures::MaintenanceProcedures(ProcedureHost *h, QObject *parent)
    : QObject(parent)
    , host(h)
{
}

MaintenanceProcedures::~MaintenanceProcedures() = default;

// Until the procedures are built each one only says it was asked for.
void MaintenanceProcedures::updateLiranoWithLastRelease()
{
    qInfo() << "MainWindow::updateLiranoWithLastRelease";
}

void MaintenanceProcedures::makeSecurityCopyOfSongs()
{
    qInfo() << "MainWindow::makeSecurityCopyOfSongs";
}

void MaintenanceProcedures::restoreSecurityCopyOfSongs()
{
    qInfo() << "MainWindow::restoreSecurityCopyOfSongs";
}

void MaintenanceProcedures::reinstallOpSysOnly()
{
    qInfo() << "MainWindow::reinstallOpSysOnly";
}

void MaintenanceProcedures::reinstallOpSysAndCleanSongs()
{
    qInfo() << "MainWindow::reinstallOpSysAndCleanSongs";
}

void MaintenanceProcedures::reinstallOpSysAndRestoreSongs()
{
    qInfo() << "MainWindow::reinstallOpSysAndRestoreSongs";
}
