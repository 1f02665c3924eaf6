/*
 * Puts into words why a path is no usable song, and turns a song that imports into one line of
 * JSON. songInfoLine() imports first and turns to songRefusal() only on failure, which tries the
 * file itself, then the importer's message, then a general sentence. Both forms of
 * songFileProblem() settle a missing file and a wrong kind of file before they give the system's
 * reason.
 */
#include "songfile.h"

#include "fileops/regularfile.h"
#include "songmeta/metasong.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString notASong(unsigned mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a song file");
    return QStringLiteral("is %1, not a song file").arg(RegularFile::kindOf(mode));
}

} // namespace

QString songFileProblem(const QString &path, const QString &cannotRead)
{
    QString why;
    const int fd = RegularFile::openForReading(path, &why);
    // The descriptor only proves that the file opens, so it is closed at once; the stat below is
    // spent on failures alone.
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    struct stat st;
    // stat() follows links: a link to a folder is reported as a folder, a dangling link as no such
    // file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("no such file");
    if (!S_ISREG(st.st_mode))
        return notASong(st.st_mode);
    return cannotRead.arg(why);
}

QString songFileProblem(const QString &path, int openError, unsigned mode,
                        const QString &cannotRead)
{
    if (openError == 0)
        return notASong(mode);
    // The name as the open met it: gone (or behind a folder that cannot be searched), something
    // that is not a file, or a file the system will not open for us.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("no such file");
    if (!S_ISREG(st.st_mode))
        return notASong(st.st_mode);
    return cannotRead.arg(QString::fromLocal8Bit(std::strerror(openError)));
}

QString songRefusal(const QString &path, const MetaSong &song)
{
    const QString problem = songFileProblem(path, QStringLiteral("cannot be read: %1"));
    if (!problem.isEmpty())
        return problem;
    // Reached only when the file itself opens, so the importer's reason is about its contents.
    if (!song.errorString().isEmpty())
        return song.errorString();
    return QStringLiteral("not an MP3, MIDI or MFX song, or its data is damaged");
}

QString songInfoLine(const QString &path, QString *problem)
{
    QJsonObject line {{"path", path}};
    MetaSong song;
    // Cleared first, so a string reused from an earlier song keeps no old reason; songRefusal()
    // never returns an empty one, so empty means success.
    problem->clear();
    if (!song.importFile(path)) {
        *problem = songRefusal(path, song);
        line.insert("error", *problem);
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
    // QJsonObject keeps its keys sorted, so the order of the inserts above does not show in the
    // line.
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}
