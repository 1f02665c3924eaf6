// libs: songmeta
// The MFX header on arbitrary bytes: recognition, every getter, and the setters, which must keep
// the header's size, touch only their own field and store texts that read back.
#include "fuzzcheck.h"
#include "songmeta/mfxheader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes
            = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    MfxHeader h;
    if (!h.loadHeader(bytes)) {
        check(h.header().isEmpty());
        check(h.title().isEmpty() && h.flags() == 0 && h.tempo() == 0);
        return 0;
    }
    check(h.fileType() >= 3 && h.fileType() <= 5);
    check(h.header() == bytes);
    (void)h.copyright();
    (void)h.editor();
    (void)h.longName();
    (void)h.hasValidTempo();
    check(h.tempo() >= 0 && h.tempo() <= 65535);

    // A text made from the input itself, so the fuzzer steers what is written.
    const QString text = QString::fromUtf8(bytes.mid(300, 64));
    const QByteArray before = h.header();
    h.setTitle(text);
    h.setArtist(QString::fromUtf8("Perché 日本 😀 ").repeated(4));
    check(h.header().size() == before.size());
    check(h.header().left(122) == before.left(122));
    check(h.header().mid(154, 32) == before.mid(154, 32)); // editor and flags
    check(h.header().mid(282) == before.mid(282));
    const QByteArray stored = MfxHeader::textFieldBytes(text);
    check(stored.size() == 32);
    check(h.header().mid(122, 32) == stored);
    // What was stored is whole UTF-8: it decodes and encodes back to the same bytes.
    QByteArray kept = stored;
    const int nul = kept.indexOf('\0');
    if (nul >= 0)
        kept.truncate(nul);
    check(QString::fromUtf8(kept).toUtf8() == kept);

    const char flags = h.flags();
    h.setFlag(MfxHeader::HasMarkersFlag);
    check(h.flags() == char(flags | 0x01));
    h.setTempo(120);
    check(h.tempo() == 120 && h.hasValidTempo());
    h.setSize(1234);
    h.setOrigSize(5678);
    check(h.header().size() == before.size());
    return 0;
}
