#include "controlchars.h"

#include <cstdint>
#include <cstring>

namespace ControlChars {

QString replaced(QString text)
{
    QChar *c = text.data();
    for (int i = 0, n = text.size(); i < n; ++i)
        if (isControl(c[i].unicode()))
            c[i] = QLatin1Char(' ');
    return text;
}

namespace {

// The eight bytes hold no byte below 0x20, no DEL (0x7F + 1 carries into its high bit) and none of
// 0x80 and above: no control, and no byte of a longer character.
inline bool plainAscii(const unsigned char *eight)
{
    std::uint64_t w;
    std::memcpy(&w, eight, 8);
    const std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    return ((((w - ones * 0x20) & ~w) | (w + ones) | w) & highs) == 0;
}

} // namespace

size_t replaceInUtf8(char *bytes, size_t n)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    // Most texts are printable ASCII: told eight bytes at a time, the last eight for the rest of
    // them; from the first bytes that are not, one by one.
    size_t from = 0;
    while (from + 8 <= n && plainAscii(in + from))
        from += 8;
    if (from < n && n >= 8 && from + 8 > n && plainAscii(in + n - 8))
        return n;
    size_t to = from;
    while (from < n) {
        const unsigned char b = in[from];
        if (b < 0x20 || b == 0x7F) {
            bytes[to++] = ' ';
            ++from;
        } else if (b == 0xC2 && from + 1 < n && in[from + 1] >= 0x80 && in[from + 1] <= 0x9F) {
            bytes[to++] = ' ';
            from += 2;
        } else if (b == 0xE2 && from + 2 < n && in[from + 1] == 0x80
                   && (in[from + 2] == 0xA8 || in[from + 2] == 0xA9)) {
            bytes[to++] = ' ';
            from += 3;
        } else {
            bytes[to++] = char(b);
            ++from;
        }
    }
    return to;
}

} // namespace ControlChars
