#ifndef PLAYERFACTS_H
#define PLAYERFACTS_H

#include <QString>

// What the player itself fixes, written once for the whole program.
namespace PlayerFacts {

// The label of the player's volume, matched without regard to case.
inline constexpr char VolumeName[] = "LIRANO4";
inline bool isVolumeName(const QString &name)
{
    return name.compare(QLatin1String(VolumeName), Qt::CaseInsensitive) == 0;
}

// How the player spells the root of its disk in song paths: "\sdmemory\" + the path below the
// volume with backslashes.
inline constexpr char PathPrefix[] = "\\sdmemory\\";
inline constexpr int PathPrefixLength = sizeof(PathPrefix) - 1;

// The song extensions, lower case, in the order of the song kinds (0 "mp3" ... 8 "xmid").
inline constexpr const char *SongExtensions[]
        = {"mp3", "midi", "mid", "mf3", "mf4", "mf5", "kar", "xmp3", "xmid"};
inline constexpr int SongExtensionCount = sizeof(SongExtensions) / sizeof(SongExtensions[0]);
// The media the optimizer moves to the player's own folders.
inline constexpr const char *ImageExtensions[] = {"jpg", "jpeg", "png", "bmp"};
inline constexpr const char *VideoExtensions[] = {"avi", "mpg", "mpeg", "mp4", "wmv", "mov"};

} // namespace PlayerFacts

#endif // PLAYERFACTS_H
