// libs: songmeta
// The ID3v2 tag reader and editor on arbitrary file starts: every getter, then every setter,
// checking that the tag stays whole and that what was written reads back.
#include "fuzzcheck.h"
#include "songmeta/mp3header.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

static bool sizeMatches(const Mp3Header &h)
{
    const QByteArray t = h.stream();
    // The tag's size field leaves out its ten-byte header: a 25-byte stream must declare 15.
    return t.size() >= 10 && h.getId3TagSize(t) == t.size() - 10;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1000000) // keeps each run short
        return 0;
    qInstallMessageHandler(quiet);
    // The array borrows the fuzzer's buffer without copying it, so it is valid only during this
    // call.
    const QByteArray bytes
            = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    Mp3Header h;
    if (!h.loadHeader(bytes)) {
        check(h.stream().isEmpty());
        return 0;
    }
    check(h.fileType() == 6);
    check(h.getAudioDataStartPos() <= bytes.size());
    // The stream may be longer than the input only up to a bare ten-byte header.
    check(h.stream().size() <= qMax(bytes.size(), 10));
    check(sizeMatches(h));

    (void)h.title();
    (void)h.key();
    (void)h.genre();
    (void)h.artist();
    (void)h.author();
    check(h.length() >= 0);
    check(h.userBpm() >= 0);
    (void)h.isTravox();
    (void)h.hasTitle();
    (void)h.hasKey();
    (void)h.hasGenre();
    (void)h.hasArtist();
    (void)h.hasAuthor();
    (void)h.hasLength();
    (void)h.hasUserBpm();
    (void)h.hasLiranoEditParam();
    for (const char *id : {"TIT2", "TCOP", "APIC", "COMM"}) {
        QString v;
        const int at = h.extractId3Frame(v, id);
        // Only the upper bound is checked, so a negative result passes as well.
        check(at < h.stream().size());
        (void)h.getSingleFrameLength(at);
    }

    // Taken before the edits, because the audio start must stay that of the input however much the
    // tag grows or shrinks.
    const int audio = h.getAudioDataStartPos();
    // 210 characters ending in a space, hence the trimmed comparison below; its é still fits
    // Latin-1, while the next text does not.
    const QString latin = QString::fromUtf8("Perché ").repeated(30);
    const QString wide = QString::fromUtf8("€ 日本 ").repeated(40);
    h.setTitle(latin);
    check(h.title() == latin.trimmed());
    h.setArtist(wide);
    check(h.artist() == wide.trimmed());
    h.setAuthor(QStringLiteral("Author"));
    check(h.author() == QLatin1String("Author"));
    h.setGenre(QString());
    h.setKey(QStringLiteral("F#-"));
    check(h.key() == QLatin1String("F#-"));
    h.setLength(215);
    check(h.length() == 215);
    h.setUserBpm(120);
    check(h.userBpm() == 120);
    h.setLiranoEditParam();
    check(h.hasLiranoEditParam());
    (void)h.removeId3Frame("TXXX");
    (void)h.removeId3Frame("TIT2");
    // Repeated after the setters and removals, since the declared size must follow the stream
    // through both.
    check(sizeMatches(h));
    check(h.getAudioDataStartPos() == audio);

    Mp3Header again;
    // Reloading shows that the edited tag is still recognised; its values are not compared again.
    check(again.loadHeader(h.stream()));
    return 0;
}
