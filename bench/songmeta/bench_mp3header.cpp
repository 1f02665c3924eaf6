// Mp3Header tag reading (load plus every getter) on thousands of MP3 files (sparse, a few MB
// each, with ID3v2.3 and 2.4 tags, a picture frame, padding), against a plain open/read/close
// of the same tag bytes. Also RawMidiFile::setTitle on a track crowded with title events, which
// must cost about one pass over the data, against one copy of it.
#include "benchregistry.h"
#include "support/songbytes.h"

#include "songmeta/mp3header.h"
#include "songmeta/rawmidifile.h"

#include <cstdlib>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Each figure is timed against a baseline taken in the same run. For tags, the files are written
// once, then read in two passes that share readTag, so the gap between the two rates is the cost
// of parsing and the getters. The title figure works wholly in memory. A failed step exits the
// process with 1 before its figure is printed.
const int TagFiles = 5000;
const qint64 TagFileSize = 3 * 1000 * 1000;

QByteArray tagFor(int i)
{
    using namespace songbytes;
    // Files 0, 3, 6 and so on get v2.4 tags, the others v2.3. Both versions also occur with UTF-16
    // titles: 15 is v2.4, 5 is v2.3.
    const int v = i % 3 == 0 ? 4 : 3;
    const QByteArray n = QByteArray::number(i);
    QByteArray title = "Song number " + n;
    quint8 enc = 0;
    if (i % 5 == 0) { // some UTF-16 titles, as many taggers write them
        enc = 1;
        // FF FE marks little-endian text, so each ASCII character is followed by its zero high
        // byte: "Canzone 5" takes 2 + 9 * 2 = 20 bytes.
        title = QByteArray("\xFF\xFE", 2);
        for (char c : QByteArray("Canzone " + n))
            title += QByteArray(1, c) + QByteArray(1, '\0');
    }
    // The APIC literal holds zero bytes, so its length is given: 1 + 10 + 1 + 1 + 1 = 14. Without
    // it the array would end at the leading zero and be empty.
    return id3Tag({id3TextFrame("TPE1", 0, "Artist " + QByteArray::number(i % 97), v),
                   id3TextFrame("TIT2", enc, title, v), id3TextFrame("TCON", 0, "Pop", v),
                   id3TextFrame("TCOM", 0, "Writer", v), id3TextFrame("TBPM", 0, "120", v),
                   id3TextFrame("TLEN", 0, "215000", v), id3TextFrame("TKEY", 0, "F#-", v),
                   id3Frame("APIC", QByteArray("\0image/jpeg\0\3\0", 14) + randomBytes(3000, i), v),
                   id3TextFrame("TCOP", 0, "(C) Travox", v)},
                  v, 1024);
}

// The bytes a tag reader needs: the 10-byte header, then the rest of the tag.
bool readTag(const QString &path, QByteArray &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.read(10);
    if (out.size() < 10)
        return false;
    // The size can be asked only once the ten header bytes are in out; the second read then
    // continues from offset 10.
    Mp3Header probe;
    out += f.read(probe.getId3TagSize(out));
    return true;
}

void tagReadFigures()
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < TagFiles; ++i) {
        const QString path = dir.filePath(QString("song%1.mp3").arg(i));
        QFile f(path);
        const QByteArray head = tagFor(i) + songbytes::mpegAudio(4000);
        // The tag and audio are written first; resize then stretches the file to 3,000,000 bytes
        // without writing the rest.
        if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size()
            || !f.resize(TagFileSize)) {
            std::fprintf(stderr, "bench_mp3header: cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        paths << path;
    }

    auto bestOfThree = [&](auto perFile) {
        double best = 0;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer t;
            t.start();
            for (const QString &p : paths)
                if (!perFile(p)) {
                    std::fprintf(stderr, "bench_mp3header: failed on %s\n", qPrintable(p));
                    std::exit(1);
                }
            // A rate, so the largest round wins: 5000 files in 0.25 s give 20000 files/s.
            best = std::max(best, paths.size() / (double(t.nsecsElapsed()) / 1e9));
        }
        return best;
    };

    qint64 checksum = 0;
    const double plain = bestOfThree([&](const QString &p) {
        QByteArray bytes;
        if (!readTag(p, bytes))
            return false;
        checksum += bytes.size();
        return true;
    });
    const double parsed = bestOfThree([&](const QString &p) {
        QByteArray bytes;
        Mp3Header h;
        if (!readTag(p, bytes) || !h.loadHeader(bytes))
            return false;
        const QString title = h.title();
        checksum += title.size() + h.artist().size() + h.genre().size() + h.author().size()
                + h.key().size() + h.length() + h.userBpm() + int(h.isTravox())
                + int(h.hasLiranoEditParam());
        // Every generated tag has a title, so an empty one counts as a failed parse and ends the
        // run.
        return !title.isEmpty();
    });
    printFigure(QString("Mp3Header tag read + getters, %1 files").arg(TagFiles), parsed, "files/s",
                "plain open/read of the tag", plain);
    if (checksum == 42)
        std::printf("\n"); // keeps the work from being optimised away
}

void crowdedTrackFigures()
{
    using namespace songbytes;
    const int events = 100000;
    QList<QByteArray> list;
    for (int i = 0; i < events; ++i)
        list << midiMeta(0x03, "Title");
    const QByteArray song = midiFile({midiTrack(list)}, 0);

    QElapsedTimer t;
    t.start();
    QByteArray copy = song;
    // song still shares the data, so detach has to copy it; without this call only a reference
    // count would be timed.
    copy.detach();
    const double copyMs = double(t.nsecsElapsed()) / 1e6;

    RawMidiFile m;
    if (!m.loadData(song)) {
        std::fprintf(stderr, "bench_mp3header: MIDI data did not load\n");
        std::exit(1);
    }
    t.restart();
    m.setTitle(QStringLiteral("New"));
    const double setMs = double(t.nsecsElapsed()) / 1e6;
    // One title event must remain of the 100000, so a setTitle that did nothing cannot pass as a
    // fast one.
    if (m.stream().count(QByteArray("\xFF\x03", 2)) != 1) {
        std::fprintf(stderr, "bench_mp3header: titles were not replaced\n");
        std::exit(1);
    }
    printFigure(QString("RawMidiFile setTitle over %1 title events").arg(events), setMs, "ms",
                QString("one copy of the %1 bytes").arg(song.size()), copyMs);
}

} // namespace

// The leading digits set the order, since main.cpp sorts by name.
L4_SONGMETA_BENCH("3 mp3header tag read", tagReadFigures)
L4_SONGMETA_BENCH("4 rawmidifile crowded track", crowdedTrackFigures)
