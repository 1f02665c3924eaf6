#include "userlock.h"

#include <QProcess>

namespace UserLock {

QString program()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("chflags");
#else
    return QStringLiteral("chmod");
#endif
}

QStringList arguments(const QString &path)
{
#ifdef Q_OS_MACOS
    // A relative name that starts with "-" is given as "./-name", never taken for an option.
    return {QStringLiteral("nouchg"),
            path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path};
#else
    // "--" keeps a path that starts with "-" from being read as an option.
    return {QStringLiteral("u+w"), QStringLiteral("--"), path};
#endif
}

bool isLocked(const struct stat &st)
{
#ifdef Q_OS_MACOS
    if (st.st_flags & UF_IMMUTABLE)
        return true;
#endif
    return !(st.st_mode & S_IWUSR);
}

Result clear(const QString &path, int timeoutMs)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program(), arguments(path), QIODevice::ReadOnly);
    Result result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished && process.state() != QProcess::NotRunning) {
        // A hanging program must not outlive the call.
        process.kill();
        process.waitForFinished(1000);
    }
    result.cleared = result.finished && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    return result;
}

} // namespace UserLock
