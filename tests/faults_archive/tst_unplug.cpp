// The player pulled out in the middle of a copy, a delete and every optimizer step.

#include "faultsarchive.h"

#include "optimizer/archiveoptimizer.h"
#include "optimizer/ottimizza.h"
#include "support/scripteddialogs.h"
#include "support/songbytes.h"
#include "transfer/transfer.h"

#include <QAction>
#include <QMimeData>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QtTest>

namespace {

// The optimizer's archive for the exFAT cases, built once and copied onto each volume.
QString smallArchive()
{
    static QTemporaryDir dir;
    static bool built = false;
    if (!built) {
        SongArchive::Layout layout;
        layout.bigFolderSongs = 1030;
        layout.otherSongs = 45;
        SongArchive::build(dir.path(), layout);
        built = true;
    }
    return dir.path();
}

} // namespace

Transfer *TestFaultsArchive::openTransfer(const QString &drivePath)
{
    transferPage = std::make_unique<Transfer>();
    transferPage->setDrivePath(drivePath);
    transferPage->show();
    return QTest::qWaitForWindowExposed(transferPage.get()) ? transferPage.get() : nullptr;
}

bool TestFaultsArchive::dropOnZone(const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint zone
            = transferPage->findChild<QStackedWidget *>("stackedWidget")->geometry().center();
    // As the platform delivers it: enter and move first.
    QDragEnterEvent enter(zone, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(transferPage.get(), &enter);
    QDragMoveEvent move(zone, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(transferPage.get(), &move);
    if (!enter.isAccepted() || !move.isAccepted())
        return false;
    QDropEvent drop(zone, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(transferPage.get(), &drop);
    if (!drop.isAccepted())
        return false;
    // The copy starts from the event loop once the drop is answered.
    QTest::qWait(0);
    return QTest::qWaitFor([this] { return !transferPage->isRunning(); }, 120000);
}

bool TestFaultsArchive::selectInTable(const QStringList &names)
{
    QTableView *table = transferPage->findChild<QTableView *>("tableView");
    QAbstractItemModel *model = table->model();
    for (const QString &name : names) {
        QModelIndex row;
        const bool found = QTest::qWaitFor([&] {
            for (int r = 0; r < model->rowCount(table->rootIndex()); ++r)
                if (model->index(r, 0, table->rootIndex()).data().toString() == name)
                    row = model->index(r, 0, table->rootIndex());
            return row.isValid();
        });
        if (!found)
            return false;
        table->selectionModel()->select(row,
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return true;
}

void TestFaultsArchive::unplugDuringCopy()
{
    TEST_VOLUME(vol, true, 64);
    QTemporaryDir source;
    QList<QByteArray> contents;
    for (int i = 0; i < 12; ++i) {
        contents << QByteArray(512 * 1024 + i, char('a' + i));
        QVERIFY(songbytes::writeFile(source.filePath(QStringLiteral("song %1.mp3").arg(i)),
                                     contents.last()));
    }
    ScriptedDialogs dialogs;
    QVERIFY(openTransfer(vol.drive()));
    // Pulled out while the fifth file is on its way, straight into the drive's root folder.
    int started = 0;
    connect(transferPage.get(), &Transfer::increaseProgressBarVal, this, [&] {
        if (++started == 5)
            vol.exfat->unplug();
    });
    QVERIFY(dropOnZone({QUrl::fromLocalFile(source.path() + "/")}));

    // Told plainly; nothing was written into the empty mount folder left behind.
    QCOMPARE(dialogs.titles(), QStringList {"Copia non completata"});
    QVERIFY2(dialogs.asked.first().text.contains("la copia è stata interrotta"),
             qPrintable(dialogs.asked.first().text));
    QVERIFY(QDir(vol.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());

    // Plugged in again: what was copied is whole, nothing is cut under a song's name, and a
    // second drop of the same folder finishes the job.
    QVERIFY(vol.exfat->replug());
    const QString copied = vol.path() + "/" + QFileInfo(source.path()).fileName();
    for (const QString &name : QDir(copied).entryList(QDir::Files))
        QVERIFY2(contents.contains(
                         vol.player.read(QFileInfo(source.path()).fileName() + "/" + name)),
                 qPrintable(name));
    transferPage.reset();
    QVERIFY(openTransfer(vol.drive()));
    dialogs.answers << Dialogs::NoToAll;
    QVERIFY(dropOnZone({QUrl::fromLocalFile(source.path() + "/")}));
    for (int i = 0; i < contents.size(); ++i)
        QCOMPARE(vol.player.read(QFileInfo(source.path()).fileName()
                                 + QStringLiteral("/song %1.mp3").arg(i)),
                 contents.at(i));
    QCOMPARE(QDir(copied).entryList(QDir::Files | QDir::Hidden).size(), contents.size());
}

void TestFaultsArchive::unplugDuringDelete()
{
    TEST_VOLUME(vol, true, 64);
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        names << QStringLiteral("item %1").arg(i);
        vol.player.addFile(names.last() + "/song.mp3", QByteArray("song ") + QByteArray::number(i));
    }
    ScriptedDialogs dialogs;
    dialogs.answers << Dialogs::Yes;
    QVERIFY(openTransfer(vol.drive()));
    QVERIFY(selectInTable(names));
    int deleted = 0;
    connect(transferPage.get(), &Transfer::increaseProgressBarVal, this, [&] {
        if (++deleted == 2)
            vol.exfat->unplug();
    });
    QAction *action = transferPage->findChild<QAction *>("actionDeleteSelectedItems");
    QVERIFY(action);
    action->trigger();
    QVERIFY(QTest::qWaitFor([this] { return !transferPage->isRunning(); }, 60000));

    QCOMPARE(dialogs.titles(), (QStringList {"Cancella file", "Cancellazione non completata"}));
    QVERIFY(vol.exfat->replug());
    // The two deleted before the plug was pulled are gone, the others are whole.
    int kept = 0;
    for (int i = 0; i < names.size(); ++i)
        if (vol.player.exists(names.at(i))) {
            QCOMPARE(vol.player.read(names.at(i) + "/song.mp3"),
                     QByteArray("song ") + QByteArray::number(i));
            ++kept;
        }
    QCOMPARE(kept, 4);
}

void TestFaultsArchive::unplugDuringOptimizerStep_data()
{
    QTest::addColumn<QString>("label"); // the step's label, on the page's action label
    QTest::addColumn<int>("afterProgress"); // progress updates after the label before the pull
    QTest::newRow("scan") << "Scansione cartelle in corso..." << 0;
    QTest::newRow("delete") << "Cancellazione file non supportati..." << 2;
    QTest::newRow("images") << "Spostamento immagini..." << 2;
    QTest::newRow("videos") << "Spostamento video..." << 1;
    QTest::newRow("split, titles") << "Ricerca dei titoli nei brani" << 200;
    QTest::newRow("split, placing") << "Organizzazione in sottocartelle" << 400;
    QTest::newRow("database, walk") << "Caricamento dati in corso..." << 0;
    QTest::newRow("database, writing") << "Creazione database in corso..." << 300;
}

void TestFaultsArchive::unplugDuringOptimizerStep()
{
    QFETCH(QString, label);
    QFETCH(int, afterProgress);
    TEST_VOLUME(vol, true, 64);
    QVERIFY(copyTree(smallArchive(), vol.path()));
    const SongArchive::State before = SongArchive::take(vol.path());

    ScriptedDialogs dialogs;
    auto page = std::make_unique<Ottimizza>();
    QSignalSpy result(page.get(), &Ottimizza::backFromOttimizzaToEndOttimizza);
    bool seen = false, pulled = false;
    int progress = 0;
    const auto maybePull = [&] {
        if (seen && !pulled && progress >= afterProgress) {
            pulled = true;
            vol.exfat->unplug();
        }
    };
    connect(page.get(), &Ottimizza::updateLabelAction, this, [&](const QString &text) {
        seen = seen || text.contains(label);
        maybePull();
    });
    connect(page.get(), &Ottimizza::updateProgressBarVal, this, [&] {
        if (seen)
            ++progress;
        maybePull();
    });
    page->startAllOptimization();
    QVERIFY(pulled);

    // The run ended on the result page with a failure, and the user was told.
    QCOMPARE(result.size(), 1);
    QVERIFY(result.first().first().toInt() != 0);
    QVERIFY2(dialogs.titles() == QStringList {"Ottimizzazione non completata"}
                     || dialogs.titles() == QStringList {"Errore"},
             qPrintable(dialogs.titles().join(',')));
    // Nothing was written into the mount folder left behind.
    const QStringList beside
            = QDir(vol.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(beside.isEmpty(), qPrintable(beside.join(',')));

    QVERIFY(vol.exfat->replug());
    const QStringList afterPull = SongArchive::problems(
            before, SongArchive::take(vol.path()),
            SongArchive::CheckLost | SongArchive::CheckStrangers | SongArchive::CheckOnce);
    QVERIFY2(afterPull.isEmpty(), qPrintable(afterPull.join('\n')));

    // A run on the player plugged in again finishes the job.
    dialogs.asked.clear();
    result.clear();
    page->startAllOptimization();
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().first().toInt(), 0);
    QCOMPARE(dialogs.titles(), QStringList());
    const QStringList wrong = SongArchive::problems(before, SongArchive::take(vol.path()));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join('\n')));
}
