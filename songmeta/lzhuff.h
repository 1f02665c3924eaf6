#ifndef LZHUFF_H
#define LZHUFF_H

#include <cstdint>
#include <vector>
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
    void startHuff();
    void reconst();
    void update(int c);

    int getBit();
    int getByte();
    int decodeChar();
    int decodePosition();
    bool decode();

    void putcode(int l, unsigned c);
    void encodeChar(unsigned c);
    void encodePosition(unsigned c);
    void encodeEnd();

    void initTree();
    void insertNode(int r);
    void deleteNode(int p);
    void encode();

    int getInByte();
    void putOutByte(int c);

    void resetState();

    std::vector<uint16_t> freq; // T + 1, freq[T] is a sentinel
    std::vector<uint16_t> prnt; // T + N_CHAR: parents, then leaf positions of the symbols
    std::vector<uint16_t> son; // T
    std::vector<uint8_t> text_buf; // N + F - 1
    std::vector<int> lson, rson, dad;
    std::vector<int> path; // scratch for encodeChar: nodes from leaf to root

    unsigned getbuf = 0;
    unsigned getlen = 0;
    unsigned putbuf = 0;
    unsigned putlen = 0;

    const uint8_t *inData = nullptr;
    int inSize = 0;
    int inPos = 0;
    QByteArray *outData = nullptr;
    int outPos = 0; // bytes written into *outData, which is kept larger while working
    quint64 textsize = 0;
    int match_position = 0;
    int match_length = 0;
    quint64 codesize = 0;
    QString m_error;
};

#endif // LZHUFF_H
