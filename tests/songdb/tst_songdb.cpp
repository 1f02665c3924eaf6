/*
 * Tests how the player's song database import file is made, from single strings up to whole runs.
 * Helpers build small songs and player databases as bytes, which the larger tests put on a test
 * volume before running the import step directly, through the command-line tool or through the
 * optimizer page. They then compare the SQL file, the files left on the volume and the reported
 * result, and often run the SQL against a real songs table. For in-process runs the settings must
 * point at the volume before the step starts. Log messages go through one global list, filled
 * while a LogCapture lives, and main sets HOME before Qt starts.
 */
#include "optimizer/archiveoptimizer.h"
#include "optimizer/ottimizza.h"
#include "songdb/databaseimportstep.h"
#include "songdb/fastdatabase.h"
#include "songdb/importdiff.h"
#include "songdb/sqlstatementbuilder.h"
#include "support/exfatvolume.h"
#include "support/lirano4cli.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "support/songbytes.h"
#include "support/songtable.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace songbytes;

namespace {

// An MP3 file: an ID3v2.4 tag of UTF-8 text frames (id, text) and some audio frames.
QByteArray mp3(const QList<QPair<QByteArray, QString>> &frames = {})
{
    QList<QByteArray> tagFrames;
    // The text goes in as UTF-8, which ID3v2.4 marks with encoding 3, so accented letters and
    // emoji reach the reader unchanged.
    for (const auto &f : frames)
        tagFrames.append(id3TextFrame(f.first.constData(), 3, f.second.toUtf8(), 4));
    // Without frames there is no tag at all, not an empty one. Rows that use mp3() with no
    // argument rely on this to see the title fall back on the file name.
    return (frames.isEmpty() ? QByteArray() : id3Tag(tagFrames, 4)) + mpegAudio(512);
}

// A MIDI file whose track name is the title, optionally with a key signature (sf, mi) and a
// standard marker.
QByteArray midi(const QString &title, const QByteArray &keySignature = QByteArray(),
                const QString &marker = QString())
{
    // The type bytes are those of the Standard MIDI File: 03 is the track name, 59 the key
    // signature and 06 a marker. An empty key or marker leaves its event out, so the reader meets
    // a song without one.
    QList<QByteArray> events {midiMeta(0x03, title.toUtf8())};
    if (!keySignature.isEmpty())
        events.append(midiMeta(0x59, keySignature));
    if (!marker.isEmpty())
        events.append(midiMeta(0x06, marker.toUtf8()));
    events.append(midiNote());
    return midiFile({midiTrack(events)}, 0);
}

// Song bytes for a test file named by its path: the title carries the path so that a moved file
// can be told apart from its neighbours.
QByteArray songFor(const QString &relativePath)
{
    // The suffix is lowered so that x.MIDI gets MIDI bytes too. Other suffixes, .kar among them,
    // get plain text, so a .kar song needs midi() instead. Two paths give two different contents,
    // which renames() needs to recognise a file after its name changed.
    const QString suffix = QFileInfo(relativePath).suffix().toLower();
    if (suffix == QLatin1String("mp3"))
        return mp3({{"TIT2", relativePath}});
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi"))
        return midi(relativePath);
    return relativePath.toUtf8(); // companions and other files
}

// A fast database file as the player writes it: binary records with the paths NUL-terminated.
QByteArray fastDb(const QStringList &playerPaths)
{
    // The length is given because the header holds NUL bytes; without it the array would end at
    // the first one, after four bytes.
    QByteArray out("FDB\x01\x00\x00\x00\x07", 8);
    quint32 id = 1;
    for (const QString &p : playerPaths) {
        out += littleEndian32(id++);
        out += p.toUtf8();
        // This NUL is what makes the text before it a path: the reader is expected to ignore a
        // path that reaches the end of the data without one.
        out += '\0';
        // The length is needed again for the NULs inside. The backslash (5c) starts no path, so a
        // reader that looked for a lone backslash instead of the full prefix would go wrong here.
        out += QByteArray("\x10\x00\xff\x5c\x00", 5); // record data, with a stray backslash
    }
    return out;
}

// Files below a folder (hidden ones included), relative, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    // Links to folders are not followed, since FollowSymlinks is not given, so a file is listed
    // under its real folder and a link loop cannot hang the walk.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext())
        out.append(base.relativeFilePath(it.next()));
    // The iterator promises no order. The sort goes by character code, so "song(0).mp3" comes
    // before "song.mp3", because "(" is lower than "."; expected lists must be written in that
    // order.
    out.sort();
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList lines(const QByteArray &bytes)
{
    // Text that ends in a newline splits into one empty piece too many, and that piece is dropped:
    // "a\nb\n" gives two lines and empty input gives none. A second newline at the end still shows
    // as an extra empty line, so line counts catch it.
    QStringList out = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// A message handler is a plain function pointer and cannot carry an object, so what it receives
// goes into this shared list.
QStringList g_log;
// Messages are kept here and not passed on to the handler that was active before, so they do not
// show in the test's own output.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    g_log.append(msg);
}

// Collects every message logged while it lives.
struct LogCapture
{
    // Installing the handler returns the one before it, which the destructor puts back, also when
    // a failed check leaves the test early. The list is shared, so a second capture inside a first
    // would clear what the first had collected.
    LogCapture() : previous(qInstallMessageHandler(captureMessages)) { g_log.clear(); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    // Matches the start of a message, so the variable part after it need not be known. A number at
    // the end of the text is open too: "found:  1" would also match a message with 12.
    bool has(const QString &text) const
    {
        return std::any_of(g_log.cbegin(), g_log.cend(),
                           [&](const QString &m) { return m.startsWith(text); });
    }
    QtMessageHandler previous;
};

// Reads the song from the disk and gives its INSERT line. An empty string means that no statement
// could be made.
QString insertOf(const QString &drivePath, const QString &path)
{
    return SqlStatementBuilder(drivePath).createImportQueryFromPath(path);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot of the same name. A new test must be declared here, or it is not run.
class TestSongDb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void escaping_data();
    void escaping();
    void deleteStatement_data();
    void deleteStatement();
    void insertStatementRows_data();
    void insertStatementRows();
    void unreadableFileGivesNoStatement();
    void foreignImportLines_data();
    void foreignImportLines();

    void fastDatabasePaths_data();
    void fastDatabasePaths();
    void diffIgnoresCaseAndKeepsOrder();

    void fullRebuildWithoutFastDatabase();
    void importFileBytes();
    void agreementLeavesNoImportFile();
    void vanishedSongGivesOneDelete();
    void renames_data();
    void renames();
    void longPaths();
    void failedRenameKeepsTheSong();
    void exclusions();
    void unreadableSongsMoveToInvalidFiles();
    void noPlayerTouchesNothing();
    void stop_data();
    void stop();
    void importFileNotCreated();
    void exfatCollisionsAndCase();
    void commandLine_data();
    void commandLine();
    void commandLineInterrupt();
    void optimizerPageRunsTheStep_data();
    void optimizerPageRunsTheStep();
};

void TestSongDb::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Looks for the shell on the PATH. After a failed initTestCase Qt Test runs none of the test
    // functions, so the cause is reported once instead of once per test.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QFAIL("the sqlite3 shell is needed (scripts/install-deps.sh installs it)");
}

// Rows of text, limit and expected result. The limit counts UTF-16 units of the text before quotes
// are doubled, and -1 means no limit.
void TestSongDb::escaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Volare" << 100 << "Volare";
    QTest::newRow("quotes doubled") << "Rock 'n' Roll" << 100 << "Rock ''n'' Roll";
    // A CR LF pair counts as one break, while LF CR is two, hence the two spaces before the "e".
    QTest::newRow("line breaks become one space each")
            << "a\r\nb\rc\nd\n\re" << 100 << "a b c d  e";
    QTest::newRow("cut to the limit")
            << QString(120, QLatin1Char('x')) << 100 << QString(100, QLatin1Char('x'));
    // The cut at 101 leaves 99 letters and two backslashes, and both go. A value must not end in a
    // backslash, since that would stand right before the closing quote.
    QTest::newRow("backslashes at the cut dropped, however many")
            << QString(99, QLatin1Char('a')) + "\\\\bbb" << 101 << QString(99, QLatin1Char('a'));
    QTest::newRow("backslashes at the end dropped") << "tail\\\\\\" << 100 << "tail";
    // Each control character becomes one space: ESC, BEL, tab and DEL, but also U+0085, U+2028 and
    // U+2029, which count as line breaks in Unicode. The literal is written in pieces because a
    // hex escape takes in every hex digit that follows: \x07 directly before "b" would be read as
    // \x07b.
    QTest::newRow("control characters become spaces") << QString::fromUtf8("a\x1b]0;x\x07"
                                                                           "b\x1a\x0b\tc\xc2\x85"
                                                                           "d\xe2\x80\xa8"
                                                                           "e\xe2\x80\xa9"
                                                                           "f\x7f")
                                                      << 100 << "a ]0;x b   c d e f ";
    // Three of the five quotes fit the limit and are then doubled to six. Cutting after the
    // doubling would leave three, an odd number that breaks the SQL string.
    QTest::newRow("limit before doubling") << QString(5, QLatin1Char('\'')) << 3 << "''''''";
    QTest::newRow("quote at the cut stays a pair") << "ab'cd" << 3 << "ab''";
    // The explicit length keeps the NUL and the letter after it in the string.
    QTest::newRow("NUL becomes a space") << QString::fromLatin1("a\0b", 3) << 100 << "a b";
    // The emoji takes two UTF-16 units, so a limit of 3 falls between them. Both are dropped,
    // because half a pair is no valid character.
    QTest::newRow("surrogate pair not split")
            << QString::fromUtf8("ab\xF0\x9F\x8E\xB5") << 3 << "ab";
    QTest::newRow("empty") << QString() << 100 << QString();
    QTest::newRow("at the limit") << QString(100, QLatin1Char('x')) << 100
                                  << QString(100, QLatin1Char('x'));
    QTest::newRow("non-ascii within the limit")
            << QString::fromUtf8("Città 🎵") << 100 << QString::fromUtf8("Città 🎵");
    // The first six units are the five letters and the space, so the space stays at the end: the
    // cut is not followed by a trim.
    QTest::newRow("non-ascii beyond the limit")
            << QString::fromUtf8("Città 🎵") << 6 << QString::fromUtf8("Città ");
    QTest::newRow("quote after non-ascii")
            << QString::fromUtf8("è'") << 100 << QString::fromUtf8("è''");
    QTest::newRow("no limit") << QString(300, QLatin1Char('y')) << -1
                              << QString(300, QLatin1Char('y'));
}

