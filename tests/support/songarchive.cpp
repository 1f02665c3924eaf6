/*
 * Writes a made-up song archive to a drive, takes snapshots of what a drive holds, and compares
 * two snapshots. build() lays out files and playlists, take() walks them into a State of hashes
 * and playlist paths, and problems() turns two States into sentences. Files are matched by content
 * hash and not by path, so one that was moved or renamed still counts as kept. That rests on the
 * generated files having distinct bytes, and on the first take() running before the operation
 * under test.
 */
#include "songarchive.h"

#include "playervolume.h"

#include "fileops/fileroot.h"

#include "songbytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace songbytes;

namespace SongArchive {

namespace {

const QStringList SongSuffixes {"mp3", "midi", "mid", "mf3", "mf4", "mf5", "kar", "xmp3", "xmid"};
const QStringList CompanionSuffixes {"cdg", "dat", "bak"};
const QStringList MediaSuffixes {"jpg", "jpeg", "png", "bmp", "avi",
                                 "mpg", "mpeg", "mp4", "wmv", "mov"};

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFile(path, bytes);
}

// Song bytes by suffix; the title makes them unique.
QByteArray song(const QString &suffix, const QString &title)
{
    if (suffix == QLatin1String("mp3"))
        return id3Tag({id3TextFrame("TIT2", 3, title.toUtf8())}) + mpegAudio(96);
    if (suffix == QLatin1String("mf3"))
        return mfxHeader("_MF3", title.toLatin1());
    // "mid", "kar" and whatever else is not handled above get MIDI bytes, with the title as a
    // track-name event (type 0x03).
    return midiFile({midiTrack({midiMeta(0x03, title.toUtf8()), midiNote()})}, 0);
}

// Titles spread over the alphabet, with the awkward first characters of real archives.
QString titleFor(int i, const QString &tag)
{
    static const QStringList starts {"Amore",     "Bella",    "Ciao",           "Domani",
                                     "Estate",    "Felicità", "Gloria",         "(I Can't Get No)",
                                     "\"Hello\"", "Éxito",    "99 Luftballons", "¿Qué?",
                                     "Zingara",   "Notte",    "Sole",           "Tu",
                                     "Volare",    "Mare",     "Luna",           "Roma"};
    // Index 23 with tag "pop" picks start 23 % 20 = 3 and gives "Domani pop 23"; the index at the
    // end keeps titles apart once the starts repeat.
    return starts.at(i % starts.size()) + QStringLiteral(" %1 %2").arg(tag).arg(i);
}

// "Pop/a.mp3" with n = 5 becomes \sdmemory\Pop\a.mp3^2^5 and a CRLF. The numbers are filled in
// before the path is joined on, so a percent sign in a name survives. take() parses this same
// form.
QString playlistLine(const QString &relative, int n)
{
    QString p = relative;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("\\sdmemory\\") + p + QStringLiteral("^%1^%2\r\n").arg(n % 3).arg(n);
}

bool isPlaylist(const QString &relative)
{
    return relative.startsWith(QLatin1String("System/Playlist/"), Qt::CaseInsensitive)
            && relative.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive);
}

bool isImportFile(const QString &relative)
{
    return relative.compare(QLatin1String("LiranoImportDB.sql"), Qt::CaseInsensitive) == 0;
}

// Names of what an interrupted operation can leave behind.
bool isLeftoverName(const QString &name)
{
    return FileRoot::isTemporaryName(name) || name == QLatin1String(".l4optimizer.journal")
            || name.startsWith(QLatin1String("LiranoImportDB.sql."));
}

// exFAT ignores case in names, so a playlist path and a file name are folded before they are
// compared.
QString folded(const QString &s)
{
    return s.toCaseFolded();
}

} // namespace

bool mayBeDeleted(const QString &relativePath)
{
    const QString lower = relativePath.toLower();
    if (lower.startsWith(QLatin1String("system")) || lower.startsWith(QLatin1String("liranoupdate"))
        || lower.startsWith(QLatin1String("invalidfiles")) || lower == QLatin1String("travoxdev")
        || lower == QLatin1String("autoexec.bat") || isImportFile(relativePath))
        return false;
    // suffix() takes what follows the last dot: "clip.final 0.mp4" gives "mp4" and is kept. A name
    // without a dot gives an empty suffix, which is in none of the lists, so it may be deleted.
    const QString suffix = QFileInfo(relativePath).suffix().toLower();
    return !SongSuffixes.contains(suffix) && !CompanionSuffixes.contains(suffix)
            && !MediaSuffixes.contains(suffix);
}

