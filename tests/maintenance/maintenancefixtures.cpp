/*
 * Lets tests find the source folder, from the environment or else a built-in default, and clear
 * away the download folder.
 */
#include "maintenancefixtures.h"

#include "maintenance/downloadmanager.h"

#include <QDir>

QString sourceDir()
{
    const QString env = qEnvironmentVariable("L4_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(L4_SOURCE_DIR_DEFAULT) : env;
}

void removeDownloadFolder()
{
    const QString folder = DownloadManager::downloadFolder();
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}
