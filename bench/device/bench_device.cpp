// Quick title reader against the bare cost of touching the same files: open, read 4096 bytes,
// close. Files are generated in a temporary folder (the MP3 files are sparse, a few MB each).
#include "device/filemanagerlirano.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int Mp3Files = 5000;
const int MidiFiles = 2000;
const int Rounds = 5;

QByteArray synchsafe(quint32 v)
{
    return QByteArray() + char((v >> 21) & 0x7F) + char((v >> 14) & 0x7F) + char((v >> 7) & 0x7F)
            + char(v & 0x7F);
}

QByteArray textFrame(const char *id, const QByteArray &text)
{
    const QByteArray payload = '\0' + text;
    return QByteArray(id, 4) + synchsafe(quint32(payload.size())) + QByteArray(2, '\0') + payload;
}

QByteArray mp3Head(int i)
{
    // Artist and album before the title, then padding, as taggers write them.
    QByteArray frames = textFrame("TPE1", "Artist " + QByteArray::number(i % 97))
            + textFrame("TALB", "Album " + QByteArray::number(i % 31))
            + textFrame("TIT2", "Song number " + QByteArray::number(i)) + QByteArray(1024, '\0');
    QByteArray tag = QByteArray("ID3\x03\x00\x00", 6) + synchsafe(quint32(frames.size())) + frames;
    for (int k = 0; k < 8; ++k)
        tag += QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, char(k * 31));
    return tag;
}

QByteArray midiBytes(int i)
{
    QByteArray track;
    track += QByteArray("\x00\xFF\x51\x03\x07\xA1\x20", 7);
    const QByteArray name = "Track " + QByteArray::number(i);
    track += QByteArray("\x00\xFF\x03", 3) + char(name.size()) + name;
    for (int n = 0; n < 400; ++n)
        track += QByteArray("\x00\x90\x3C\x64\x60\x80\x3C\x00", 8);
    track += QByteArray("\x00\xFF\x2F\x00", 4);
    QByteArray f("MThd\x00\x00\x00\x06\x00\x01\x00\x01\x00\x60", 14);
    f += "MTrk";
    const quint32 n = quint32(track.size());
    f += char(n >> 24);
    f += char(n >> 16);
    f += char(n >> 8);
    f += char(n);
    return f + track;
}

bool writeFile(const QString &path, const QByteArray &bytes, qint64 sparseSize)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    return sparseSize <= bytes.size() || f.resize(sparseSize);
}

struct FileSet
{
    QList<QFileInfo> infos;
    QList<QByteArray> nativePaths;
    int kind;
};

double plainReads(const FileSet &set)
{
    static char buf[4096];
    QElapsedTimer t;
    t.start();
    for (const QByteArray &p : set.nativePaths) {
        const int fd = ::open(p.constData(), O_RDONLY);
        if (fd >= 0) {
            if (::read(fd, buf, sizeof buf) < 0)
                std::fprintf(stderr, "read failed\n");
            ::close(fd);
        }
    }
    return t.nsecsElapsed() / 1e9;
}

double titleReads(const FileSet &set, int *titled)
{
    FileManagerLirano fm;
    *titled = 0;
    QElapsedTimer t;
    t.start();
    for (QFileInfo info : set.infos) {
        const QString title = fm.getSongTitle(set.kind, &info);
        if (fm.titleFound && title == fm.songTitle)
            ++*titled;
    }
    return t.nsecsElapsed() / 1e9;
}

void report(const char *what, const FileSet &set)
{
    double plain = 1e30;
    double quick = 1e30;
    int titled = 0;
    // Alternate the two so that neither gets a warmer cache; keep the best round of each.
    for (int r = 0; r < Rounds; ++r) {
        plain = std::min(plain, plainReads(set));
        quick = std::min(quick, titleReads(set, &titled));
    }
    const double n = set.infos.size();
    std::printf("title reader, %-18s %9.0f files/s   plain open/read 4096/close %9.0f files/s   "
                "ratio %.2f (goal >= 0.80)   titles found %d/%d\n",
                what, n / quick, n / plain, plain / quick, titled, int(n));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_device: no temporary folder\n");
        return 1;
    }
    FileSet mp3 {{}, {}, FileManagerLirano::SongKindMp3};
    FileSet midi {{}, {}, FileManagerLirano::SongKindMid};
    for (int i = 0; i < Mp3Files; ++i) {
        const QString path
                = dir.path() + QStringLiteral("/song %1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        if (!writeFile(path, mp3Head(i), 3 * 1024 * 1024 + (i % 7) * 311 * 1024)) {
            std::fprintf(stderr, "bench_device: cannot write %s\n", qPrintable(path));
            return 1;
        }
        mp3.infos.append(QFileInfo(path));
        mp3.nativePaths.append(QFile::encodeName(path));
    }
    for (int i = 0; i < MidiFiles; ++i) {
        const QString path
                = dir.path() + QStringLiteral("/midi %1.mid").arg(i, 5, 10, QLatin1Char('0'));
        if (!writeFile(path, midiBytes(i), 0)) {
            std::fprintf(stderr, "bench_device: cannot write %s\n", qPrintable(path));
            return 1;
        }
        midi.infos.append(QFileInfo(path));
        midi.nativePaths.append(QFile::encodeName(path));
    }
    FileSet all {mp3.infos + midi.infos, mp3.nativePaths + midi.nativePaths, -1};
    Q_UNUSED(all);

    report("MP3 with ID3v2:", mp3);
    report("MIDI:", midi);
    return 0;
}
