// Bad input: names the player's disk refuses or barely takes, and broken tags.

#include "faultsarchive.h"

#include "device/filemanagerlirano.h"
#include "optimizer/archiveoptimizer.h"
#include "optimizer/songdatabasestep.h"
#include "songdb/databaseimportstep.h"
#include "support/scripteddialogs.h"
#include "support/songbytes.h"
#include "support/songtable.h"

#include <QTextCodec>
#include <QtTest>

using namespace songbytes;

namespace {

// The version given here has to match the one the frames were built with: "invalid utf8.mp3"
// passes 4 to both, because ID3 knows text encoding 3 (UTF-8) only from version 2.4 on.
QByteArray mp3With(const QList<QByteArray> &frames, int version = 3)
{
    return id3Tag(frames, version) + mpegAudio(64);
}

QByteArray midiNamed(const QByteArray &trackName, const QByteArray &marker = QByteArray())
{
    // Meta event 0x03 is the track name and 0x06 a marker. An empty marker adds no event at all,
    // rather than one of length zero.
    QList<QByteArray> events {midiMeta(0x03, trackName)};
    if (!marker.isEmpty())
        events << midiMeta(0x06, marker);
    events << midiNote();
    return midiFile({midiTrack(events)}, 0);
}

// A UTF-16 text frame (encoding 1, little-endian with its byte-order mark) of raw code units.
QByteArray utf16Frame(const char *id, const QVector<ushort> &units)
{
    QByteArray text("\xFF\xFE", 2);
    // Low byte first, so 0xD83C goes out as 3C D8. Working on raw units lets a lone surrogate into
    // the tag as it is, where an encoder would replace it.
    for (ushort u : units)
        text += char(u & 0xFF), text += char(u >> 8);
    return id3TextFrame(id, 1, text);
}

// Decoding with a state keeps count of what a plain conversion would silently replace.
// invalidChars counts malformed bytes, and remainingChars is non-zero when the text stops inside a
// character, as after F0 9F.
bool validUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Names of `bytes` bytes of UTF-8: ASCII, or with surrogate pairs (4 bytes, 2 UTF-16 units).
QString longBase(int bytes, bool surrogates)
{
    if (!surrogates)
        return QString(bytes, QLatin1Char('n'));
    // Whole pairs go in while four more bytes fit, then "x" fills the rest. For 251 bytes that is
    // 62 pairs (248 bytes) and three "x", so the length is exact and no pair is cut.
    QString s;
    while (s.toUtf8().size() + 4 <= bytes)
        s += QString::fromUcs4(U"\U0001F3B5");
    while (s.toUtf8().size() < bytes)
        s += QLatin1Char('x');
    return s;
}

} // namespace

// The names are made in a folder of the computer, which accepts them, and meet the exFAT rules
// only when the drop copies them to the volume. One drop mixes refused and accepted names, to show
// that a refusal does not stop the rest.
void TestFaultsArchive::refusedNamesInDroppedFiles()
{
    TEST_VOLUME(vol, true, 64);
    QTemporaryDir source;
    // The name with the control character is written as two literals because \x takes every hex
    // digit that follows: in one piece, "\x01b" would be a single character.
    const QStringList refused {"a:b.mp3",
                               "a?b.mp3",
                               "a\"b.mp3",
                               "a\\b.mp3",
                               "a*b.mp3",
                               "a<b.mp3",
                               "a>b.mp3",
                               "a|b.mp3",
                               "a\x01"
                               "b.mp3",
                               "tab\tname.mp3"};
    const QStringList taken {"trailing dot.", "trailing space ", "plain.mp3", "dots...mp3"};
    QVERIFY(QDir().mkpath(source.filePath("Drop")));
    for (const QString &n : refused + taken)
        QVERIFY(writeFile(source.filePath("Drop/" + n), "L4 " + n.toUtf8()));
    ScriptedDialogs dialogs;
    QVERIFY(openTransfer(vol.drive()));
    QVERIFY(dropOnZone({QUrl::fromLocalFile(source.filePath("Drop") + "/")}));

    // Each file the disk refused is named to the user; the others are copied whole.
    QCOMPARE(dialogs.titles(), QStringList {"Copia non completata"});
    // The comparison above has proved that exactly one dialog was shown, so first() has an
    // element.
    const QString text = dialogs.asked.first().text;
    for (const QString &n : refused)
        QVERIFY2(text.contains(source.filePath("Drop/" + n)), qPrintable(n));
    // The content holds the file's own name, so a file stored under another one's name would not
    // match. Reading by the exact name also shows that the final dot and space were kept.
    for (const QString &n : taken)
        QCOMPARE(vol.player.read("Drop/" + n), "L4 " + n.toUtf8());
    // There is no earlier archive to compare with, so the state before is empty and just the check
    // for leftovers is asked for.
    const QStringList wrong
            = SongArchive::problems({}, SongArchive::take(vol.path()), SongArchive::CheckLeftovers);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void TestFaultsArchive::longNamesCollide_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("base"); // the name without its 4-character suffix
    // One character that takes 2 UTF-16 units and 4 bytes of UTF-8. 125 of them and an "x" make
    // 251 units, and the suffix brings the name to 255.
    const QString pair = QString::fromUcs4(U"\U0001F3B5");
    for (const char *step : {"split", "root files", "relocation"}) {
        QTest::addRow("%s, 255 ASCII", step) << step << longBase(251, false);
        QTest::addRow("%s, 255 bytes with surrogate pairs", step) << step << longBase(251, true);
        // As the player's disk takes it from a Mac: 255 UTF-16 units, 505 bytes.
        QTest::addRow("%s, 255 units of surrogate pairs", step)
                << step << pair.repeated(125) + QStringLiteral("x");
    }
}

