#ifndef LZHUFF_H
#define LZHUFF_H

#include <cstdint>
#include <memory>
#include <QByteArray>
#include <QString>

// LZHUF compression of whole byte arrays in memory (LZSS over a 4 KB ring buffer, adaptive
// Huffman for literals and lengths, fixed prefix code for the upper position bits). The stream is
// the classic LZHUF one with a 29-byte look-ahead and a 4-byte little-endian size in front, so it
// stays readable and writable by other programs using the same scheme.
class LzHuff
{
public:
    static constexpr int N = 4096;
    static constexpr int F = 29;
    static constexpr int THRESHOLD = 2;
    static constexpr int NIL = N;
    static constexpr int N_CHAR = 256 - THRESHOLD + F;
    static constexpr int T = N_CHAR * 2 - 1;
    static constexpr int R = T - 1;
    static constexpr unsigned MAX_FREQ = 0x8000;
    // Anything declaring more is corrupt or foreign; bounds the memory a file can demand.
    static constexpr quint64 MaxExpandedSize = 500000;

    LzHuff();
    ~LzHuff();
    LzHuff(const LzHuff &) = delete;
    LzHuff &operator=(const LzHuff &) = delete;

    bool expand(const QByteArray &in, QByteArray &out);
    void compress(const QByteArray &in, QByteArray &out);
    // Why the last expand failed, as a sentence for the user; empty after a success.
    QString errorString() const { return m_error; }

private:
    struct State; // the tree and ring buffer, allocated once per instance
    std::unique_ptr<State> d;
    QString m_error;
};

#endif // LZHUFF_H
