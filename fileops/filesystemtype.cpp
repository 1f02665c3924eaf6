/*
 * Decides whether the kernel alone checks permissions on the FUSE volume that holds an open file.
 * The device number from fstat picks the volume's line in this process's mount table, and the
 * options at the end of that line give the answer. Whatever cannot be read or found counts as no.
 */
#include "filesystemtype.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace FileSystemType {

bool fuseLeavesPermissionsToKernel(int fd)
{
#ifdef Q_OS_LINUX
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    // The options of the volume's super block, on its line of mountinfo: "id parent maj:min root
    // point options [tags...] - type source super-options".
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray device
            = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The shortest usable line has ten fields, with the dash at index 6. The empty piece after
        // the last newline is dropped here too.
        if (fields.size() < 10 || fields.at(2) != device)
            continue;
        // Optional tags push the dash along: one tag puts it at 7, the type at 8 and the super
        // options at 10.
        const int dash = fields.indexOf("-", 6);
        if (dash < 0 || dash + 3 >= fields.size() || !fields.at(dash + 1).startsWith("fuse"))
            return false;
        bool kernelDecides = false, allowOther = false;
        long user = -1, group = -1;
        for (const QByteArray &option : fields.at(dash + 3).split(',')) {
            if (option == "default_permissions")
                kernelDecides = true;
            else if (option == "allow_other")
                allowOther = true;
            else if (option.startsWith("user_id="))
                user = option.mid(8).toLong();
            else if (option.startsWith("group_id="))
                group = option.mid(9).toLong();
        }
        // Without allow_other the kernel refuses every other user, real or effective.
        const bool mounter = long(::getuid()) == user && long(::geteuid()) == user
                && long(::getgid()) == group && long(::getegid()) == group;
        return kernelDecides && (allowOther || mounter);
    }
    return false;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

} // namespace FileSystemType
