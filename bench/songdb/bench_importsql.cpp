// `lirano4 import-sql DRIVE` from scratch (no database of the player's, no import file) on a
// local archive of 100,000 songs (L4_BENCH_IMPORT_SONGS) in folders of 200, against reading the
// first 4096 bytes of every song with open/read/close after a walk of the folders: the least
// the step has to do. Warm; pairs taken in turn after one not counted, the ratio pair by pair.
//   bench_importsql [DIR]   the archive made in DIR and kept there (made again only when DIR
//   holds none), for a profiler's runs of the command on it
#include "support/songbytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int Pairs = 5;
const double Goal = 1.5;

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool makeArchive(const QString &drive, int songs)
{
    using namespace songbytes;
    if (!QDir().mkpath(drive + QStringLiteral("System/Playlist")))
        return false;
    for (int i = 0; i < songs; ++i) {
        const QString folder
                = drive + QStringLiteral("Artist %1/Album %2/").arg(i / 2000).arg(i / 200);
        if (i % 200 == 0 && !QDir().mkpath(folder))
            return false;
        const QByteArray title = "Canzone " + QByteArray::number(i);
        const QByteArray bytes
                = id3Tag({id3TextFrame("TPE1", 0, "Artista " + QByteArray::number(i % 97)),
                          id3TextFrame("TIT2", 0, title)},
                         3, 256)
                + mpegAudio(1024);
        if (!write(folder + QStringLiteral("song %1.mp3").arg(i % 200), bytes))
            return false;
    }
    return true;
}

// Walks the tree and reads the head of every file.
int readHeads(const QByteArray &folder, char *buffer)
{
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return 0;
    int n = 0;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const QByteArray path = folder + '/' + e->d_name;
        if (e->d_type == DT_DIR) {
            n += readHeads(path, buffer);
            continue;
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::read(fd, buffer, 4096) > 0)
            ++n;
        ::close(fd);
    }
    ::closedir(d);
    return n;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int songs = qEnvironmentVariableIsSet("L4_BENCH_IMPORT_SONGS")
            ? qEnvironmentVariableIntValue("L4_BENCH_IMPORT_SONGS")
            : 100000;
    QTemporaryDir tmp, config;
    const QString top
            = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : tmp.path();
    const QString drive = top + QStringLiteral("/LIRANO4/");
    const bool kept = argc > 1 && QFile::exists(drive + QStringLiteral("System"));
    if (!tmp.isValid() || (!kept && !makeArchive(drive, songs))) {
        std::fprintf(stderr, "bench_importsql: cannot build the archive\n");
        return 1;
    }
    ::sync();
    // The archive is a plain folder: the tool takes it for the player as it takes the demo's.
    QDir().mkpath(config.path() + QStringLiteral("/Travox"));
    if (!write(config.path() + QStringLiteral("/Travox/Lirano4Manager.conf"),
               "[Device]\nSimulatedVolume=true\n")) {
        std::fprintf(stderr, "bench_importsql: cannot write the settings\n");
        return 1;
    }
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/lirano4");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(v), config.path());
    const QString importFile = drive + QStringLiteral("LiranoImportDB.sql");
    std::vector<double> ours, base, ratios;
    std::vector<char> buffer(4096);
    for (int i = -1; i < Pairs; ++i) {
        QFile::remove(importFile);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer t;
        t.start();
        p.start(tool, {QStringLiteral("import-sql"), drive});
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0
            || !QFile::exists(importFile)) {
            std::fprintf(stderr, "bench_importsql: lirano4 import-sql failed (exit %d): %s\n",
                         p.exitCode(), p.readAllStandardError().constData());
            return 1;
        }
        const double a = t.nsecsElapsed() / 1e6;
        t.restart();
        const int read = readHeads(QFile::encodeName(drive).chopped(1), buffer.data());
        const double b = t.nsecsElapsed() / 1e6;
        if (read < songs) {
            std::fprintf(stderr, "bench_importsql: read %d songs of %d\n", read, songs);
            return 1;
        }
        if (i < 0)
            continue;
        ours.push_back(a);
        base.push_back(b);
        ratios.push_back(a / b);
    }
    const double r = median(ratios);
    std::printf("ROW|lirano4 import-sql from scratch, %d songs, local folder vs open/read 4 KB of "
                "each song|%.0f ms|%.0f ms|%.2fx|<= %.1fx|%s\n",
                songs, median(ours), median(base), r, Goal, r <= Goal ? "yes" : "no");
    return r <= Goal ? 0 : 1;
}
