/*
 * Opens files for reading and turns away anything but regular files. openForReading() makes the
 * checks, open() hands its descriptor to a QFile, and readAll() builds on open(). A failure passes
 * its sentence up through *why, which may be null. readAt() stands apart and works on a descriptor
 * the caller already has.
 */
#include "regularfile.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

QString kindOf(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return QString();
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFIFO:
        return QStringLiteral("a named pipe");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("a device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("not a regular file");
    }
}

int openForReading(const QString &path, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        if (why)
            *why = QStringLiteral("no file name");
        return -1;
    }
    // Non-blocking: opening a pipe with no writer returns at once instead of waiting.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st;
    // The test looks at the open descriptor, not at the path again, so another file put under the
    // same name in between cannot change the answer.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = QStringLiteral("%1 is %2, not a regular file")
                           .arg(path, kindOf(unsigned(st.st_mode)));
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK stays: it means nothing to a regular file, and clearing it would cost two calls
    // per file on the hot paths.
    return fd;
}

bool open(QFile &file, const QString &path, QString *why)
{
    const int fd = openForReading(path, why);
    if (fd < 0)
        return false;
    // Once this succeeds the QFile closes the descriptor; after a failure it still belongs to this
    // function, which closes it below.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (why)
            *why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool readAll(const QString &path, QByteArray *bytes, qint64 maxBytes, QString *why)
{
    QFile file;
    if (!open(file, path, why))
        return false;
    const qint64 size = file.size();
    // Checked before the read, so an oversized file is not loaded first. A file of exactly
    // maxBytes passes.
    if (size > maxBytes) {
        if (why)
            *why = QStringLiteral("%1 is too big (%2 bytes)").arg(path).arg(size);
        return false;
    }
    *bytes = file.read(size);
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

qint64 readAt(int fd, void *to, qint64 count, qint64 offset)
{
    char *into = static_cast<char *>(to);
    qint64 got = 0;
    while (got < count) {
        // With count 10 at offset 100, a first read of 4 bytes is followed by one for 6 at 104.
        // The descriptor's own position does not move.
        const ssize_t r = ::pread(fd, into + got, size_t(count - got), off_t(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

} // namespace RegularFile
