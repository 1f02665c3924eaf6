#include "lzhuff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <QDebug>
#include <QString>
#include <QtEndian>

namespace {

struct PositionTables
{
    std::array<uint8_t, 64> p_len {};
    std::array<uint8_t, 64> p_code {};
    std::array<uint8_t, 256> d_code {};
    std::array<uint8_t, 256> d_len {};
};

// The upper 6 position bits use the canonical prefix code of these lengths, in this order:
// 1 x 3, 3 x 4, 8 x 5, 12 x 6, 24 x 7 and 16 x 8 bits; codes are held left-aligned in a byte.
constexpr PositionTables makePositionTables()
{
    PositionTables t;
    const int counts[][2] = {{1, 3}, {3, 4}, {8, 5}, {12, 6}, {24, 7}, {16, 8}};
    int index = 0;
    unsigned code = 0;
    int prevLen = 3;
    for (const auto &group : counts) {
        for (int n = 0; n < group[0]; ++n) {
            const int len = group[1];
            code <<= (len - prevLen);
            prevLen = len;
            t.p_len[index] = uint8_t(len);
            t.p_code[index] = uint8_t(code << (8 - len));
            ++code;
            ++index;
        }
    }
    // Decoding side: every byte starting with a code maps back to its index and length.
    for (int i = 0; i < 64; ++i) {
        const int span = 1 << (8 - t.p_len[i]);
        for (int k = 0; k < span; ++k) {
            t.d_code[t.p_code[i] + k] = uint8_t(i);
            t.d_len[t.p_code[i] + k] = t.p_len[i];
        }
    }
    return t;
}

constexpr PositionTables tables = makePositionTables();
static_assert(tables.p_code[0] == 0x00 && tables.p_code[1] == 0x20 && tables.p_code[4] == 0x50
                      && tables.p_code[5] == 0x58 && tables.p_code[63] == 0xFF,
              "position code table");

} // namespace

// All of the codec's working memory, in plain arrays so that the hot loops index them directly.
struct LzHuff::State
{
    // Adaptive Huffman tree: nodes ordered by frequency, freq[T] a sentinel; prnt holds the
    // parents and then, from T on, the leaf position of every symbol.
    uint16_t freq[T + 1];
    uint16_t prnt[T + N_CHAR];
    uint16_t son[T];
    // blockEnd[f]: the highest node whose count is f, for every count the tree holds.
    uint16_t blockEnd[MAX_FREQ + 2];
    // LZSS ring buffer with the first F - 1 bytes repeated after its end, and room for the
    // 8-byte loads of the match search, which may read a few bytes past the look-ahead.
    uint8_t text_buf[N + F - 1 + 8];
    // Binary search trees of the ring positions; N + 1 + c is the root for first byte c.
    int lson[N + 1];
    int rson[N + 257];
    int dad[N + 1];

    void startHuff();
    void reconst();
    void update(int c);
    void findBlockEnds();

    void insertNode(int r, int &matchLength, int &matchPosition);
    void deleteNode(int p);
    void encode(const uint8_t *in, int inSize, QByteArray &out);
    int decode(const uint8_t *in, int inSize, quint64 textsize, uint8_t *out);
};

LzHuff::LzHuff() : d(new State)
{ }

LzHuff::~LzHuff() = default;

// ---- Huffman tree ----

void LzHuff::State::startHuff()
{
    int i, j;
    for (i = 0; i < N_CHAR; i++) {
        freq[i] = 1;
        son[i] = uint16_t(i + T);
        prnt[i + T] = uint16_t(i);
    }
    i = 0;
    j = N_CHAR;
    while (j <= R) {
        freq[j] = uint16_t(freq[i] + freq[i + 1]);
        son[j] = uint16_t(i);
        prnt[i] = prnt[i + 1] = uint16_t(j);
        i += 2;
        j++;
    }
    freq[T] = 0xffff;
    prnt[R] = 0;
    findBlockEnds();
}

void LzHuff::State::reconst()
{
    int i, j, k;
    unsigned f;

    // Collect the leaves in the lower half, halving their frequencies.
    j = 0;
    for (i = 0; i < T; i++) {
        if (son[i] >= T) {
            freq[j] = uint16_t((freq[i] + 1) / 2);
            son[j] = son[i];
            j++;
        }
    }
    // Rebuild the internal nodes pairwise, each inserted where the frequency order wants it.
    for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
        k = i + 1;
        f = freq[j] = uint16_t(freq[i] + freq[k]);
        for (k = j - 1; f < freq[k]; k--) { }
        k++;
        const size_t entries = size_t(j - k);
        std::memmove(&freq[k + 1], &freq[k], entries * sizeof(freq[0]));
        freq[k] = uint16_t(f);
        std::memmove(&son[k + 1], &son[k], entries * sizeof(son[0]));
        son[k] = uint16_t(i);
    }
    for (i = 0; i < T; i++) {
        if ((k = son[i]) >= T)
            prnt[k] = uint16_t(i);
        else
            prnt[k] = prnt[k + 1] = uint16_t(i);
    }
    findBlockEnds();
}

