#include "lzhuff.h"

#include <array>
#include <cstring>
#include <QDebug>
#include <QString>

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

LzHuff::LzHuff()
    : freq(T + 1)
    , prnt(T + N_CHAR)
    , son(T)
    , text_buf(N + F - 1)
    , lson(N + 1)
    , rson(N + 257)
    , dad(N + 1)
    , path(T)
{ }

LzHuff::~LzHuff() = default;

void LzHuff::resetState()
{
    std::fill(freq.begin(), freq.end(), 0);
    std::fill(prnt.begin(), prnt.end(), 0);
    std::fill(son.begin(), son.end(), 0);
    std::fill(text_buf.begin(), text_buf.end(), 0);
    std::fill(lson.begin(), lson.end(), 0);
    std::fill(rson.begin(), rson.end(), 0);
    std::fill(dad.begin(), dad.end(), 0);
    getbuf = getlen = putbuf = putlen = 0;
    inPos = 0;
    textsize = 0;
    match_position = match_length = 0;
    codesize = 0;
}

int LzHuff::getInByte()
{
    if (inPos >= inSize)
        return -1;
    return inData[inPos++];
}

void LzHuff::putOutByte(int c)
{
    if (outPos == outData->size())
        outData->resize(outPos < 4096 ? 4096 : outPos * 2);
    outData->data()[outPos++] = char(c);
}

// ---- Huffman tree ----

void LzHuff::startHuff()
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
}

void LzHuff::reconst()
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
}

void LzHuff::update(int c)
{
    int i, j, l;
    unsigned k;

    if (freq[R] == MAX_FREQ)
        reconst();
    c = prnt[c + T];
    do {
        k = ++freq[c];
        // Keep freq[] ordered: swap with the last node of lower frequency.
        if (k > freq[l = c + 1]) {
            while (k > freq[++l]) { }
            l--;
            freq[c] = freq[l];
            freq[l] = uint16_t(k);

            i = son[c];
            prnt[i] = uint16_t(l);
            if (i < T)
                prnt[i + 1] = uint16_t(l);

            j = son[l];
            son[l] = uint16_t(i);

            prnt[j] = uint16_t(c);
            if (j < T)
                prnt[j + 1] = uint16_t(c);
            son[c] = uint16_t(j);

            c = l;
        }
    } while ((c = prnt[c]) != 0);
}

// ---- decoding ----

int LzHuff::getBit()
{
    while (getlen <= 8) {
        int i = getInByte();
        if (i < 0)
            i = 0; // a stream cut short reads as zero bits
        getbuf = (getbuf | (unsigned(i) << (8 - getlen))) & 0xffff;
        getlen += 8;
    }
    const int bit = (getbuf >> 15) & 1;
    getbuf = (getbuf << 1) & 0xffff;
    getlen--;
    return bit;
}

int LzHuff::getByte()
{
    while (getlen <= 8) {
        int i = getInByte();
        if (i < 0)
            i = 0;
        getbuf = (getbuf | (unsigned(i) << (8 - getlen))) & 0xffff;
        getlen += 8;
    }
    const unsigned i = getbuf;
    getbuf = (getbuf << 8) & 0xffff;
    getlen -= 8;
    return int(i >> 8);
}

int LzHuff::decodeChar()
{
    unsigned c = son[R];
    while (c < unsigned(T)) {
        c += unsigned(getBit());
        c = son[c];
    }
    c -= T;
    update(int(c));
    return int(c);
}

int LzHuff::decodePosition()
{
    unsigned i = unsigned(getByte());
    const unsigned c = unsigned(tables.d_code[i]) << 6;
    unsigned j = tables.d_len[i];
    j -= 2;
    while (j--)
        i = (i << 1) + unsigned(getBit());
    return int(c | (i & 0x3f));
}

bool LzHuff::decode()
{
    // A missing size byte reads as -1 and so sets all higher bits: a short input declares a huge
    // size.
    quint64 size = 0;
    for (int b = 0; b < 4; ++b)
        size |= quint64(qint64(getInByte())) << (8 * b); // -1 sign-extends to all ones
    textsize = size;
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
        return false;
    }
    if (textsize == 0)
        return false;

    outData->resize(int(textsize) + F);
    startHuff();
    for (int i = 0; i < N - F; i++)
        text_buf[i] = ' ';
    int r = N - F;
    quint64 count = 0;
    while (count < textsize) {
        const int c = decodeChar();
        if (c < 256) {
            putOutByte(c);
            text_buf[r++] = uint8_t(c);
            r &= (N - 1);
            count++;
        } else {
            const int i = (r - decodePosition() - 1) & (N - 1);
            const int j = c - 255 + THRESHOLD;
            for (int k = 0; k < j; k++) {
                const uint8_t b = text_buf[(i + k) & (N - 1)];
                putOutByte(b);
                text_buf[r++] = b;
                r &= (N - 1);
                count++;
            }
        }
    }
    return true;
}

