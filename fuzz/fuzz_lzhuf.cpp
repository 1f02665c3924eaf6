// libs: songmeta
// LZHUF on arbitrary bytes: expand must stay within the declared size (at most 500,000 bytes
// plus one match), and the same bytes taken as plain data must come back from compress/expand.
#include "fuzzcheck.h"
#include "songmeta/lzhuff.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qInstallMessageHandler(quiet);
    // One instance for the whole run: every call must start from a clean state.
    static LzHuff codec;
    const QByteArray bytes
            = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));

    QByteArray out;
    const bool ok = codec.expand(bytes, out);
    if (ok) {
        check(size >= 4);
        const quint32 declared = quint32(data[0]) | (quint32(data[1]) << 8)
                | (quint32(data[2]) << 16) | (quint32(data[3]) << 24);
        check(declared >= 1 && declared <= 500000);
        check(quint32(out.size()) >= declared && quint32(out.size()) < declared + LzHuff::F);
    } else {
        check(out.isEmpty());
        check(!codec.errorString().isEmpty());
    }

    QByteArray packed, back;
    codec.compress(bytes, packed);
    if (bytes.isEmpty()) {
        check(packed == QByteArray(4, '\0'));
    } else {
        check(codec.expand(packed, back));
        check(back == bytes);
    }
    return 0;
}