void LzHuff::State::update(int c)
{
    if (freq[R] == MAX_FREQ)
        reconst();
    c = prnt[c + T];
    do {
        const unsigned v = freq[c];
        // freq[] stays sorted: a node whose count reaches its right neighbour's first changes
        // places with the last node of its own count, which blockEnd knows without a search
        // (at the start, blocks of equal counts span hundreds of nodes).
        if (v == freq[c + 1]) {
            const int l = blockEnd[v];
            const int i = son[c];
            prnt[i] = uint16_t(l);
            if (i < T)
                prnt[i + 1] = uint16_t(l);
            const int j = son[l];
            son[l] = uint16_t(i);
            prnt[j] = uint16_t(c);
            if (j < T)
                prnt[j + 1] = uint16_t(c);
            son[c] = uint16_t(j);
            c = l;
        }
        // c leaves the top of block v for the bottom of block v + 1.
        freq[c] = uint16_t(v + 1);
        blockEnd[v] = uint16_t(c - 1); // stale when the block is now empty: never read then
        if (freq[c + 1] != v + 1)
            blockEnd[v + 1] = uint16_t(c);
    } while ((c = prnt[c]) != 0);
}

void LzHuff::State::findBlockEnds()
{
    for (int i = 0; i < T; i++)
        blockEnd[freq[i]] = uint16_t(i);
}

// ---- decoding ----

namespace {

// Reads the stream's bits most significant first; past the end of the input it reads zero bits,
// so a stream cut short still expands to its declared size.
struct BitReader
{
    const uint8_t *p;
    const uint8_t *end;
    uint64_t buf = 0; // the next bits, left-aligned
    int count = 0; // how many of them are valid

    void refill()
    {
        if (end - p >= 8) {
            // Bits below count may already hold the same stream bits; OR-ing them again is
            // harmless.
            buf |= qFromBigEndian<quint64>(p) >> count;
            p += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56) {
            const uint64_t byte = p < end ? *p++ : 0;
            buf |= byte << (56 - count);
            count += 8;
        }
    }
    unsigned takeBit()
    {
        const unsigned v = unsigned(buf >> 63);
        buf <<= 1;
        --count;
        return v;
    }
    unsigned take(int bits) // 1 <= bits <= count
    {
        const unsigned v = unsigned(buf >> (64 - bits));
        buf <<= bits;
        count -= bits;
        return v;
    }
};

} // namespace

// Expands textsize bytes (and the rest of a match crossing it) into out, which has room for
// textsize + F + 8 bytes; returns the bytes written.
int LzHuff::State::decode(const uint8_t *in, int inSize, quint64 textsize, uint8_t *out)
{
    startHuff();
    BitReader bits {in, in + inSize};
    uint8_t *o = out;
    uint8_t *const stop = out + textsize;
    while (o < stop) {
        // At least 57 bits are at hand, more than any path: the tree is a Huffman tree of
        // counts of at least 1 adding up to at most MAX_FREQ, so no leaf is deeper than 22.
        bits.refill();
        unsigned c = son[R];
        while (c < unsigned(T))
            c = son[c + bits.takeBit()];
        c -= T;
        update(int(c));
        if (c < 256) {
            *o++ = uint8_t(c);
            continue;
        }
        if (bits.count < 14)
            bits.refill();
        // Position: the upper 6 bits in a prefix code of 3 to 8 bits, then the lower 6 bits.
        const unsigned top = unsigned(bits.buf >> 56);
        const int codeLen = tables.d_len[top] + 6;
        const unsigned position = (unsigned(tables.d_code[top]) << 6) | (bits.take(codeLen) & 0x3f);
        const int length = int(c) - 255 + THRESHOLD;
        const ptrdiff_t distance = ptrdiff_t(position) + 1;
        if (o - out >= distance) {
            const uint8_t *from = o - distance;
            if (distance >= 8) {
                // Whole words; the copy may run up to 7 bytes past the match, which out has
                // room for and later bytes overwrite.
                for (int k = 0; k < length; k += 8)
                    std::memcpy(o + k, from + k, 8);
            } else {
                for (int k = 0; k < length; k++)
                    o[k] = from[k];
            }
            o += length;
        } else {
            // Reaches back before the first byte, into the ring buffer's initial contents:
            // N - F spaces, preceded by F zero bytes.
            for (int k = 0; k < length; k++, o++) {
                const ptrdiff_t at = (o - out) - distance;
                *o = at >= 0 ? out[at] : (at < F - N ? 0 : ' ');
            }
        }
    }
    return int(o - out);
}