// Each row puts two files of the same name in place, one where the step finds it and one where the
// step wants to move it. After the run the first must be gone from its old place and both must
// stand in the target folder.
void TestFaultsArchive::longNamesCollide()
{
    QFETCH(QString, step);
    QFETCH(QString, base);
    TEST_VOLUME(vol, true, 64);
    vol.player.addSystemFiles();
    // A name as long as the disk takes, whose twin is already where it goes: the numbered
    // name must be shortened, never refused (which would strand the file).
    QString name, here, there;
    if (step == "split") {
        name = base + ".mp3";
        for (int i = 0; i < 3; ++i)
            vol.player.addFile(
                    QStringLiteral("Big/s%1.mp3").arg(i),
                    mp3With({id3TextFrame("TIT2", 0, "Alpha " + QByteArray::number(i))}));
        // The title starts with "A" like the three short songs, so the split sends this file to
        // A0, where its twin waits.
        here = "Big/" + name;
        there = "Big/A0/" + name;
        vol.player.addFile(here, mp3With({id3TextFrame("TIT2", 0, "Alpha long")}));
    } else if (step == "root files") {
        name = base + ".mp3";
        here = name;
        there = "My Songs/" + name;
    } else {
        name = base + ".jpg";
        here = "Pop/" + name;
        there = "Images/" + name;
    }
    // The split case has added its file already, with a tag, since the title decides its folder.
    // For the other two steps plain bytes will do.
    if (step != "split")
        vol.player.addFile(here, "L4 the one that moves");
    // The contents of the twins differ, so one overwriting the other cannot go unnoticed in a
    // comparison by content.
    vol.player.addFile(there, "L4 the one already there");
    vol.player.addPlaylist("p.pls", {playerPathOf(here) + "^0^1"});
    const SongArchive::State before = SongArchive::take(vol.path());

    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.path());
    // Lowered so that a handful of songs is enough for the split to take on the folder.
    opt.bigFolderThreshold = 3;
    opt.doDatabase = false;
    // True does not mean that the job was completed: other cases get true together with a non-zero
    // failCode. Both have to be checked.
    QVERIFY(opt.start_procedure());
    QCOMPARE(opt.failCode, 0);
    const SongArchive::State after = SongArchive::take(vol.path());
    const QStringList wrong = SongArchive::problems(before, after);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    // Moved next to its twin, under a name that keeps whole characters.
    QVERIFY(!QFileInfo::exists(vol.path() + "/" + here));
    const QStringList beside
            = QDir(QFileInfo(vol.path() + "/" + there).path()).entryList(QDir::Files);
    // For the split, the three short songs, the twin and the renamed file; for the other steps,
    // the twin and the renamed file.
    QCOMPARE(beside.size(), step == "split" ? 5 : 2);
    for (const QString &n : beside) {
        if (n == name)
            continue; // the twin that was there
        // The new name must keep to 255 bytes as well as 255 units, even when the old one had 505
        // bytes.
        QVERIFY(n.toUtf8().size() <= 255);
        QVERIFY(n.size() <= 255);
        // Half a pair has no UTF-8 form and is replaced when encoded, so such a name would come
        // back different.
        QCOMPARE(QString::fromUtf8(n.toUtf8()), n); // no half of a surrogate pair
    }
}