int build(const QString &volume, const Layout &layout)
{
    int written = 0;
    // A failed write does not stop the build; it shows as a lower return value.
    const auto add = [&](const QString &relative, const QByteArray &bytes) {
        if (write(volume + QLatin1Char('/') + relative, bytes))
            ++written;
    };
    add(QStringLiteral("AUTOEXEC.BAT"), "@echo off\r\nSystem\\Lirano\\Lirano.exe\r\n");
    add(QStringLiteral("System/Lirano/Lirano.exe"), "MZ lirano");
    add(QStringLiteral("System/GuiProc/GuiProc.exe"), "MZ guiproc");
    add(QStringLiteral("travoxdev"), "travox");

    QStringList favourites, party;
    for (int i = 0; i < layout.rootSongs; ++i) {
        const QString name = QStringLiteral("root song %1.mp3").arg(i);
        add(name, song(QStringLiteral("mp3"), titleFor(i, QStringLiteral("root"))));
        favourites << name;
    }
    add(QStringLiteral("notes at the root.txt"), "L4 root notes");
    add(QStringLiteral("cover at the root.jpg"), "L4 root cover");

    const QStringList bigNames {QStringLiteral("Big"), QStringLiteral("Rock/Classics")};
    for (int b = 0; b < layout.bigFolders && b < bigNames.size(); ++b) {
        const QString folder = bigNames.at(b);
        for (int i = 0; i < layout.bigFolderSongs; ++i) {
            // 3, 28, 53 and so on become KAR; 1, 11, 21 and so on become MIDI. The two never meet,
            // since the first kind ends in 3 or 8. 1100 songs give 44 KAR, 110 MIDI and 946 MP3.
            const QString suffix = i % 25 == 3 ? QStringLiteral("kar")
                    : i % 10 == 1              ? QStringLiteral("mid")
                                               : QStringLiteral("mp3");
            const QString base = QStringLiteral("%1/song %2").arg(folder).arg(i, 4, 10, QChar('0'));
            add(base + QLatin1Char('.') + suffix, song(suffix, titleFor(i, folder)));
            // Hits 7, 27, 47 and so on, which are MP3 songs. 1100 songs get 55 companions, so
            // problems() counts 1155 files for the folder.
            if (i % 20 == 7)
                add(base + QStringLiteral(".cdg"), "L4 cdg " + base.toUtf8());
            if (i % 97 == 5)
                (b == 0 ? favourites : party) << base + QLatin1Char('.') + suffix;
        }
        add(folder + QStringLiteral("/Live/live one.mp3"),
            song(QStringLiteral("mp3"), QStringLiteral("Live one ") + folder));
        add(folder + QStringLiteral("/booklet.txt"), "L4 booklet " + folder.toUtf8());
    }

    for (int i = 0; i < layout.otherSongs; ++i) {
        const QString folder = i % 3 == 0 ? QStringLiteral("Pop/Live") : QStringLiteral("Pop");
        const QString name = QStringLiteral("%1/pop %2.mp3").arg(folder).arg(i);
        add(name, song(QStringLiteral("mp3"), titleFor(i, QStringLiteral("pop"))));
        if (i % 7 == 0)
            party << name;
    }
    add(QStringLiteral("Pop/mfx song.mf3"), song(QStringLiteral("mf3"), QStringLiteral("Mfx")));
    // Integer division pairs the names: 4 gives "Pop/cover 2.jpg" and 5 gives "Pop/Live/cover
    // 2.jpg", with different bytes.
    for (int i = 0; i < layout.images; ++i)
        add(QStringLiteral("%1/cover %2.jpg").arg(i % 2 ? "Pop/Live" : "Pop").arg(i / 2),
            "L4 image " + QByteArray::number(i));
    for (int i = 0; i < layout.videos; ++i)
        add(QStringLiteral("%1/clip.final %2.mp4").arg(i % 2 ? "Pop/Live" : "Pop").arg(i / 2),
            "L4 video " + QByteArray::number(i));
    for (int i = 0; i < layout.unsupported; ++i)
        add(QStringLiteral("Pop/notes %1.txt").arg(i), "L4 notes " + QByteArray::number(i));
    if (layout.awkwardNames) {
        add(QStringLiteral("Pop/Old Song.midi"),
            song(QStringLiteral("mid"), QStringLiteral("Old song")));
        // 100 letters and a 20-character ending make a file name of 120 characters. Both awkward
        // songs go into a playlist, so CheckPlaylists notices a rename that the playlist did not
        // follow.
        const QString longName = QStringLiteral("Pop/") + QString(100, QLatin1Char('L'))
                + QStringLiteral(" karaoke version.mp3");
        add(longName, song(QStringLiteral("mp3"), QStringLiteral("Long name")));
        favourites << QStringLiteral("Pop/Old Song.midi") << longName;
    }
    favourites << QStringLiteral("Pop/mfx song.mf3");

    QByteArray fav, par;
    for (int i = 0; i < favourites.size(); ++i)
        fav += playlistLine(favourites.at(i), i).toUtf8();
    for (int i = 0; i < party.size(); ++i)
        par += playlistLine(party.at(i), i).toUtf8();
    // Comes last because the lists are complete only now.
    add(QStringLiteral("System/Playlist/Favourites.pls"), fav);
    add(QStringLiteral("System/Playlist/Party.pls"), par);
    return written;
}

