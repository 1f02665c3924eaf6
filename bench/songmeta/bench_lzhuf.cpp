// LZHUF compress and expand of MIDI-like song data, against zlib (qCompress) on the same bytes.
#include "benchregistry.h"
#include "support/songbytes.h"

#include "songmeta/lzhuff.h"

#include <cstdlib>
#include <QElapsedTimer>

namespace {

template<typename Fn>
double bestMBps(int bytes, Fn fn)
{
    // Best of several rounds of enough repetitions to last a while: steady against noise.
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        int reps = 0;
        while (t.nsecsElapsed() < 200000000LL) {
            fn();
            ++reps;
        }
        const double mbps = double(bytes) * reps / (double(t.nsecsElapsed()) / 1e9) / 1e6;
        best = std::max(best, mbps);
    }
    return best;
}

void lzhufFigures()
{
    const QByteArray midi = songbytes::midiLikeData(50000, 42);
    LzHuff codec;
    QByteArray packed, back;
    codec.compress(midi, packed);
    if (!codec.expand(packed, back) || back != midi) {
        std::fprintf(stderr, "bench_lzhuf: round trip failed\n");
        std::exit(1);
    }
    QByteArray z = qCompress(midi);

    const double comp = bestMBps(midi.size(), [&] { codec.compress(midi, packed); });
    const double zcomp = bestMBps(midi.size(), [&] { z = qCompress(midi); });
    printFigure("LZHUF compress, 50 KB MIDI-like", comp, "MB/s", "zlib compress", zcomp);

    const double exp = bestMBps(midi.size(), [&] { codec.expand(packed, back); });
    const double zexp = bestMBps(midi.size(), [&] { back = qUncompress(z); });
    printFigure("LZHUF expand, 50 KB MIDI-like", exp, "MB/s", "zlib expand", zexp);

    printFigure("LZHUF compressed size, 50 KB MIDI-like", 100.0 * packed.size() / midi.size(), "%",
                "zlib", 100.0 * z.size() / midi.size());
}

} // namespace

L4_SONGMETA_BENCH("1 lzhuf", lzhufFigures)