// The same odd songs pass three checks in turn: the letter taken from each title, a whole run with
// split and database step, and the import file executed on a table.
void TestFaultsArchive::strangeTags()
{
    TEST_VOLUME(vol, true, 64);
    vol.player.addSystemFiles();
    const QByteArray tenKb(10 * 1024, 'T');
    // Texts with a NUL inside are given with their length, as in QByteArray("Ti\0tle", 6); without
    // it the text would end at the NUL and the case would test nothing.
    const QList<QPair<QString, QByteArray>> songs {
            {"Big/nul in title.mp3",
             mp3With({id3TextFrame("TIT2", 0, QByteArray("Ti\0tle", 6)),
                      id3TextFrame("TPE1", 0, QByteArray("\0", 1))})},
            {"Big/lone surrogate.mp3",
             mp3With({utf16Frame("TIT2", {0xD800, 'A', 'B'}), utf16Frame("TPE1", {'x', 0xDC00})})},
            {"Big/low surrogate first.mp3", mp3With({utf16Frame("TIT2", {0xDC01, 0xD801})})},
            {"Big/invalid utf8.mp3",
             mp3With({id3TextFrame("TIT2", 3, "\xC3\x28\xFF\xFE\xED\xA0\x80 bad", 4),
                      id3TextFrame("TCON", 3, "\xF0\x9F", 4)},
                     4)},
            {"Big/ten kb title.mp3", mp3With({id3TextFrame("TIT2", 0, tenKb)})},
            {"Big/quotes.mp3",
             mp3With({id3TextFrame("TIT2", 0, "It's \\ 'a'\r\nline\\"),
                      id3TextFrame("TCOM", 0, "semi; -- DROP TABLE songs")})},
            {"Big/emoji first.mp3", mp3With({utf16Frame("TIT2", {0xD83C, 0xDFB5, 'z'})})},
            {"Big/midi nul.mid", midiNamed(QByteArray("Mi\0di", 5), QByteArray("\0mark", 5))},
            {"Big/midi invalid.mid", midiNamed("\xFF\xFE\xC0\xAF midi")},
            {"Big/midi ten kb.kar", midiNamed(QByteArray(10 * 1024, 'M'))},
            {"Big/mfx odd.mf3", mfxHeader("_MF3", QByteArray("\xFF\x00\xFE mfx", 7))},
            {"Big/control first.mp3", mp3With({id3TextFrame("TIT2", 0, "\x01\x02 ctrl")})},
    };
    for (const auto &s : songs)
        vol.player.addFile(s.first, s.second);
    const SongArchive::State before = SongArchive::take(vol.path());

    // The split's letters: one character, a letter, a digit or "#", never half a pair.
    FileManagerLirano reader;
    // Done before the run, while the songs are still at the paths listed above.
    for (const auto &s : songs) {
        QFileInfo fi(vol.path() + "/" + s.first);
        const QString letter = ArchiveOptimizer::titleLetter(
                reader.getSongTitle(FileManagerLirano::songKindForSuffix(fi.suffix()), &fi));
        QVERIFY2(letter.size() == 1 && !letter.at(0).isSurrogate()
                         && (letter == "#" || letter.at(0).isLetterOrNumber()),
                 qPrintable(s.first + ": " + letter));
    }

    // The whole run: the split makes folders the disk takes, the import file is valid.
    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.path());
    opt.bigFolderThreshold = 3;
    // Writes the import file and nothing else. A failure is passed on through failCode, so the
    // check for 0 after the run covers this step too.
    opt.databaseStep = [](ArchiveOptimizer &o) {
        DatabaseImportStep step;
        step.setDrivePath(o.drivePath);
        if (step.createDiffDatabaseImportFile().status != DatabaseImportStep::Written)
            o.failCode = 2;
    };
    QVERIFY(opt.start_procedure());
    QCOMPARE(opt.failCode, 0);
    const SongArchive::State after = SongArchive::take(vol.path());
    const QStringList wrong = SongArchive::problems(before, after);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));

    const QByteArray sql = vol.player.read("LiranoImportDB.sql");
    QVERIFY(validUtf8(sql));
    QVERIFY(!sql.contains('\r') && !sql.contains('\0'));
    // One statement to a line. A line break left in a title would cut its statement in two, and
    // the second half would start with neither INSERT nor DELETE.
    const QList<QByteArray> lines = sql.split('\n');
    // The file ends with a newline, so the last piece is empty; a file cut in mid-statement would
    // fail here. The loop below leaves this piece out.
    QCOMPARE(lines.last(), QByteArray());
    int inserts = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY2(lines.at(i).startsWith("INSERT INTO songs (")
                         || lines.at(i).startsWith("DELETE FROM "),
                 lines.at(i).left(80).constData());
        inserts += lines.at(i).startsWith("INSERT");
    }
    // Executing the statements tests what their first words cannot show: that the quotes,
    // backslashes and "DROP TABLE" from the tags stay inside the quoted values.
    SongTable table;
    QCOMPARE(table.runImportFile(sql), QString());
    // One row per readable song, every title cut to the player's 100 characters.
    const QStringList titles = table.column("title");
    QCOMPARE(titles.size(), inserts);
    for (const QString &t : titles)
        QVERIFY2(t.size() <= 100, qPrintable(t.left(40)));
    // From the title in "quotes.mp3": the CR and LF became one space and the final backslash is
    // gone, while the quotes and the inner backslash are kept.
    QVERIFY(titles.contains("It's \\ 'a' line"));
}

