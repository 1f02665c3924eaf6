// libs: songmeta
// The song file facade on arbitrary files: the first input byte picks the file name's extension
// (.mp3, .mid, .mfx), the rest is the file. A file that loads must survive a merge, a save and a
// second import as the same format.
#include "fuzzcheck.h"
#include "songmeta/metasong.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {
// Every run creates, syncs and removes a song file: in memory (/dev/shm) where there is one, so
// that the disk's syncs do not set the pace.
QString scratchTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    const QFileInfo info(shm);
    const QString base = info.isDir() && info.isWritable() ? shm : QDir::tempPath();
    return base + QStringLiteral("/fuzz_metasong-XXXXXX");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qInstallMessageHandler(quiet);
    static QTemporaryDir dir(scratchTemplate());
    if (size < 1)
        return 0;
    static const char *const suffixes[] = {"song.mp3", "song.mid", "song.mfx"};
    const QString path = dir.filePath(QString::fromLatin1(suffixes[data[0] % 3]));
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1))
              == qint64(size - 1));
    }

    MetaSong song;
    const bool loaded = song.importFile(path);
    SongInfo info;
    song.getSongInfo(info);
    if (!loaded) {
        check(info.format == QLatin1String("UNKNOWN"));
        QFile::remove(path);
        return 0;
    }
    const int type = song.type();
    check(type >= 1 && type <= 6);

    SongInfo merged = info;
    merged.title = QString::fromUtf8("Città 😀 ") + info.title;
    merged.isTravox = true;
    merged.length = 215;
    merged.userBpm = 98;
    merged.key = QStringLiteral("Bb");
    merged.markers.append({QStringLiteral("Intro"), 3});
    song.setSongInfo(merged, data[0] & 0x80);
    check(song.saveToFile(path));
    check(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1);

    MetaSong again;
    check(again.importFile(path));
    check(again.type() == type);
    QFile::remove(path);
    return 0;
}