State take(const QString &volume)
{
    State s;
    const QDir base(volume);
    QDirIterator it(volume,
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString relative = base.relativeFilePath(p);
        if (isUndoRecord(relative))
            continue; // the program's record for the undo, not the user's
        if (it.fileInfo().isDir()) {
            // The closing slash marks a folder, since a file's key cannot end in one; problems()
            // relies on it.
            s.files.insert(relative + QLatin1Char('/'), QByteArray());
            continue;
        }
        QFile f(p);
        QCryptographicHash h(QCryptographicHash::Sha1);
        // A file that cannot be opened gets the hash of no bytes, so a kept song that becomes
        // unreadable is reported as lost.
        if (f.open(QIODevice::ReadOnly))
            h.addData(&f);
        s.files.insert(relative, h.result().toHex());
        // Hashing left the position at the end, so the file is rewound before it is read again.
        // seek() fails on a file that did not open, which skips the parsing.
        if (isPlaylist(relative) && f.seek(0)) {
            QStringList songs;
            for (QByteArray line : f.readAll().split('\n')) {
                const int caret = line.indexOf('^');
                if (caret < 0 || !line.startsWith("\\sdmemory\\"))
                    continue;
                // The prefix is 10 characters long. In \sdmemory\Pop\a.mp3^2^5 the first caret is
                // at 19, so 9 characters are taken: Pop\a.mp3. The prefix holds no caret, so the
                // length cannot be negative.
                QString path = QString::fromUtf8(line.mid(10, caret - 10));
                path.replace(QLatin1Char('\\'), QLatin1Char('/'));
                songs << path;
            }
            s.playlistSongs.insert(relative, songs);
        }
    }
    return s;
}

QStringList problems(const State &before, const State &after, int checks)
{
    QStringList out;
    // Counted per hash, so two kept files with equal bytes before must both be there after.
    QHash<QByteArray, int> countBefore, countAfter;
    QSet<QByteArray> anyBefore;
    QHash<QByteArray, QString> nameOf;
    for (auto it = before.files.cbegin(); it != before.files.cend(); ++it) {
        if (it.key().endsWith(QLatin1Char('/')))
            continue;
        // Takes in deletable files too: one that stays or moves is no stranger.
        anyBefore.insert(it.value());
        if (!mayBeDeleted(it.key()) && !isPlaylist(it.key()) && !isImportFile(it.key())) {
            ++countBefore[it.value()];
            nameOf.insert(it.value(), it.key());
        }
    }
    QSet<QString> present;
    QHash<QString, int> songsIn;
    for (auto it = after.files.cbegin(); it != after.files.cend(); ++it) {
        const QString &relative = it.key();
        const QString name
                = QFileInfo(relative.endsWith(QLatin1Char('/')) ? relative.chopped(1) : relative)
                          .fileName();
        // The ".old" rule is for folders: "Big.old2/" is reported, a file of that name is not.
        if ((checks & CheckLeftovers)
            && (isLeftoverName(name)
                || (relative.endsWith(QLatin1Char('/'))
                    && QRegularExpression(QStringLiteral("\\.old\\d*$")).match(name).hasMatch())))
            out << QStringLiteral("left behind: ") + relative;
        if (relative.endsWith(QLatin1Char('/')))
            continue;
        present.insert(folded(relative));
        ++countAfter[it.value()];
        if ((checks & CheckStrangers) && !anyBefore.contains(it.value()) && !isPlaylist(relative)
            && !isImportFile(relative) && !isLeftoverName(name))
            out << QStringLiteral("bytes that were never there (cut or temporary): ") + relative;
        const QString suffix = QFileInfo(relative).suffix().toLower();
        // Files are counted in the folder that directly holds them, without its subfolders; those
        // at the root go under ".".
        const QString folder = QFileInfo(relative).path();
        if (SongSuffixes.contains(suffix) || CompanionSuffixes.contains(suffix))
            ++songsIn[folder];
    }
    for (auto it = countBefore.cbegin(); it != countBefore.cend(); ++it) {
        // A hash that is gone gives 0. For a file there once before, 0 is "lost" and 2 is "there 2
        // times"; the name shown is the path from before.
        const int now = countAfter.value(it.key());
        if ((checks & CheckLost) && now < it.value())
            out << QStringLiteral("lost: ") + nameOf.value(it.key());
        if ((checks & CheckOnce) && now > it.value())
            out << QStringLiteral("there %1 times: ").arg(now) + nameOf.value(it.key());
    }
    if (checks & CheckPlaylists) {
        for (auto it = after.playlistSongs.cbegin(); it != after.playlistSongs.cend(); ++it)
            for (const QString &song : it.value())
                if (!present.contains(folded(song)))
                    out << it.key() + QStringLiteral(" names a missing file: ") + song;
    }
    if (checks & CheckSplit) {
        // Exactly 1000 passes, 1001 is reported. Companions are in the count as well as songs.
        for (auto it = songsIn.cbegin(); it != songsIn.cend(); ++it)
            if (it.value() > 1000 && !it.key().startsWith(QLatin1String("InvalidFiles")))
                out << QStringLiteral("not split: %1 (%2 songs)").arg(it.key()).arg(it.value());
    }
    return out;
}

} // namespace SongArchive
