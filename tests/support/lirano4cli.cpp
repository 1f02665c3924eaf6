/*
 * Finds the command-line tool and prepares a child's environment whose XDG_CONFIG_HOME leads to a
 * settings file written here, so the child takes its settings from the test's folder.
 */
#include "lirano4cli.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace Lirano4Cli {

QString binary()
{
    const QString dir = qEnvironmentVariable("L4_BIN_DIR",
                                             QCoreApplication::applicationDirPath() + "/../../bin");
    return dir + QStringLiteral("/lirano4");
}

QProcessEnvironment environment(const QString &configHome, const QString &mountRoot)
{
    // The folder comes first: QFile::open() creates a file, not its missing parents.
    QDir().mkpath(configHome + "/Travox");
    QFile conf(configHome + "/Travox/Lirano4Manager.conf");
    if (conf.open(QIODevice::WriteOnly))
        // The players of the tests are plain folders: simulated ones, as the demo's.
        conf.write("[Device]\nVolumesRoot=" + mountRoot.toUtf8() + "\nSimulatedVolume=true\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    return env;
}

} // namespace Lirano4Cli
