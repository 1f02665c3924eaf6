// STOP at every checkpoint of the optimizer run.

#include "faultsarchive.h"

#include "optimizer/ottimizza.h"
#include "support/scripteddialogs.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Presses STOP at a chosen moment of an optimizer run, then lets a second run go to its end. Each
// data row gives a label and a number of progress updates; stopAtEveryCheckpoint() listens to the
// page's signals and calls on_stopActionPressed() while startAllOptimization() is still running.
// The archive is compared with its first state after the stop and again after the second run. The
// rows work on copies of one template, built on first use and kept until the process ends.
QString stopArchive()
{
    static QTemporaryDir dir;
    static bool built = false;
    if (!built) {
        SongArchive::Layout layout;
        layout.bigFolderSongs = 1050;
        // Two big folders, so that a STOP while the first is being split leaves another one to
        // skip.
        layout.bigFolders = 2;
        layout.otherSongs = 300;
        SongArchive::build(dir.path(), layout);
        built = true;
    }
    return dir.path();
}

// Counts the .txt files whose path does not start with "System". Both tests are case-sensitive, so
// a name ending in .TXT is not counted.
int unsupportedLeft(const SongArchive::State &s)
{
    int n = 0;
    for (auto it = s.files.cbegin(); it != s.files.cend(); ++it)
        if (it.key().endsWith(".txt") && !it.key().startsWith("System"))
            ++n;
    return n;
}

} // namespace

void TestFaultsArchive::stopAtEveryCheckpoint_data()
{
    QTest::addColumn<QString>("label"); // the checkpoint: a label of the run
    QTest::addColumn<int>("afterProgress"); // progress updates after it before STOP
    QTest::addColumn<bool>("resultPage"); // the run still ends on the result page
    QTest::addColumn<bool>("deletionRan");
    QTest::addColumn<bool>("importFile");
    QTest::newRow("scan, start") << "Scansione cartelle in corso..." << 0 << false << false
                                 << false;
    // Labels are matched with contains(), so this row waits for the scan text that carries the
    // counter [250], while the row above stops at the first scan text.
    QTest::newRow("scan, walk") << "Scansione cartelle in corso... [250]" << 0 << false << false
                                << false;
    QTest::newRow("delete") << "Cancellazione file non supportati..." << 2 << false << true
                            << false;
    QTest::newRow("images") << "Spostamento immagini..." << 2 << false << true << false;
    QTest::newRow("videos") << "Spostamento video..." << 1 << false << true << false;
    // The split finishes the folder in hand, skips the next one and goes on with the database.
    QTest::newRow("split, titles") << "Ricerca dei titoli nei brani" << 300 << true << true << true;
    QTest::newRow("split, placing")
            << "Organizzazione in sottocartelle" << 600 << true << true << true;
    QTest::newRow("database, walk")
            << "Caricamento dati in corso..." << 0 << false << true << false;
    QTest::newRow("database, writing")
            << "Creazione database in corso..." << 500 << false << true << false;
}

void TestFaultsArchive::stopAtEveryCheckpoint()
{
    QFETCH(QString, label);
    QFETCH(int, afterProgress);
    QFETCH(bool, resultPage);
    QFETCH(bool, deletionRan);
    QFETCH(bool, importFile);
    TEST_VOLUME(vol, false, 0);
    QVERIFY(copyTree(stopArchive(), vol.path()));
    const SongArchive::State before = SongArchive::take(vol.path());

    ScriptedDialogs dialogs;
    Ottimizza page;
    QSignalSpy result(&page, &Ottimizza::backFromOttimizzaToEndOttimizza);
    bool seen = false, pressed = false;
    int progress = 0;
    const auto maybeStop = [&] {
        // pressed is never reset, so STOP is given once: the connections stay for the second run
        // on the same page, which must not be stopped again.
        if (seen && !pressed && progress >= afterProgress) {
            pressed = true;
            page.on_stopActionPressed(); // STOP confirmed in the main window
        }
    };
    connect(&page, &Ottimizza::updateLabelAction, this, [&](const QString &text) {
        seen = seen || text.contains(label);
        maybeStop();
    });
    connect(&page, &Ottimizza::updateProgressBarVal, this, [&] {
        // seen adds 0 or 1, so updates before the label do not count. With afterProgress 2, STOP
        // falls on the second update after the label; with 0, already in the label's handler.
        progress += seen;
        maybeStop();
    });
    page.startAllOptimization();
    QVERIFY(pressed);

    const SongArchive::State stopped = SongArchive::take(vol.path());
    QCOMPARE(result.size(), resultPage ? 1 : 0);
    if (resultPage)
        QCOMPARE(result.first().first().toInt(), 0);
    QCOMPARE(dialogs.titles(), QStringList());
    // Checked both ways: a row with deletionRan false fails if even one .txt file is gone.
    QCOMPARE(unsupportedLeft(stopped) < unsupportedLeft(before), deletionRan);
    QCOMPARE(stopped.files.contains("LiranoImportDB.sql"), importFile);
    // Nothing lost, nothing cut, no holding folder or temporary, playlists still right.
    const QStringList wrong = SongArchive::problems(
            before, stopped, SongArchive::CheckAll & ~SongArchive::CheckSplit);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join('\n')));

    // A run to the end does what was left.
    result.clear();
    page.startAllOptimization();
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().first().toInt(), 0);
    const QStringList after = SongArchive::problems(before, SongArchive::take(vol.path()));
    QVERIFY2(after.isEmpty(), qPrintable(after.mid(0, 20).join('\n')));
}
