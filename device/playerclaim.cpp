#include "playerclaim.h"

#include "device/mounttable.h"
#include "device/playerfacts.h"
#include "fileops/folderpaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

PlayerClaim PlayerClaim::take(const QString &drivePath)
{
    PlayerClaim claim;
    const MountTable::DriveVolume v = MountTable::volumeOfDrive(drivePath);
    if (!v.ok) {
        claim.m_refusal
                = v.refusal == MountTable::DriveVolume::PlainFolder ? PlainFolder : NotThePlayer;
        claim.m_reason = QStringLiteral("\"%1\" is not the player's own volume: %2")
                                 .arg(FolderPaths::withoutTrailingSlash(drivePath), v.reason);
        qWarning().noquote() << "PlayerClaim : refused," << claim.m_reason;
        return claim;
    }
    claim.lock(v.folder);
    return claim;
}

PlayerClaim PlayerClaim::forFile(const QString &path)
{
    PlayerClaim claim;
    QString folder = FolderPaths::canonical(QFileInfo(path).absolutePath());
    while (!folder.isEmpty() && !PlayerFacts::isVolumeName(QFileInfo(folder).fileName())) {
        const QString up = QFileInfo(folder).path();
        folder = up == folder ? QString() : up;
    }
    if (!folder.isEmpty())
        claim.lock(folder);
    return claim;
}

void PlayerClaim::lock(const QString &folder)
{
    m_lock = DriveLock::take(folder);
    if (m_lock.isHeld())
        return;
    const int err = m_lock.systemError();
    if (m_lock.outcome() == DriveLock::InUse) {
        m_refusal = InUse;
        m_reason = QStringLiteral("the player at \"%1\" is in use by another run (the app or "
                                  "another lirano4 command); let it end and try again")
                           .arg(folder);
    } else if (err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL) {
        // A file system without locks: the run goes on as it would have without them.
        qWarning().noquote() << "PlayerClaim : the drive" << folder
                             << "cannot be locked on this file system:" << std::strerror(err);
        return;
    } else {
        m_refusal = NotThePlayer;
        m_reason = QStringLiteral("the player's folder \"%1\" cannot be opened: %2")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(err)));
    }
    qWarning().noquote() << "PlayerClaim : refused," << m_reason;
}

QString PlayerClaim::text() const
{
    switch (m_refusal) {
    case NotRefused:
        return QString();
    case InUse:
        return QCoreApplication::translate(
                "PlayerClaim",
                "Lirano4 è già in uso da un'altra operazione (di questo programma, di un'altra "
                "sua finestra o del comando lirano4): attendere che finisca e riprovare. Non è "
                "stato modificato nulla.");
    case PlainFolder:
        return QCoreApplication::translate(
                "PlayerClaim",
                "La cartella LIRANO4 trovata è una cartella di un altro disco, non il disco di "
                "Lirano4: non è stato modificato nulla.");
    case NotThePlayer:
        break;
    }
    return QCoreApplication::translate("PlayerClaim",
                                       "La cartella LIRANO4 trovata non è il disco di Lirano4 (è "
                                       "sul disco del sistema o non si sa su quale disco sia): "
                                       "non è stato modificato nulla.");
}
