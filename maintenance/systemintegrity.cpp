/*
 * Joins each path of one fixed list to the drive path as plain text, adding no separator, and
 * returns those where nothing exists; a folder of that name counts as present.
 */
#include "systemintegrity.h"

#include <QFileInfo>

namespace SystemIntegrity {

const QStringList &requiredFiles()
{
    static const QStringList files {QStringLiteral("AUTOEXEC.BAT"),
                                    QStringLiteral("System/Lirano/Lirano.exe"),
                                    QStringLiteral("System/GuiProc/GuiProc.exe")};
    return files;
}

QStringList missingFiles(const QString &drivePath)
{
    QStringList missing;
    for (const QString &file : requiredFiles())
        if (!QFileInfo::exists(drivePath + file))
            missing << file;
    return missing;
}

} // namespace SystemIntegrity
