#ifndef ASCIIBYTES_H
#define ASCIIBYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether the `n` bytes at `bytes` are all ASCII: eight at a time, with no branch per byte. Most
// names and titles are, and each is the same bytes in every encoding Qt reads them with.
inline bool isAscii(const void *bytes, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    std::uint64_t wide = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        wide |= word;
    }
    unsigned char rest = 0;
    for (; i < n; ++i)
        rest |= p[i];
    return (wide & 0x8080808080808080u) == 0 && rest < 0x80;
}

#endif // ASCIIBYTES_H
