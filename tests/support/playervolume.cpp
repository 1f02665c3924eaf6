/*
 * Builds a folder tree that stands for the player, fills it with files and reads it back for
 * comparison. The constructor makes a temporary root with the volume folder in it and registers
 * that folder in the settings; onFolder() wraps an existing folder and registers nothing. The
 * functions that add files go through path(), and snapshot() or entriesBelow() turn the tree into
 * a map that can be compared before and after an operation. Copies share the temporary folder,
 * which lasts as long as the last of them.
 */
#include "playervolume.h"
#include "temporaryfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

// Tests make names that are not valid UTF-8 on the volume: removed byte for byte at the end.
PlayerVolume::PlayerVolume(const QString &label) : m_tmp(std::make_shared<TemporaryFolder>())
{
    // On a failure here or in mkpath() below, m_volume stays empty, which is what isValid() tests.
    if (!m_tmp->isValid())
        return;
    m_root = m_tmp->path();
    const QString volume = m_root + QLatin1Char('/') + label;
    if (QDir().mkpath(volume)) {
        m_volume = volume;
        markSimulated(volume);
    }
}

void PlayerVolume::markSimulated(const QString &folder)
{
    // A plain folder stands for the player only through this setting, as the demo's does; the
    // folders of earlier tests that are gone are dropped from it.
    QSettings s(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
    const QString key = QStringLiteral("Device/SimulatedVolume");
    const QVariant value = s.value(key);
    if (value.type() == QVariant::Bool && value.toBool())
        return;
    QStringList folders;
    if (value.type() != QVariant::Bool)
        for (const QString &f : value.toStringList())
            if (QDir::isAbsolutePath(f) && QFileInfo(f).isDir())
                folders << f;
    // The canonical path resolves links, so a folder reached by two spellings is listed once. The
    // folder must exist by now, since canonicalFilePath() gives an empty string otherwise.
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (!folders.contains(real))
        folders << real;
    s.setValue(key, folders);
    // Written out at once, so that a child process started next reads the new list.
    s.sync();
}

PlayerVolume PlayerVolume::onFolder(const QString &volumeFolder)
{
    // Bare selects the constructor that makes no temporary folder: m_tmp stays null, and the
    // caller's folder outlives this object.
    PlayerVolume v {Bare {}};
    QFileInfo fi(volumeFolder);
    v.m_volume = fi.absoluteFilePath();
    v.m_root = fi.absolutePath();
    return v;
}

void PlayerVolume::pointSettingsHere() const
{
    QSettings s(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
    // Replaces the roots set before, so a volume made earlier under another root drops out of the
    // setting.
    s.setValue(QStringLiteral("Device/VolumesRoot"), QStringList {m_root});
    s.sync();
}

void PlayerVolume::addSystemFiles()
{
    addFile(QStringLiteral("AUTOEXEC.BAT"), "@echo off\r\nSystem\\Lirano\\Lirano.exe\r\n");
    addFile(QStringLiteral("System/Lirano/Lirano.exe"), "MZ lirano");
    addFile(QStringLiteral("System/GuiProc/GuiProc.exe"), "MZ guiproc");
}

QString PlayerVolume::addFile(const QString &relativePath, const QByteArray &content)
{
    const QString p = path(relativePath);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return p;
}

QString PlayerVolume::addFolder(const QString &relativePath)
{
    const QString p = path(relativePath);
    QDir().mkpath(p);
    return p;
}

QString PlayerVolume::addPlaylist(const QString &name, const QStringList &lines,
                                  const QByteArray &lineEnd)
{
    QByteArray content;
    // The last line gets its ending too: "a" and "b" with the default ending give "a\r\nb\r\n".
    for (const QString &l : lines)
        content += l.toUtf8() + lineEnd;
    return addFile(QStringLiteral("System/Playlist/") + name, content);
}

bool PlayerVolume::exists(const QString &relativePath) const
{
    return QFileInfo::exists(path(relativePath));
}

QByteArray PlayerVolume::read(const QString &relativePath) const
{
    QFile f(path(relativePath));
    // An empty result means an empty file or one that did not open; exists() tells a missing file
    // apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QMap<QString, QByteArray> entriesBelow(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The extra 1 skips the slash: below "/tmp/v", "/tmp/v/System/a" becomes "System/a". So
        // `folder` must come without a trailing slash.
        const QString rel = path.mid(folder.size() + 1);
        struct stat st;
        // lstat() looks at the link itself, so a link to a folder is recorded as a link and a
        // dangling one still appears.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            out.insert(rel, "link " + QFile::symLinkTarget(path).toUtf8());
        } else if (S_ISDIR(st.st_mode)) {
            out.insert(rel, "folder");
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            out.insert(rel,
                       "file "
                               + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                                         .toHex());
        }
    }
    return out;
}

bool isUndoRecord(const QString &relativePath)
{
    // The slash in the prefix keeps a neighbour such as ".l4optimizer.undo2" out of the match.
    return relativePath == QLatin1String(".l4optimizer.undo")
            || relativePath.startsWith(QLatin1String(".l4optimizer.undo/"));
}

QMap<QString, QByteArray> PlayerVolume::snapshot() const
{
    QMap<QString, QByteArray> files;
    QDir base(m_volume);
    // Folders are not listed, so adding or removing an empty one leaves the snapshot equal;
    // entriesBelow() does show it.
    QDirIterator it(m_volume, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (isUndoRecord(base.relativeFilePath(p)))
            continue;
        QFile f(p);
        QCryptographicHash h(QCryptographicHash::Sha1);
        if (f.open(QIODevice::ReadOnly))
            h.addData(&f);
        files.insert(base.relativeFilePath(p), h.result().toHex());
    }
    return files;
}

QMap<QByteArray, QStringList> PlayerVolume::byHash(const QMap<QString, QByteArray> &snapshot)
{
    QMap<QByteArray, QStringList> out;
    // Files with equal content share one key, and their paths come out sorted because the snapshot
    // map is walked in key order.
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        out[it.value()].append(it.key());
    return out;
}

QString playerPathOf(const QString &relativePath)
{
    QString p = relativePath;
    // "System/Playlist/a.m3u" ends up as "\sdmemory\System\Playlist\a.m3u".
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("\\sdmemory\\") + p;
}