void TestFaultsArchive::longNamesInDatabaseStep_data()
{
    QTest::addColumn<QString>("base");
    // 255 UTF-16 units with the suffix, 505 bytes: as long as the player's disk takes.
    QTest::newRow("255 units of surrogate pairs")
            << QString::fromUcs4(U"\U0001F3B5").repeated(125) + QStringLiteral("x");
    // 17 characters in 20 bytes, a pair of 4 bytes and 90 letters: 114 bytes, or 118 with the
    // suffix. Like the other rows, this is above the 100 bytes checked after the run.
    QTest::newRow("accents and a pair") << QString::fromUtf8("Canzone è già là ")
                    + QString::fromUcs4(U"\U0001F3B5") + QString(90, QLatin1Char('a'));
    QTest::newRow("plain 120 bytes") << QString(116, QLatin1Char('p'));
}

void TestFaultsArchive::longNamesInDatabaseStep()
{
    QFETCH(QString, base);
    TEST_VOLUME(vol, true, 64);
    vol.player.addSystemFiles();
    const QString song = "Pop/" + base + ".mp3";
    vol.player.addFile(song, mp3With({id3TextFrame("TIT2", 0, "Long one")}));
    vol.player.addFile("Pop/" + base + ".cdg", "L4 its companion");
    // Makes sure the volume really took the long name; otherwise the run would have nothing to
    // shorten.
    QVERIFY(vol.player.exists(song));
    vol.player.addPlaylist("p.pls", {playerPathOf(song) + "^0^1"});
    const SongArchive::State before = SongArchive::take(vol.path());

    ArchiveOptimizer opt;
    opt.setDriveOverride(vol.path());
    // With the other steps off, a changed name can come only from the database step.
    opt.doDelete = opt.doMove = opt.doSplit = false;
    opt.databaseStep = songDatabaseStep();
    QVERIFY(opt.start_procedure());
    QCOMPARE(opt.failCode, 0);

    // Shortened to what the player takes, whole characters only; the companion and the
    // playlist follow, and the import file names the new name.
    const QStringList pop = QDir(vol.path() + "/Pop").entryList(QDir::Files);
    // Still two files: neither was lost, and shortening did not make one replace the other.
    QCOMPARE(pop.size(), 2);
    for (const QString &n : pop) {
        // The limit counts bytes and includes the suffix. That leaves 96 bytes for the base, at
        // most 24 of the four-byte characters in the first row.
        QVERIFY2(n.toUtf8().size() <= 100, qPrintable(n));
        QCOMPARE(QString::fromUtf8(n.toUtf8()), n);
    }
    // The song and its companion belong together by their common base name, so both must have been
    // shortened to the same one.
    QCOMPARE(QFileInfo(pop.at(0)).completeBaseName(), QFileInfo(pop.at(1)).completeBaseName());
    const QStringList wrong = SongArchive::problems(before, SongArchive::take(vol.path()));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    const QString mp3 = pop.filter(".mp3").value(0);
    QVERIFY(QString::fromUtf8(vol.player.read("LiranoImportDB.sql"))
                    .contains(playerPathOf("Pop/" + mp3)));
}
