#ifndef CUTDEVICE_H
#define CUTDEVICE_H

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <QString>
#include <QTemporaryDir>

class QProcess;

// A player whose cable can be pulled for real: the exFAT volume of a copy of an image, served by
// nbdkit (file plugin behind the l4cut filter of tests/support/cutfilter) on a unix socket, shown
// as a file by nbdfuse, attached with losetup (direct I/O) and mounted with mount.exfat-fuse at
// <mountRoot>/LIRANO4, as SlowPlayer builds it. Once cut, every request to the device fails and
// the image keeps what the device had received: whatever the computer still held (its page
// cache, the file system's own buffers) is lost, as on a pulled plug. Needs root.
//
//     CutDevice dev(golden);                 // a copy of the golden image, mounted
//     dev.cutAfterFlushes(3);                // or cutAfterWrites(n), or nothing: pulled at the end
//     dev.killOnCut(tool.processId());       // the program under test dies with the cable
//     ... the operation ...
//     const CutDevice::Repair fsck = dev.pull();   // torn down without a write more, fsck.exfat -y
//     dev.plugBack();                        // the same image on a plain loop: check, run again
class CutDevice
{
public:
    // Makes an exFAT image labelled LIRANO4 at `imagePath`, lets `fill` write its content through
    // a plain loop mount (given the volume folder) and unmounts it as a user ejects it.
    static bool makeImage(const QString &imagePath, int sizeMiB,
                          const std::function<bool(const QString &volume)> &fill,
                          QString *error = nullptr);
    // Why a cut device cannot be had here, or empty when it can.
    static QString unavailableReason();

    explicit CutDevice(const QString &image);
    ~CutDevice();
    CutDevice(const CutDevice &) = delete;
    CutDevice &operator=(const CutDevice &) = delete;

    bool isValid() const { return m_mounted; }
    QString error() const { return m_error; }
    QString mountRoot() const { return m_root; }
    QString volumePath() const { return m_mountPoint; }
    QString drivePath() const { return m_mountPoint + QLatin1Char('/'); }
    QString imagePath() const { return m_image; }

    // What the device has received since it was served (writes, zeroes and trims; flushes
    // answered), and whether the cable is cut.
    struct Counts
    {
        qint64 writes = -1;
        qint64 flushes = -1;
        bool cut = false;
    };
    Counts counts() const;
    // Arms the cut, counted from now: the device takes `n` more writes and fails every request
    // after them; or it answers `n` more flushes (n >= 1) and fails everything after the last.
    bool cutAfterWrites(qint64 n);
    bool cutAfterFlushes(qint64 n);
    bool hasCut() const { return counts().cut; }
    // Killed (SIGKILL) the moment the cut is seen, before the file system's process.
    void killOnCut(qint64 pid) { m_victim = pid; }

    // Pulls the plug (now, if the cut has not come yet): the program under test and the file
    // system's process killed, the mount detached, the loop device, nbdfuse and nbdkit let go,
    // so nothing more reaches the image; then fsck.exfat -y repairs it and fsck.exfat -n checks
    // that nothing is left to repair.
    struct Repair
    {
        int repairStatus = -1; // fsck.exfat -y: 0 clean, 1 repaired, more: not repaired
        int checkStatus = -1; // fsck.exfat -n afterwards: 0 clean
        QString output;
        bool repaired() const
        {
            return (repairStatus == 0 || repairStatus == 1) && checkStatus == 0;
        }
    };
    Repair pull();
    // The pulled image on a plain loop device at the same mount point (a fresh stack for the
    // checks and for the next run), read-only when asked.
    bool plugBack(bool readOnly = false);
    // Unmounts what plugBack() mounted, as a user ejects it.
    void eject();

private:
    bool startServer();
    bool startFile();
    bool attachAndMount(const QString &file, bool directIo, bool readOnly);
    bool arm(const QByteArray &how);
    void watch();
    void stopWatching();
    void unmountHard();
    void unmountPolitely();
    void detachLoop();
    void stopServer();

    QTemporaryDir m_tmp;
    std::unique_ptr<QTemporaryDir> m_socketDir;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_fuse;
    QString m_image, m_socket, m_fuseDir, m_file, m_arm, m_state, m_root, m_mountPoint, m_device,
            m_error;
    bool m_fuseMounted = false;
    bool m_mounted = false;
    std::atomic<long> m_daemon {0};
    std::atomic<qint64> m_victim {0};
    std::atomic<bool> m_stopWatch {false};
    std::thread m_watcher;
};

#endif // CUTDEVICE_H
