/*
 * Uses Python libraries as an independent reader of ID3 tags and MIDI files. Callers first get an
 * interpreter from pythonWith, then pass it to mutagenFrames or midoTracks, which run an inline
 * script through run and parse the JSON it prints.
 */
#include "pythontools.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace pythontools {

namespace {

// Returns the script's standard output, or an empty array if it fails to start, exits with an
// error or takes over 60 seconds. In those cases error, if given, receives the trimmed stderr
// text. The args appear in the script from sys.argv[1] on.
QByteArray run(const QString &python, const QString &script, const QStringList &args,
               QString *error)
{
    QProcess p;
    p.start(python, QStringList {"-c", script} + args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError()).trimmed();
        p.kill();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

} // namespace

// Returns the first interpreter that can import the module, trying the one on PATH before the
// system one, or an empty string. The script prints ok because run signals failure by empty
// output.
QString pythonWith(const QString &module)
{
    QStringList candidates;
    const QString onPath = QStandardPaths::findExecutable("python3");
    if (!onPath.isEmpty())
        candidates << onPath;
    if (QFileInfo("/usr/bin/python3").isExecutable())
        candidates << "/usr/bin/python3";
    for (const QString &python : candidates)
        if (!run(python, "import " + module + "; print('ok')", {}, nullptr).isEmpty())
            return python;
    return QString();
}

// Maps each frame key to a string: text values joined by a bar, binary data as its SHA-1 and
// length, anything else as its repr. The tag version is added under @version. A failed run gives
// an empty map.
QVariantMap mutagenFrames(const QString &python, const QString &path, QString *error)
{
    static const char script[] = "import sys, json, hashlib\n"
                                 "from mutagen.id3 import ID3\n"
                                 "t = ID3(sys.argv[1])\n"
                                 "out = {}\n"
                                 "for key, f in t.items():\n"
                                 "    if hasattr(f, 'text'):\n"
                                 "        out[key] = '|'.join(str(x) for x in f.text)\n"
                                 "    elif hasattr(f, 'data'):\n"
                                 "        out[key] = 'data:%s:%d' % (hashlib.sha1(f.data)"
                                 ".hexdigest(), len(f.data))\n"
                                 "    else:\n"
                                 "        out[key] = repr(f)\n"
                                 "out['@version'] = '%d.%d' % tuple(t.version[:2])\n"
                                 "print(json.dumps(out))\n";
    const QByteArray out = run(python, QString::fromLatin1(script), {path}, error);
    return QJsonDocument::fromJson(out).object().toVariantMap();
}

// Returns one list per track, with entries of the form tick|message. Delta times are summed into
// absolute ticks, so deltas 10, 0 and 20 give 10, 10 and 30, and the time inside the message text
// is set to 0 so that it does not affect comparisons. A failed run gives an empty list.
QList<QStringList> midoTracks(const QString &python, const QString &path, QString *error)
{
    static const char script[] = "import sys, json, re, mido\n"
                                 "f = mido.MidiFile(sys.argv[1])\n"
                                 "tracks = []\n"
                                 "for t in f.tracks:\n"
                                 "    now = 0\n"
                                 "    msgs = []\n"
                                 "    for m in t:\n"
                                 "        now += m.time\n"
                                 "        text = re.sub(r'time=\\d+', 'time=0', str(m))\n"
                                 "        msgs.append('%d|%s' % (now, text))\n"
                                 "    tracks.append(msgs)\n"
                                 "print(json.dumps(tracks))\n";
    QList<QStringList> tracks;
    const QByteArray out = run(python, QString::fromLatin1(script), {path}, error);
    for (const QJsonValue &t : QJsonDocument::fromJson(out).array()) {
        QStringList msgs;
        for (const QJsonValue &m : t.toArray())
            msgs << m.toString();
        tracks << msgs;
    }
    return tracks;
}

} // namespace pythontools
