#include "command.h"

#include "songfile.h"

#include "songmeta/metasong.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {

QString refusalReason(const QString &path, const MetaSong &song)
{
    const QString problem = songFileProblem(path, QStringLiteral("cannot be read: %1"));
    if (!problem.isEmpty())
        return problem;
    if (!song.errorString().isEmpty())
        return song.errorString();
    return QStringLiteral("not an MP3, MIDI or MFX song, or its data is damaged");
}

// lirano4 info FILE...: one line of JSON per file with the metadata the player's database gets.
int runInfo(const QStringList &args)
{
    if (args.isEmpty()) {
        cliErr() << "Usage: lirano4 info FILE...\n";
        return 2;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    int status = 0;
    for (const QString &path : args) {
        QJsonObject line {{"path", path}};
        MetaSong song;
        if (!song.importFile(path)) {
            const QString reason = refusalReason(path, song);
            line.insert("error", reason);
            cliErr() << "lirano4 info: " << path << ": " << reason << '\n';
            status = 1;
        } else {
            SongInfo info;
            song.getSongInfo(info);
            QJsonArray markers;
            for (const Marker &m : info.markers)
                markers.append(QJsonObject {{"text", m.text}, {"bar", m.bar}});
            line.insert("format", info.format);
            line.insert("title", info.title);
            line.insert("artist", info.artist);
            line.insert("genre", info.genre);
            line.insert("author", info.author);
            line.insert("length", info.length);
            line.insert("userBpm", info.userBpm);
            line.insert("key", info.key);
            line.insert("isTravox", info.isTravox);
            line.insert("markers", markers);
            line.insert("mfxLongName", info.mfxLongName);
            line.insert("mfxFlags", int(info.mfxFlags));
        }
        cliOut() << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << '\n';
    }
    return status;
}

CliCommandRegistration reg({"info", "FILE...", "prints each song's metadata as one line of JSON",
                            &runInfo});

} // namespace