bool LzHuff::expand(const QByteArray &in, QByteArray &out)
{
    out.clear();
    m_error.clear();
    const uint8_t *data = reinterpret_cast<const uint8_t *>(in.constData());
    const int inSize = in.size();
    // A missing size byte reads as -1 and so sets all higher bits: a short input declares a huge
    // size.
    quint64 textsize = 0;
    for (int b = 0; b < 4; ++b)
        textsize |= quint64(b < inSize ? qint64(data[b]) : qint64(-1)) << (8 * b);
    if (inSize < 4)
        m_error = QStringLiteral("the stream is shorter than its 4-byte size header");
    else if (textsize > MaxExpandedSize)
        m_error = QStringLiteral("the declared size of %1 bytes is more than %2 bytes")
                          .arg(textsize)
                          .arg(MaxExpandedSize);
    else if (textsize == 0)
        m_error = QStringLiteral("the declared size is 0 bytes");
    if (textsize > MaxExpandedSize) {
        const QString rule(69, QLatin1Char('='));
        qDebug().noquote() << rule;
        qDebug() << "WARNING: skipping file, compressed stream corrupted/wrong size !!!";
        qDebug().nospace() << "Text size: " << textsize;
        qDebug().noquote() << rule;
    }
    if (textsize > MaxExpandedSize || textsize == 0) {
        qDebug() << "Expand: ERROR";
        return false;
    }
    out.resize(int(textsize) + F + 8);
    const int written
            = d->decode(data + 4, inSize - 4, textsize, reinterpret_cast<uint8_t *>(out.data()));
    out.truncate(written);
    return true;
}

// ---- encoding ----

namespace {

// Writes bits most significant first into a QByteArray, growing it as needed.
struct BitWriter
{
    QByteArray &bytes;
    uint8_t *p;
    uint8_t *end;
    uint64_t acc = 0; // the low count bits are pending
    int count = 0; // always below 32 between calls

    explicit BitWriter(QByteArray &out, int reserve) : bytes(out)
    {
        const int at = bytes.size();
        bytes.resize(at + reserve);
        p = reinterpret_cast<uint8_t *>(bytes.data()) + at;
        end = reinterpret_cast<uint8_t *>(bytes.data()) + bytes.size();
    }
    void put(uint32_t code, int bits) // 0 <= bits <= 32, code has no bits above them
    {
        acc = (acc << bits) | code;
        count += bits;
        if (count >= 32) {
            count -= 32;
            if (end - p < 4)
                grow();
            qToBigEndian<quint32>(quint32(acc >> count), p);
            p += 4;
        }
    }
    void grow()
    {
        const int at = int(p - reinterpret_cast<uint8_t *>(bytes.data()));
        bytes.resize(bytes.size() * 2);
        p = reinterpret_cast<uint8_t *>(bytes.data()) + at;
        end = reinterpret_cast<uint8_t *>(bytes.data()) + bytes.size();
    }
    // The pending bits, the last byte padded with zero bits; then the array is cut to its length.
    void finish()
    {
        while (count > 0) {
            if (p == end)
                grow();
            *p++ = uint8_t(count >= 8 ? acc >> (count - 8) : acc << (8 - count));
            count -= 8;
        }
        bytes.truncate(int(p - reinterpret_cast<uint8_t *>(bytes.data())));
    }
};

// Index of the first byte in 1..F-1 where a and b differ, or F if none does.
inline int firstDifference(const uint8_t *a, const uint8_t *b)
{
    constexpr int F = LzHuff::F;
    for (int i = 1; i < F; i += 8) {
        quint64 x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            const int at = i + (__builtin_ctzll(x ^ y) >> 3);
#else
            const int at = i + (__builtin_clzll(x ^ y) >> 3);
#endif
            return at < F ? at : F;
        }
    }
    return F;
}

// A path too long for one put, sent a bit at a time; kept out of line, it never happens in
// practice.
Q_NEVER_INLINE void putLongPath(BitWriter &bits, const uint16_t *prnt, unsigned sym)
{
    constexpr unsigned T = LzHuff::T, R = LzHuff::R;
    uint8_t path[T];
    int n = 0;
    unsigned k = prnt[sym + T];
    do {
        path[n++] = uint8_t(k & 1);
    } while ((k = prnt[k]) != R);
    while (n > 0)
        bits.put(path[--n], 1);
}

} // namespace

