/*
 * Compresses a byte string by replacing repeats found in a 4096-byte ring with length and distance
 * pairs, coded through a Huffman tree that adapts after every symbol. Encode drives it: InsertNode
 * files the string at r in a search tree and leaves the best match in match_length and
 * match_position, EncodeChar and EncodePosition turn that into bits, and Putcode packs them into
 * out. StartHuff and InitTree must run before the first symbol and insertion, and EncodeEnd last,
 * to flush the partial byte.
 */
#include "lzhufreference.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Kept close to the original program: ints and unsigneds, global-style state in one struct.
// 16-bit register arithmetic of the original is emulated with explicit masks.
struct Ref
{
    // NIL is a real index just past the ring, so writes such as dad[NIL] land in a spare slot and
    // need no test.
    enum { N = 4096, F = 29, THRESHOLD = 2, NIL = N };
    // 283 symbols: 0 to 255 are literal bytes, 256 to 282 are match lengths 3 to 29. The tree over
    // them has 565 nodes, root R at 564.
    enum { N_CHAR = 256 - THRESHOLD + F, T = N_CHAR * 2 - 1, R = T - 1 };
    enum : unsigned { MAX_FREQ = 0x8000 };

    // The extra F - 1 bytes mirror the start of the ring, so F bytes can be compared from any
    // position without wrapping.
    unsigned char text_buf[N + F - 1] = {};
    int match_position = 0, match_length = 0;
    // rson[N + 1] to rson[N + 256] are the roots of 256 search trees, one per first byte.
    int lson[N + 1] = {}, rson[N + 257] = {}, dad[N + 1] = {};
    unsigned freq[T + 1] = {};
    // Entries from T upwards map a symbol to its leaf: prnt[T + symbol]. A son value of T or more
    // marks a leaf.
    int prnt[T + N_CHAR] = {};
    int son[T] = {};
    unsigned putbuf = 0, putlen = 0;

    const unsigned char *in = nullptr;
    long inLen = 0, inPos = 0;
    std::vector<unsigned char> out;

    int getc_() { return inPos < inLen ? in[inPos++] : -1; }
    void putc_(unsigned c) { out.push_back((unsigned char)(c & 0xff)); }

    void InitTree()
    {
        int i;
        for (i = N + 1; i <= N + 256; i++)
            rson[i] = NIL;
        for (i = 0; i < N; i++)
            dad[i] = NIL;
    }

