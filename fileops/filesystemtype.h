#ifndef FILESYSTEMTYPE_H
#define FILESYSTEMTYPE_H

// The kinds of file system that decide how a copy closes its source, how a flush covers a volume
// and who decides permissions, told by the type number statfs gives on Linux (f_type).
namespace FileSystemType {

// Every FUSE file system: its calls are answered by a process of its own.
inline bool isFuse(unsigned long type)
{
    return type == 0x65735546;
}

// NFS, SMB (old and new), CIFS and Ceph: each call waits for a server.
inline bool isNetworkShare(unsigned long type)
{
    return type == 0x6969 || type == 0x517B || type == 0xFF534D42 || type == 0xFE534D42
            || type == 0x00C36400;
}

// A FUSE volume on which the kernel itself decides every permission from the files' modes
// (mounted with default_permissions) and lets this process in whatever its user (allow_other, or
// the user who mounted it): its file system process is never asked, as on a kernel file system.
// `fd` is any file or folder on it. Linux only: false elsewhere and when it cannot be told.
bool fuseLeavesPermissionsToKernel(int fd);

} // namespace FileSystemType

#endif // FILESYSTEMTYPE_H