// Puts each row through both functions, the one that returns a string and the one that appends
// UTF-8 bytes, because the two must give the same text. The line already holds an opening quote,
// so a version that overwrote the line or doubled what was there would fail.
void TestSongDb::escaping()
{
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(QString, expected);
    QCOMPARE(SqlStatementBuilder::sqlEscapeString(text, maxLength), expected);
    // The import file's way: the same text as UTF-8, after what the line already holds.
    QByteArray line("'");
    SqlStatementBuilder::appendEscaped(&line, text, maxLength);
    QCOMPARE(line, "'" + expected.toUtf8());
}

// The drive folder is replaced by \sdmemory, slashes become backslashes and quotes are doubled.
// The statement ends in a newline, so it can go into the import file as it is.
void TestSongDb::deleteStatement_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "a.mid"
                          << "DELETE FROM songs WHERE filename='\\sdmemory\\a.mid'\n";
    QTest::newRow("apostrophe") << "My Songs/l'amore.mp3"
                                << "DELETE FROM songs WHERE filename='\\sdmemory\\My "
                                   "Songs\\l''amore.mp3'\n";
    // A user folder named like the root prefix keeps its name.
    QTest::newRow("folder named sdmemory")
            << "a/sdmemory/b.mp3"
            << "DELETE FROM songs WHERE filename='\\sdmemory\\a\\sdmemory\\b.mp3'\n";
}

// No volume is set up here: the statement has to come from the text of the path alone, as it must
// for a song that is no longer on the disk.
void TestSongDb::deleteStatement()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, expected);
    const QString drive = QStringLiteral("/Volumes/LIRANO4/");
    QCOMPARE(SqlStatementBuilder(drive).createDeleteQueryFromPath(drive + relativePath), expected);
}

// Each row gives a file and the column values expected once the statement has been run, so the
// texts here are the plain ones, without doubled quotes.
void TestSongDb::insertStatementRows_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    // title, artist, genre, author, format, bpm, key, marker
    QTest::addColumn<QStringList>("expected");

    // Artist, genre and author get this text when the song has none. The title falls back on the
    // file name instead, the bpm on 0 and the key on an empty text.
    const QString unknown = QStringLiteral("<unknown>");
    QTest::newRow("mp3 without tags")
            << "plain.mp3" << mp3()
            << QStringList {"plain.mp3", unknown, unknown, unknown, "1", "0", "", "0"};
    // If its quote were not doubled, the artist would close the value and start a statement of its
    // own. The row must hold that text unchanged.
    QTest::newRow("tags with apostrophes and an injection")
            << "l'ultimo.mp3"
            << mp3({{"TIT2", "Rock 'n' Roll"},
                    {"TPE1", "x'); DROP TABLE songs; --"},
                    {"TCON", "O'Brien's"},
                    {"TCOM", "'"}})
            << QStringList {"Rock 'n' Roll",
                            "x'); DROP TABLE songs; --",
                            "O'Brien's",
                            "'",
                            "1",
                            "0",
                            "",
                            "0"};
    QTest::newRow("line breaks inside tags")
            << "breaks.mp3" << mp3({{"TIT2", "One\r\nTwo\rThree\nFour"}, {"TPE1", "A\nB"}})
            << QStringList {"One Two Three Four", "A B", unknown, unknown, "1", "0", "", "0"};
    QTest::newRow("non-ascii text") << QString::fromUtf8("perché.mp3")
                                    << mp3({{"TIT2", QString::fromUtf8("Perché sì — 日本語 🎵")},
                                            {"TPE1", QString::fromUtf8("Ærø Ünï")}})
                                    << QStringList {QString::fromUtf8("Perché sì — 日本語 🎵"),
                                                    QString::fromUtf8("Ærø Ünï"),
                                                    unknown,
                                                    unknown,
                                                    "1",
                                                    "0",
                                                    "",
                                                    "0"};
    // 60 and 60 letters make 120; the limit of 100 keeps every "a" and 40 of the "b".
    QTest::newRow("long title cut")
            << "long.mp3" << mp3({{"TIT2", QString(60, 'a') + QString(60, 'b')}})
            << QStringList {QString(60, 'a') + QString(40, 'b'),
                            unknown,
                            unknown,
                            unknown,
                            "1",
                            "0",
                            "",
                            "0"};
    // The backslash is character 100, so it is the last one left after the cut and is dropped,
    // leaving 99.
    QTest::newRow("backslash at the cut")
            << "slash.mp3" << mp3({{"TIT2", QString(99, 'a') + "\\" + QString(20, 'b')}})
            << QStringList {QString(99, 'a'), unknown, unknown, unknown, "1", "0", "", "0"};
    // In the title a quote follows the backslash, so the backslash is not last and stays. In the
    // artist it is last and goes.
    QTest::newRow("backslash before a quote")
            << "sq.mp3" << mp3({{"TIT2", "end\\'"}, {"TPE1", "C:\\"}})
            << QStringList {"end\\'", "C:", unknown, unknown, "1", "0", "", "0"};
    // All 100 quotes come back although they take 200 characters in the statement, because the
    // limit applies before the doubling.
    QTest::newRow("quotes at the limit")
            << "quotes.mp3" << mp3({{"TIT2", QString(100, '\'')}})
            << QStringList {QString(100, '\''), unknown, unknown, unknown, "1", "0", "", "0"};
    QTest::newRow("bpm, key and author")
            << "full.mp3"
            << mp3({{"TIT2", "Nabucco"}, {"TCOM", "Verdi"}, {"TBPM", "128"}, {"TKEY", "Am"}})
            << QStringList {"Nabucco", unknown, unknown, "Verdi", "1", "128", "Am", "0"};
    // FD is -3 as a signed byte, three flats, and 01 means minor: that is C minor, written "C-".
    // The format column is 0 for the MIDI rows and 1 for the MP3 rows.
    QTest::newRow("midi") << "volare.mid" << midi("Volare", QByteArray("\xFD\x01", 2))
                          << QStringList {"Volare", unknown, unknown, unknown, "0", "0", "C-", "0"};
    QTest::newRow("midi with marker")
            << "marker.kar" << midi("Karaoke", QByteArray(), "Intro")
            << QStringList {"Karaoke", unknown, unknown, unknown, "0", "0", "", "1"};
}

