#ifndef FOLDERNAMES_H
#define FOLDERNAMES_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class FileRoot;

// One entry of a folder as the disk holds it, its kind read without following a link.
struct FolderEntry
{
    enum Kind { File, Folder, Link, Other };
    QByteArray bytes; // the name as the disk spells it
    QString name; // the same, decoded
    Kind kind = Other;
    bool hidden() const { return bytes.startsWith('.'); }
    // The kind of an entry of this st_mode.
    static Kind kindOf(unsigned mode);
};

// Case-insensitive view of the names in one folder, read with one listing. The player's disk is
// exFAT, where "Song.MP3" and "song.mp3" are the same name; every free-name decision goes
// through this so a case twin is treated as a collision on any file system.
class FolderNames
{
public:
    // UTF-16 units on the player's disk, bytes of UTF-8 on the computer.
    static constexpr int NameLimit = 255;

    FolderNames() = default;
    FolderNames(const FileRoot &root, const QString &folder) { load(root, folder); }
    // The names in `folder` of `root`; false (and no names) when it cannot be listed.
    bool load(const FileRoot &root, const QString &folder);

    bool contains(const QString &name) const { return m_names.contains(key(name)); }
    // The entry's name as it is on disk, or empty when there is none.
    QString actual(const QString &name) const { return m_names.value(key(name)); }
    void add(const QString &name) { m_names.insert(key(name), name); }
    void remove(const QString &name) { m_names.remove(key(name)); }

    // base + suffix when it is free, else the first free base + "(k)" + suffix for k = first,
    // first + 1, ... (the base shortened by fitName when the name would be too long). `suffix`
    // includes its dot, or is empty.
    QString freeName(const QString &base, const QString &suffix, int first = 1) const;
    // The same for a whole name, split before its last dot (numberedName).
    QString freeName(const QString &name, int first = 1) const;

    static QString key(const QString &name) { return name.toCaseFolded(); }
    // The spelling of the entry `name` of `folder` as the disk has it: `name` itself when an
    // entry is spelled so or none matches; on a volume that ignores case (exFAT), the spelling of
    // the entry it finds, so that a path names the file as the disk does.
    static QString spelledOnDisk(const FileRoot &root, const QString &folder, const QString &name);
    // "name(k).suffix", or "name(k)" for a name without a suffix and for a dot file.
    static QString numberedName(const QString &name, int k);
    // `base` shortened (whole characters only) so that base + tail is a name the player's disk
    // takes: at most NameLimit UTF-16 units and NameLimit bytes of UTF-8.
    static QString fitName(const QString &base, const QString &tail);

    // Whether `name` matches one of the name filters ("*.mp3", ...), without regard to case as a
    // QDir listing matches them.
    static bool matchesFilters(const QString &name, const QStringList &filters);

    // A name the program can name again: its decoded form encodes back to the same bytes. Names
    // that are not valid in the file-name encoding (not UTF-8) cannot be passed to any file
    // operation, so they are reported instead of being handled.
    static bool isDecodable(const QByteArray &name);
    // A name for the user and the log: valid characters as they are, other bytes as "\xFF".
    static QString readable(const QByteArray &name);
    // The entries of the open folder `folderFd` ("." and ".." left out); those whose names
    // cannot be decoded go to *undecodable instead (when given). False when it cannot be read.
    static bool readEntries(int folderFd, QVector<FolderEntry> *entries,
                            QList<QByteArray> *undecodable = nullptr);
    // Every entry of the open folder, those whose names cannot be decoded too (their `name` the
    // readable() form, for the user only: such an entry is named by its bytes).
    static bool readEveryEntry(int folderFd, QVector<FolderEntry> *entries);

private:
    static bool readNames(int folderFd, QVector<FolderEntry> *entries,
                          QList<QByteArray> *undecodable, bool keepUndecodable);
    QHash<QString, QString> m_names; // folded name -> name on disk
};

#endif // FOLDERNAMES_H
