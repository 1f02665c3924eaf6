#ifndef FAULTKIT_H
#define FAULTKIT_H

#include "support/procedurefixtures.h"
#include "support/testrunner.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

extern const QString AllPath; // the full system archive on the server
extern const QString UpdatePath; // the update package on the server

using Hashes = QMap<QString, QByteArray>; // relative path -> SHA-1 of the bytes

// Calls `action` once, from the event loop, the first time `condition` holds. The procedures
// handle events between files, so this is how a fault lands in the middle of one of them.
class WhenTrue : public QObject
{
public:
    WhenTrue(std::function<bool()> condition, std::function<void()> action);
    bool fired() const { return done; }

private:
    QTimer timer;
    bool done = false;
};

// Hashes of files given by their bytes (an archive's contents).
Hashes hashesOf(const QMap<QString, QByteArray> &files);
// Every file below `folder`, hidden ones included.
Hashes hashesBelow(const QString &folder);
// The user's own files: everything but the system entries installation replaces.
Hashes userFiles(const Hashes &all);
// What a backup of a player holding `all` must hold: the user's files and the playlists.
Hashes backedUpFiles(const Hashes &all);
// Files of `before` whose bytes are found under no name in any of `places`: lost files.
QStringList lostFiles(const Hashes &before, const QList<Hashes> &places);
// Files of `after` that hold none of the versions given for their path: cut short, mixed up or
// come from nowhere.
QStringList damagedFiles(const Hashes &after, const QList<Hashes> &versions);

// Entries directly inside `folder`, hidden ones included.
QStringList entriesOf(const QString &folder);
int fileCount(const QString &folder);

bool haveUnar();
QString sourceDir();

// Removes the private download folder the last download went to (test cleanup).
void removeDownloadFolder();
// Bytes in the files below `folder`, hidden temporaries included: how far a download got.
qint64 bytesBelow(const QString &folder);
// Every file of the test's home folder but those in the private download folders: an archive
// entry that climbs out of the download folder lands here.
Hashes filesBesideDownloads();
// The names of this program's hidden temporaries below `folder`.
QStringList temporariesBelow(const QString &folder);
// `files` without this program's hidden temporaries.
Hashes withoutTemporaries(const Hashes &files);

// A player folder with `count` songs of `size` bytes below `folder` ("Rock/Song001.mp3", ...).
void addSongs(const QString &root, const QString &folder, int count, int size, int seed);
// One of each other kind the user keeps on the player: a karaoke song with its companion, a
// MIDI file, an image, a video and a playlist.
void addOtherKinds(const QString &root, int seed);

#endif // FAULTKIT_H