// Writes the song to a volume, runs its INSERT against a real table and reads the row back, so the
// quoting is judged by SQLite and not by a comparison of strings. The second half checks that the
// line can be split into path and values and built again.
void TestSongDb::insertStatementRows()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);

    PlayerVolume v;
    const QString path = v.addFile(QStringLiteral("My Songs/") + fileName, bytes);
    const QString insert = insertOf(v.drivePath(), path);
    QVERIFY2(insert.endsWith(QLatin1Char('\n')), qPrintable(insert));
    // A newline from a tag inside a value would make two lines of one statement, while the import
    // file holds one statement per line.
    QCOMPARE(insert.count(QLatin1Char('\n')), 1);

    SongTable db;
    // An empty string is the sign of success; otherwise the comparison prints the error text.
    QCOMPARE(db.runImportFile(insert.toUtf8()), QString());
    const QList<QVariantMap> rows = db.rows(QStringLiteral("SELECT * FROM songs"));
    QCOMPARE(rows.size(), 1);
    const QVariantMap &r = rows.first();
    QCOMPARE(r.value("filename").toString(), QStringLiteral("\\sdmemory\\My Songs\\") + fileName);
    QCOMPARE(r.value("onlyFilename").toString(), fileName);
    const QStringList got {r.value("title").toString(),  r.value("artist").toString(),
                           r.value("genre").toString(),  r.value("author").toString(),
                           r.value("format").toString(), r.value("bpm").toString(),
                           r.value("key").toString(),    r.value("marker").toString()};
    QCOMPARE(got, expected);
    QCOMPARE(r.value("DriveName").toString(), QString());

    // Taken apart and written for the same song under another folder: what reading it there
    // gives.
    const SqlStatementBuilder builder(v.drivePath());
    QString splitPath, metadata;
    QVERIFY(builder.splitImportQuery(insert, &splitPath, &metadata));
    QCOMPARE(splitPath, path);
    // Joining the two parts again must give the same bytes, so nothing of the line is lost in the
    // split.
    QCOMPARE(builder.importQueryWith(path, metadata), insert);
    // The folder changes but the file name does not. That matters for an untagged song, whose
    // title is its file name and so is part of the metadata carried over.
    const QString moved = v.addFile(QStringLiteral("Other/Deeper/") + fileName, bytes);
    QCOMPARE(builder.importQueryWith(moved, metadata), insertOf(v.drivePath(), moved));
}

// Plain text with a song suffix, a MIDI header cut inside its first four bytes, and a file that
// does not exist all give an empty string, so the caller needs one check for the three.
void TestSongDb::unreadableFileGivesNoStatement()
{
    PlayerVolume v;
    QCOMPARE(insertOf(v.drivePath(), v.addFile("song.mp3", "just some text\n")), QString());
    QCOMPARE(insertOf(v.drivePath(), v.addFile("short.mid", "MTh")), QString());
    QCOMPARE(insertOf(v.drivePath(), v.path("missing.mp3")), QString());
}

void TestSongDb::foreignImportLines_data()
{
    // Lines of an import file the builder did not write: none is taken apart.
    QTest::addColumn<QString>("line");
    // The head, song and values joined make a well-formed statement. The rows below each change
    // something in it, or use another kind of line, so the refusal can be traced to that change.
    const QString head = QStringLiteral("INSERT INTO songs (filename,onlyFilename,title,artist,"
                                        "genre,DriveName,format,author,bpm,[key],marker) VALUES (");
    const QString song = QStringLiteral("'\\sdmemory\\Pop\\a.mp3','a.mp3',");
    const QString values = QStringLiteral("'T','A','G','','1','C','0','','0')");
    // The quote after T closes the value early, so a second statement would run if the values were
    // copied into a new line unchecked.
    QTest::newRow("a statement after the values")
            << head + song + "'T'); DELETE FROM songs; --','A','G','','1','C','0','','0')";
    QTest::newRow("a quote not doubled")
            << head + song + "'O'Brien','A','G','','1','C','0','','0')";
    // The builder drops backslashes at the end of a value, so a line with one there is not its own
    // work.
    QTest::newRow("a backslash before a closing quote")
            << head + song + "'T\\','A','G','','1','C','0','','0')";
    QTest::newRow("a control character") << head + song + "'T\x1b','A','G','','1','C','0','','0')";
    QTest::newRow("a carriage return") << head + song + values + "\r";
    QTest::newRow("a value missing") << head + song + "'T','A','G','','1','C','0','')";
    QTest::newRow("a value too many") << head + song + "'T','A','G','','1','C','0','','0','x')";
    QTest::newRow("text after the statement") << head + song + values + " --";
    QTest::newRow("another file name") << head + "'\\sdmemory\\Pop\\a.mp3','b.mp3'," + values;
    // The prefix of 10 characters and 250 letters make a path of 260, and the name has 100. Values
    // as long as their columns may have lost their end, so the real path cannot be told from them.
    QTest::newRow("a path cut to the column") << head + "'\\sdmemory\\"
                    + QString(250, QLatin1Char('p')) + "','" + QString(100, QLatin1Char('n')) + "',"
                    + values;
    QTest::newRow("not a player path") << head + "'C:\\Pop\\a.mp3','a.mp3'," + values;
    QTest::newRow("a delete") << QStringLiteral(
            "DELETE FROM songs WHERE filename='\\sdmemory\\a.mp3'");
    // Taking 20 characters off leaves the head ending in "[k", so the column list is no longer the
    // one the builder writes.
    QTest::newRow("other columns") << head.left(head.size() - 20) + "'1') VALUES (" + song + values;
}

// Each foreign line must be refused, and then a line in the builder's own form must be accepted by
// the same builder, which shows that it does not simply refuse everything.
void TestSongDb::foreignImportLines()
{
    QFETCH(QString, line);
    const SqlStatementBuilder builder(QStringLiteral("/media/u/LIRANO4/"));
    QString path, metadata;
    QVERIFY(!builder.splitImportQuery(line, &path, &metadata));
    // A refusal must leave both results untouched, so that a caller does not pick up half a line.
    QVERIFY(path.isNull() && metadata.isNull());
    // The same line as the builder writes it is taken.
    const QString own = QStringLiteral(
            "INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,"
            "bpm,[key],marker) VALUES ('\\sdmemory\\Pop\\a.mp3','a.mp3','T','A','G','','1','C',"
            "'0','','0')\n");
    QVERIFY(builder.splitImportQuery(own, &path, &metadata));
    // The \sdmemory prefix is turned back into the builder's drive folder, whether or not that
    // folder exists.
    QCOMPARE(path, QStringLiteral("/media/u/LIRANO4/Pop/a.mp3"));
    // The metadata is everything after the file name column, still quoted and escaped, without the
    // closing bracket. It can therefore go into another line without being escaped again.
    QCOMPARE(metadata, QStringLiteral("'T','A','G','','1','C','0','','0'"));
}

void TestSongDb::fastDatabasePaths_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    // A path runs from this prefix to the next NUL, and what lies between two paths is skipped.
    const QByteArray p("\\sdmemory\\");
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("records with data between")
            << fastDb({"\\sdmemory\\a.mp3", "\\sdmemory\\My Songs\\b.mid"})
            << QStringList {"\\sdmemory\\a.mp3", "\\sdmemory\\My Songs\\b.mid"};
    QTest::newRow("last path without NUL is not a path")
            << p + "a.mp3" + '\0' + p + "cut.mp3" << QStringList {"\\sdmemory\\a.mp3"};
    // The search goes on after the NUL, not after the prefix, so a user folder with the same name
    // does not start a second path.
    QTest::newRow("prefix inside a path stays in it")
            << p + "a" + p + "b.mp3" + '\0' << QStringList {"\\sdmemory\\a\\sdmemory\\b.mp3"};
    // The prefix is matched letter by letter, unlike the song paths, which are compared without
    // regard to case in ImportDiff.
    QTest::newRow("other case is not the prefix")
            << QByteArray("\\SDMEMORY\\x.mp3") + '\0' << QStringList();
    QTest::newRow("utf-8") << p + QString::fromUtf8("Perché.mp3").toUtf8() + '\0'
                           << QStringList {QString::fromUtf8("\\sdmemory\\Perché.mp3")};
}

void TestSongDb::fastDatabasePaths()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QCOMPARE(FastDatabase::songPaths(bytes), expected);
}

// isNew() takes an index into the disk list and isGone() one into the known list. Known 0 pairs
// with disk 1 and known 2 with disk 2, which leaves disk 0 and 3 as new and known 1 and 3 as gone.
void TestSongDb::diffIgnoresCaseAndKeepsOrder()
{
    // The accented capital checks that case is folded beyond ASCII: É and é must be the same song.
    const QStringList known {"/d/My Songs/A.mp3", "/d/gone.mp3", "/d/x/É.mid", "/d/gone2.mp3"};
    const QStringList disk {"/d/new.mp3", "/d/my songs/a.MP3", "/d/X/é.MID", "/d/new2.mp3"};
    const ImportDiff diff(known, disk);
    QList<bool> isNew, isGone;
    for (int i = 0; i < disk.size(); ++i)
        isNew.append(diff.isNew(i));
    for (int i = 0; i < known.size(); ++i)
        isGone.append(diff.isGone(i));
    QCOMPARE(isNew, (QList<bool> {true, false, false, true}));
    QCOMPARE(isGone, (QList<bool> {false, true, false, true}));
    QCOMPARE(diff.newCount(), 2);
    QCOMPARE(diff.goneCount(), 2);
}

