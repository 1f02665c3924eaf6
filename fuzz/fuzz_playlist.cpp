// libs: device
// Playlist text on any bytes: the optimizer reads every playlist of the player and rewrites the
// ones naming a moved song. Nothing but the named songs' paths may change.
#include "optimizer/playlisttext.h"

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray lineEnd(const QByteArray &line)
{
    if (line.endsWith("\r\n"))
        return "\r\n";
    if (line.endsWith('\n'))
        return "\n";
    return QByteArray();
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    const QString drive = QStringLiteral("/media/user/LIRANO4/");

    // Nothing to move: the bytes come back as they were.
    QByteArray same;
    check(!PlaylistText::rewrite(content, {}, &same));
    check(same == content);

    const QList<QByteArray> before = PlaylistText::lines(content);
    check(PlaylistText::songPaths(content, drive).size() == before.size());

    // Move whatever the first line names: line count and line ends stay, other lines stay.
    QString first = QString::fromUtf8(before.value(0));
    first.truncate(first.indexOf(QLatin1Char('^')) >= 0 ? first.indexOf(QLatin1Char('^'))
                                                        : first.size());
    QHash<QString, QString> moves;
    const QString target = QStringLiteral("\\sdmemory\\My Songs\\moved.mp3");
    moves.insert(PlaylistText::key(first.trimmed()), target);
    QByteArray moved;
    PlaylistText::rewrite(content, moves, &moved);
    const QList<QByteArray> after = PlaylistText::lines(moved);
    check(after.size() == before.size());
    for (int i = 0; i < before.size(); ++i) {
        if (after.at(i) == before.at(i))
            continue;
        check(after.at(i).startsWith(target.toUtf8()));
        check(lineEnd(after.at(i)) == lineEnd(before.at(i)));
    }
    return 0;
}