    // Walks down from the root for key[0], so comparison starts at byte 1. The initial cmp of 1
    // forces the first step through rson, because roots have no lson entry.
    void InsertNode(int r)
    {
        int i, p, cmp;
        unsigned char *key;
        unsigned c;

        cmp = 1;
        key = &text_buf[r];
        p = N + 1 + key[0];
        rson[r] = lson[r] = NIL;
        match_length = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != NIL)
                    p = rson[p];
                else {
                    rson[p] = r;
                    dad[r] = p;
                    return;
                }
            } else {
                if (lson[p] != NIL)
                    p = lson[p];
                else {
                    lson[p] = r;
                    dad[r] = p;
                    return;
                }
            }
            for (i = 1; i < F; i++)
                if ((cmp = key[i] - text_buf[p + i]) != 0)
                    break;
            if (i > THRESHOLD) {
                if (i > match_length) {
                    match_position = ((r - p) & (N - 1)) - 1;
                    if ((match_length = i) >= F)
                        break;
                }
                if (i == match_length) {
                    // On equal lengths the nearer match wins, as smaller distances get shorter
                    // prefixes in EncodePosition.
                    if ((c = ((r - p) & (N - 1)) - 1) < (unsigned)match_position) {
                        match_position = c;
                    }
                }
            }
        }
        // All F bytes matched: r takes over p's place in the tree, since the newer copy stays in
        // the window longer.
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

    // Positions not in the tree, such as those not yet filled or already replaced by InsertNode,
    // have dad NIL and are skipped.
    void DeleteNode(int p)
    {
        int q;
        if (dad[p] == NIL)
            return;
        if (rson[p] == NIL)
            q = lson[p];
        else if (lson[p] == NIL)
            q = rson[p];
        else {
            // With two children, p is replaced by the largest node of its left subtree, which
            // keeps the ordering intact.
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

    static const unsigned char p_len[64];
    static const unsigned char p_code[64];

    // Takes l bits, left-aligned in the 16-bit c, and appends them below the putlen bits still
    // pending.
    void Putcode(int l, unsigned c)
    {
        putbuf |= c >> putlen;
        putbuf &= 0xffff;
        if ((putlen += l) >= 8) {
            putc_(putbuf >> 8);
            if ((putlen -= 8) >= 8) {
                putc_(putbuf);
                putlen -= 8;
                // Two bytes went out, so keep only the bits of c that did not fit. With putlen 7
                // and l 10, 9 bits were written and 1 remains: c shifts left by 9.
                putbuf = (c << (l - putlen)) & 0xffff;
            } else {
                putbuf = (putbuf << 8) & 0xffff;
            }
        }
    }

    void StartHuff()
    {
        int i, j;
        for (i = 0; i < N_CHAR; i++) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        i = 0;
        j = N_CHAR;
        while (j <= R) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
            i += 2;
            j++;
        }
        // Sentinel above MAX_FREQ that stops the scan in update at the root; prnt[R] = 0 ends its
        // climb.
        freq[T] = 0xffff;
        prnt[R] = 0;
    }

    // Rebuilds the tree with halved counts: leaves are gathered in order, then parents are
    // inserted so that freq stays ascending.
    void reconst()
    {
        int i, j, k;
        unsigned f, l;

        j = 0;
        for (i = 0; i < T; i++) {
            if (son[i] >= T) {
                // Rounding up keeps each count at 1 or more.
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                j++;
            }
        }
        for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
            k = i + 1;
            f = freq[j] = freq[i] + freq[k];
            // Stops at i + 1 at the latest, because f exceeds either child's count; a parent thus
            // lands after its children.
            for (k = j - 1; f < freq[k]; k--)
                ;
            k++;
            l = (j - k); // entries, not 2-byte units
            memmove(&freq[k + 1], &freq[k], l * sizeof freq[0]);
            freq[k] = f;
            memmove(&son[k + 1], &son[k], l * sizeof son[0]);
            son[k] = i;
        }
        for (i = 0; i < T; i++) {
            if ((k = son[i]) >= T) {
                prnt[k] = i;
            } else {
                prnt[k] = prnt[k + 1] = i;
            }
        }
    }

    // Adds one to the count of the symbol's leaf and of each ancestor, swapping nodes where needed
    // to keep freq ascending.
    void update(int c)
    {
        int i, j, l;
        unsigned k;

        if (freq[R] == MAX_FREQ) {
            reconst();
        }
        c = prnt[c + T];
        do {
            k = ++freq[c];
            if (k > freq[l = c + 1]) {
                // Finds the last node with a count below k. On a fresh tree, symbol 0 rises to 2
                // and swaps from node 0 to node 282, the last one holding 1.
                while (k > freq[++l])
                    ;
                l--;
                freq[c] = freq[l];
                freq[l] = k;

                i = son[c];
                prnt[i] = l;
                if (i < T)
                    prnt[i + 1] = l;

                j = son[l];
                son[l] = i;

                prnt[j] = c;
                if (j < T)
                    prnt[j + 1] = c;
                son[c] = j;

                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }

    // Climbs from leaf to root, pushing each bit in at the top, so the bit nearest the root is
    // sent first. Siblings sit at even and odd indices, hence k & 1. The tree is updated only
    // after sending, so a decoder can still read the symbol with the old one.
    void EncodeChar(unsigned c)
    {
        unsigned i;
        int j, k;

        i = 0;
        j = 0;
        k = prnt[c + T];
        do {
            i >>= 1;
            if (k & 1)
                i += 0x8000;
            j++;
        } while ((k = prnt[k]) != R);
        Putcode(j, i);
        update(c);
    }

    // Sends the upper 6 bits through the prefix table and the lower 6 as they are. For 100, the
    // index is 1, giving 0010, then 36 as 100100.
    void EncodePosition(unsigned c)
    {
        unsigned i;
        i = c >> 6;
        Putcode(p_len[i], (unsigned)p_code[i] << 8);
        Putcode(6, (c & 0x3f) << 10);
    }

    void EncodeEnd()
    {
        if (putlen) {
            putc_(putbuf >> 8);
        }
    }

    void Encode()
    {
        int i, c, len, r, s, last_match_length;
        unsigned long textsize = (unsigned long)inLen;
        for (int b = 0; b < 4; b++)
            putc_((unsigned)(textsize >> (8 * b)));
        if (textsize == 0)
            return;
        StartHuff();
        InitTree();
        s = 0;
        // r starts F bytes before the end of the ring, so s, where new bytes go, stays F ahead of
        // r modulo N.
        r = N - F;
        for (i = s; i < r; i++)
            text_buf[i] = ' ';
        for (len = 0; len < F && (c = getc_()) != -1; len++)
            text_buf[r + len] = (unsigned char)c;
        // Files the strings starting in the blanks, so leading spaces can match; r goes last
        // because its match is the one used.
        for (i = 1; i <= F; i++)
            InsertNode(r - i);
        InsertNode(r);
        do {
            // Near the end of input the match may run into stale bytes, so it is cut to what is
            // left.
            if (match_length > len)
                match_length = len;
            if (match_length <= THRESHOLD) {
                match_length = 1;
                EncodeChar(text_buf[r]);
            } else {
                EncodeChar(255 - THRESHOLD + match_length);
                EncodePosition(match_position);
            }
            // Saved because InsertNode overwrites match_length while the window slides.
            last_match_length = match_length;
            for (i = 0; i < last_match_length && (c = getc_()) != -1; i++) {
                DeleteNode(s);
                text_buf[s] = (unsigned char)c;
                if (s < F - 1)
                    text_buf[s + N] = (unsigned char)c;
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                InsertNode(r);
            }
            // Input ran out: keep sliding without new bytes, and stop inserting once len reaches
            // 0.
            while (i++ < last_match_length) {
                DeleteNode(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len)
                    InsertNode(r);
            }
        } while (len > 0);
        EncodeEnd();
    }
};

const unsigned char Ref::p_len[64] = {
        0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06,
        0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07,
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x08,
        0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
};

const unsigned char Ref::p_code[64] = {
        0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90,
        0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2,
        0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE, 0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC,
        0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE, 0xF0, 0xF1, 0xF2, 0xF3,
        0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

} // namespace

QByteArray lzhufReferenceEncode(const QByteArray &input)
{
    // Heap-allocated and zeroed, as the original's static arrays were at program start.
    auto ref = std::make_unique<Ref>();
    ref->in = reinterpret_cast<const unsigned char *>(input.constData());
    ref->inLen = input.size();
    ref->Encode();
    return QByteArray(reinterpret_cast<const char *>(ref->out.data()), int(ref->out.size()));
}
