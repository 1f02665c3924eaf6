#include "controlchars.h"

namespace ControlChars {

QString replaced(QString text)
{
    QChar *c = text.data();
    for (int i = 0, n = text.size(); i < n; ++i)
        if (isControl(c[i].unicode()))
            c[i] = QLatin1Char(' ');
    return text;
}

size_t replaceInUtf8(char *bytes, size_t n)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    size_t from = 0, to = 0;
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
