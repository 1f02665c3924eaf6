#ifndef SYSTEMINTEGRITY_H
#define SYSTEMINTEGRITY_H

#include <QString>
#include <QStringList>

// The player's own system files that must be on its disk for it to start: the start file and its
// two programs. The check page and `lirano4 check` test the same list.
namespace SystemIntegrity {

// Paths below the drive path, in the order they are tested.
const QStringList &requiredFiles();

// Those of requiredFiles() not found below `drivePath` (which ends with "/"), in the same order;
// empty when the system is whole. Only their presence is tested, not their contents.
QStringList missingFiles(const QString &drivePath);

} // namespace SystemIntegrity

#endif // SYSTEMINTEGRITY_H
