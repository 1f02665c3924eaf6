#include "songfile.h"

#include "fileops/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

QString songFileProblem(const QString &path, const QString &cannotRead)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("is a folder, not a song file");
    QString why;
    const int fd = RegularFile::openForReading(path, &why);
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return QStringLiteral("is %1, not a song file").arg(RegularFile::kindOf(st.st_mode));
    return cannotRead.arg(why);
}
