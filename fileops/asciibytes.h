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
    if (n < 8) {
        unsigned char all = 0;
        for (size_t i = 0; i < n; ++i)
            all |= p[i];
        return all < 0x80;
    }
    // Whole words, the last one ending at the last byte (it may share bytes with the one before).
    std::uint64_t all = 0, word;
    for (size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&word, p + i, 8);
        all |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    all |= word;
    return (all & 0x8080808080808080u) == 0;
}

#endif // ASCIIBYTES_H
