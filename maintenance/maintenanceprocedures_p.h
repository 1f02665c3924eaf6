#ifndef MAINTENANCEPROCEDURES_P_H
#define MAINTENANCEPROCEDURES_P_H

// What the files of MaintenanceProcedures share: the procedures of the advanced page
// (maintenanceprocedures.cpp), song backup and restore (backuprestore.cpp) and the system
// software's installation (installation.cpp). Not for use outside them.
#include "ui/dialogs.h"

#include <QString>

class QWidget;

namespace ProcedureShared {

const char *const OkText = "Ok";

// True, said in the log, when the disk at `path` is read-only.
bool readOnlyDisk(const QString &path, const char *who);
// The action label's texts of steps that more than one procedure takes.
QString lookingForPlayerText();
QString transferringSystemText();
// Why a step refused to change the player, for its failure box.
QString readOnlyReason();
QString playerFullReason();
void processEvents();
// A box of one button that only tells.
void tell(QWidget *parent, Dialogs::Icon icon, const QString &title, const QString &text,
          const QString &okLabel = QString::fromLatin1(OkText));

} // namespace ProcedureShared

#endif // MAINTENANCEPROCEDURES_P_H
