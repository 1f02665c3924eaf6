#ifndef PLAYERVOLUME_H
#define PLAYERVOLUME_H

#include <memory>
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A simulated player volume: a folder named LIRANO4 (or another label) under a temporary mount
// root, marked as the simulated player in the settings. pointSettingsHere() makes discovery look
// in that root, so the code under test finds the "player".
class PlayerVolume
{
public:
    // Builds the volume folder under a fresh temporary mount root.
    explicit PlayerVolume(const QString &label = QStringLiteral("LIRANO4"));
    // Uses an existing folder (for example a mounted exFAT volume) as the volume; mountRoot is its
    // parent.
    static PlayerVolume onFolder(const QString &volumeFolder);

    bool isValid() const { return !m_volume.isEmpty(); }
    QString mountRoot() const { return m_root; }
    QString volumePath() const { return m_volume; } // without the trailing "/"
    QString drivePath() const { return m_volume + QLatin1Char('/'); } // the drive-path form

    // Sets "Device/VolumesRoot" to this volume's mount root (call with test-mode settings enabled).
    void pointSettingsHere() const;
    // Has the program take the plain folder `folder` for the player (setting
    // "Device/SimulatedVolume"), as every volume this builder makes is; a test that sets the
    // setting itself afterwards decides alone.
    static void markSimulated(const QString &folder);

    // AUTOEXEC.BAT, System/Lirano/Lirano.exe, System/GuiProc/GuiProc.exe.
    void addSystemFiles();
    // Writes a file (parent folders created) and returns its absolute path.
    QString addFile(const QString &relativePath, const QByteArray &content = QByteArray("x"));
    QString addFolder(const QString &relativePath);
    // A playlist in System/Playlist with the given lines joined by lineEnd.
    QString addPlaylist(const QString &name, const QStringList &lines,
                        const QByteArray &lineEnd = QByteArray("\r\n"));

    QString path(const QString &relativePath) const
    {
        return m_volume + QLatin1Char('/') + relativePath;
    }
    bool exists(const QString &relativePath) const;
    QByteArray read(const QString &relativePath) const;

    // Every file below the volume: relative path -> SHA-1 of its bytes. The record the optimizer
    // keeps for `lirano4 undo` is the program's, not the user's, and is left out.
    QMap<QString, QByteArray> snapshot() const;
    // Same, keyed by content hash: hash -> relative paths (a moved file keeps its hash).
    static QMap<QByteArray, QStringList> byHash(const QMap<QString, QByteArray> &snapshot);

private:
    struct Bare
    {
    };
    explicit PlayerVolume(Bare) { }
    std::shared_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    QString m_volume;
};

// Every entry below `folder`, hidden ones and links included (never followed): relative path ->
// "folder", "link TARGET" or "file SHA1".
QMap<QString, QByteArray> entriesBelow(const QString &folder);

// Whether a path relative to the volume is in the optimizer's record for the undo.
bool isUndoRecord(const QString &relativePath);

// Player path form of a relative path: "\sdmemory\" + path with "/" turned into "\".
QString playerPathOf(const QString &relativePath);

#endif // PLAYERVOLUME_H
