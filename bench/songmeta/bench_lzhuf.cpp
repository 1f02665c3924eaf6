// LZHUF compress and expand of MIDI-like song data: against zlib (qCompress) on 50 KB, and against
// the classic 1988 LZHUF program on 5 MB (ten songs of 500,000 bytes, the largest a song file may
// declare). The classic encoder is the tests' own transcription, compiled here with the flags of
// this benchmark, which are the library's; its decoder is transcribed below in the same manner.

// The library is built hardened (packaging/CMakeLists.txt); the classic code gets the same here,
// so that the two sides differ in their code only.
#if defined(__GNUC__) && !defined(__clang__) && defined(NDEBUG)
#undef _FORTIFY_SOURCE
#define _FORTIFY_SOURCE 2
#pragma GCC optimize("stack-protector-strong")
#endif

#include "benchregistry.h"
#include "support/songbytes.h"

#include "songmeta/lzhuff.h"

// The tests' reference encoder, built into this program rather than linked from the tests.
#include "../../tests/songmeta/lzhufreference.cpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>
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

// The classic program's Decode, kept as close to the original as the reference encoder is:
// global-style arrays zeroed per run, 16-bit bit buffer emulated with masks, one byte out at a
// time. It works on the encoder's own tables and adaptive Huffman tree: StartHuff, reconst and
// update are the same in both halves of the original program.
struct ClassicDecoder : Ref
{
    unsigned getbuf = 0, getlen = 0;
    unsigned char d_code[256] = {};
    unsigned char d_len[256] = {};

    ClassicDecoder()
    {
        // The original's d_code/d_len tables, derived from the encoder's p_code/p_len.
        for (int i = 0; i < 64; i++) {
            for (int k = 0; k < (1 << (8 - Ref::p_len[i])); k++) {
                d_code[Ref::p_code[i] + k] = (unsigned char)i;
                d_len[Ref::p_code[i] + k] = Ref::p_len[i];
            }
        }
    }

    int GetBit()
    {
        int i;
        while (getlen <= 8) {
            if ((i = getc_()) < 0)
                i = 0;
            getbuf |= i << (8 - getlen);
            getbuf &= 0xffff;
            getlen += 8;
        }
        i = getbuf;
        getbuf = (getbuf << 1) & 0xffff;
        getlen--;
        return (i >> 15) & 1;
    }

    int GetByte()
    {
        int i;
        while (getlen <= 8) {
            if ((i = getc_()) < 0)
                i = 0;
            getbuf |= i << (8 - getlen);
            getbuf &= 0xffff;
            getlen += 8;
        }
        i = getbuf;
        getbuf = (getbuf << 8) & 0xffff;
        getlen -= 8;
        return i >> 8;
    }

    int DecodeChar()
    {
        unsigned c;
        c = son[R];
        while (c < T) {
            c += GetBit();
            c = son[c];
        }
        c -= T;
        update(c);
        return c;
    }

    int DecodePosition()
    {
        unsigned i, j, c;
        i = GetByte();
        c = (unsigned)d_code[i] << 6;
        j = d_len[i];
        j -= 2;
        while (j--)
            i = (i << 1) + GetBit();
        return c | (i & 0x3f);
    }

    void Decode()
    {
        int i, j, k, r, c;
        unsigned long count, textsize = 0;
        for (int b = 0; b < 4; b++)
            textsize |= (unsigned long)(getc_() & 0xff) << (8 * b);
        if (textsize == 0)
            return;
        StartHuff();
        for (i = 0; i < N - F; i++)
            text_buf[i] = ' ';
        r = N - F;
        for (count = 0; count < textsize;) {
            c = DecodeChar();
            if (c < 256) {
                putc_(c);
                text_buf[r++] = (unsigned char)c;
                r &= (N - 1);
                count++;
            } else {
                i = (r - DecodePosition() - 1) & (N - 1);
                j = c - 255 + THRESHOLD;
                for (k = 0; k < j; k++) {
                    c = text_buf[(i + k) & (N - 1)];
                    putc_(c);
                    text_buf[r++] = (unsigned char)c;
                    r &= (N - 1);
                    count++;
                }
            }
        }
    }
};

