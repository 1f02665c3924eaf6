/* The classic 1988 LZHUF program, the baseline of the `lirano4 lzh` whole-command rows: its
 * global arrays, its getc/putc on stdio streams, its 16-bit bit buffers (emulated with masks on a
 * machine whose unsigned is wider), with this system's stream form (look-ahead F = 29 and a 4-byte
 * little-endian size in front). Plain C and libc, built -O3.
 *
 *   l4_lzhuf_classic e|d IN OUT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Compresses or expands a file by replacing repeated strings with references into a 4096-byte ring
   buffer and coding the result with an adaptive Huffman tree. Encode finds matches through binary
   search trees over the ring, sends literals and match lengths as one alphabet, and sends
   positions with a fixed prefix code. Decode rebuilds the same ring and Huffman tree from the
   symbols it reads, so both sides must start from identical state and update it after each symbol.
   Everything lives in file-scope variables and the bit buffers are not reset, so one process
   handles one stream. */
#define N 4096
#define F 29
#define THRESHOLD 2
#define NIL N
/* Symbols 0 to 255 are literal bytes and 256 to 282 stand for match lengths 3 to 29, which makes
   283. A full binary tree over them has T = 565 nodes, with the root last at R = 564. */
#define N_CHAR (256 - THRESHOLD + F)
#define T (N_CHAR * 2 - 1)
#define R (T - 1)
#define MAX_FREQ 0x8000

static FILE *infile, *outfile;
static unsigned long textsize = 0, codesize = 0;

/* The extra F - 1 bytes mirror the start of the ring, so a string of F bytes starting at any
   position can be compared without wrapping the index. */
static unsigned char text_buf[N + F - 1];
/* Slots N + 1 to N + 256 of rson are the tree roots, one for each first byte; roots have no left
   child, so lson is shorter. Slot NIL of dad absorbs parent writes for absent children. */
static int match_position, match_length, lson[N + 1], rson[N + 257], dad[N + 1];

static void InitTree(void)
{
    int i;
    for (i = N + 1; i <= N + 256; i++)
        rson[i] = NIL;
    for (i = 0; i < N; i++)
        dad[i] = NIL;
}

/* Adds the string at r to the tree of its first byte and, on the way down, leaves the longest
   match found in match_length and match_position. */
static void InsertNode(int r)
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
                /* Stores the distance minus one, modulo the ring: r = 10 and p = 4090 are 16
                   apart, giving 15. */
                match_position = ((r - p) & (N - 1)) - 1;
                if ((match_length = i) >= F)
                    break;
            }
            /* Among matches of equal length the nearest wins, because small positions get the
               shorter codes in p_len. */
            if (i == match_length) {
                if ((c = ((r - p) & (N - 1)) - 1) < (unsigned)match_position)
                    match_position = c;
            }
        }
    }
    /* All F bytes are equal, so r takes over p's place in the tree; the newer copy stays in the
       window longer. */
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    /* rson must be tested first: when the parent is a root, its index lies beyond the end of lson. */
    if (rson[dad[p]] == p)
        rson[dad[p]] = r;
    else
        lson[dad[p]] = r;
    dad[p] = NIL;
}

/* Unlinks p from its tree. With two children, its place goes to the largest node of the left
   subtree, which keeps the order. A node that was never inserted, or was already replaced by an
   equal string, is skipped. */
