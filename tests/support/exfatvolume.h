#ifndef EXFATVOLUME_H
#define EXFATVOLUME_H

#include <QString>
#include <QTemporaryDir>

// A real exFAT volume: an image made with mkfs.exfat, attached with losetup and mounted with
// mount.exfat-fuse at <mountRoot>/<mountName> (the label unless given). Needs root. Unmounted and
// detached in the destructor, also when the test failed.
//
//     ExfatVolume vol(16);
//     if (!vol.isValid()) QSKIP(qPrintable(vol.error()));
class ExfatVolume
{
public:
    explicit ExfatVolume(int sizeMiB = 64, const QString &label = QStringLiteral("LIRANO4"),
                         const QString &mountName = QString());
    ~ExfatVolume();
    ExfatVolume(const ExfatVolume &) = delete;
    ExfatVolume &operator=(const ExfatVolume &) = delete;

    bool isValid() const { return m_mounted; }
    QString error() const { return m_error; }

    QString mountRoot() const { return m_root; }
    QString volumePath() const { return m_mountPoint; }
    QString drivePath() const { return m_mountPoint + QLatin1Char('/'); }
    QString device() const { return m_device; }
    QString imagePath() const { return m_image; }

    // Simulates pulling the plug: unmounts at once. When files are still open on it (the code
    // under test in the middle of an operation), the mount is detached and its file-system
    // process ended, as when the device goes away: what was written so far stays on the image,
    // every further access through an open file fails, and the mount folder is left behind as an
    // empty folder of the computer's own disk. Returns true when it is gone.
    bool unplug();
    // Mounts the same image again at the same place.
    bool replug(bool readOnly = false);
    // Remounts read-only.
    bool remountReadOnly();

    // Why exFAT volumes cannot be had here, or empty when they can.
    static QString unavailableReason();

private:
    bool mount(bool readOnly);
    // Process id of the file-system process serving this mount, 0 when none is found.
    long daemonPid() const;
    QTemporaryDir m_tmp;
    QString m_root, m_mountPoint, m_image, m_device, m_error;
    bool m_mounted = false;
};

#endif // EXFATVOLUME_H
