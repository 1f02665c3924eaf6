// lirano4 undo after a run killed at a random point, and an undo killed and run again: both end
// with the archive as it was but for the files the run deleted.

#include "faultsarchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// What the undo says the run deleted, from its stderr.
QStringList listedDeleted(const QByteArray &err)
{
    QStringList out;
    bool listing = false;
    // Whole lines only: a process killed while it wrote may have left half of its last one.
    QList<QByteArray> lines = err.split('\n');
    lines.removeLast();
    for (const QByteArray &line : qAsConst(lines)) {
        if (line.contains("cannot come back:")) {
            listing = true;
        } else if (listing && line.startsWith("  ")) {
            // Each name as a JSON string.
            out << QJsonDocument::fromJson("[" + line.mid(2) + "]").array().at(0).toString();
        } else {
            listing = false;
        }
    }
    return out;
}

} // namespace

void TestFaultsArchive::killedRunsUndone_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("killUndo"); // else the run is killed
    QTest::addColumn<bool>("exfat");
    for (quint32 seed = 1; seed <= 4; ++seed)
        QTest::addRow("run killed, seed %u", seed) << seed << false << false;
    for (quint32 seed = 5; seed <= 8; ++seed)
        QTest::addRow("undo killed, seed %u", seed) << seed << true << false;
    QTest::addRow("exfat, run killed") << 9u << false << true;
    QTest::addRow("exfat, undo killed") << 10u << true << true;
}

void TestFaultsArchive::killedRunsUndone()
{
    QFETCH(quint32, seed);
    QFETCH(bool, killUndo);
    QFETCH(bool, exfat);
    TEST_VOLUME(vol, exfat, 96);
    QRandomGenerator rng(seed);
    QVERIFY(copyTree(templateArchive(false), vol.path()));
    const SongArchive::State before = SongArchive::take(vol.path());

    // The undo is quicker than the run.
    const int delay = int(rng.bounded(exfat ? (killUndo ? 800 : 2500) : (killUndo ? 120 : 400)));
    const QString where
            = QStringLiteral("%1 killed after %2 ms").arg(killUndo ? "undo" : "run").arg(delay);
    const KilledRun run = runLirano4({"optimize", vol.path()}, QString(), killUndo ? -1 : delay);
    KilledRun first;
    if (killUndo) {
        QVERIFY2(run.finished && run.exitCode == 0, run.err.right(2000).constData());
        first = runLirano4({"undo", vol.path()}, QString(), delay);
    }
    const KilledRun undo = runLirano4({"undo", vol.path()});
    QVERIFY(undo.finished);
    // Nothing to take back: the run was killed before it changed anything, or the first undo
    // had taken everything back (and dropped its record) before the kill, its end perhaps.
    const bool nothingDone = undo.err.contains("nothing to take back");
    QVERIFY2(undo.exitCode == 0 || nothingDone,
             qPrintable(where + ":\n" + QString::fromUtf8(undo.err.right(3000))));
    // Deleted files are told by the undo that dropped the record, before it dropped it; a
    // first undo killed later may have told them too.
    QSet<QString> deleted;
    for (const QString &path : listedDeleted(first.err) + listedDeleted(undo.err))
        deleted.insert(path);

    // As it was, by path and content, but for what the undo lists as deleted.
    SongArchive::State after = SongArchive::take(vol.path());
    SongArchive::State expected = before;
    after.files.remove("LiranoImportDB.sql");
    expected.files.remove("LiranoImportDB.sql");
    for (const QString &path : qAsConst(deleted)) {
        QVERIFY2(SongArchive::mayBeDeleted(path), qPrintable(where + ": " + path));
        QVERIFY2(expected.files.remove(path) == 1, qPrintable(where + ": " + path));
    }
    QStringList wrong;
    for (auto it = expected.files.cbegin(); it != expected.files.cend(); ++it)
        if (after.files.value(it.key(), "missing") != it.value())
            wrong << "not back: " + it.key();
    for (auto it = after.files.cbegin(); it != after.files.cend(); ++it)
        if (!expected.files.contains(it.key()))
            wrong << "not there before: " + it.key();
    QVERIFY2(wrong.isEmpty(), qPrintable(where + ":\n" + wrong.mid(0, 30).join('\n')));
    QCOMPARE(after.playlistSongs, expected.playlistSongs);
}