QByteArray classicDecode(const QByteArray &stream)
{
    auto dec = std::make_unique<ClassicDecoder>();
    dec->in = reinterpret_cast<const unsigned char *>(stream.constData());
    dec->inLen = stream.size();
    dec->Decode();
    return QByteArray(reinterpret_cast<const char *>(dec->out.data()), int(dec->out.size()));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template<typename Fn>
double seconds(Fn fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e9;
}

void fail(const char *what)
{
    std::fprintf(stderr, "bench_lzhuf: %s\n", what);
    std::exit(1);
}

void lzhufFigures()
{
    const QByteArray midi = songbytes::midiLikeData(50000, 42);
    LzHuff codec;
    QByteArray packed, back;
    codec.compress(midi, packed);
    if (!codec.expand(packed, back) || back != midi)
        fail("round trip failed");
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

// 5 MB both ways against the classic program; the sides take turns, medians of the rounds count.
void lzhufClassicFigures()
{
    constexpr int Songs = 10;
    constexpr int SongBytes = 500000;
    constexpr int Rounds = 9;
    std::vector<QByteArray> songs, streams(Songs), ours(Songs), theirs(Songs);
    for (int i = 0; i < Songs; ++i)
        songs.push_back(songbytes::midiLikeData(SongBytes, quint32(100 + i)));

    LzHuff codec;
    for (int i = 0; i < Songs; ++i) {
        codec.compress(songs[i], streams[i]);
        if (streams[i] != lzhufReferenceEncode(songs[i]))
            fail("stream differs from the classic encoder's");
        if (!codec.expand(streams[i], ours[i]) || ours[i] != songs[i]
            || classicDecode(streams[i]) != songs[i])
            fail("expand differs from the input");
    }

    std::vector<double> oursCompress, classicCompress, oursExpand, classicExpand;
    for (int round = 0; round < Rounds; ++round) {
        const auto runOurs = [&] {
            oursCompress.push_back(seconds([&] {
                for (int i = 0; i < Songs; ++i)
                    codec.compress(songs[i], ours[i]);
            }));
        };
        const auto runClassic = [&] {
            classicCompress.push_back(seconds([&] {
                for (int i = 0; i < Songs; ++i)
                    theirs[i] = lzhufReferenceEncode(songs[i]);
            }));
        };
        if (round % 2) {
            runOurs();
            runClassic();
        } else {
            runClassic();
            runOurs();
        }
        const auto expandOurs = [&] {
            oursExpand.push_back(seconds([&] {
                for (int i = 0; i < Songs; ++i)
                    codec.expand(streams[i], ours[i]);
            }));
        };
        const auto expandClassic = [&] {
            classicExpand.push_back(seconds([&] {
                for (int i = 0; i < Songs; ++i)
                    theirs[i] = classicDecode(streams[i]);
            }));
        };
        if (round % 2) {
            expandOurs();
            expandClassic();
        } else {
            expandClassic();
            expandOurs();
        }
    }

    const auto ms = [](double s) { return QString::number(s * 1000, 'f', 0) + " ms"; };
    const double oc = median(oursCompress), cc = median(classicCompress);
    const double oe = median(oursExpand), ce = median(classicExpand);
    printRow("LZHUF compress, 5 MB MIDI-like (10 x 500 KB)", ms(oc), ms(cc) + " classic", cc / oc,
             1.0);
    printRow("LZHUF expand, 5 MB MIDI-like (10 x 500 KB)", ms(oe), ms(ce) + " classic", ce / oe,
             1.0);
}

} // namespace

L4_SONGMETA_BENCH("1 lzhuf", lzhufFigures)
L4_SONGMETA_BENCH("1 lzhuf classic", lzhufClassicFigures)
