#ifndef SLOWPLAYER_H
#define SLOWPLAYER_H

#include <memory>
#include <QString>
#include <QTemporaryDir>

class QProcess;

// A player as slow as the real one: an exFAT volume on a block device that takes bytes at a USB
// player's pace. A RAM disk served by nbdkit (memory plugin, rate and delay filters) on a unix
// socket, shown as a file by nbdfuse, attached with losetup (direct I/O, so the computer keeps
// no second copy of what reaches the device), formatted with mkfs.exfat -L LIRANO4 and mounted
// with mount.exfat-fuse at <mountRoot>/LIRANO4. Needs root, /dev/fuse and loop devices. Torn down
// in reverse order in the destructor, also when the test failed.
//
//     SlowPlayer player(128, 20);
//     if (!player.isValid()) QSKIP(qPrintable(player.error()));
class SlowPlayer
{
public:
    // A volume of `sizeMiB` on a device that moves `rateMBps` megabytes a second (reads and
    // writes together), each write taking at least `writeDelayMs`.
    explicit SlowPlayer(int sizeMiB = 128, int rateMBps = 20, int writeDelayMs = 1);
    ~SlowPlayer();
    SlowPlayer(const SlowPlayer &) = delete;
    SlowPlayer &operator=(const SlowPlayer &) = delete;

    bool isValid() const { return m_mounted; }
    QString error() const { return m_error; }

    QString mountRoot() const { return m_root; }
    QString volumePath() const { return m_mountPoint; }
    QString drivePath() const { return m_mountPoint + QLatin1Char('/'); }
    // The loop device ("/dev/loop3") and its name in /sys/block ("loop3").
    QString device() const { return m_device; }
    QString deviceName() const;

    // What the block device has been handed so far (sectors completed, from /sys/block/<dev>/stat),
    // in bytes. Bytes that are still in the computer's memory are not counted.
    qint64 bytesWritten() const;
    qint64 bytesRead() const;

    // Lets at most `bytes` of this one disk wait in the computer's memory (strict_limit and
    // max_bytes of its write-back), as on a machine with little free memory. The old settings
    // come back with uncapWriteBack() or the destructor.
    bool capWriteBack(qint64 bytes = 64 * 1024 * 1024);
    void uncapWriteBack();

    // Writes out what waits for this disk and forgets what the computer has read of it, so the
    // next reads come from the slow device again.
    bool dropCaches();

    // What has gone of the player since it was made (its file-system process, the device's
    // server, the mount), in words; empty while all of it is there.
    QString whatIsGone() const;

    // Why a slow player cannot be had here, or empty when it can.
    static QString unavailableReason();

private:
    bool start(int sizeMiB, int rateMBps, int writeDelayMs);
    bool startServer(int sizeMiB, int rateMBps, int writeDelayMs);
    bool startFile();
    void tearDown();
    bool unmountVolume();
    long daemonPid() const;
    QString bdiFile(const char *name) const;

    QTemporaryDir m_tmp;
    std::unique_ptr<QTemporaryDir> m_socketDir;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_fuse;
    QString m_socket, m_fuseDir, m_file, m_root, m_mountPoint, m_device, m_error;
    bool m_fuseMounted = false;
    bool m_mounted = false;
    long m_daemon = 0;
    // The write-back settings found before capWriteBack(), to put back.
    QString m_oldStrictLimit, m_oldMaxBytes, m_oldMaxRatio;
    bool m_capped = false;
};

#endif // SLOWPLAYER_H
