#ifndef LIRANO4CLI_H
#define LIRANO4CLI_H

#include <QProcessEnvironment>
#include <QString>

// The real `lirano4` tool for tests that run it as a child process.
namespace Lirano4Cli {

// build/bin/lirano4 (from L4_BIN_DIR, which l4_add_test sets).
QString binary();
// The environment for a child: its own settings below `configHome`, in which discovery looks
// for the player in `mountRoot` and a plain folder named LIRANO4 is taken for the player
// ("Device/SimulatedVolume"; a volume mounted there is still checked).
QProcessEnvironment environment(const QString &configHome, const QString &mountRoot);

} // namespace Lirano4Cli

#endif // LIRANO4CLI_H