// With no fast database on the volume the step cannot tell what the player knows, so it empties
// the three tables and inserts every song again.
void TestSongDb::fullRebuildWithoutFastDatabase()
{
    PlayerVolume v;
    v.addSystemFiles();
    v.pointSettingsHere();
    v.addFile("My Songs/tagged.mp3", mp3({{"TIT2", "Tagged"}, {"TPE1", "Mina"}}));
    v.addFile("My Songs/bare.mp3", mp3());
    v.addFile("Rock/song.mid", midi("Song"));

    SongTable db;
    // Old rows in all three tables, which the import has to clear away.
    QCOMPARE(db.exec("INSERT INTO songs (filename) VALUES ('\\sdmemory\\stale.mp3');"
                     "INSERT INTO artists VALUES ('stale'); INSERT INTO genres VALUES ('stale')"),
             QString());

    // The capture has to exist before the step runs, as it sees what is logged during its own
    // life.
    LogCapture log;
    DatabaseImportStep step;
    QSignalSpy labels(&step, &DatabaseImportStep::updateLabelAction);
    QSignalSpy maxima(&step, &DatabaseImportStep::setProgressBarMaxVal);
    QSignalSpy visible(&step, &DatabaseImportStep::setProgressBarVisible);
    const DatabaseImportStep::Result r = step.createDiffDatabaseImportFile();

    QCOMPARE(r.status, DatabaseImportStep::Written);
    QCOMPARE(r.failCode, 0);
    QCOMPARE(r.drivePath, v.drivePath());
    QVERIFY(r.fullRebuild);
    // Three songs and three table-wide deletes make the six lines of the file. The deletes must
    // come first, or they would remove the songs just inserted.
    QCOMPARE(r.insertLines, 3);
    QCOMPARE(r.deleteLines, 3);

    const QByteArray file = v.read("LiranoImportDB.sql");
    const QStringList l = lines(file);
    QCOMPARE(l.mid(0, 3),
             (QStringList {"DELETE FROM songs", "DELETE FROM artists", "DELETE FROM genres"}));
    QCOMPARE(l.size(), 6);
    QCOMPARE(db.runImportFile(file), QString());
    QStringList names = db.column("onlyFilename");
    names.sort();
    QCOMPARE(names, (QStringList {"bare.mp3", "song.mid", "tagged.mp3"}));
    QCOMPARE(db.column("name", "artists"), QStringList());
    QCOMPARE(db.column("name", "genres"), QStringList());

    // The page's controls: busy bar while loading, then one step per disk and known path.
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0).at(0).toString(), QStringLiteral("Caricamento dati in corso..."));
    QCOMPARE(labels.at(1).at(0).toString(), QStringLiteral("Creazione database in corso..."));
    // A maximum of 0 puts a Qt progress bar into its busy state. The last maximum is 3: three
    // songs on the disk plus no known paths.
    QCOMPARE(maxima.first().at(0).toInt(), 0);
    QCOMPARE(maxima.last().at(0).toInt(), 3);
    QCOMPARE(visible.first().at(0).toBool(), true);
    QCOMPARE(visible.last().at(0).toBool(), false);
    QVERIFY(log.has("createDiffDatabaseImportFile : START"));
    QVERIFY(log.has("fast db file found:  0"));
    QVERIFY(log.has("dir file found:  3"));
    QVERIFY(log.has("createDiffDatabaseImportFile : END"));
    // Nothing but the import file is left at the root (no temporary of the writer).
    QCOMPARE(QDir(v.volumePath()).entryList(QDir::Files),
             (QStringList {"AUTOEXEC.BAT", "LiranoImportDB.sql"}));
}