bool LzHuff::expand(const QByteArray &in, QByteArray &out)
{
    out.clear();
    resetState();
    m_error.clear();
    inData = reinterpret_cast<const uint8_t *>(in.constData());
    inSize = in.size();
    outData = &out;
    outPos = 0;
    const bool ok = decode();
    out.truncate(outPos);
    inData = nullptr;
    outData = nullptr;
    if (!ok)
        qDebug() << "Expand: ERROR";
    return ok;
}

// ---- encoding ----

void LzHuff::putcode(int l, unsigned c)
{
    putbuf = (putbuf | (c >> putlen)) & 0xffff;
    if ((putlen += unsigned(l)) >= 8) {
        putOutByte(int(putbuf >> 8));
        if ((putlen -= 8) >= 8) {
            putOutByte(int(putbuf & 0xff));
            codesize += 2;
            putlen -= 8;
            putbuf = (c << (unsigned(l) - putlen)) & 0xffff;
        } else {
            putbuf = (putbuf << 8) & 0xffff;
            codesize++;
        }
    }
}

void LzHuff::encodeChar(unsigned c)
{
    // Gather the path leaf to root, then send it root first. Sent in pieces of at most 16 bits,
    // so a rare tree deeper than 16 levels still gives a decodable stream.
    int depth = 0;
    int k = prnt[c + T];
    do {
        path[depth++] = k;
    } while ((k = prnt[k]) != R);
    while (depth > 0) {
        const int bits = depth > 16 ? 16 : depth;
        unsigned code = 0;
        for (int b = 0; b < bits; ++b) {
            code <<= 1;
            if (path[--depth] & 1)
                code |= 1;
        }
        putcode(bits, (code << (16 - bits)) & 0xffff);
    }
    update(int(c));
}

void LzHuff::encodePosition(unsigned c)
{
    const unsigned i = c >> 6;
    putcode(tables.p_len[i], unsigned(tables.p_code[i]) << 8);
    putcode(6, (c & 0x3f) << 10);
}

void LzHuff::encodeEnd()
{
    if (putlen) {
        putOutByte(int(putbuf >> 8));
        codesize++;
    }
}

void LzHuff::initTree()
{
    for (int i = N + 1; i <= N + 256; i++)
        rson[i] = NIL;
    for (int i = 0; i < N; i++)
        dad[i] = NIL;
}

void LzHuff::insertNode(int r)
{
    int i, p, cmp;
    const uint8_t *key = &text_buf[r];
    unsigned c;

    cmp = 1;
    p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    match_length = 0;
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
        const uint8_t *other = &text_buf[p];
        for (i = 1; i < F; i++)
            if ((cmp = int(key[i]) - int(other[i])) != 0)
                break;
        if (i > THRESHOLD) {
            if (i > match_length) {
                match_position = ((r - p) & (N - 1)) - 1;
                if ((match_length = i) >= F)
                    break;
            }
            if (i == match_length) {
                if ((c = unsigned(((r - p) & (N - 1)) - 1)) < unsigned(match_position))
                    match_position = int(c);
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

void LzHuff::deleteNode(int p)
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

void LzHuff::encode()
{
    int i, c, len, r, s, last_match_length;

    textsize = quint64(inSize);
    for (int b = 0; b < 4; ++b)
        putOutByte(int((textsize >> (8 * b)) & 0xff));
    if (textsize == 0)
        return;
    outData->resize(inSize + inSize / 8 + 16);
    textsize = 0;
    startHuff();
    initTree();
    s = 0;
    r = N - F;
    for (i = s; i < r; i++)
        text_buf[i] = ' ';
    for (len = 0; len < F && (c = getInByte()) != -1; len++)
        text_buf[r + len] = uint8_t(c);
    textsize = quint64(len);
    for (i = 1; i <= F; i++)
        insertNode(r - i);
    insertNode(r);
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
        for (i = 0; i < last_match_length && (c = getInByte()) != -1; i++) {
            deleteNode(s);
            text_buf[s] = uint8_t(c);
            if (s < F - 1)
                text_buf[s + N] = uint8_t(c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            insertNode(r);
        }
        textsize += quint64(i);
        while (i++ < last_match_length) {
            deleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len)
                insertNode(r);
        }
    } while (len > 0);
    encodeEnd();
}

void LzHuff::compress(const QByteArray &in, QByteArray &out)
{
    out.clear();
    resetState();
    inData = reinterpret_cast<const uint8_t *>(in.constData());
    inSize = in.size();
    outData = &out;
    outPos = 0;
    encode();
    out.truncate(outPos);
    inData = nullptr;
    outData = nullptr;
    qDebug().nospace() << "Compress: " << in.size() << " --> " << out.size();
}
