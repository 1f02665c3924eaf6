#ifndef BLOCKSTACK_H
#define BLOCKSTACK_H

#include <functional>
#include <memory>
#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

// The small pieces the test devices (SlowPlayer, CutDevice) build their stacks from: running the
// system's tools, finding them, and watching the processes that serve a device.
namespace BlockStack {

// Runs `program` to its end; its exit status, -1 when it did not start, crashed or took longer
// than `timeoutMs` (it is killed then). Standard output and error go to `output`.
int run(const QString &program, const QStringList &args, QString *output = nullptr,
        int timeoutMs = 60000);
// Whether `tool` is on PATH or in /sbin, /usr/sbin.
bool installed(const QString &tool);
// fusermount3, or the older fusermount.
QString fuseUnmounter();
QByteArray readSmall(const QString &path);
bool writeSmall(const QString &path, const QByteArray &value);
// Whether the process lives (a zombie does not).
bool alive(long pid);
// The exfat-fuse process serving `device`, 0 when there is none.
long exfatDaemonOf(const QString &device);
// Polls `ready` every 10 ms until it holds; false when `process` ended first or time ran out.
bool waitFor(QProcess *process, const std::function<bool()> &ready, int timeoutMs = 10000);
// nbdfuse serving the NBD server at `socket` as the file <workDir>/nbd/disk (its name in *file),
// its pid file and log in workDir; false, the log in *error, when it did not come up. *fuse is
// the process either way, and the folder may be mounted even when it failed.
bool startNbdFuse(const QString &workDir, const QString &socket, std::unique_ptr<QProcess> *fuse,
                  QString *file, QString *error);
// Why nbdkit, nbdfuse, losetup, mkfs.exfat and mount.exfat-fuse cannot be used here, or empty.
QString nbdStackUnavailable();

} // namespace BlockStack

#endif // BLOCKSTACK_H
