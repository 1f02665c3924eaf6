#include "maintenancefixtures.h"

QString sourceDir()
{
    const QString env = qEnvironmentVariable("L4_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(L4_SOURCE_DIR_DEFAULT) : env;
}