void LzHuff::State::insertNode(int r, int &matchLength, int &matchPosition)
{
    int i, p, cmp;
    const uint8_t *key = &text_buf[r];
    unsigned c;

    cmp = 1;
    p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    matchLength = 0;
    for (;;) {
        if (cmp >= 0) {
            if (rson[p] != NIL) {
                p = rson[p];
            } else {
                rson[p] = r;
                dad[r] = p;
                return;
            }
        } else {
            if (lson[p] != NIL) {
                p = lson[p];
            } else {
                lson[p] = r;
                dad[r] = p;
                return;
            }
        }
        i = firstDifference(key, &text_buf[p]);
        if (i < F)
            cmp = int(key[i]) - int(text_buf[p + i]);
        if (i > THRESHOLD) {
            if (i > matchLength) {
                matchPosition = ((r - p) & (N - 1)) - 1;
                if ((matchLength = i) >= F)
                    break;
            }
            if (i == matchLength) {
                if ((c = unsigned(((r - p) & (N - 1)) - 1)) < unsigned(matchPosition))
                    matchPosition = int(c);
            }
        }
    }
    // Full-length match: the new string takes the old node's place.
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p)
        rson[dad[p]] = r;
    else
        lson[dad[p]] = r;
    dad[p] = NIL;
}

void LzHuff::State::deleteNode(int p)
{
    int q;
    if (dad[p] == NIL)
        return;
    if (rson[p] == NIL) {
        q = lson[p];
    } else if (lson[p] == NIL) {
        q = rson[p];
    } else {
        q = lson[p];
        if (rson[q] != NIL) {
            do {
                q = rson[q];
            } while (rson[q] != NIL);
            rson[dad[q]] = lson[q];
            dad[lson[q]] = dad[q];
            lson[q] = lson[p];
            dad[lson[p]] = q;
        }
        rson[q] = rson[p];
        dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p)
        rson[dad[p]] = q;
    else
        lson[dad[p]] = q;
    dad[p] = NIL;
}

void LzHuff::State::encode(const uint8_t *in, int inSize, QByteArray &out)
{
    const uint8_t *const inEnd = in + inSize;
    int i, c, len, r, s, last_match_length;
    int match_length = 0, match_position = 0;

    out.resize(4);
    qToLittleEndian<quint32>(quint32(inSize), out.data());
    if (inSize == 0)
        return;
    BitWriter bits(out, inSize + inSize / 8 + 16);

    // The path from the root to the symbol's leaf: a node's bit is whether it is the right one
    // of its pair. The tree is a Huffman tree of frequencies at most MAX_FREQ, so paths stay far
    // below 32 bits; a longer one would still be sent whole.
    const auto encodeChar = [&](unsigned sym) {
        uint32_t code = 0;
        int depth = 0;
        unsigned k = prnt[sym + T];
        do {
            code |= uint32_t(k & 1) << (depth & 31);
            ++depth;
        } while ((k = prnt[k]) != unsigned(R));
        if (depth <= 32)
            bits.put(code, depth);
        else
            putLongPath(bits, prnt, sym);
        update(int(sym));
    };
    const auto encodePosition = [&](unsigned pos) {
        const unsigned i = pos >> 6;
        const int codeLen = tables.p_len[i];
        bits.put(((unsigned(tables.p_code[i]) >> (8 - codeLen)) << 6) | (pos & 0x3f), codeLen + 6);
    };

    startHuff();
    for (i = N + 1; i <= N + 256; i++)
        rson[i] = NIL;
    for (i = 0; i < N; i++)
        dad[i] = NIL;
    s = 0;
    r = N - F;
    for (i = s; i < r; i++)
        text_buf[i] = ' ';
    for (len = 0; len < F && in < inEnd; len++)
        text_buf[r + len] = *in++;
    for (i = 1; i <= F; i++)
        insertNode(r - i, match_length, match_position);
    insertNode(r, match_length, match_position);
    do {
        if (match_length > len)
            match_length = len;
        if (match_length <= THRESHOLD) {
            match_length = 1;
            encodeChar(text_buf[r]);
        } else {
            encodeChar(unsigned(255 - THRESHOLD + match_length));
            encodePosition(unsigned(match_position));
        }
        last_match_length = match_length;
        for (i = 0; i < last_match_length && in < inEnd; i++) {
            c = *in++;
            deleteNode(s);
            text_buf[s] = uint8_t(c);
            if (s < F - 1)
                text_buf[s + N] = uint8_t(c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            insertNode(r, match_length, match_position);
        }
        while (i++ < last_match_length) {
            deleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len)
                insertNode(r, match_length, match_position);
        }
    } while (len > 0);
    bits.finish();
}

void LzHuff::compress(const QByteArray &in, QByteArray &out)
{
    // Every call starts from the same state as the classic program did: all zero.
    std::memset(static_cast<void *>(d.get()), 0, sizeof(State));
    out.clear();
    d->encode(reinterpret_cast<const uint8_t *>(in.constData()), in.size(), out);
    qDebug().nospace() << "Compress: " << in.size() << " --> " << out.size();
}
