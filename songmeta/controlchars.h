#ifndef CONTROLCHARS_H
#define CONTROLCHARS_H

#include <QString>

#include <cstddef>

// Text from a song's tags goes to terminals and to the player's import file: a control character
// in it could move a terminal's cursor, retitle its window or clear it, and the player's reader
// takes some of them for the end of a value or a line. Each one becomes a space there.
namespace ControlChars {

// C0 controls (U+0000-U+001F), DEL, C1 controls (U+0080-U+009F) and the line and paragraph
// separators (U+2028, U+2029).
inline bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// `text` with each control character replaced by a space.
QString replaced(QString text);

// The same on `n` bytes of UTF-8 in place; returns the new length (a C1 control or a separator
// takes two or three bytes, its space one). Bytes that are not valid UTF-8 are left as they are.
size_t replaceInUtf8(char *bytes, size_t n);

} // namespace ControlChars

#endif // CONTROLCHARS_H
