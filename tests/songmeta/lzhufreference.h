#ifndef LZHUFREFERENCE_H
#define LZHUFREFERENCE_H

#include <QByteArray>

// Test oracle: a plain transcription of the 1988 LZHUF encoder (F = 29, 4-byte size in front),
// written separately from LzHuff so that the two can be compared byte for byte.
QByteArray lzhufReferenceEncode(const QByteArray &input);

#endif // LZHUFREFERENCE_H