static void DeleteNode(int p)
{
    int q;
    if (dad[p] == NIL)
        return;
    if (rson[p] == NIL)
        q = lson[p];
    else if (lson[p] == NIL)
        q = rson[p];
    else {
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

static const unsigned char p_len[64] = {
        0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06,
        0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07,
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
        0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x08,
        0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
};

static const unsigned char p_code[64] = {
        0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90,
        0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2,
        0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE, 0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC,
        0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE, 0xF0, 0xF1, 0xF2, 0xF3,
        0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

/* The decoder's tables, derived from the encoder's at start as the original's literal tables
 * are. */
static unsigned char d_code[256], d_len[256];

static void MakeDecodeTables(void)
{
    int i, k;
    /* Each byte value that begins with code i maps back to i, so one lookup decodes the prefix. A
       4-bit code fills 16 entries. */
    for (i = 0; i < 64; i++)
        for (k = 0; k < (1 << (8 - p_len[i])); k++) {
            d_code[p_code[i] + k] = (unsigned char)i;
            d_len[p_code[i] + k] = p_len[i];
        }
}

static unsigned getbuf = 0, getlen = 0;

static int GetBit(void)
{
    int i;
    /* Refilling only at 8 bits or fewer keeps a new byte within the 16-bit buffer. Past the end of
       the input, zero bits are supplied; Decode stops by the stored size, not by end of file. */
    while (getlen <= 8) {
        if ((i = getc(infile)) < 0)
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

static int GetByte(void)
{
    unsigned i;
    while (getlen <= 8) {
        int c;
        if ((c = getc(infile)) < 0)
            c = 0;
        getbuf |= c << (8 - getlen);
        getbuf &= 0xffff;
        getlen += 8;
    }
    i = getbuf;
    getbuf = (getbuf << 8) & 0xffff;
    getlen -= 8;
    return i >> 8;
}

static unsigned putbuf = 0, putlen = 0;

/* Appends the top l bits of the 16-bit value c. Fewer than 8 bits stay pending between calls, so a
   call writes at most two bytes. */
static void Putcode(int l, unsigned c)
{
    putbuf |= c >> putlen;
    putbuf &= 0xffff;
    if ((putlen += l) >= 8) {
        putc(putbuf >> 8, outfile);
        if ((putlen -= 8) >= 8) {
            putc(putbuf & 0xff, outfile);
            codesize += 2;
            putlen -= 8;
            /* Keeps the bits of c that did not fit. With 7 pending and l = 12, two bytes take 9
               bits of c, and the shift by 9 leaves the last 3. */
            putbuf = (c << (l - putlen)) & 0xffff;
        } else {
            putbuf = (putbuf << 8) & 0xffff;
            codesize++;
        }
    }
}

/* Nodes are kept in ascending order of freq. A son value of T or more is a leaf for symbol son -
   T; otherwise the children are son and son + 1. The entries of prnt from T upwards give each
   symbol's leaf. */
static unsigned freq[T + 1];
static int prnt[T + N_CHAR];
static int son[T];

static void StartHuff(void)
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
    /* The sentinel exceeds any count and ends the scan in update. Parent 0 marks the root, since a
       real parent always has a higher index than its children. */
    freq[T] = 0xffff;
    prnt[R] = 0;
}

/* Halves the leaf counts and rebuilds the tree above them. Rounding up keeps a count of 1 at 1, so
   no symbol drops to zero. */
static void reconst(void)
{
    int i, j, k;
    unsigned f, l;

    j = 0;
    for (i = 0; i < T; i++) {
        if (son[i] >= T) {
            freq[j] = (freq[i] + 1) / 2;
            son[j] = son[i];
            j++;
        }
    }
    for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
        k = i + 1;
        f = freq[j] = freq[i] + freq[k];
        /* Finds the sorted place for the new inner node. The scan stops at i + 1 at the latest,
           because f is larger than either child's count. */
        for (k = j - 1; f < freq[k]; k--)
            ;
        k++;
        l = (j - k);
        memmove(&freq[k + 1], &freq[k], l * sizeof freq[0]);
        freq[k] = f;
        memmove(&son[k + 1], &son[k], l * sizeof son[0]);
        son[k] = i;
    }
    for (i = 0; i < T; i++) {
        if ((k = son[i]) >= T)
            prnt[k] = i;
        else
            prnt[k] = prnt[k + 1] = i;
    }
}

/* Counts one more use of symbol c from its leaf up to the root, swapping nodes where needed to
   keep freq ascending. */
static void update(int c)
{
    int i, j, l;
    unsigned k;

    if (freq[R] == MAX_FREQ)
        reconst();
    c = prnt[c + T];
    do {
        k = ++freq[c];
        if (k > freq[l = c + 1]) {
            /* Looks for the last node whose count is still below k. With counts 3, 3, 3, 5 the
               first becomes 4 and swaps with the third, giving 3, 3, 4, 5. */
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

static void EncodeChar(unsigned c)
{
    unsigned i;
    int j, k;

    i = 0;
    j = 0;
    k = prnt[c + T];
    /* The climb meets the code's bits last to first, so each shift right moves earlier ones down
       and the bit nearest the root ends on top. An odd index is the second child of a pair. */
    do {
        i >>= 1;
        if (k & 1)
            i += 0x8000;
        j++;
    } while ((k = prnt[k]) != R);
    Putcode(j, i);
    update(c);
}

static void EncodePosition(unsigned c)
{
    unsigned i;
    /* The upper six bits get a prefix code and the lower six go out as they are: position 100
       splits into 1 and 36. */
    i = c >> 6;
    Putcode(p_len[i], (unsigned)p_code[i] << 8);
    Putcode(6, (c & 0x3f) << 10);
}

static void EncodeEnd(void)
{
    if (putlen) {
        putc(putbuf >> 8, outfile);
        codesize++;
    }
}

static int DecodeChar(void)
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

static int DecodePosition(void)
{
    unsigned i, j, c;
    i = GetByte();
    c = (unsigned)d_code[i] << 6;
    j = d_len[i];
    /* The byte already read holds the prefix and the first 8 - j low bits, so j - 2 more complete
       the six. A 3-bit prefix leaves 5 and needs 1 more. */
    j -= 2;
    while (j--)
        i = (i << 1) + GetBit();
    return c | (i & 0x3f);
}

static void Encode(void)
{
    int i, c, len, r, s, last_match_length;

    /* The size is taken by seeking, so the input must be a seekable file. An empty one produces
       only the four size bytes. */
    fseek(infile, 0L, SEEK_END);
    textsize = (unsigned long)ftell(infile);
    for (i = 0; i < 4; i++)
        putc((int)((textsize >> (8 * i)) & 0xff), outfile);
    if (ferror(outfile)) {
        fprintf(stderr, "l4_lzhuf_classic: cannot write\n");
        exit(EXIT_FAILURE);
    }
    if (textsize == 0)
        return;
    rewind(infile);
    textsize = 0;
    StartHuff();
    InitTree();
    s = 0;
    r = N - F;
    for (i = s; i < r; i++)
        text_buf[i] = ' ';
    for (len = 0; len < F && (c = getc(infile)) != EOF; len++)
        text_buf[r + len] = (unsigned char)c;
    textsize = len;
    /* Enters the strings that start in the leading spaces, so early text can match them. The
       string at r goes in last because match_length must describe it. */
    for (i = 1; i <= F; i++)
        InsertNode(r - i);
    InsertNode(r);
    do {
        /* Near the end of the input a match can run into stale bytes after the look-ahead, so it
           is cut to what remains. */
        if (match_length > len)
            match_length = len;
        if (match_length <= THRESHOLD) {
            match_length = 1;
            EncodeChar(text_buf[r]);
        } else {
            EncodeChar(255 - THRESHOLD + match_length);
            EncodePosition(match_position);
        }
        last_match_length = match_length;
        for (i = 0; i < last_match_length && (c = getc(infile)) != EOF; i++) {
            /* The old string must leave the tree before its bytes are overwritten, as the tree is
               ordered by them. */
            DeleteNode(s);
            text_buf[s] = (unsigned char)c;
            if (s < F - 1)
                text_buf[s + N] = (unsigned char)c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            InsertNode(r);
        }
        textsize += i;
        /* With no input left, the window slides on for the rest of the match while the look-ahead
           shrinks to zero. */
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

static void Decode(void)
{
    int i, j, k, r, c;
    unsigned long count;

    textsize = 0;
    for (i = 0; i < 4; i++) {
        if ((c = getc(infile)) == EOF) {
            fprintf(stderr, "l4_lzhuf_classic: no size\n");
            exit(EXIT_FAILURE);
        }
        textsize |= (unsigned long)(c & 0xff) << (8 * i);
    }
    if (textsize == 0)
        return;
    MakeDecodeTables();
    StartHuff();
    for (i = 0; i < N - F; i++)
        text_buf[i] = ' ';
    r = N - F;
    for (count = 0; count < textsize;) {
        c = DecodeChar();
        if (c < 256) {
            putc(c, outfile);
            text_buf[r++] = (unsigned char)c;
            r &= (N - 1);
            count++;
        } else {
            i = (r - DecodePosition() - 1) & (N - 1);
            j = c - 255 + THRESHOLD;
            /* Copies byte by byte because the source may overlap the output: position 0 repeats
               the last byte j times. */
            for (k = 0; k < j; k++) {
                c = text_buf[(i + k) & (N - 1)];
                putc(c, outfile);
                text_buf[r++] = (unsigned char)c;
                r &= (N - 1);
                count++;
            }
        }
    }
}

int main(int argc, char *argv[])
{
    const char *s;
    if (argc != 4) {
        fprintf(stderr, "usage: l4_lzhuf_classic e|d IN OUT\n");
        return EXIT_FAILURE;
    }
    /* Each test first sets s to the argument it checks, so the message names the one that failed. */
    if ((s = argv[1], s[1] || strpbrk(s, "DEde") == NULL)
        || (s = argv[2], (infile = fopen(s, "rb")) == NULL)
        || (s = argv[3], (outfile = fopen(s, "wb")) == NULL)) {
        fprintf(stderr, "l4_lzhuf_classic: ??? %s\n", s);
        return EXIT_FAILURE;
    }
    if (*argv[1] == 'E' || *argv[1] == 'e')
        Encode();
    else
        Decode();
    fclose(infile);
    /* Buffered output may only reach the disk here, so a late write error shows up in this result. */
    if (fclose(outfile) != 0) {
        fprintf(stderr, "l4_lzhuf_classic: cannot write %s\n", argv[3]);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
