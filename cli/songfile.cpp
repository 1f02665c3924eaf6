#include "songfile.h"

#include "fileops/regularfile.h"

#include <QFile>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString notASong(unsigned mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a song file");
    return QStringLiteral("is %1, not a song file").arg(RegularFile::kindOf(mode));
}

} // namespace

QString songFileProblem(const QString &path, const QString &cannotRead)
{
    QString why;
    const int fd = RegularFile::openForReading(path, &why);
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("no such file");
    if (!S_ISREG(st.st_mode))
        return notASong(st.st_mode);
    return cannotRead.arg(why);
}

QString songFileProblem(const QString &path, int openError, unsigned mode,
                        const QString &cannotRead)
{
    if (openError == 0)
        return notASong(mode);
    // The name as the open met it: gone (or behind a folder that cannot be searched), something
    // that is not a file, or a file the system will not open for us.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("no such file");
    if (!S_ISREG(st.st_mode))
        return notASong(st.st_mode);
    return cannotRead.arg(QString::fromLocal8Bit(std::strerror(openError)));
}