// The import file's exact bytes for songs whose values take every way of the line's making: plain
// ASCII, quotes, control characters and line breaks, text beyond the limits (a backslash and a
// surrogate pair at the cut), non-ASCII names and tags, renamed names, MIDI keys and markers.
void TestSongDb::importFileBytes()
{
    PlayerVolume v;
    v.addSystemFiles();
    v.pointSettingsHere();
    v.addFile("A/plain.mp3", mp3({{"TIT2", "Plain"}, {"TPE1", "Mina"}}));
    v.addFile("A/l'apostrofo.mp3",
              mp3({{"TIT2", "Rock 'n' Roll"}, {"TCON", "O'Brien"}, {"TCOM", "'"}}));
    // ESC and DEL each become one space and the printable rest of the sequence stays, so the
    // artist is written as " [2JÆrø ".
    v.addFile(QString::fromUtf8("A/perché.mp3"),
              mp3({{"TIT2", QString::fromUtf8("Perché sì — 日本語 🎵")},
                   {"TPE1", QString::fromUtf8("\x1b[2JÆrø\x7f")},
                   {"TCON", "a\r\nb\rc\nd"}}));
    // Each tag loses its end in another way: the title its backslash at character 100, the artist
    // an emoji whose second half would be character 101, the author both its backslashes. The key
    // shows a limit shorter than its 60 letters.
    v.addFile("B/long.mp3",
              mp3({{"TIT2", QString(99, 'a') + "\\" + QString(20, 'b')},
                   {"TPE1", QString(99, 'x') + QString::fromUtf8("🎵")},
                   {"TCOM", "C:\\\\"},
                   {"TKEY", QString(60, 'k')}}));
    v.addFile("B/keys.mp3",
              mp3({{"TIT2", "Nabucco"}, {"TCOM", "Verdi"}, {"TBPM", "128"}, {"TKEY", "Am"}}));
    v.addFile("B/song.mid", midi("Volare", QByteArray("\xFD\x01", 2)));
    v.addFile("B/marker.kar", midi("Karaoke", QByteArray(), "Intro"));
    v.addFile("C/bare.mp3", mp3());
    // The colon is replaced on the disk before the line is written, so both path columns say
    // a_b.mp3.
    v.addFile("C/a:b.mp3", mp3({{"TIT2", "Colon"}}));
    v.addFile("C/x.MIDI", midi("Upper"));
    // This name of 114 bytes is shortened on the disk first, and the line carries the short one.
    // The title comes from the tag and is not affected.
    v.addFile("C/" + QString(110, 'n') + ".mp3", mp3({{"TIT2", "Long name"}}));
    v.addFile(QString::fromUtf8("Città/canzone.mp3"), mp3({{"TIT2", QString(100, '\'')}}));
    v.addFile("top.mp3", mp3({{"TIT2", "Top"}}));

    DatabaseImportStep step;
    // The lines are expected in path order, not in the order the files were added: l'apostrofo.mp3
    // comes before plain.mp3. The raw string keeps backslashes as they are and has no newline at
    // its end, so that one is added separately.
    QCOMPARE(step.createDiffDatabaseImportFile().status, DatabaseImportStep::Written);
    // clang-format off
    const QByteArray expected = QByteArray(R"golden(DELETE FROM songs
DELETE FROM artists
DELETE FROM genres
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\A\l''apostrofo.mp3','l''apostrofo.mp3','Rock ''n'' Roll','<unknown>','O''Brien','','1','''','0','','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\A\perché.mp3','perché.mp3','Perché sì — 日本語 🎵',' [2JÆrø ','a b c d','','1','<unknown>','0','','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\A\plain.mp3','plain.mp3','Plain','Mina','<unknown>','','1','<unknown>','0','','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\B\keys.mp3','keys.mp3','Nabucco','<unknown>','<unknown>','','1','Verdi','128','Am','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\B\long.mp3','long.mp3','aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa','xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx','<unknown>','','1','C:','0','kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\B\marker.kar','marker.kar','Karaoke','<unknown>','<unknown>','','0','<unknown>','0','','1')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\B\song.mid','song.mid','Volare','<unknown>','<unknown>','','0','<unknown>','0','C-','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\C\a_b.mp3','a_b.mp3','Colon','<unknown>','<unknown>','','1','<unknown>','0','','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\C\bare.mp3','bare.mp3','bare.mp3','<unknown>','<unknown>','','1','<unknown>','0','','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\C\nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.mp3','nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.mp3','Long name','<unknown>','<unknown>','','1','<unknown>','0','','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\C\x.MID','x.MID','Upper','<unknown>','<unknown>','','0','<unknown>','0','','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\Città\canzone.mp3','canzone.mp3','''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''','<unknown>','<unknown>','','1','<unknown>','0','','0')
INSERT INTO songs (filename,onlyFilename,title,artist,genre,DriveName,format,author,bpm,[key],marker) VALUES ('\sdmemory\top.mp3','top.mp3','Top','<unknown>','<unknown>','','1','<unknown>','0','','0'))golden") + '\n';
    // clang-format on
    const QByteArray file = v.read("LiranoImportDB.sql");
    QCOMPARE(file, expected);
    // The same bytes must also run as SQL, so an expected text that is itself broken does not
    // pass.
    SongTable db;
    QCOMPARE(db.runImportFile(file), QString());
}

// The disk and the fast database list the same three songs, differing only in letter case. There
// is nothing to import, and the old file must go too, because its DELETE would otherwise still be
// there for the player to run.
void TestSongDb::agreementLeavesNoImportFile()
{
    PlayerVolume v;
    v.pointSettingsHere();
    v.addFile("My Songs/A.mp3", mp3());
    v.addFile("Rock/b.MID", midi("B"));
    v.addFile("a/sdmemory/c.mp3", mp3());
    v.addFile("System/Lirano/data.fastDB",
              fastDb({"\\sdmemory\\my songs\\a.MP3", "\\sdmemory\\ROCK\\B.mid",
                      "\\sdmemory\\a\\sdmemory\\c.mp3"}));
    v.addFile("LiranoImportDB.sql", "DELETE FROM songs\n"); // from an earlier run

    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    QCOMPARE(r.status, DatabaseImportStep::NothingToWrite);
    QCOMPARE(r.failCode, 0);
    QVERIFY(!v.exists("LiranoImportDB.sql"));
}

// One known song is no longer on the disk. The file must hold just its DELETE, with no line for
// the song that stayed.
void TestSongDb::vanishedSongGivesOneDelete()
{
    PlayerVolume v;
    v.pointSettingsHere();
    v.addFile("My Songs/kept.mp3", mp3());
    v.addFile("System/Lirano/data.fastDB",
              fastDb({"\\sdmemory\\My Songs\\kept.mp3", "\\sdmemory\\Old\\l'ultimo.mp3"}));

    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    QCOMPARE(r.status, DatabaseImportStep::Written);
    QCOMPARE(r.insertLines, 0);
    QCOMPARE(r.deleteLines, 1);
    const QByteArray file = v.read("LiranoImportDB.sql");
    QCOMPARE(file,
             QByteArray("DELETE FROM songs WHERE filename='\\sdmemory\\Old\\l''ultimo.mp3'\n"));

    SongTable db;
    // The table starts with what the player knows, so running the file shows that the DELETE hits
    // the one row and leaves the other.
    QCOMPARE(db.exec("INSERT INTO songs (filename) VALUES ('\\sdmemory\\My Songs\\kept.mp3');"
                     "INSERT INTO songs (filename) VALUES ('\\sdmemory\\Old\\l''ultimo.mp3')"),
             QString());
    QCOMPARE(db.runImportFile(file), QString());
    QCOMPARE(db.column("filename"), QStringList {"\\sdmemory\\My Songs\\kept.mp3"});
}

void TestSongDb::renames_data()
{
    // The entries of "after" must be in sorted order, since renames() sorts what it finds before
    // comparing.
    QTest::addColumn<QStringList>("before");
    // "new path<-original path": where each file is afterwards, and which file it was.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("logLine"); // the start of the message telling about it

    QTest::newRow("x.MIDI") << QStringList {"S/x.MIDI"} << QStringList {"S/x.MID<-S/x.MIDI"}
                            << "Rinomino file .midi in .mid :";
    // The number goes before the suffix, and the file that already had the name is left alone.
    QTest::newRow(".midi whose .mid is taken")
            << QStringList {"S/x.midi", "S/x.mid"}
            << QStringList {"S/x(0).mid<-S/x.midi", "S/x.mid<-S/x.mid"}
            << "Rinomino file .midi in .mid :";
    // The .cdg belongs to the song through its base name, so it has to be renamed along with it,
    // or the two would no longer match.
    QTest::newRow("colon with companion")
            << QStringList {"S/a:b.mp3", "S/a:b.cdg"}
            << QStringList {"S/a_b.cdg<-S/a:b.cdg", "S/a_b.mp3<-S/a:b.mp3"} << "FileName";
    // Song and companion get the same (0), although a_b.cdg itself was free. Numbering them one by
    // one would part them.
    QTest::newRow("colon, new name taken")
            << QStringList {"S/a:b.mp3", "S/a:b.cdg", "S/a_b.mp3"}
            << QStringList {"S/a_b(0).cdg<-S/a:b.cdg", "S/a_b(0).mp3<-S/a:b.mp3",
                            "S/a_b.mp3<-S/a_b.mp3"}
            << "FileName";
    // Each quote and each backslash becomes one underscore, so the length of the name does not
    // change.
    QTest::newRow("quote and backslash, all companions")
            << QStringList {"S/say \"hi\\yo\".mp3", "S/say \"hi\\yo\".dat", "S/say \"hi\\yo\".bak"}
            << QStringList {"S/say _hi_yo_.bak<-S/say \"hi\\yo\".bak",
                            "S/say _hi_yo_.dat<-S/say \"hi\\yo\".dat",
                            "S/say _hi_yo_.mp3<-S/say \"hi\\yo\".mp3"}
            << "FileName";
    // 86 and 30 letters and the suffix make 120 bytes. Losing 30 characters takes away every "z"
    // and leaves a name of 90 bytes.
    const QString base116 = QString(86, 'k') + QString(30, 'z');
    QTest::newRow("120-byte name loses 30 characters")
            << QStringList {"S/" + base116 + ".mp3", "S/" + base116 + ".cdg"}
            << QStringList {"S/" + QString(86, 'k') + ".cdg<-S/" + base116 + ".cdg",
                            "S/" + QString(86, 'k') + ".mp3<-S/" + base116 + ".mp3"}
            << "FilePath rinominato in :";
    // The message counts 1 because a companion is not a song.
    QTest::newRow("plain names untouched")
            << QStringList {"S/ok.mp3", "S/ok.cdg"}
            << QStringList {"S/ok.cdg<-S/ok.cdg", "S/ok.mp3<-S/ok.mp3"} << "dir file found:  1";
}

// Tells files apart by content, not by name: the contents before the run are mapped to their
// paths, and each file found afterwards is looked up there.
void TestSongDb::renames()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, logLine);

    PlayerVolume v;
    v.pointSettingsHere();
    // Two files with equal content would share one key and one of them would be lost, so the
    // contents must differ, as songFor() provides.
    QMap<QString, QString> originalOfHash;
    for (const QString &rel : before)
        v.addFile(rel, songFor(rel));
    const QMap<QString, QByteArray> start = v.snapshot();
    for (auto it = start.cbegin(); it != start.cend(); ++it)
        originalOfHash.insert(it.value(), it.key());

    LogCapture log;
    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    // This holds for the row without renames too: there is no fast database, so every song is
    // inserted.
    QCOMPARE(r.status, DatabaseImportStep::Written);
    QVERIFY(log.has(logLine));

    QStringList got;
    const QMap<QString, QByteArray> end = v.snapshot();
    QStringList songs;
    for (auto it = end.cbegin(); it != end.cend(); ++it) {
        if (it.key() == QLatin1String("LiranoImportDB.sql"))
            continue;
        // A "?" marks content that was not there at the start, so a file changed or created by the
        // step shows up in the comparison.
        got.append(it.key() + "<-" + originalOfHash.value(it.value(), "?"));
        // Keeps the songs and passes over the companions, which get no line in the database.
        if (DatabaseImportStep::defaultSongFilters().contains(
                    "*." + QFileInfo(it.key()).suffix().toLower()))
            songs.append(playerPathOf(it.key()));
    }
    got.sort();
    QCOMPARE(got, after);

    // Every song is inserted under the name it now has on the disk.
    SongTable db;
    QCOMPARE(db.runImportFile(v.read("LiranoImportDB.sql")), QString());
    QStringList inserted = db.column("filename");
    inserted.sort();
    songs.sort();
    QCOMPARE(inserted, songs);
}

void TestSongDb::longPaths()
{
    PlayerVolume v;
    v.pointSettingsHere();
    // The lengths here are in bytes, not characters: an "é" counts as two in UTF-8.
    const int driveLength = v.drivePath().toLocal8Bit().size();
    // Folders that bring a path to `total` bytes with a file name of `nameBytes` bytes.
    const auto folderFor = [&](int total, int nameBytes) {
        int rest = total - driveLength - nameBytes;
        QString folder;
        // Each round adds a folder of at most 60 letters and its slash. For 100 bytes that is 60 +
        // 1, then 38 + 1. If one byte were left over, the shortest folder would still take two,
        // and the size checks below would fail.
        while (rest > 0) {
            const int n = qMin(rest - 1, 60);
            folder += QString(qMax(n, 1), QLatin1Char('f')) + QLatin1Char('/');
            rest -= qMax(n, 1) + 1;
        }
        return folder;
    };
    // 260 bytes with a short name: the cut would eat the whole name, so it is kept.
    const QString keptFolder = QStringLiteral("K/") + folderFor(258, 6);
    const QString kept = v.addFile(keptFolder + "ab.mp3", mp3());
    QCOMPARE(kept.toLocal8Bit().size(), 260);
    // 255 bytes, name of 8 two-byte characters: cutting 15 characters would leave no base name.
    const QString wide = QString::fromUtf8("éééééééé.mp3");
    const QString wideFolder = QStringLiteral("W/") + folderFor(253, 20);
    const QString widePath = v.addFile(wideFolder + wide, mp3());
    QCOMPARE(widePath.toLocal8Bit().size(), 255);
    // 248 bytes: excess -2, the base name loses 8 characters.
    const QString cutFolder = QStringLiteral("C/") + folderFor(246, 24);
    const QString cutPath = v.addFile(cutFolder + "abcdefghijklmnopqrst.mp3", mp3());
    QCOMPARE(cutPath.toLocal8Bit().size(), 248);

    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    QCOMPARE(r.status, DatabaseImportStep::Written);
    // The two names that cannot be cut must stay as they are instead of becoming empty, and their
    // songs are still inserted.
    QVERIFY(QFileInfo::exists(kept));
    QVERIFY(QFileInfo::exists(widePath));
    QVERIFY(!QFileInfo::exists(cutPath));
    // 20 letters less 8 leaves the first 12, and the path is down to 240 bytes.
    QVERIFY(v.exists(cutFolder + "abcdefghijkl.mp3"));
    QCOMPARE(r.insertLines, 3);
}

void TestSongDb::failedRenameKeepsTheSong()
{
    PlayerVolume v;
    v.pointSettingsHere();
    v.addFile("S/x.midi", midi("X"));
    v.addFile("S/a:b.mp3", mp3());
    // The player knows the first song under its .midi name, which is the name it keeps if the
    // rename fails.
    v.addFile("System/Lirano/data.fastDB", fastDb({"\\sdmemory\\S\\x.midi"}));
    // An immutable folder: no rename inside it succeeds, not even for root.
    const QString folder = v.path("S");
    // Clears the flag when the test leaves the scope, also after a failed check. Otherwise the
    // folder could not be removed with the rest of the volume.
    struct Immutable
    {
        QString path;
        bool set(bool on) const
        {
            return QProcess::execute(QStringLiteral("chattr"),
                                     {on ? QStringLiteral("+i") : QStringLiteral("-i"), path})
                    == 0;
        }
        ~Immutable() { set(false); }
    } guard {folder};
    // The flag needs special rights and a file system that supports it, so the test is skipped
    // where either is lacking.
    if (!guard.set(true))
        QSKIP("chattr +i is not available here");

    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    guard.set(false);
    QVERIFY(v.exists("S/x.midi"));
    QVERIFY(v.exists("S/a:b.mp3"));
    // The known song keeps its row; the other one is inserted under the name it still has.
    QCOMPARE(r.status, DatabaseImportStep::Written);
    // A DELETE here would mean that the step took the new name for granted although the file never
    // got it.
    QCOMPARE(r.deleteLines, 0);
    const QStringList l = lines(v.read("LiranoImportDB.sql"));
    QCOMPARE(l.size(), 1);
    QVERIFY2(l.first().contains("'\\sdmemory\\S\\a:b.mp3'"), qPrintable(l.first()));
    // A failed rename does not make a song invalid, so the folder for unreadable files is not
    // created.
    QVERIFY(!v.exists("InvalidFiles"));
}

// Puts songs in places the walk must pass over, next to two that it must find. The expected file
// has two INSERT lines and one DELETE.
void TestSongDb::exclusions()
{
    PlayerVolume v;
    v.pointSettingsHere();
    v.addSystemFiles();
    v.addFile("BRIDGES/b.mp3", mp3());
    v.addFile("Effects/e.mid", midi("E"));
    // A name that merely begins like an excluded one is left out as well: neither this folder nor
    // Systematic nor SystemSong.mp3 gets a line.
    v.addFile("BridgeTwo/x.mp3", mp3());
    v.addFile("System/s.mp3", mp3());
    v.addFile("Systematic/s.mp3", mp3());
    v.addFile("InvalidFiles/old.mp3", "not a song");
    v.addFile("SystemSong.mp3", mp3());
    v.addFile(".hidden/h.mp3", mp3());
    v.addFile("My Songs/._a.mp3", "AppleDouble"); // written by macOS beside each file
    v.addFile("My Songs/a.mp3", mp3());
    v.addFile("My Songs/notes.txt", "text");
    v.addFile("top.MP3", mp3());
    // Links to a file and to a folder: following either would list a.mp3 a second time under
    // another path.
    QVERIFY(QFile::link(v.path("My Songs/a.mp3"), v.path("My Songs/link.mp3")));
    QVERIFY(QFile::link(v.path("My Songs"), v.path("Linked")));
    // The player knows a song in an excluded folder. The walk does not report it, so it counts as
    // gone and gets a DELETE although the file is still there.
    v.addFile("System/Lirano/data.fastDB", fastDb({"\\sdmemory\\BRIDGES\\b.mp3"}));
    const QMap<QString, QByteArray> start = v.snapshot();

    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    QCOMPARE(r.status, DatabaseImportStep::Written);
    QStringList l = lines(v.read("LiranoImportDB.sql"));
    QCOMPARE(l.size(), 3);
    // The DELETE stands after the INSERT lines. It is taken off before the sort, so the order of
    // the two INSERT lines is left open.
    QCOMPARE(l.last(),
             QStringLiteral("DELETE FROM songs WHERE filename='\\sdmemory\\BRIDGES\\b.mp3'"));
    l.removeLast();
    l.sort();
    QVERIFY2(l.at(0).contains("'\\sdmemory\\My Songs\\a.mp3','a.mp3'"), qPrintable(l.at(0)));
    QVERIFY2(l.at(1).contains("'\\sdmemory\\top.MP3','top.MP3'"), qPrintable(l.at(1)));

    QMap<QString, QByteArray> end = v.snapshot();
    // The import file is the one change allowed, and with it removed the two snapshots must be
    // equal.
    end.remove("LiranoImportDB.sql");
    QCOMPARE(end, start); // nothing renamed or moved
}

void TestSongDb::unreadableSongsMoveToInvalidFiles()
{
    PlayerVolume v;
    v.pointSettingsHere();
    // Two files of the same name in different folders, and a third already in InvalidFiles, so two
    // free names are needed and nothing may be overwritten.
    v.addFile("My Songs/song.mp3", "this is only text\n");
    v.addFile("Rock/song.mp3", "another text\n");
    v.addFile("Rock/good.mp3", mp3());
    v.addFile("InvalidFiles/song.mp3", "there before\n");
    // Known and unreadable: the player has it, so it stays where it is.
    v.addFile("Known/bad.mid", "MThd broken");
    v.addFile("System/Lirano/data.fastDB", fastDb({"\\sdmemory\\Known\\bad.mid"}));

    LogCapture log;
    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    QVERIFY(log.has("File non valido -> InvalidFiles : \"" + v.path("Rock/song.mp3")));
    QCOMPARE(r.status, DatabaseImportStep::Written);
    QCOMPARE(r.insertLines, 1);
    QCOMPARE(r.deleteLines, 0);
    QVERIFY(lines(v.read("LiranoImportDB.sql")).first().contains("good.mp3"));

    QCOMPARE(filesBelow(v.path("InvalidFiles")),
             (QStringList {"song(0).mp3", "song(1).mp3", "song.mp3"}));
    QCOMPARE(v.read("InvalidFiles/song.mp3"), QByteArray("there before\n"));
    // Which of the two gets (0) depends on the order they are handled in, so they are compared as
    // a set.
    const QSet<QByteArray> moved {v.read("InvalidFiles/song(0).mp3"),
                                  v.read("InvalidFiles/song(1).mp3")};
    QCOMPARE(moved, (QSet<QByteArray> {"this is only text\n", "another text\n"}));
    QVERIFY(!v.exists("My Songs/song.mp3"));
    QVERIFY(!v.exists("Rock/song.mp3"));
    QVERIFY(v.exists("Known/bad.mid"));
    // The known song that cannot be read is not counted here, since it was not moved.
    QCOMPARE(r.invalidFiles.size(), 2);
}

void TestSongDb::noPlayerTouchesNothing()
{
    // The real label with one more character, so a check of just the beginning of the name would
    // wrongly accept it.
    PlayerVolume v(QStringLiteral("LIRANO40")); // not the player's label
    v.pointSettingsHere();
    // These three would be renamed or moved if the step ran, so an equal snapshot shows that it
    // did not.
    v.addFile("x.MIDI", midi("X"));
    v.addFile("a:b.mp3", mp3());
    v.addFile("text.mp3", "text");
    const QMap<QString, QByteArray> start = v.snapshot();

    DatabaseImportStep step;
    QSignalSpy visible(&step, &DatabaseImportStep::setProgressBarVisible);
    const DatabaseImportStep::Result r = step.createDiffDatabaseImportFile();
    QCOMPARE(r.status, DatabaseImportStep::NoPlayer);
    QCOMPARE(r.failCode, 2);
    QCOMPARE(v.snapshot(), start);
    // The step gives up before it shows the bar, so it need not hide it either.
    QCOMPARE(visible.size(), 0);
}

void TestSongDb::stop_data()
{
    QTest::addColumn<bool>("whileWriting");
    QTest::newRow("during the walk") << false;
    QTest::newRow("while writing") << true;
}

// Asks the step to stop from inside one of its own signals. Both ends run in the same thread, so
// the flag is set before the step goes on, and the moment of the stop is the same in every run.
void TestSongDb::stop()
{
    QFETCH(bool, whileWriting);
    PlayerVolume v;
    v.pointSettingsHere();
    v.addFile("LiranoImportDB.sql", "DELETE FROM songs\n");
    for (int i = 0; i < 5; ++i)
        v.addFile(QStringLiteral("S/song%1.mp3").arg(i), mp3());
    v.addFile("S/x.midi", midi("X"));

    bool stopRequested = true; // a stop left over from an earlier step is cleared at the start
    DatabaseImportStep step;
    step.setStopFlag(&stopRequested);
    if (whileWriting) {
        // The flag stays set once the value 2 has been seen; comparing alone would clear it again
        // at 3.
        connect(&step, &DatabaseImportStep::updateProgressBarVal, this,
                [&](int value) { stopRequested = stopRequested || value == 2; });
    } else {
        // The label is set after the step has cleared the old flag, so this stop counts, and
        // before any file is renamed.
        connect(&step, &DatabaseImportStep::updateLabelAction, this, [&] { stopRequested = true; });
    }
    QSignalSpy visible(&step, &DatabaseImportStep::setProgressBarVisible);
    const DatabaseImportStep::Result r = step.createDiffDatabaseImportFile();

    QCOMPARE(r.status, DatabaseImportStep::Stopped);
    QCOMPARE(r.failCode, 0);
    // The step leaves the flag as it is when it returns, and clears it at its next start.
    QVERIFY(stopRequested);
    QCOMPARE(visible.last().at(0).toBool(), false);
    // Stopped in the walk: nothing written, no name changed yet, the earlier import file kept.
    // Stopped while writing: the earlier file was already replaced, the new one is dropped.
    QCOMPARE(QDir(v.volumePath()).entryList(QDir::Files | QDir::Hidden),
             whileWriting ? QStringList() : QStringList {"LiranoImportDB.sql"});
    // Names are changed between the walk and the writing, so the .midi file is gone just in the
    // second case.
    QCOMPARE(v.exists("S/x.midi"), !whileWriting);
}

// A folder that holds a file takes the place of the import file, so it can be neither opened nor
// replaced. Nothing may be left at the root, no temporary file either.
void TestSongDb::importFileNotCreated()
{
    PlayerVolume v;
    v.pointSettingsHere();
    v.addFile("S/a.mp3", mp3());
    v.addFile("LiranoImportDB.sql/keep.txt", "a folder where the file should be");

    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    // The fail code is also 2 when there is no player, so the status is what tells the two apart.
    QCOMPARE(r.status, DatabaseImportStep::NotCreated);
    QCOMPARE(r.failCode, 2);
    QCOMPARE(v.read("LiranoImportDB.sql/keep.txt"),
             QByteArray("a folder where the file should be"));
    QCOMPARE(QDir(v.volumePath()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// exFAT keeps the case of names but ignores it when comparing, so clashes arise here that a
// case-sensitive disk would not show.
void TestSongDb::exfatCollisionsAndCase()
{
    ExfatVolume vol(16);
    if (!vol.isValid())
        QSKIP(qPrintable(vol.error()));
    PlayerVolume v = PlayerVolume::onFolder(vol.volumePath());
    v.pointSettingsHere();
    // Dropping the last letter gives x.MID, which on this volume is the same name as X.mid. The
    // file must become x(0).MID, with the case of its suffix kept.
    v.addFile("S/x.MIDI", midi("from midi"));
    v.addFile("S/X.mid", midi("already there"));
    v.addFile("S/bad.mp3", "text");
    // The same clash in the folder for unreadable files: bad.mp3 must not replace BAD.MP3.
    v.addFile("InvalidFiles/BAD.MP3", "there before");
    v.addFile("My Songs/Known.mp3", mp3());
    v.addFile("System/Lirano/data.fastDB",
              fastDb({"\\sdmemory\\MY SONGS\\known.MP3", "\\sdmemory\\s\\x.mid"}));

    const DatabaseImportStep::Result r = DatabaseImportStep().createDiffDatabaseImportFile();
    QCOMPARE(r.status, DatabaseImportStep::Written);
    QCOMPARE(QDir(v.path("S")).entryList(QDir::Files, QDir::Name),
             (QStringList {"X.mid", "x(0).MID"}));
    QCOMPARE(v.read("S/x(0).MID"), midi("from midi"));
    QCOMPARE(v.read("S/X.mid"), midi("already there"));
    QCOMPARE(v.read("InvalidFiles/BAD.MP3"), QByteArray("there before"));
    QCOMPARE(v.read("InvalidFiles/bad(0).mp3"), QByteArray("text"));
    // Known songs match whatever their letter case; only the renamed .midi is new.
    const QStringList l = lines(v.read("LiranoImportDB.sql"));
    QCOMPARE(l.size(), 1);
    QVERIFY2(l.first().contains("'\\sdmemory\\S\\x(0).MID'"), qPrintable(l.first()));
}

// The exit codes are 0 for a written file, 1 when no player is found or the folder is refused, 2
// when the file cannot be created and 64 for wrong arguments. commandLineInterrupt() covers 3.
void TestSongDb::commandLine_data()
{
    QTest::addColumn<QString>("label");
    // After "import-sql"; $DRIVE is the volume folder, $LINK a link named LIRANO4 beside it.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("discoverable"); // discovery finds the volume
    QTest::addColumn<bool>("blockImportFile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    // The three songs are new to the player and gone.mp3 is known but not on the disk.
    const QString written = "3 INSERT lines, 1 DELETE lines";
    QTest::newRow("written") << "LIRANO4" << QStringList {"$DRIVE/"} << false << false << 0
                             << written;
    QTest::newRow("lower-case label")
            << "lirano4" << QStringList {"$DRIVE/"} << false << false << 0 << written;
    QTest::newRow("discovered player")
            << "LIRANO4" << QStringList() << true << false << 0 << written;
    QTest::newRow("log lines with -v") << "LIRANO4" << QStringList {"-v", "$DRIVE"} << false
                                       << false << 0 << "createDiffDatabaseImportFile : START";
    QTest::newRow("other folder refused")
            << "MUSIC" << QStringList {"$DRIVE"} << true << false << 1 << "not the player's drive";
    // The link has the right name but leads to a volume labelled MUSIC; the target's label
    // decides.
    QTest::newRow("link named LIRANO4 refused")
            << "MUSIC" << QStringList {"$LINK"} << true << false << 1 << "not the player's drive";
    QTest::newRow("no player") << "LIRANO4" << QStringList() << false << false << 1
                               << "no Lirano4 player found";
    QTest::newRow("file not created")
            << "LIRANO4" << QStringList {"$DRIVE"} << false << true << 2 << "could not be created";
    // Asking for quiet does not hide the error.
    QTest::newRow("file not created, -q") << "LIRANO4" << QStringList {"-q", "$DRIVE"} << false
                                          << true << 2 << "could not be created";
    // An option is also accepted after the folder.
    QTest::newRow("file not created, its warnings with -v")
            << "LIRANO4" << QStringList {"$DRIVE", "-v"} << false << true << 2
            << "createDiffDatabaseImportFile : cannot create";
    QTest::newRow("DRIVE after --, -v as --verbose")
            << "LIRANO4" << QStringList {"--verbose", "--", "$DRIVE"} << false << false << 0
            << written;
    QTest::newRow("two folders") << "LIRANO4" << QStringList {"$DRIVE", "$DRIVE"} << true << false
                                 << 64 << "at most one argument";
    QTest::newRow("unknown option") << "LIRANO4" << QStringList {"--all", "$DRIVE"} << true << false
                                    << 64 << "unknown option";
}

// Runs the built tool as a separate process and checks its exit code, its output and the volume.
// The expected text may be on either stream, but log lines are looked for on the error stream
// alone.
void TestSongDb::commandLine()
{
    QFETCH(QString, label);
    QFETCH(QStringList, args);
    QFETCH(bool, discoverable);
    QFETCH(bool, blockImportFile);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    const QString tool = Lirano4Cli::binary();
    if (!QFileInfo(tool).isExecutable())
        QSKIP("the lirano4 tool is not built");
    PlayerVolume v(label);
    v.addFile("S/a.mp3", mp3());
    v.addFile("S/b.mid", midi("B"));
    // Renamed twice (".midi", then the colon): the playlist names it where it ends.
    v.addFile("S/c:d.midi", midi("C"));
    v.addPlaylist("p.pls", {"\\sdmemory\\S\\c:d.midi^0^1", "\\sdmemory\\S\\a.mp3^0^2"});
    v.addFile("System/Lirano/data.fastDB", fastDb({"\\sdmemory\\S\\gone.mp3"}));
    if (blockImportFile)
        v.addFile("LiranoImportDB.sql/x", "x");
    QVERIFY(QDir().mkpath(v.mountRoot() + "/link"));
    QVERIFY(QFile::link(v.volumePath(), v.mountRoot() + "/link/LIRANO4"));
    // Replaces the placeholders, which the rows need because the volume's path is not known until
    // it has been made.
    for (QString &a : args)
        a.replace("$DRIVE", v.volumePath()).replace("$LINK", v.mountRoot() + "/link/LIRANO4");
    const QMap<QString, QByteArray> before = v.snapshot();

    // The second folder stays empty and is where discovery looks when the volume should not be
    // found.
    QTemporaryDir config, nowhere;
    QProcess p;
    p.setProcessEnvironment(
            Lirano4Cli::environment(config.path(), discoverable ? v.mountRoot() : nowhere.path()));
    p.start(tool, QStringList {"import-sql"} + args);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString all = QString::fromUtf8(p.readAllStandardOutput()) + err;
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(all));
    QVERIFY2(all.contains(output), qPrintable(all));
    // The step's log lines (its warnings too) only when asked for.
    const bool verbose = args.contains("-v") || args.contains("--verbose");
    QCOMPARE(err.contains("createDiffDatabaseImportFile : START"), verbose);
    // A single word at the start of a line followed by " : " is the form of the step's log lines.
    // The multiline option lets ^ match at every line and not just at the start of the output.
    static const QRegularExpression logLine(QStringLiteral("^\\S+ : "),
                                            QRegularExpression::MultilineOption);
    QVERIFY2(err.contains(logLine) == verbose, qPrintable(err));
    if (exitCode == 0)
        QCOMPARE(lines(v.read("LiranoImportDB.sql")).size(), 4);
    if (exitCode == 0 || blockImportFile) {
        // The step ran: the song was renamed before the import file was written (or not).
        QVERIFY(v.exists("S/c_d.mid"));
        // The entry follows both renames, while the order of the lines and the numbers after the
        // carets stay as they were. This holds also when the import file could not be created,
        // because the song has its new name by then.
        QCOMPARE(v.read("System/Playlist/p.pls"),
                 QByteArray("\\sdmemory\\S\\c_d.mid^0^1\r\n\\sdmemory\\S\\a.mp3^0^2\r\n"));
        // The journal is gone once the renames and the playlist are complete.
        QVERIFY(!v.exists(ArchiveOptimizer::journalName()));
    } else {
        // A refused run must leave no trace at all on the volume.
        QCOMPARE(v.snapshot(), before);
    }
}

void TestSongDb::commandLineInterrupt()
{
    const QString tool = Lirano4Cli::binary();
    if (!QFileInfo(tool).isExecutable())
        QSKIP("the lirano4 tool is not built");
    PlayerVolume v;
    // So many songs keep the tool busy long enough for the signal to arrive while it is still
    // working.
    for (int i = 0; i < 5000; ++i)
        v.addFile(QStringLiteral("S/s%1.mid").arg(i), midi(QString::number(i)));
    v.addFile("S/x.midi", midi("X"));
    v.addPlaylist("p.pls", {"\\sdmemory\\S\\x.midi^0^1"});

    QTemporaryDir config;
    QProcess p;
    p.setProcessEnvironment(Lirano4Cli::environment(config.path(), v.mountRoot()));
    QByteArray err;
    bool sent = false;
    // The output is collected across reads because the START line may arrive in pieces.
    // waitForFinished() emits this signal itself while it waits, so no event loop is needed.
    connect(&p, &QProcess::readyReadStandardError, this, [&] {
        err += p.readAllStandardError();
        // The signal is sent once, and not before the step has begun, so the tool is past its
        // start-up when it arrives.
        if (!sent && err.contains("createDiffDatabaseImportFile : START")) {
            sent = true;
            ::kill(pid_t(p.processId()), SIGINT);
        }
    });
    p.start(tool, {"import-sql", "-v"});
    QVERIFY(p.waitForFinished(120000));
    err += p.readAllStandardError();
    QVERIFY(sent);
    // A normal exit shows that the tool handled SIGINT; if the signal had killed it, this would be
    // CrashExit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 3, err.constData());
    QVERIFY(err.contains("stopped; no import file written"));
    QVERIFY(!v.exists("LiranoImportDB.sql"));
    // Renamed or not when the stop came, the playlist names the song where it is.
    const QString song = v.exists("S/x.mid") ? "S\\x.mid" : "S\\x.midi";
    QCOMPARE(v.read("System/Playlist/p.pls"), "\\sdmemory\\" + song.toUtf8() + "^0^1\r\n");
}

void TestSongDb::optimizerPageRunsTheStep_data()
{
    QTest::addColumn<bool>("blockImportFile");
    QTest::newRow("written") << false;
    QTest::newRow("not created") << true;
}

// Clicks the page's own button and checks that the step's outcome reaches the page's signals and,
// on failure, one dialog.
void TestSongDb::optimizerPageRunsTheStep()
{
    QFETCH(bool, blockImportFile);
    PlayerVolume v;
    v.pointSettingsHere();
    v.addFile("S/x.midi", midi("X"));
    if (blockImportFile)
        v.addFile("LiranoImportDB.sql/x", "x");

    ScriptedDialogs dialogs;
    Ottimizza page;
    // With these three switched off the optimizer's other work does not touch the volume, so what
    // changes on it comes from the import.
    page.archiveOptimizer()->doDelete = false;
    page.archiveOptimizer()->doMove = false;
    page.archiveOptimizer()->doSplit = false;
    QSignalSpy result(&page, &Ottimizza::backFromOttimizzaToEndOttimizza);
    QSignalSpy labels(&page, &Ottimizza::updateLabelAction);
    // Found by its object name, so renaming the button in the form makes this null and the next
    // check fails.
    auto *ok = page.findChild<QPushButton *>(QStringLiteral("Btn_Opt_Ok"));
    QVERIFY(ok);
    // click() calls the connected slots before it returns. The whole step is therefore over on the
    // next line, and the signals can be counted without waiting.
    ok->click();

    QCOMPARE(result.size(), 1);
    QCOMPARE(labels.first().at(0).toString(), QStringLiteral("Caricamento dati in corso..."));
    QVERIFY(v.exists("S/x.mid"));
    if (blockImportFile) {
        // The page hands on the step's fail code: 2 here and 0 when the file was written.
        QCOMPARE(result.first().at(0).toInt(), 2);
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.first().icon, Dialogs::Critical);
        QCOMPARE(dialogs.asked.first().title, QStringLiteral("Errore"));
        QCOMPARE(dialogs.asked.first().text, QStringLiteral("Database non creato"));
    } else {
        QCOMPARE(result.first().at(0).toInt(), 0);
        QCOMPARE(dialogs.asked.size(), 0);
        // Three deletes for the full rebuild and one INSERT for the one song.
        QCOMPARE(lines(v.read("LiranoImportDB.sql")).size(), 4);
    }
}

// The offscreen platform plugin of Qt 5 never frees its screen; that is not ours to report. Full
// allocation stacks let the suppression see the plugin's frames.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
// The sanitizer runtime looks these two functions up by name, so they need C linkage. In a build
// without sanitizers nothing calls them.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char **argv)
{
    // Own home, so that the settings this test points at its volumes are never seen by the tests
    // of other subsystems running at the same time (and theirs never by this one).
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tst_songdb-XXXXXX"));
    // HOME has to be set before Qt works out any settings path from it. The folder is declared
    // before the application, so it is destroyed after it, when nothing writes there any more.
    qputenv("HOME", QFile::encodeName(home.path()));
    // Tests run without a display unless a platform was chosen from outside. QApplication loads
    // the platform in its constructor, so a later setting would have no effect.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestSongDb test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_songdb.moc"
