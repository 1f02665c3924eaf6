#ifndef SONGARCHIVE_H
#define SONGARCHIVE_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// A user's song archive on a player volume, for the fault tests: songs of every kind (MP3, MIDI,
// KAR, MFX) whose bytes are all different, so a content hash tells where each one went;
// companions, images, videos, unsupported files, loose files at the root, folders of more than
// 1000 songs for the split, and playlists that name songs in every one of those places.
//
//     SongArchive::build(volume.volumePath(), SongArchive::Layout());
//     const auto before = SongArchive::take(volume.volumePath());
//     ... the operation, the fault ...
//     QVERIFY2(SongArchive::problems(before, SongArchive::take(path)).isEmpty(), ...);
namespace SongArchive {

struct Layout
{
    int bigFolderSongs = 1100; // "Big" and, when bigFolders is 2, "Rock/Classics" too
    int bigFolders = 1;
    int otherSongs = 60; // in "Pop" and "Pop/Live"
    int rootSongs = 4;
    int images = 6;
    int videos = 3;
    int unsupported = 6;
    bool awkwardNames = true; // a ".midi" song and a name too long for the player
};

// Writes the archive below `volume` (the drive folder) and returns how many files it wrote.
int build(const QString &volume, const Layout &layout);

// What a volume holds: relative path -> SHA-1 of the bytes (hidden files included), and the
// lines of every playlist.
struct State
{
    QMap<QString, QByteArray> files;
    QMap<QString, QStringList> playlistSongs; // playlist -> relative paths its lines name
};
State take(const QString &volume);

// Whether the optimizer may delete the file (its kind is not supported).
bool mayBeDeleted(const QString &relativePath);

enum Check {
    CheckLost = 1, // every kept file is still there (by content)
    CheckStrangers = 2, // no file with bytes that were never there (a cut copy, a temporary)
    CheckLeftovers = 4, // no holding folder, journal or temporary file
    CheckPlaylists = 8, // every playlist line names a file that exists
    CheckOnce = 16, // no kept file is there twice
    CheckSplit = 32, // no folder holds more than 1000 songs
    CheckAll = 63
};
// Sentences saying what is wrong with `after` compared to `before`; empty when all is well.
QStringList problems(const State &before, const State &after, int checks = CheckAll);

} // namespace SongArchive

#endif // SONGARCHIVE_H
