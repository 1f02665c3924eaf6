// Dropping a folder of 2,000 songs of 1 MB onto the player: the copy the transfer page runs
// (TransferCopy through the file-operations core: temporary, flush and rename per file) against
// `cp -r` of the same folder to the same place, in the same run. On a real exFAT loop volume when
// one can be had, and always on a local folder. Each side runs twice, interleaved; the better run
// counts.
#include "support/exfatvolume.h"
#include "transfer/transfercopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const int Files = 2000;
const qint64 FileSize = 1024 * 1024;
const int Rounds = 2;
const double Goal = 0.8;

bool makeSource(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    QByteArray bytes(int(FileSize), 0);
    for (int i = 0; i < Files; ++i) {
        for (int k = 0; k < bytes.size(); k += 4096)
            bytes[k] = char(i + k / 4096); // every file different
        QFile f(folder + QStringLiteral("/Song %1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Reads the source once, so neither side pays for the first read from disk.
void warm(const QString &folder)
{
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) { }
    }
}

// Number of files and bytes below `folder`: a copy that lost files must not look fast.
QPair<int, qint64> tally(const QString &folder)
{
    int n = 0;
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
        bytes += it.fileInfo().size();
    }
    return {n, bytes};
}

double cpSeconds(const QString &source, const QString &destination)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("cp"), {QStringLiteral("-r"), source, destination});
    p.waitForFinished(-1);
    return p.exitCode() == 0 ? t.nsecsElapsed() / 1e9 : -1;
}

double transferSeconds(const QString &source, const QString &intoFolder)
{
    TransferCopy copy;
    QElapsedTimer t;
    t.start();
    copy.setDrive(intoFolder);
    copy.countFiles(source);
    copy.copyItem(source + QLatin1Char('/'), intoFolder);
    copy.finishDrop();
    const double s = t.nsecsElapsed() / 1e9;
    return copy.copiedCount == Files && copy.failedCount == 0 ? s : -1;
}

bool measure(const char *where, const QString &source, const QString &target)
{
    const QString name = QFileInfo(source).fileName();
    double best[2] = {1e99, 1e99};
    for (int round = 0; round < Rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            QDir(target + QLatin1Char('/') + name).removeRecursively();
            ::sync();
            const double s = side == 0 ? cpSeconds(source, target + QLatin1Char('/') + name)
                                       : transferSeconds(source, target);
            ::sync();
            const auto copied = tally(target + QLatin1Char('/') + name);
            if (s < 0 || copied.first != Files || copied.second != Files * FileSize) {
                std::printf("bench_transfer: %s: %s copy incomplete (%d files)\n", where,
                            side == 0 ? "cp -r" : "TransferCopy", copied.first);
                return false;
            }
            best[side] = std::min(best[side], s);
        }
    }
    QDir(target + QLatin1Char('/') + name).removeRecursively();
    const double mb = double(Files) * FileSize / (1024.0 * 1024.0);
    const double ratio = best[0] / best[1];
    std::printf("bench_transfer: drop %d x 1 MB onto %s: TransferCopy %.0f MB/s, cp -r %.0f MB/s, "
                "ratio %.2f (goal >= %.1f)%s\n",
                Files, where, mb / best[1], mb / best[0], ratio, Goal,
                ratio >= Goal ? "" : "  BELOW GOAL");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("Album"));
    if (!work.isValid() || !makeSource(source)) {
        std::printf("bench_transfer: cannot create the source folder\n");
        return 1;
    }
    warm(source);
    bool ok = true;

    const QString reason = ExfatVolume::unavailableReason();
    if (reason.isEmpty()) {
        ExfatVolume volume(3 * 1024);
        if (volume.isValid())
            ok = measure("an exFAT volume", source, volume.volumePath()) && ok;
        else
            std::printf("bench_transfer: exFAT volume skipped: %s\n", qPrintable(volume.error()));
    } else {
        std::printf("bench_transfer: exFAT volume skipped: %s\n", qPrintable(reason));
    }

    const QString local = work.filePath(QStringLiteral("local"));
    QDir().mkpath(local);
    ok = measure("a local folder", source, local) && ok;
    return ok ? 0 : 1;
}
