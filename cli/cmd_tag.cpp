// lirano4 tag FILE [--title T] [--artist A] [--genre G] [--key K]
// The app's editing of a song's fields, without a window: the given fields are written through
// the format's own writer, the others are left as they are.

#include "command.h"
#include "device/playerclaim.h"
#include "fileops/fileroot.h"

#include "songfile.h"

#include "songmeta/metasong.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct FieldOption
{
    const char *name;
    SongInfo::Field field;
    QString SongInfo::*value;
};

const FieldOption fieldOptions[] = {
        {"title", SongInfo::TitleField, &SongInfo::title},
        {"artist", SongInfo::ArtistField, &SongInfo::artist},
        {"genre", SongInfo::GenreField, &SongInfo::genre},
        {"key", SongInfo::KeyField, &SongInfo::key},
};

int runTag(const CliArgs &given)
{
    const QStringList files = given.positional();
    if (files.isEmpty())
        return given.usageError(QStringLiteral("no FILE given"));
    if (files.size() > 1)
        return given.usageError(QStringLiteral("only one FILE may be given"));
    const QString &path = files.first();
    SongInfo wanted;
    SongInfo::Fields fields;
    // An empty value is a value too: it removes the field.
    for (const FieldOption &o : fieldOptions) {
        if (given.isSet(o.name)) {
            wanted.*(o.value) = given.value(o.name);
            fields |= o.field;
        }
    }
    if (!fields)
        return given.usageError(
                QStringLiteral("nothing to change: give --title, --artist, --genre or --key"));

    MetaSong song;
    // The key as the info line shows it: one of the player's key names, or empty for none.
    const QStringList keys = song.getKeysList();
    if ((fields & SongInfo::KeyField) && !wanted.key.isEmpty() && !keys.contains(wanted.key))
        return given.usageError(
                QStringLiteral("\"%1\" is not a key the player knows; give one of %2 (a "
                               "trailing - is minor), or \"\" for none")
                        .arg(wanted.key, keys.join(QLatin1Char(' '))));

    // The user's own path: links in it, and one at its end, lead to the song they mean, which
    // is saved in its own folder.
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString file = real.isEmpty() ? path : real;
    if (!song.importFile(path)) {
        cliErr() << "lirano4 tag: " << path << ": " << songRefusal(path, song)
                 << "; nothing was changed.\n";
        return 1;
    }
    // A song on the player is not rewritten beside another run on it.
    const PlayerClaim claim = PlayerClaim::forFile(file);
    if (!claim.isOk()) {
        cliErr() << "lirano4 tag: " << path << ": " << claim.reason() << "; nothing was changed.\n";
        return 1;
    }
    // A tag cut short by a pulled plug left its temporary beside the song: this one clears it.
    FileRoot(QFileInfo(path).absolutePath()).removeStaleTemporaries(QString());
    SongInfo info;
    song.getSongInfo(info);
    for (const FieldOption &o : fieldOptions)
        if (fields & o.field)
            info.*(o.value) = wanted.*(o.value);
    // A user's own edit: the values given replace the file's, as the app's editor writes them.
    song.setSongFields(info, fields);
    if (!song.saveToFile(file)) {
        const QString why = song.errorString();
        cliErr() << "lirano4 tag: " << path << ": could not be written ("
                 << (why.isEmpty() ? QStringLiteral("a write-protected folder or a full disk?")
                                   : why)
                 << "); the file is as it was.\n";
        return 1;
    }

    // What the file holds now, read back from the disk.
    QString problem;
    const QString line = songInfoLine(path, &problem);
    cliOut() << line << '\n';
    if (!problem.isEmpty()) {
        cliErr() << "lirano4 tag: " << path << ": written, but cannot be read back: " << problem
                 << '\n';
        return 1;
    }
    // A text longer than the format's field is cut by the writer: say so, rather than let the
    // line alone tell it.
    const QJsonObject now = QJsonDocument::fromJson(line.toUtf8()).object();
    for (const FieldOption &o : fieldOptions) {
        const QString name = QLatin1String(o.name);
        const QString stored = now.value(name).toString();
        if ((fields & o.field) && stored != wanted.*(o.value))
            cliErr() << "lirano4 tag: " << path << ": the " << name << " reads back as \"" << stored
                     << "\" (the format holds no more of it).\n";
    }
    return 0;
}

CliCommandRegistration reg(
        {"tag",
         "FILE [--title T] [--artist A] [--genre G] [--key K]",
         "sets a song's title, artist, genre or key",
         &runTag,
         "FILE is an MP3, MIDI or MFX song; it is written in its own format and\n"
         "replaced in one step, so it is never left half written. Fields not\n"
         "given keep their values. The new metadata is printed as one line of\n"
         "JSON, as lirano4 info prints it. An empty value (\"\") removes the field;\n"
         "a FILE whose name starts with - goes after --.\n",
         {{"title", "T", "the song's title"},
          {"artist", "A", "the performing artist"},
          {"genre", "G", "the genre"},
          {"key", "K", "the key, one of the names below"}},
         "Keys (a trailing - is minor):\n"
         "  C A- G E- D B- A F#- E C#- B G#- F# D#- C# A#-\n"
         "  Cb Ab- Gb Eb- Db Bb- Ab F- Eb C- Bb G- F D-\n"
         "\n"
         "Exit status:\n"
         "  0   the song was written\n"
         "  1   FILE cannot be read, is not a song, or could not be written;\n"
         "      it is left as it was\n"
         "  64  usage error (no field given, an unknown option or key)\n"});

} // namespace
