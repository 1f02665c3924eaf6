/*
 * Drives the Transfer page with synthetic mouse, key and drag events and checks what reaches or
 * leaves a player volume. A typical case creates sources and a player, opens the page with
 * openPage, waits for the file models to load, then drops or deletes and compares snapshots, log
 * lines, dialogs and the signals kept by Shell. The log, the dialogs and the exFAT volume are
 * shared by the helpers, so init resets them before each run. Cases about links, batches and
 * temporary files drive TransferCopy directly, without the page.
 */
#include "fileops/fileroot.h"
#include "resources/resources.h"
#include "transfer/transfer.h"
#include "transfer/transfercopy.h"

#include "support/exfatvolume.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"

#include <memory>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTranslator>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Holds the messages since the last init, in order. Checks that count lines, such as exactly one
// "Transfer : N. Files", rely on it being emptied between cases.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

// Debug messages stay in capturedLog alone, while other types are also handed to the handler that
// was installed before, so warnings still appear in the test output.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLog << message;
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, context, message);
}

// Matches only the start of a message, so the prefix has to spell it exactly, spaces included. No
// match gives an empty list, which is how cases prove that something was not logged.
QStringList logLines(const QString &prefix)
{
    QStringList out;
    for (const QString &line : qAsConst(capturedLog))
        if (line.startsWith(prefix))
            out << line;
    return out;
}

// The main window's side of the page signals: the shared progress bar, action label and STOP.
struct Shell
{
    QProgressBar bar;
    // Keeps each text of updateLabelAction in order. Cases compare the whole list, so a repeated,
    // extra or swapped label fails them.
    QStringList labels;
    QStringList events; // "shown" / "hidden" from setProgressBarVisible
    bool barVisible = false;
    bool stopVisible = false;

    // The bar is the context object of each connection, so the connections end with the Shell and
    // no lambda can run on a dead this while the page still lives.
    explicit Shell(Transfer *page)
    {
        // Showing or hiding resets the value and the format and moves the STOP state along with
        // the bar. Only setPushButtonStopVisible separates the two, which is how a finished copy
        // can leave the bar visible with STOP gone.
        QObject::connect(page, &Transfer::setProgressBarVisible, &bar, [this](bool visible) {
            bar.setValue(0);
            bar.setFormat(QStringLiteral("%p%"));
            barVisible = stopVisible = visible;
            events << (visible ? QStringLiteral("shown") : QStringLiteral("hidden"));
        });
        QObject::connect(page, &Transfer::setProgressBarMinVal, &bar,
                         [this](int v) { bar.setMinimum(v); });
        QObject::connect(page, &Transfer::setProgressBarMaxVal, &bar,
                         [this](int v) { bar.setMaximum(v); });
        QObject::connect(page, &Transfer::setProgressBarFormat, &bar,
                         [this](const QString &f) { bar.setFormat(f); });
        QObject::connect(page, &Transfer::updateProgressBarVal, &bar,
                         [this](int v) { bar.setValue(v); });
        // The value is the number of signals since the last reset, so four handled files read 4.
        // QProgressBar ignores a value beyond its maximum, which is why the maximum is checked as
        // well.
        QObject::connect(page, &Transfer::increaseProgressBarVal, &bar,
                         [this] { bar.setValue(bar.value() + 1); });
        QObject::connect(page, &Transfer::updateLabelAction, &bar,
                         [this](const QString &t) { labels << t; });
        QObject::connect(page, &Transfer::setPushButtonStopVisible, &bar,
                         [this](bool v) { stopVisible = v; });
    }
};

// Returns the names in column 0 that are loaded at the moment of the call. File models fill in the
// background, so callers repeat the call until the expected list appears; a null model gives an
// empty list.
QStringList childNames(const QAbstractItemModel *model, const QModelIndex &parent)
{
    if (!model)
        return {};
    // A folder's rows are not loaded until someone asks for them, and fetchMore is not const
    // although reading the names feels like it. Without this call a folder that no view has opened
    // would stay empty however long a case waits.
    if (model->canFetchMore(parent))
        const_cast<QAbstractItemModel *>(model)->fetchMore(parent);
    QStringList out;
    for (int r = 0; r < model->rowCount(parent); ++r)
        out << model->index(r, 0, parent).data().toString();
    // The sort is case sensitive, so capitals come first: "AUTOEXEC.BAT", "Rock", "song.mp3".
    // Expected lists that are compared directly must be written in that order.
    out.sort();
    return out;
}

// Finds the first row whose name matches exactly, letter case included. A null model ends the loop
// at once and gives an invalid index. The result is a plain index, so callers that let the model
// change afterwards store it in a QPersistentModelIndex.
QModelIndex childNamed(const QAbstractItemModel *model, const QModelIndex &parent,
                       const QString &name)
{
    for (int r = 0; model && r < model->rowCount(parent); ++r)
        if (model->index(r, 0, parent).data().toString() == name)
            return model->index(r, 0, parent);
    return {};
}

// A real double click: the view reacts only when the press landed on the same row.
void doubleClick(QAbstractItemView *view, const QModelIndex &index)
{
    // visualRect answers in viewport coordinates, which is why the three events go to the viewport
    // and not to the view itself.
    const QPoint p = view->visualRect(index).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, p);
}

// An invalid index gives an empty string, so a view without a root never compares equal to a real
// folder.
QString pathOf(const QModelIndex &index)
{
    return index.data(QFileSystemModel::FilePathRole).toString();
}

// Creates the parent folders first and replaces old content. A failing QVERIFY here leaves only
// this helper: the failure is recorded, but the calling case goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
}

// A file that cannot be opened and an empty file both give an empty array, so cases that care
// about the difference check for existence separately.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int lineCount(const QString &path)
{
    return readFile(path).count('\n');
}

// Temporaries of unfinished copies, in any naming this program ever used.
QStringList leftovers(const QString &folder)
{
    QStringList out;
    // The temporary names start with a dot, as in ".l4tmp-9a8b7c", so without QDir::Hidden the
    // result would be empty even with leftovers present. A missing folder also gives an empty
    // list.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (FileRoot::isTemporaryName(name))
            out << name;
    return out;
}

// Every entry below `folder` (links not followed) with the bytes of its files.
QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // QDir::System adds broken links and pipes to the listing; without it such an entry could
    // appear or vanish and the comparison would still succeed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // isFile follows a link, so a link to a file is recorded with its target's bytes. Anything
        // that is not a file gets the same marker, so a folder and a link to a folder look alike
        // here and callers check isSymLink where it matters.
        out.insert(QDir(folder).relativeFilePath(path),
                   it.fileInfo().isFile() ? readFile(path) : QByteArray("<folder>"));
    }
    return out;
}

// Cuts the path out of the overwrite question, between the fixed first words and the empty line.
// The prefix is 8 characters long, so for the path "/v/a.mp3" the break is found at 16 and mid(8,
// 8) returns the path alone.
QString promptedPath(const DialogRequest &request)
{
    const QString prefix = QStringLiteral("Il File ");
    return request.text.mid(prefix.size(),
                            request.text.indexOf(QStringLiteral("\n\n")) - prefix.size());
}

// Writes a shell script with the given body and closes it before changing its permissions. The
// execute bit is what lets a PATH search pick the script up as a program.
void writeScript(const QString &path, const QString &body)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body.toLocal8Bit() + "\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

// A macro and not a function, because QSKIP returns from the function it stands in and has to end
// the test case itself. The do-while keeps it a single statement, so it can follow an if without
// braces, as stopInsideABigFile does.
#define NEED_EXFAT() \
    do { \
        if (!exfat || !exfat->isValid()) \
            QSKIP(qPrintable(exfatReason)); \
    } while (0)

// Qt Test runs the private slots in the order declared, once for each row of the matching _data
// slot, with init before and cleanup after each run. The helpers are plain private methods so that
// they are not taken for cases.
class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void treeShowsOnlyThePlayer_data();
    void treeShowsOnlyThePlayer();
    void tableNavigation();
    void explorePcOpensHomeFolder();
    void inertWhileRunning_data();
    void inertWhileRunning();
    void noPlayerTakesNoDrop();
    void instructionsInEveryLanguage_data();
    void instructionsInEveryLanguage();

    void dropTargets_data();
    void dropTargets();
    void dragMovesLeaveTheStyleAlone();
    void viewsKeepTheirState();
    void mergeAsksUntilAnAllAnswer_data();
    void mergeAsksUntilAnAllAnswer();
    void hiddenFilesAndLinks();
    void linksLeadingOutAreNotCopied();
    void dropWithNoFiles_data();
    void dropWithNoFiles();
    void stop_data();
    void stop();
    void copyFromThePlayerItself();
    void failedReplaceKeepsOldFile();
    void escapes_data();
    void escapes();
    void stopInsideABigFile_data();
    void stopInsideABigFile();
    void deadCopiesRemoved();
    void nameTakenBeforeItsBatchLands();
    void closeRefusedUntilFine();

    void deleteSelected();
    void deleteDeclined();
    void deleteKey_data();
    void deleteKey();
    void deleteUnlocksLockedItems();
    void deleteStopsBetweenItems();
    void deleteLinkKeepsItsTarget();

private:
    Transfer *openPage(const QString &drivePath);
    // Returns the absolute path of the new file. The one-byte default is for cases where only the
    // name matters.
    QString source(const QString &relative, const QByteArray &content = "x");
    QUrl sourceUrl(const QString &relative) const;
    bool dragTo(const QPoint &pos, const QList<QUrl> &urls, Qt::DropAction action = Qt::CopyAction);
    bool dropAt(const QPoint &pos, const QList<QUrl> &urls, Qt::DropAction action = Qt::CopyAction);
    QPoint pointFor(const QString &where);
    // The views, buttons and label are looked up by object name on each call, because openPage
    // replaces the page. These accessors need a page to exist.
    QTableView *table() const { return page->findChild<QTableView *>(QStringLiteral("tableView")); }
    QTreeView *tree() const { return page->findChild<QTreeView *>(QStringLiteral("treeView")); }
    QPushButton *button(const char *name) const
    {
        return page->findChild<QPushButton *>(QLatin1String(name));
    }
    QString pathLabel() const
    {
        return page->findChild<QLabel *>(QStringLiteral("labelPathLirano4"))->text();
    }
    bool waitForTable(const QString &folder, const QStringList &names);
    // The tree item of a folder given by its names from the mount root, once the tree has it.
    QPersistentModelIndex treeItem(const QStringList &names);
    void selectInTable(const QStringList &names);
    QStringList deleteLines() const { return logLines(QStringLiteral("Delete [")); }

    // Created once in initTestCase, since it serves many cases, and emptied by init. It is null or
    // invalid on machines without exFAT support, and exfatReason then holds the text the skipped
    // cases show.
    std::unique_ptr<ExfatVolume> exfat;
    QString exfatReason;
    QTemporaryDir binDir;
    QString openLog;
    QString chmodLog;
    std::unique_ptr<QTemporaryDir> sourceDir;
    std::unique_ptr<ScriptedDialogs> dialogs;
    // Declared before the Shell that listens to it, so that default destruction also takes the
    // Shell first, in the order cleanup uses.
    std::unique_ptr<Transfer> page;
    std::unique_ptr<Shell> shell;
};

void TestTransfer::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    previousHandler = qInstallMessageHandler(captureMessage);

    // Stand-ins for the file manager and the flag program: they record what they were asked.
    QVERIFY(binDir.isValid());
    openLog = binDir.filePath(QStringLiteral("open.log"));
    chmodLog = binDir.filePath(QStringLiteral("chmod.log"));
    const QString realChmod = QStandardPaths::findExecutable(QStringLiteral("chmod"));
    QVERIFY(!realChmod.isEmpty());
    // Records its arguments and opens nothing, so a test run starts no file manager and the folder
    // asked for can be read back from the log.
    writeScript(binDir.filePath(QStringLiteral("xdg-open")),
                QStringLiteral("echo \"$@\" >> '%1'").arg(openLog));
    // Records its arguments and then becomes the real chmod with the same ones, so locked items
    // really are unlocked and the delete that follows can succeed.
    writeScript(binDir.filePath(QStringLiteral("chmod")),
                QStringLiteral("echo \"$@\" >> '%1'\nexec '%2' \"$@\"").arg(chmodLog, realChmod));
    // In front of the old PATH, so these two names resolve to the scripts while other programs are
    // still found where they were.
    qputenv("PATH", binDir.path().toLocal8Bit() + ':' + qgetenv("PATH"));

    // exfatReason ends up non-empty whether exFAT is unavailable from the start or the volume
    // could not be made, so NEED_EXFAT has a text to show in both cases.
    exfatReason = ExfatVolume::unavailableReason();
    if (exfatReason.isEmpty()) {
        exfat = std::make_unique<ExfatVolume>(64);
        if (!exfat->isValid())
            exfatReason = exfat->error();
    }
}

void TestTransfer::init()
{
    capturedLog.clear();
    // Removing the two logs makes lineCount start from 0, so a count of 1 means one call in this
    // run.
    QFile::remove(openLog);
    QFile::remove(chmodLog);
    sourceDir = std::make_unique<QTemporaryDir>();
    dialogs = std::make_unique<ScriptedDialogs>();
    // The volume outlives the case, so whatever the previous one left is removed here. Hidden and
    // system entries are included, because a leftover temporary would otherwise turn up in the
    // next case's snapshot.
    if (exfat && exfat->isValid()) {
        const QFileInfoList entries = QDir(exfat->volumePath())
                                              .entryInfoList(QDir::AllEntries | QDir::Hidden
                                                             | QDir::System | QDir::NoDotAndDotDot);
        // QFile::remove cannot delete a folder, hence the two ways of removing an entry.
        for (const QFileInfo &e : entries)
            e.isDir() ? QDir(e.filePath()).removeRecursively() : QFile::remove(e.filePath());
    }
}

// Takes things down from the listener inwards: the Shell before the page whose signals it
// receives, the page before the dialogs that answer for it and the folder its sources lie in.
void TestTransfer::cleanup()
{
    shell.reset();
    page.reset();
    dialogs.reset();
    sourceDir.reset();
}

Transfer *TestTransfer::openPage(const QString &drivePath)
{
    page = std::make_unique<Transfer>();
    // Connected before the drive path is set, so signals sent while the page prepares itself are
    // recorded too.
    shell = std::make_unique<Shell>(page.get());
    page->setDrivePath(drivePath);
    page->show();
    // Row rectangles and mapped positions mean something only once the window is laid out, and the
    // drag helpers depend on them.
    if (!QTest::qWaitForWindowExposed(page.get()))
        return nullptr;
    QTest::mouseClick(button("pButPc"), Qt::LeftButton);
    return page.get();
}

QString TestTransfer::source(const QString &relative, const QByteArray &content)
{
    const QString path = sourceDir->filePath(relative);
    writeFile(path, content);
    return path;
}

// A trailing slash in the argument is kept: "Album/" gives an address ending in a slash. The path
// need not exist, which is how dropWithNoFiles drops something that is gone.
QUrl TestTransfer::sourceUrl(const QString &relative) const
{
    // Folders come from file managers with a trailing separator.
    return QUrl::fromLocalFile(sourceDir->filePath(relative));
}

// Sends one enter and, if that was accepted, one move, and tells whether the move was accepted. No
// leave event follows, so the page still believes the drag hovers over it and a caller can look at
// the highlight or the selected row.
bool TestTransfer::dragTo(const QPoint &pos, const QList<QUrl> &urls, Qt::DropAction action)
{
    QMimeData mime;
    mime.setUrls(urls);
    // The action is passed as the only possible one, so a drag offering just a move leaves the
    // page no copy to choose.
    QDragEnterEvent enter(pos, action, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.get(), &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, action, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.get(), &move);
    return move.isAccepted();
}

// Like the platform: the drop is delivered only where the last move was accepted. Waits for the
// copy to end.
bool TestTransfer::dropAt(const QPoint &pos, const QList<QUrl> &urls, Qt::DropAction action)
{
    // A refused move ends the attempt here and no drop event is sent, so a false result by itself
    // does not show how the page would treat the drop. dropTargets sends that event separately.
    if (!dragTo(pos, urls, action))
        return false;
    QMimeData mime;
    mime.setUrls(urls);
    QDropEvent drop(pos, action, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.get(), &drop);
    // Acceptance is read before waiting, because it belongs to the event alone. The copy then gets
    // up to 60 seconds to finish, and a copy still running after that also gives false.
    const bool accepted = drop.isAccepted();
    const bool ended = QTest::qWaitFor([this] { return !page->isRunning(); }, 60000);
    return accepted && ended;
}

// Turns a name from the data tables into a position in the page's coordinates, because the drag
// events are sent to the page and not to the view below the pointer. A name it does not know, such
// as "elsewhere", ends at the fixed point on the last line.
QPoint TestTransfer::pointFor(const QString &where)
{
    QTableView *t = table();
    if (where == QLatin1String("zone"))
        return page->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))
                ->geometry()
                .center();
    // Four characters are cut off, so "row:Rock" looks for the row named "Rock". The row has to be
    // loaded already, which is why callers run waitForTable first.
    if (where.startsWith(QLatin1String("row:"))) {
        const QModelIndex row = childNamed(t->model(), t->rootIndex(), where.mid(4));
        return t->viewport()->mapTo(page.get(), t->visualRect(row).center());
    }
    // Five pixels above the bottom edge. This is an empty part of the table only while there are
    // too few rows to fill it, so the cases using it keep the folder small.
    if (where == QLatin1String("below"))
        return t->viewport()->mapTo(page.get(), QPoint(20, t->viewport()->height() - 5));
    if (where == QLatin1String("header"))
        return t->horizontalHeader()->mapTo(page.get(), t->horizontalHeader()->rect().center());
    if (where == QLatin1String("tree"))
        return tree()->viewport()->mapTo(page.get(), tree()->viewport()->rect().center());
    return QPoint(290, 535); // between BACK and FINE
}

// Waits until the table shows the folder and has exactly these names, in whatever order they are
// given. The path alone would match before the rows are loaded, and a hidden or system entry that
// slips into the table makes the wait time out.
bool TestTransfer::waitForTable(const QString &folder, const QStringList &names)
{
    QStringList sorted = names;
    sorted.sort();
    return QTest::qWaitFor([&] {
        return pathOf(table()->rootIndex()) == folder
                && childNames(table()->model(), table()->rootIndex()) == sorted;
    });
}

// Walks down one level at a time, because a folder's children can be found only after the model
// has loaded them. The index is persistent since rows may be inserted during the waiting. A level
// that does not appear in time gives an invalid index.
QPersistentModelIndex TestTransfer::treeItem(const QStringList &names)
{
    QPersistentModelIndex at = tree()->rootIndex();
    for (const QString &name : names) {
        QModelIndex next;
        const bool found = QTest::qWaitFor([&] {
            // Called only for its fetchMore; the list it returns is not needed.
            childNames(tree()->model(), at);
            next = childNamed(tree()->model(), at, name);
            return next.isValid();
        });
        if (!found)
            return {};
        at = next;
    }
    return at;
}

// Adds to the selection that is already there, so several calls build up one selection. The names
// must be in the table; a missing one records a failure and leaves this helper, but not the
// calling case.
void TestTransfer::selectInTable(const QStringList &names)
{
    for (const QString &name : names) {
        const QModelIndex row = childNamed(table()->model(), table()->rootIndex(), name);
        QVERIFY2(row.isValid(), qPrintable(name));
        // Rows extends the selection over the columns; selectedRows reports only rows that are
        // selected in full.
        table()->selectionModel()->select(row,
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// ---- browsing ---------------------------------------------------------------------------------

void TestTransfer::treeShowsOnlyThePlayer_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("LIRANO4") << QStringLiteral("LIRANO4");
    // Discovery accepts any letter case; the system folders must stay hidden all the same.
    QTest::newRow("Lirano4") << QStringLiteral("Lirano4");
}

void TestTransfer::treeShowsOnlyThePlayer()
{
    QFETCH(QString, label);
    PlayerVolume player(label);
    player.addSystemFiles();
    player.addFolder(QStringLiteral("LiranoUpdate"));
    // The same name as a system folder at the root, but one level down, where it has to stay
    // visible.
    player.addFile(QStringLiteral("Songs/System/inner.mp3"));
    player.addFile(QStringLiteral("Rock/a.mp3"));
    player.addFile(QStringLiteral(".hiddenFolder/x.mp3"));
    // Folders beside the volume. "LIRANO" is the beginning of the label and "LIRANO40" begins with
    // it, so matching only part of the name would show one of them.
    for (const char *other : {"LIRANO", "LIRANO40", "Macintosh HD"})
        QDir().mkpath(player.mountRoot() + QLatin1Char('/') + QLatin1String(other));

    QVERIFY(openPage(player.drivePath()));
    QTreeView *t = tree();
    QTRY_COMPARE(childNames(t->model(), t->rootIndex()), QStringList {label});
    // Persistent, because the model may still insert rows while the next lines wait for the
    // children.
    const QPersistentModelIndex volume = childNamed(t->model(), t->rootIndex(), label);
    QTRY_COMPARE(childNames(t->model(), volume), (QStringList {"Rock", "Songs"}));
    // The table also lists files, so AUTOEXEC.BAT appears here and not in the tree. The hidden
    // folder, LiranoUpdate and the system folders must be missing from both.
    QVERIFY(waitForTable(player.volumePath(), {"AUTOEXEC.BAT", "Rock", "Songs"}));

    // Deeper down a folder named System is the user's, in the tree and in the table.
    const QPersistentModelIndex songs = childNamed(t->model(), volume, QStringLiteral("Songs"));
    QTRY_COMPARE(childNames(t->model(), songs), QStringList {"System"});
    t->expand(volume);
    // An expanded item gets its place only when the tree is laid out again. Until then its
    // rectangle is empty and a click would land somewhere else.
    QTRY_VERIFY(t->visualRect(songs).isValid() && !t->visualRect(songs).isEmpty());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(songs).center());
    QCOMPARE(pathLabel(), QStringLiteral("Songs"));
    QVERIFY(waitForTable(player.path(QStringLiteral("Songs")), {"System"}));

    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(volume).center());
    // The label shows the path relative to the volume, so the volume itself gives an empty text.
    QCOMPARE(pathLabel(), QString());
    QVERIFY(waitForTable(player.volumePath(), {"AUTOEXEC.BAT", "Rock", "Songs"}));
}

void TestTransfer::tableNavigation()
{
    PlayerVolume player;
    player.addFile(QStringLiteral("song.mp3"));
    player.addFile(QStringLiteral("Rock/Live/a.mp3"));
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), {"Rock", "song.mp3"}));
    QTableView *t = table();

    const QPersistentModelIndex file
            = childNamed(t->model(), t->rootIndex(), QStringLiteral("song.mp3"));
    // A double click on a file must leave the table's root and the label as they were; only
    // folders are entered.
    doubleClick(t, file);
    QCOMPARE(pathOf(t->rootIndex()), player.volumePath());
    QCOMPARE(pathLabel(), QString());

    const QPersistentModelIndex rock
            = childNamed(t->model(), t->rootIndex(), QStringLiteral("Rock"));
    doubleClick(t, rock);
    QVERIFY(waitForTable(player.path(QStringLiteral("Rock")), {"Live"}));
    QCOMPARE(pathLabel(), QStringLiteral("Rock"));
    // The tree has to follow the table, so both views name the same folder after each step down.
    QCOMPARE(pathOf(tree()->currentIndex()), player.path(QStringLiteral("Rock")));

    const QPersistentModelIndex live
            = childNamed(t->model(), t->rootIndex(), QStringLiteral("Live"));
    doubleClick(t, live);
    QVERIFY(waitForTable(player.path(QStringLiteral("Rock/Live")), {"a.mp3"}));
    QCOMPARE(pathLabel(), QStringLiteral("Rock/Live"));
    QCOMPARE(pathOf(tree()->currentIndex()), player.path(QStringLiteral("Rock/Live")));
}

void TestTransfer::explorePcOpensHomeFolder()
{
    PlayerVolume player;
    // Built by hand, since openPage would already have clicked the button and the instructions
    // could not be seen.
    page = std::make_unique<Transfer>();
    page->setDrivePath(player.drivePath());
    page->show();
    auto *stack = page->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    auto *instructions = page->findChild<QLabel *>(QStringLiteral("labelIstruzioni"));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("infoEspPc"));
    QVERIFY(instructions->isVisibleTo(page.get()));
    QVERIFY(!table()->isVisibleTo(page.get()));

    QTest::mouseClick(button("pButPc"), Qt::LeftButton);
    // The program is started as a separate process, so its log appears some time after the click.
    QTRY_VERIFY(QFile::exists(openLog));
    QFile log(openLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Exactly one argument was passed, the home folder; trimmed only drops the newline that echo
    // adds.
    QCOMPARE(QString::fromLocal8Bit(log.readAll()).trimmed(), QDir::homePath());
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("dropArea"));
    QVERIFY(!instructions->isVisibleTo(page.get()));
    QVERIFY(table()->isVisibleTo(page.get()));
    QVERIFY(tree()->isVisibleTo(page.get()));
    QVERIFY(logLines(QStringLiteral("Transfer : Enter")).size() == 1);
}

// The row's name is also its value, and inertWhileRunning selects the action to try by that text.
// The drag enter row is handled by the final else there.
void TestTransfer::inertWhileRunning_data()
{
    QTest::addColumn<QString>("handler");
    for (const char *h :
         {"tree click", "double click", "explore pc", "back", "fine", "delete", "drag enter"})
        QTest::newRow(h) << QString::fromLatin1(h);
}

void TestTransfer::inertWhileRunning()
{
    QFETCH(QString, handler);
    PlayerVolume player;
    player.addFile(QStringLiteral("Rock/a.mp3"));
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), {"Rock"}));
    // The spies count the two ways out of the page, which BACK and FINE would take if they were
    // not blocked.
    QSignalSpy back(page.get(), &Transfer::backFromTransferToFirstMenu);
    QSignalSpy fine(page.get(), &Transfer::backFromTransferToOttimizza);
    const QPersistentModelIndex rock
            = childNamed(table()->model(), table()->rootIndex(), QStringLiteral("Rock"));
    const QPersistentModelIndex treeRock = treeItem({"LIRANO4", "Rock"});
    // Waiting for this first line matters: written late, it could be mistaken for a second call or
    // hide one in the count at the end.
    QTRY_COMPARE(lineCount(openLog), 1); // the EXPLORE PC that opened the page
    // Setting the drive again brings the instructions back, so the button is tried from the state
    // in which it would open the drop area.
    if (handler == QLatin1String("explore pc"))
        page->setDrivePath(player.drivePath()); // back to the instructions
    // FINE is disabled on a new page, and a click on a disabled button would prove nothing about
    // its handler.
    if (handler == QLatin1String("fine"))
        button("pushBtnForward")->setEnabled(true);
    if (handler == QLatin1String("delete"))
        selectInTable({QStringLiteral("Rock")});
    // Differs by row: the instructions for "explore pc", the drop area for the others. The stack
    // has to show the same page at the end.
    const QString explorePage = page->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))
                                        ->currentWidget()
                                        ->objectName();

    // Marks the page as busy without any real operation, so the handlers can be tried one at a
    // time.
    page->setRunOperation(true);
    if (handler == QLatin1String("tree click")) {
        QVERIFY(treeRock.isValid());
        // Emitting the signal reaches the handler directly, whatever state the view itself is in.
        emit tree()->clicked(treeRock);
    } else if (handler == QLatin1String("double click")) {
        emit table()->doubleClicked(rock);
    } else if (handler == QLatin1String("explore pc")) {
        QTest::mouseClick(button("pButPc"), Qt::LeftButton);
    } else if (handler == QLatin1String("back")) {
        QTest::mouseClick(button("pushBtnBack"), Qt::LeftButton);
    } else if (handler == QLatin1String("fine")) {
        QTest::mouseClick(button("pushBtnForward"), Qt::LeftButton);
    } else if (handler == QLatin1String("delete")) {
        page->findChild<QAction *>(QStringLiteral("actionDeleteSelectedItems"))->trigger();
    } else {
        QVERIFY(!dragTo(pointFor(QStringLiteral("zone")),
                        {QUrl::fromLocalFile(player.path("Rock/a.mp3"))}));
    }
    // Effects that come through the event loop or from a started program need time to show up.
    // Without the wait the checks below could pass too early.
    QTest::qWait(200);

    QCOMPARE(pathLabel(), QString());
    QCOMPARE(pathOf(table()->rootIndex()), player.volumePath());
    QCOMPARE(page->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))
                     ->currentWidget()
                     ->objectName(),
             explorePage);
    QCOMPARE(lineCount(openLog), 1);
    QCOMPARE(back.count(), 0);
    QCOMPARE(fine.count(), 0);
    QVERIFY(dialogs->asked.isEmpty());
    QVERIFY(player.exists(QStringLiteral("Rock/a.mp3")));
    // Ends the pretended operation, so that cleanup destroys an idle page.
    page->setRunOperation(false);
}

void TestTransfer::noPlayerTakesNoDrop()
{
    // With no drive the table gets no model and the drag is refused, although the zone itself is
    // on screen. The dropped address need not exist, as nothing is copied.
    QVERIFY(openPage(QString()));
    QVERIFY(!table()->model());
    QVERIFY(!dragTo(pointFor(QStringLiteral("zone")), {sourceUrl(QStringLiteral("x"))}));
}

void TestTransfer::instructionsInEveryLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("endKey");
    QTest::newRow("it") << "lang_it"
                        << "FINE";
    QTest::newRow("en") << "lang_en"
                        << "END";
    QTest::newRow("de") << "lang_de"
                        << "ENDE";
}

void TestTransfer::instructionsInEveryLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, endKey);
    // Makes the translations in the program's resources available; the load from ":/language/"
    // depends on it.
    initL4tResources();
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/language/") + language));
    page = std::make_unique<Transfer>();
    auto *instructions = page->findChild<QLabel *>(QStringLiteral("labelIstruzioni"));
    // Without a translator a lookup returns its key, so the key itself is the text at this point,
    // and its disappearance shows that the translation arrived.
    QCOMPARE(instructions->text(), QStringLiteral("IstruzioniTransfer"));

    QCoreApplication::installTranslator(&translator);
    // The page re-applies its texts on the language change.
    QTRY_VERIFY(instructions->text() != QLatin1String("IstruzioniTransfer"));
    const QString text = instructions->text();
    QVERIFY(Qt::mightBeRichText(text));
    // The number of steps must be the same in each language; a translation that lost or gained a
    // list item fails here.
    QCOMPARE(text.count(QStringLiteral("<li")), 6);
    QVERIFY(text.contains(
            QStringLiteral("mp3, mid, kar, mf3, mf4, mf5, avi, mpeg, mp4, wmv, mov")));
    // The pattern for a highlighted key name. With "END" it becomes color:#f9bf00;">END</span>, so
    // the instructions must use the same word as the button, in that colour.
    const QString amberKey = QStringLiteral("color:#f9bf00;\">%1</span>");
    QVERIFY(text.contains(amberKey.arg(endKey)));
    QCOMPARE(button("pushBtnForward")->text(), endKey);
    // The closing message puts the word in quotes inside the coloured part, so the quotes are
    // added first and the result goes into the pattern.
    QVERIFY(QCoreApplication::translate("Transfer", "Se hai terminato clicca su FINE")
                    .contains(amberKey.arg(QStringLiteral("\"%1\"").arg(endKey))));
    QVERIFY(Qt::mightBeRichText(
            QCoreApplication::translate("Transfer", "Clicca su \"ESPLORA PC\" ... e")));

    QCoreApplication::removeTranslator(&translator);
    // The language change has to work in both directions: with the translator gone, the page shows
    // the key again.
    QTRY_COMPARE(instructions->text(), QStringLiteral("IstruzioniTransfer"));
}

// ---- drag and drop ------------------------------------------------------------------------------

void TestTransfer::dropTargets_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("destination"); // relative to the drive root
    QTest::addColumn<QStringList>("expected"); // files below the destination
    QTest::addColumn<bool>("highlighted");

    // A trailing slash marks a folder. The second list holds what should arrive, with the folder's
    // inner structure kept below its own name.
    const QStringList both {"one.mp3", "Album/"};
    const QStringList bothFiles {"one.mp3", "Album/a.mp3", "Album/sub/b.mp3"};
    QTest::newRow("one file on the drop zone")
            << "zone" << int(Qt::CopyAction) << QStringList {"one.mp3"} << true << QString()
            << QStringList {"one.mp3"} << true;
    // A folder row takes the drop into itself, so the destination is "Rock" and that row is
    // selected instead of the zone being highlighted.
    QTest::newRow("folder on a folder row")
            << "row:Rock" << int(Qt::CopyAction) << QStringList {"Album/"} << true << "Rock"
            << QStringList {"Album/a.mp3", "Album/sub/b.mp3"} << false;
    // A file cannot receive a drop, so this one lands in the folder the table shows, just as on
    // the empty part below the rows.
    QTest::newRow("file row") << "row:song.mp3" << int(Qt::CopyAction) << both << true << QString()
                              << bothFiles << false;
    QTest::newRow("empty part of the table")
            << "below" << int(Qt::CopyAction) << both << true << QString() << bothFiles << false;
    QTest::newRow("table header") << "header" << int(Qt::CopyAction) << both << false << QString()
                                  << QStringList() << false;
    QTest::newRow("tree") << "tree" << int(Qt::CopyAction) << both << false << QString()
                          << QStringList() << false;
    QTest::newRow("elsewhere") << "elsewhere" << int(Qt::CopyAction) << both << false << QString()
                               << QStringList() << false;
    // The page only copies. Accepting a move would let the sending program remove its files
    // afterwards.
    QTest::newRow("a move, not a copy") << "zone" << int(Qt::MoveAction) << both << false
                                        << QString() << QStringList() << false;
    // Links to web pages carry nothing this computer could copy.
    const QStringList web {"http://example.com/song.mp3", "https://example.com/Album/"};
    QTest::newRow("web addresses only")
            << "zone" << int(Qt::CopyAction) << web << false << QString() << QStringList() << false;
    QTest::newRow("web addresses only, on a folder row")
            << "row:Rock" << int(Qt::CopyAction) << web << false << QString() << QStringList()
            << false;
    // The web address is left out without refusing the rest, so one file arrives and the counters
    // read 1.
    QTest::newRow("a web address beside a file")
            << "zone" << int(Qt::CopyAction) << QStringList {web.first(), "one.mp3"} << true
            << QString() << QStringList {"one.mp3"} << true;
}

void TestTransfer::dropTargets()
{
    NEED_EXFAT();
    QFETCH(QString, where);
    QFETCH(int, action);
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QString, destination);
    QFETCH(QStringList, expected);
    QFETCH(bool, highlighted);

    PlayerVolume player = PlayerVolume::onFolder(exfat->volumePath());
    player.addFile(QStringLiteral("Rock/old.mp3"), "old");
    player.addFile(QStringLiteral("song.mp3"), "song");
    // Taken before anything is dropped. It serves as proof of no change for refused drops and as
    // the remainder for accepted ones.
    const auto before = player.snapshot();
    source(QStringLiteral("one.mp3"), "one");
    source(QStringLiteral("Album/a.mp3"), "a");
    source(QStringLiteral("Album/sub/b.mp3"), "b");
    QList<QUrl> urls;
    // Text with "://" is used as an address as it stands; anything else is a path below the source
    // folder.
    for (const QString &d : dropped)
        urls << (d.contains(QLatin1String("://")) ? QUrl(d) : sourceUrl(d));

    QVERIFY(openPage(exfat->drivePath()));
    QVERIFY(waitForTable(exfat->volumePath(), {"Rock", "song.mp3"}));
    const auto dropAction = Qt::DropAction(action);
    const QPoint pos = pointFor(where);

    // Sent separately from the drop so the page can be examined while the drag hovers over it.
    // dropAt below sends its own enter and move again.
    const bool moveAccepted = dragTo(pos, urls, dropAction);
    QCOMPARE(moveAccepted, accepted);
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("dropArea"))->styleSheet()
                     == QLatin1String(Transfer::dropAreaHighlightedStyle),
             highlighted);
    QStringList selected;
    for (const QModelIndex &r : table()->selectionModel()->selectedRows())
        selected << r.data().toString();
    // Only a folder row that would receive the files may be selected; over a file row, the zone or
    // empty space nothing is.
    QCOMPARE(selected, destination.isEmpty() ? QStringList() : QStringList {destination});

    QCOMPARE(dropAt(pos, urls, dropAction), accepted);
    // Whether the drop was taken or refused, the highlight must not be left on.
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("dropArea"))->styleSheet()
            != QLatin1String(Transfer::dropAreaHighlightedStyle));
    if (!accepted) {
        // A drop the platform delivers all the same is refused as the moves were.
        QMimeData mime;
        mime.setUrls(urls);
        QDropEvent drop(pos, dropAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.get(), &drop);
        QVERIFY(!drop.isAccepted());
        // A copy started through the event loop would begin during this time, so a late start does
        // not go unnoticed.
        QTest::qWait(100);
        QVERIFY(!page->isRunning());
        QCOMPARE(player.snapshot(), before);
        QVERIFY(shell->events.isEmpty());
        QVERIFY(shell->labels.isEmpty());
        QVERIFY(button("pushBtnBack")->isEnabled());
        QVERIFY(!button("pushBtnForward")->isEnabled());
        QVERIFY(page->canCloseMainWindow());
        return;
    }

    const QString into = destination.isEmpty() ? QString() : destination + QLatin1Char('/');
    // Each expected file is taken out of this copy as it is checked. remove returns how many
    // entries it took, so 1 proves that the file arrived, and what remains must equal the snapshot
    // from before the drop.
    auto after = player.snapshot();
    for (const QString &file : expected) {
        QVERIFY2(after.remove(into + file) == 1, qPrintable(into + file));
        QCOMPARE(player.read(into + file), readFile(sourceDir->filePath(file)));
    }
    QCOMPARE(after, before); // nothing else changed, no temporary files left

    const int count = expected.size();
    QCOMPARE(logLines(QStringLiteral("Transfer : N. Files")).size(), 1);
    QVERIFY(logLines(QStringLiteral("Transfer : N. Files"))
                    .first()
                    .endsWith(QString::number(count)));
    // The bar is shown once and not hidden at the end: it stays on the page with the final count
    // until FINE.
    QCOMPARE(shell->events, QStringList {"shown"});
    QCOMPARE(shell->bar.maximum(), count);
    // Copying replaces the percent format with a plain number, so one file and a folder of two
    // read "3" and not "100%".
    QCOMPARE(shell->bar.text(), QString::number(count));
    QVERIFY(shell->barVisible);
    QVERIFY(!shell->stopVisible);
    QCOMPARE(shell->labels,
             (QStringList {"Conteggio numero file da trasferire ...",
                           QStringLiteral("Copia di %1 file su Lirano4 in corso ...").arg(count),
                           "Scrittura sul Lirano4 in corso ...",
                           "Se hai terminato clicca su FINE"}));
    // After a copy the page can be left only through FINE, because BACK is switched off.
    QVERIFY(!button("pushBtnBack")->isEnabled());
    QVERIFY(button("pushBtnForward")->isEnabled());
    QCOMPARE(pathLabel(), destination);
    const QString shown = destination.isEmpty() ? exfat->volumePath() : player.path(destination);
    // Takes the first part of the path: "Album/a.mp3" gives "Album", the entry that appears in the
    // destination folder itself.
    const QString newEntry = expected.first().section(QLatin1Char('/'), 0, 0);
    // The models load again after the copy, so the new entry appears with a delay. Only the
    // presence of one entry is checked, as the disk content was compared above.
    QTRY_VERIFY(pathOf(table()->rootIndex()) == shown
                && childNames(table()->model(), table()->rootIndex()).contains(newEntry));
    QCOMPARE(pathOf(tree()->currentIndex()), shown);
    QVERIFY(dialogs->asked.isEmpty());
}

namespace {

// Counts the style changes a widget is told of.
class StyleChanges : public QObject
{
public:
    int count = 0;
    // Returning false passes the event on to the widget, so counting does not alter how the zone
    // behaves.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

} // namespace

void TestTransfer::dragMovesLeaveTheStyleAlone()
{
    PlayerVolume player;
    player.addFolder(QStringLiteral("Rock"));
    source(QStringLiteral("one.mp3"));
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), {"Rock"}));
    QWidget *zone = page->findChild<QWidget *>(QStringLiteral("dropArea"));
    StyleChanges changes;
    // Installed after the page is open, so the style changes of its construction are not counted.
    zone->installEventFilter(&changes);

    // The moves of one drag: three over the zone, two beside it, one back on it, then out.
    QMimeData mime;
    mime.setUrls({sourceUrl(QStringLiteral("one.mp3"))});
    // The events are sent by hand because dragTo begins with an enter each time, which would make
    // six separate drags out of one.
    QDragEnterEvent enter(pointFor(QStringLiteral("zone")), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(page.get(), &enter);
    QVERIFY(enter.isAccepted());
    QList<bool> highlighted;
    for (const char *where : {"zone", "zone", "zone", "elsewhere", "elsewhere", "zone"}) {
        QDragMoveEvent move(pointFor(QLatin1String(where)), Qt::CopyAction, &mime, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(page.get(), &move);
        zone->ensurePolished();
        // Read after each move, so the list shows exactly where the highlight went on and off and
        // not only its final state.
        highlighted << (zone->styleSheet() == QLatin1String(Transfer::dropAreaHighlightedStyle));
    }
    QDragLeaveEvent leave;
    QApplication::sendEvent(page.get(), &leave);
    zone->ensurePolished();

    QCOMPARE(highlighted, (QList<bool> {true, true, true, false, false, true}));
    QVERIFY(zone->styleSheet() != QLatin1String(Transfer::dropAreaHighlightedStyle));
    // On, off, on, off: one change each, not one per move.
    QCOMPARE(changes.count, 4);
    // Neither the page's styles nor the zone's are refused by the style parser.
    QCOMPARE(logLines(QStringLiteral("QCssParser")), QStringList());
}

void TestTransfer::viewsKeepTheirState()
{
    PlayerVolume player;
    player.addSystemFiles();
    player.addFile(QStringLiteral("Rock/Live/a.mp3"));
    player.addFile(QStringLiteral("Rock/b.mp3"));
    player.addFile(QStringLiteral("Pop/Old/c.mp3"));
    QStringList rootNames {"AUTOEXEC.BAT", "Pop", "Rock"};
    // Enough rows to overflow the table and bring up its vertical scroll bar, which narrows the
    // space for the columns. Numbers are padded to two digits, so 7 becomes "song07.mp3".
    for (int i = 1; i <= 40; ++i) {
        const QString name = QStringLiteral("song%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        player.addFile(name);
        rootNames << name;
    }
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), rootNames));

    // The rows are there, and with them the table's scroll bar: every type is shown whole,
    // and nothing leaves the table sideways.
    const auto columnsReadable = [this] {
        QTableView *t = table();
        const QFontMetrics metrics(t->font());
        const int typeWidth = t->columnWidth(2);
        for (int row = 0; row < t->model()->rowCount(t->rootIndex()); ++row) {
            const QString type = t->model()->index(row, 2, t->rootIndex()).data().toString();
            // An empty text means the model has not filled the row yet, so the check is simply
            // tried again. The six pixels leave room for the cell's margins; without them a type
            // that just fits would be drawn shortened.
            if (type.isEmpty() || metrics.horizontalAdvance(type) + 6 > typeWidth)
                return false;
        }
        // The width left beside the scroll bar is what counts, so the bar has to be visible before
        // the sum of the columns says anything.
        return t->verticalScrollBar()->isVisible()
                && t->columnWidth(0) + typeWidth <= t->viewport()->width()
                && t->horizontalHeader()->sectionSizeHint(2) <= typeWidth;
    };
    QTRY_VERIFY(columnsReadable());

    QTreeView *t = tree();
    // Outer folders come first, because the children of a folder are loaded and laid out below an
    // expanded parent.
    for (const QStringList &names : {QStringList {"LIRANO4"}, QStringList {"LIRANO4", "Rock"},
                                     QStringList {"LIRANO4", "Rock", "Live"}}) {
        const QPersistentModelIndex item = treeItem(names);
        QVERIFY2(item.isValid(), qPrintable(names.join('/')));
        t->expand(item);
    }
    // Loaded but left closed, as the counterpart: the rebuilt tree must not simply open
    // everything.
    QVERIFY(treeItem({"LIRANO4", "Pop"}).isValid());

    // A delete rebuilds the models.
    selectInTable({"song01.mp3"});
    // The answer is queued before the action, because trigger returns only after the question was
    // answered and the delete is over.
    dialogs->answers << Dialogs::Yes;
    page->findChild<QAction *>(QStringLiteral("actionDeleteSelectedItems"))->trigger();
    QVERIFY(!player.exists(QStringLiteral("song01.mp3")));
    rootNames.removeOne(QStringLiteral("song01.mp3"));
    QVERIFY(waitForTable(player.volumePath(), rootNames));

    for (const QStringList &names : {QStringList {"LIRANO4"}, QStringList {"LIRANO4", "Rock"},
                                     QStringList {"LIRANO4", "Rock", "Live"}}) {
        // Looked up again by name, since indexes taken before the delete belong to models that
        // have been replaced.
        const QPersistentModelIndex item = treeItem(names);
        QVERIFY2(item.isValid() && t->isExpanded(item), qPrintable(names.join('/')));
    }
    QVERIFY(!t->isExpanded(treeItem({"LIRANO4", "Pop"})));
    // Column widths set for the old models would be lost with them, so the same condition has to
    // hold once more.
    QTRY_VERIFY(columnsReadable());
}

void TestTransfer::mergeAsksUntilAnAllAnswer_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<bool>>("askedReplaced"); // per prompt, in the order asked
    QTest::addColumn<bool>("restReplaced"); // the files decided by the "all" answer

    // Five files exist already. Here three questions are asked: the first file is replaced, the
    // second and third are kept, and the last answer also keeps the remaining two without asking.
    QTest::newRow("Si, No, No,Tutti") << QList<int> {Dialogs::Yes, Dialogs::No, Dialogs::NoToAll}
                                      << QList<bool> {true, false, false} << false;
    // The second question replaces its own file and the three still to come, so only the first
    // file keeps its old bytes.
    QTest::newRow("No, Si,Tutti") << QList<int> {Dialogs::No, Dialogs::YesToAll}
                                  << QList<bool> {false, true} << true;
    // With no answer queued, the single question gets its default button, which keeps the five old
    // files.
    QTest::newRow("default button") << QList<int> {} << QList<bool> {false} << false;
}

void TestTransfer::mergeAsksUntilAnAllAnswer()
{
    NEED_EXFAT();
    QFETCH(QList<int>, answers);
    QFETCH(QList<bool>, askedReplaced);
    QFETCH(bool, restReplaced);

    PlayerVolume player = PlayerVolume::onFolder(exfat->volumePath());
    const QStringList names {"f1.mp3", "f2.mp3", "f3.mp3", "f4.mp3", "f5.mp3"};
    for (const QString &n : names) {
        // The player's disk ignores case: F5.MP3 is the same file as f5.mp3.
        const QString onPlayer = n == QLatin1String("f5.mp3") ? QStringLiteral("F5.MP3") : n;
        // The old and new bytes both contain the file's name, so a mix-up between files shows as
        // clearly as a wrong decision.
        player.addFile(QStringLiteral("Album/") + onPlayer, "old-" + n.toLatin1());
        source(QStringLiteral("Album/") + n, "new-" + n.toLatin1());
    }
    // This name is free on the player, so it must be copied without a question, even after an
    // answer that keeps the other files.
    source(QStringLiteral("Album/fresh.mp3"), "fresh");
    for (int a : answers)
        dialogs->answers << Dialogs::Button(a);

    QVERIFY(openPage(exfat->drivePath()));
    QVERIFY(waitForTable(exfat->volumePath(), {"Album"}));
    QVERIFY(dropAt(pointFor(QStringLiteral("zone")), {sourceUrl(QStringLiteral("Album/"))}));

    // An answer for all files must end the questions; one more or one fewer fails here.
    QCOMPARE(dialogs->asked.size(), askedReplaced.size());
    const DialogRequest &first = dialogs->asked.first();
    QCOMPARE(first.title, QStringLiteral("File esistente"));
    QVERIFY(first.text.startsWith(QStringLiteral("Il File ") + exfat->volumePath() + "/Album/f"));
    QVERIFY(first.text.endsWith(QStringLiteral(".mp3\n\nE' già esistente. Sovrascrivo ?")));
    QCOMPARE(ScriptedDialogs::buttonLabels(first),
             (QStringList {"Si", "Si,Tutti", "No", "No,Tutti"}));
    QCOMPARE(first.defaultButton, Dialogs::NoToAll);

    // The order in which a folder is read is not assumed. Names that were asked about are taken
    // out one by one, and those left over were decided by the answer for all.
    QStringList rest = names;
    for (int i = 0; i < dialogs->asked.size(); ++i) {
        // The question has to use the dropped file's spelling: although the player holds F5.MP3,
        // removeOne finds only "f5.mp3" here.
        const QString name = QFileInfo(promptedPath(dialogs->asked.at(i))).fileName();
        QVERIFY2(rest.removeOne(name), qPrintable(name));
        QCOMPARE(player.read(QStringLiteral("Album/") + name),
                 (askedReplaced.at(i) ? "new-" : "old-") + name.toLatin1());
    }
    // With three questions asked, two names are left; with one question, four.
    for (const QString &name : rest)
        QCOMPARE(player.read(QStringLiteral("Album/") + name),
                 (restReplaced ? "new-" : "old-") + name.toLatin1());
    QCOMPARE(player.read(QStringLiteral("Album/fresh.mp3")), QByteArray("fresh"));
    QCOMPARE(leftovers(player.path(QStringLiteral("Album"))), QStringList());
    QCOMPARE(shell->bar.text(), QStringLiteral("6")); // every file handled counts, skipped or not
}

void TestTransfer::hiddenFilesAndLinks()
{
    NEED_EXFAT();
    for (const char *n : {"a.mp3", "b.mp3", "c.mp3"})
        source(QStringLiteral("Mix/") + QLatin1String(n), n);
    source(QStringLiteral("Mix/.hidden.mp3"));
    source(QStringLiteral("Mix/.hiddenFolder/x.mp3"));
    QVERIFY(QFile::link(QStringLiteral("a.mp3"),
                        sourceDir->filePath(QStringLiteral("Mix/link.mp3"))));
    // A link back up to the dropped folder must not be followed round and round.
    QVERIFY(QFile::link(QStringLiteral("."), sourceDir->filePath(QStringLiteral("Mix/loop"))));
    // A link out of the dropped folder is the computer's file, not the drop's.
    source(QStringLiteral("secret/id_rsa"), "private");
    QVERIFY(QFile::link(QStringLiteral("../secret/id_rsa"),
                        sourceDir->filePath(QStringLiteral("Mix/cover.jpg"))));

    PlayerVolume player = PlayerVolume::onFolder(exfat->volumePath());
    player.addFolder(QStringLiteral("Rock"));
    QVERIFY(openPage(exfat->drivePath()));
    QVERIFY(waitForTable(exfat->volumePath(), {"Rock"}));
    QVERIFY(dropAt(pointFor(QStringLiteral("zone")), {sourceUrl(QStringLiteral("Mix/"))}));

    // Four files: the three songs and the link to one of them. Hidden entries and the link leading
    // out are not part of the count.
    QVERIFY(logLines(QStringLiteral("Transfer : N. Files"))
                    .value(0)
                    .endsWith(QStringLiteral(" 4")));
    QCOMPARE(player.snapshot().keys(),
             (QStringList {"Mix/a.mp3", "Mix/b.mp3", "Mix/c.mp3", "Mix/link.mp3"}));
    // The link arrives with the bytes of its target; each song holds its own name as content, so
    // the result reads "a.mp3".
    QCOMPARE(player.read(QStringLiteral("Mix/link.mp3")), QByteArray("a.mp3"));
    QVERIFY(!QFileInfo::exists(player.path(QStringLiteral("Mix/loop"))));
    QVERIFY(!QFileInfo::exists(player.path(QStringLiteral("Mix/.hiddenFolder"))));
    // The link inside is counted as it is copied; the one leading out is neither, and is shown.
    QCOMPARE(shell->bar.maximum(), 4);
    QCOMPARE(shell->bar.value(), 4);
    // The rest of the drop succeeds, and a single message at the end names what was left out. No
    // question is asked before.
    QCOMPARE(dialogs->titles(), QStringList {QStringLiteral("Copia non completata")});
    QVERIFY2(dialogs->asked.at(0).text.contains(QStringLiteral("Mix/cover.jpg")),
             qPrintable(dialogs->asked.at(0).text));
}

void TestTransfer::linksLeadingOutAreNotCopied()
{
    // An unpacked song pack as found: links inside it, links to the computer's private files
    // and to its devices, a pipe, a link to nowhere.
    const QString decoy = source(QStringLiteral("secret/id_rsa"), "private");
    source(QStringLiteral("secret/notes.txt"), "notes");
    source(QStringLiteral("K/song.mp3"), "song");
    source(QStringLiteral("K/Sub/deep.mid"), "deep");
    const auto link = [this](const QString &target, const char *name) {
        QVERIFY(QFile::link(target, sourceDir->filePath(QLatin1String(name))));
    };
    link(QStringLiteral("song.mp3"), "K/again.mp3");
    // Leads up one level but stays inside the dropped folder, so it is copied. What counts is
    // where a link ends, not whether it contains "..".
    link(QStringLiteral("../song.mp3"), "K/Sub/up.mp3");
    // A link to a folder inside the drop is followed, so its files arrive a second time under the
    // link's name.
    link(QStringLiteral("Sub"), "K/SubToo");
    link(sourceDir->filePath(QStringLiteral("secret")), "K/extras");
    link(QStringLiteral("../secret/id_rsa"), "K/cover.jpg");
    link(QStringLiteral("/proc/self/environ"), "K/env.txt");
    // Reading this device has no end, so it has to be recognised before any byte is copied.
    link(QStringLiteral("/dev/zero"), "K/zero.mp3");
    link(QStringLiteral("nowhere.mp3"), "K/broken.mp3");
    // A dropped folder reached through a link of its own is still judged by where it is.
    link(QStringLiteral("K"), "KLink");
    // Opening a pipe for reading waits for a writer, and none comes here, so a copy that opened it
    // would hang.
    const QString fifo = sourceDir->filePath(QStringLiteral("K/pipe.mp3"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The files that the outward links point at are compared again at the end: refusing to copy
    // them must also leave them unchanged.
    const QMap<QString, QByteArray> decoyBefore = contentsOf(QFileInfo(decoy).absolutePath());

    for (const char *dropped : {"K", "KLink"}) {
        PlayerVolume player;
        TransferCopy copy;
        const QString from = sourceDir->filePath(QLatin1String(dropped));
        // Counting applies the same rules as copying. If the two disagreed, the progress bar would
        // stop short of its maximum or run past it.
        const int counted = copy.countFiles(from);
        copy.setDrive(player.drivePath());
        copy.copyItem(from, QDir::cleanPath(player.drivePath()));
        // Copied files may wait in a batch under temporary names until this call, so the player is
        // examined only after it.
        QVERIFY(copy.finishDrop());

        const QString into = QLatin1String(dropped) + QLatin1Char('/');
        QMap<QString, QByteArray> expected;
        // Four paths lead to the same song and two more to deep.mid, so six files are expected
        // from only two real ones.
        for (const char *name : {"song.mp3", "again.mp3", "Sub/up.mp3", "SubToo/up.mp3"})
            expected.insert(into + QLatin1String(name), "song");
        expected.insert(into + QStringLiteral("Sub/deep.mid"), "deep");
        expected.insert(into + QStringLiteral("SubToo/deep.mid"), "deep");
        QCOMPARE(player.snapshot().keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(player.read(it.key()), it.value());
        QCOMPARE(counted, expected.size());
        QCOMPARE(copy.copiedCount, expected.size());
        QCOMPARE(copy.failedCount, 0);
        QStringList skipped;
        // The entries are full paths in reading order. Reduced to names and sorted, they can be
        // compared without assuming how the folder is listed.
        for (const QString &path : qAsConst(copy.skippedEntries))
            skipped << QFileInfo(path).fileName();
        skipped.sort();
        QCOMPARE(skipped,
                 (QStringList {"broken.mp3", "cover.jpg", "env.txt", "extras", "pipe.mp3",
                               "zero.mp3"}));
        QCOMPARE(copy.skippedEntryCount, skipped.size());
        for (const char *name : {"extras", "zero.mp3", "env.txt"})
            QVERIFY(!QFileInfo::exists(player.path(into + QLatin1String(name))));
    }
    QCOMPARE(contentsOf(QFileInfo(decoy).absolutePath()), decoyBefore);
}

void TestTransfer::dropWithNoFiles_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<bool>("folderMade");
    // An empty folder is still created on the player, while a path that no longer exists leaves
    // nothing behind.
    QTest::newRow("empty folder") << "Empty/" << true;
    QTest::newRow("path that is gone") << "Gone/" << false;
}

void TestTransfer::dropWithNoFiles()
{
    QFETCH(QString, dropped);
    QFETCH(bool, folderMade);
    NEED_EXFAT();
    // Only this folder is created, so the address "Gone/" of the second row points at nothing.
    QVERIFY(QDir().mkpath(sourceDir->filePath(QStringLiteral("Empty"))));
    PlayerVolume player = PlayerVolume::onFolder(exfat->volumePath());
    player.addFolder(QStringLiteral("Rock"));
    QVERIFY(openPage(exfat->drivePath()));
    QVERIFY(waitForTable(exfat->volumePath(), {"Rock"}));
    QVERIFY(dropAt(pointFor(QStringLiteral("zone")), {sourceUrl(dropped)}));

    // Drops the trailing slash: "Empty/" becomes "Empty", the name to look for on the player.
    const QString name = dropped.chopped(1);
    QCOMPARE(QFileInfo(player.path(name)).isDir(), folderMade);
    // The copy has ended: the bar stands still at 0 files, it is no busy indicator.
    QCOMPARE(shell->bar.minimum(), 0);
    // Qt shows a moving busy indicator when minimum and maximum are both 0, so a drop of no files
    // still needs a maximum above 0.
    QVERIFY(shell->bar.maximum() > shell->bar.minimum());
    QCOMPARE(shell->bar.value(), 0);
    QCOMPARE(shell->bar.text(), QStringLiteral("0"));
    // Even a drop that copied nothing ends like any other, with FINE as the way out.
    QVERIFY(button("pushBtnForward")->isEnabled());
    QVERIFY(!button("pushBtnBack")->isEnabled());
}

void TestTransfer::stop_data()
{
    QTest::addColumn<bool>("whileCounting");
    QTest::newRow("during counting") << true;
    QTest::newRow("during copying") << false;
}

void TestTransfer::stop()
{
    NEED_EXFAT();
    QFETCH(bool, whileCounting);
    for (int i = 1; i <= 5; ++i)
        source(QStringLiteral("Five/f%1.mp3").arg(i), QByteArray(64 * 1024, char('0' + i)));
    PlayerVolume player = PlayerVolume::onFolder(exfat->volumePath());
    player.addFolder(QStringLiteral("Rock"));
    QVERIFY(openPage(exfat->drivePath()));
    QVERIFY(waitForTable(exfat->volumePath(), {"Rock"}));

    // STOP confirmed in the main window reaches the page while the operation processes events.
    int handled = 0;
    // The two rows need different signals. Counting is recognised by its label, and STOP is posted
    // through the event loop so that it arrives while files are being counted; during copying the
    // progress signal itself marks the moment.
    if (whileCounting)
        connect(page.get(), &Transfer::updateLabelAction, page.get(), [this](const QString &t) {
            if (t.startsWith(QLatin1String("Conteggio")))
                QTimer::singleShot(0, page.get(), &Transfer::on_stopActionPressed);
        });
    else
        connect(page.get(), &Transfer::increaseProgressBarVal, page.get(), [this, &handled] {
            if (++handled == 2)
                page->on_stopActionPressed();
        });
    // The result is not checked, because this case is about what the stop leaves behind.
    dropAt(pointFor(QStringLiteral("zone")), {sourceUrl(QStringLiteral("Five/"))});
    QVERIFY(!page->isRunning());

    const QStringList copied = QDir(player.path(QStringLiteral("Five"))).entryList(QDir::Files);
    if (whileCounting) {
        // Stopped while counting, the page has written nothing. Not even the destination folder
        // exists, and the page returns to its first state with BACK available.
        QVERIFY(!QFileInfo::exists(player.path(QStringLiteral("Five"))));
        QCOMPARE(shell->events, (QStringList {"shown", "hidden"}));
        QVERIFY(button("pushBtnBack")->isEnabled());
        QVERIFY(!button("pushBtnForward")->isEnabled());
        QVERIFY(page->canCloseMainWindow());
    } else {
        // STOP came as the second file started: the first is whole, the second is abandoned
        // within its first chunk, nothing after it is started.
        QCOMPARE(copied.size(), 1);
        QCOMPARE(handled, 2);
        QCOMPARE(shell->events, QStringList {"shown"});
        QCOMPARE(shell->labels.last(), QStringLiteral("Se hai terminato clicca su FINE"));
        QVERIFY(!button("pushBtnBack")->isEnabled());
        QVERIFY(button("pushBtnForward")->isEnabled());
        QVERIFY(dialogs->asked.isEmpty()); // a stopped file is no failure
    }
    QCOMPARE(leftovers(player.path(QStringLiteral("Five"))), QStringList());
}

void TestTransfer::copyFromThePlayerItself()
{
    NEED_EXFAT();
    PlayerVolume player = PlayerVolume::onFolder(exfat->volumePath());
    // The source and the destination are the same file. Replacing it by removing the old one first
    // would lose the song.
    player.addFile(QStringLiteral("Rock/song.mp3"), "the only copy");
    player.addFile(QStringLiteral("Rock/Inner/x.mp3"), "x");
    const auto before = player.snapshot();
    QVERIFY(openPage(exfat->drivePath()));
    QVERIFY(waitForTable(exfat->volumePath(), {"Rock"}));
    const QPersistentModelIndex rock
            = childNamed(table()->model(), table()->rootIndex(), QStringLiteral("Rock"));
    doubleClick(table(), rock);
    QVERIFY(waitForTable(player.path(QStringLiteral("Rock")), {"Inner", "song.mp3"}));

    // A file onto its own folder is itself (nothing to ask, nothing to lose); a folder into
    // itself would copy its own copy without end.
    dialogs->answers << Dialogs::Yes << Dialogs::Ok;
    // The table shows Rock, so that is the destination: the first address is the file itself in
    // its own folder, the second is Rock dropped into Rock.
    QVERIFY(dropAt(pointFor(QStringLiteral("zone")),
                   {QUrl::fromLocalFile(player.path(QStringLiteral("Rock/song.mp3"))),
                    QUrl::fromLocalFile(player.path(QStringLiteral("Rock/")))}));
    QCOMPARE(player.snapshot(), before);
    // Only the folder is reported. The file onto itself passes in silence, without the overwrite
    // question for which the first answer was queued.
    QCOMPARE(dialogs->titles(), QStringList {"Copia non completata"});
    QVERIFY(dialogs->asked.first().text.contains(player.path(QStringLiteral("Rock"))));
}

void TestTransfer::failedReplaceKeepsOldFile()
{
    NEED_EXFAT();
    // A small volume of its own, quick to fill, which leaves the shared one usable for other
    // cases.
    ExfatVolume small(16);
    if (!small.isValid())
        QSKIP(qPrintable(small.error()));
    PlayerVolume player = PlayerVolume::onFolder(small.volumePath());
    QByteArray old(1000, 'o');
    player.addFile(QStringLiteral("big.mp3"), old);
    {
        // Fill the disk to the last cluster.
        QFile filler(player.path(QStringLiteral("filler.bin")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'f');
        // QFile buffers what is written, so a full disk may be noticed only by flush. The loop
        // ends when either call fails.
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    // Far more than the few free bytes that could remain, so neither copy can be completed.
    source(QStringLiteral("big.mp3"), QByteArray(4 * 1024 * 1024, 'N'));
    source(QStringLiteral("new.mp3"), QByteArray(4 * 1024 * 1024, 'n'));
    dialogs->answers << Dialogs::Yes;

    QVERIFY(openPage(small.drivePath()));
    QVERIFY(waitForTable(small.volumePath(), {"big.mp3", "filler.bin"}));
    QVERIFY(dropAt(pointFor(QStringLiteral("zone")),
                   {sourceUrl(QStringLiteral("big.mp3")), sourceUrl(QStringLiteral("new.mp3"))}));

    // One question for the existing name, then one message that covers both failures.
    QCOMPARE(dialogs->titles(), (QStringList {"File esistente", "Copia non completata"}));
    // The old song survives although the user agreed to replace it, so it may be given up only
    // when the new bytes are complete.
    QCOMPARE(player.read(QStringLiteral("big.mp3")), old);
    QVERIFY(!player.exists(QStringLiteral("new.mp3")));
    QCOMPARE(leftovers(small.volumePath()), QStringList());
    QVERIFY(dialogs->asked.last().text.contains(sourceDir->filePath(QStringLiteral("new.mp3"))));
}

void TestTransfer::escapes_data()
{
    QTest::addColumn<QString>("link"); // made a link on the player (relative to the volume)
    QTest::addColumn<QString>("linkTarget"); // relative to the decoy folder beside the volume
    QTest::addColumn<QString>("where"); // where the drop lands; "call" for a direct copyFile
    QTest::addColumn<QString>("dropped"); // relative to the source folder
    QTest::addColumn<QString>("destination"); // the refused one, relative to the volume
    QTest::addColumn<QString>("reason"); // in the log line

    // Converts the plain strings, because a data row must supply exactly the column type, here
    // QString.
    const auto row = [](const char *name, const char *link, const char *linkTarget,
                        const char *where, const char *dropped, const char *destination,
                        const char *reason) {
        QTest::newRow(name) << QString::fromLatin1(link) << QString::fromLatin1(linkTarget)
                            << QString::fromLatin1(where) << QString::fromLatin1(dropped)
                            << QString::fromLatin1(destination) << QString::fromLatin1(reason);
    };
    // An empty target makes the link point at the decoy folder itself, so following it would put
    // the file outside the volume.
    row("drop on a player folder that is a link", "Linked", "", "row:Linked", "one.mp3",
        "Linked/one.mp3", "symbolic link");
    row("dropped folder meets a link of its name", "Album", "", "zone", "Album/", "Album/one.mp3",
        "symbolic link");
    row("file name taken by a link to a file", "one.mp3", "one.mp3", "zone", "one.mp3", "one.mp3",
        "symbolic link");
    // No drop can produce such a destination, so this row calls copyFile with it. From the volume,
    // ".." reaches the folder in which the decoy lies.
    row("destination with ..", "", "", "call", "one.mp3", "../Decoy/one.mp3", "leaves");
}

void TestTransfer::escapes()
{
    QFETCH(QString, link);
    QFETCH(QString, linkTarget);
    QFETCH(QString, where);
    QFETCH(QString, dropped);
    QFETCH(QString, destination);
    QFETCH(QString, reason);

    // A local volume: exFAT has no links. The decoy lies beside it, outside the volume.
    PlayerVolume player;
    player.addFile(QStringLiteral("song.mp3"), "song");
    const QString decoy = player.mountRoot() + QStringLiteral("/Decoy");
    // Has the name of the file being copied, so following a link or ".." would overwrite it and
    // the comparison would show it.
    writeFile(decoy + QStringLiteral("/one.mp3"), "decoy one");
    writeFile(decoy + QStringLiteral("/keep.mp3"), "decoy keep");
    if (!link.isEmpty())
        QVERIFY(QFile::link(decoy + QLatin1Char('/') + linkTarget, player.path(link)));
    // Both sides are recorded after the link is made, so the link is part of the expected state.
    const auto decoyBefore = contentsOf(decoy);
    const auto playerBefore = contentsOf(player.volumePath());
    source(QStringLiteral("one.mp3"), "new one");
    source(QStringLiteral("Album/one.mp3"), "new album one");
    // Had anything asked, it would have been told to replace.
    dialogs->answers << Dialogs::YesToAll << Dialogs::Ok;

    QVERIFY(openPage(player.drivePath()));
    QStringList shown {"song.mp3"};
    if (!link.isEmpty())
        shown << link;
    QVERIFY(waitForTable(player.volumePath(), shown));
    // A direct call skips the drop and its closing message, which is why the dialog is checked
    // only for the other rows.
    if (where == QLatin1String("call"))
        page->copyFile(sourceDir->filePath(dropped), player.path(destination));
    else
        QVERIFY(dropAt(pointFor(where), {sourceUrl(dropped)}));

    QCOMPARE(contentsOf(decoy), decoyBefore);
    QCOMPARE(contentsOf(player.volumePath()), playerBefore);
    // contentsOf records a link to a folder like a real folder, so this makes sure the link was
    // not replaced by one.
    if (!link.isEmpty())
        QVERIFY(QFileInfo(player.path(link)).isSymLink());
    const QStringList failures = logLines(QStringLiteral("Transfer : file not copied"));
    // One refused file gives one line. It names the destination and the reason, so a failure from
    // some other cause does not pass for the refusal.
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(player.path(destination))
                     && failures.first().contains(reason),
             qPrintable(failures.first()));
    if (where != QLatin1String("call")) {
        // Counted and shown like any file that could not be copied; nobody was asked to
        // replace a link.
        const QString failed = sourceDir->filePath(
                dropped.endsWith(QLatin1Char('/')) ? dropped + QStringLiteral("one.mp3") : dropped);
        QCOMPARE(dialogs->titles(), QStringList {"Copia non completata"});
        const QString text = dialogs->asked.first().text;
        QVERIFY2(text.contains(QStringLiteral("File non copiati su Lirano4: 1"))
                         && text.contains(failed),
                 qPrintable(text));
    }
}

void TestTransfer::stopInsideABigFile_data()
{
    QTest::addColumn<bool>("onExfat");
    QTest::newRow("local folder") << false;
    QTest::newRow("exFAT") << true;
}

void TestTransfer::stopInsideABigFile()
{
    QFETCH(bool, onExfat);
    if (onExfat)
        NEED_EXFAT();
    PlayerVolume local;
    PlayerVolume player = onExfat ? PlayerVolume::onFolder(exfat->volumePath()) : local;
    player.addFolder(QStringLiteral("Video"));
    // 16 MiB, so that the stop at 1 MiB comes long before the end. Each block of 4096 bytes starts
    // with its number modulo 256; block 300, for example, starts with 44.
    QByteArray big(16 * 1024 * 1024, 0);
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    const QString src = source(QStringLiteral("big.mp4"), big);
    const QString folder = player.path(QStringLiteral("Video"));

    TransferCopy copy;
    copy.setDrive(player.drivePath());
    // STOP once a part of the file is under its temporary name: it must end the copy there.
    qint64 partial = 0;
    // Looks at the folder each time the copy asks whether to stop, remembers the largest temporary
    // file seen and says yes from 1 MiB on. If no temporary appeared, the copy would finish and
    // the result below would not be Stopped.
    copy.stopRequested = [&] {
        for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            if (FileRoot::isTemporaryName(fi.fileName()))
                partial = qMax(partial, fi.size());
        return partial >= 1024 * 1024;
    };
    QCOMPARE(copy.copyFile(src, folder + QStringLiteral("/big.mp4")), TransferCopy::Stopped);

    // The largest size seen must stay below the full 16 MiB. A stop noticed only after the last
    // byte would also return Stopped.
    QVERIFY2(partial < big.size(), "the copy went on to the end after STOP");
    // Neither the song nor its temporary may remain, so hidden and system entries are listed as
    // well.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                    | QDir::NoDotAndDotDot),
             QStringList());
    // A stopped file is neither copied nor failed, so it does not appear in the closing message.
    QCOMPARE(copy.copiedCount + copy.failedCount, 0);
    QVERIFY(copy.failedFiles.isEmpty());
}

void TestTransfer::deadCopiesRemoved()
{
    // Left by runs that were killed: the earlier naming and the core's own.
    PlayerVolume player;
    player.addFile(QStringLiteral("Rock/.l4part-1f2e.tmp"), "dead");
    player.addFile(QStringLiteral("Rock/.l4tmp-9a8b7c"), "dead");
    player.addFile(QStringLiteral("Rock/.hidden.mp3"), "the user's");
    // The copy goes only to Rock. Folders that receive nothing are not cleaned, so this one must
    // still be there at the end.
    player.addFile(QStringLiteral("Pop/.l4part-77.tmp"), "not written to");
    source(QStringLiteral("one.mp3"), "one");

    TransferCopy copy;
    copy.setDrive(player.drivePath());
    QCOMPARE(copy.copyFile(sourceDir->filePath(QStringLiteral("one.mp3")),
                           player.path(QStringLiteral("Rock/one.mp3"))),
             TransferCopy::Copied);
    QVERIFY(copy.finishDrop());
    QCOMPARE(leftovers(player.path(QStringLiteral("Rock"))), QStringList());
    // Being hidden is not enough to be removed; only names in the form of a temporary are.
    QCOMPARE(player.read(QStringLiteral("Rock/.hidden.mp3")), QByteArray("the user's"));
    QCOMPARE(player.read(QStringLiteral("Rock/one.mp3")), QByteArray("one"));
    QVERIFY(player.exists(QStringLiteral("Pop/.l4part-77.tmp")));
    // One line for each of the two dead copies in Rock, and none for the one in Pop.
    QCOMPARE(logLines(QStringLiteral("Transfer : unfinished copy removed")).size(), 2);
}

void TestTransfer::nameTakenBeforeItsBatchLands()
{
    // A copy waits in its batch until the drop ends, and a folder's names are read once per
    // drop; a file that takes a copy's name meanwhile (the user, another program), while the copy
    // waits or before it starts, is kept, and the copy is counted and listed as not copied.
    PlayerVolume player;
    player.addFolder(QStringLiteral("Rock"));
    const QString one = source(QStringLiteral("one.mp3"), "one");
    const QString two = source(QStringLiteral("two.mp3"), "two");
    const QString three = source(QStringLiteral("three.mp3"), "three");
    TransferCopy copy;
    copy.setDrive(player.drivePath());
    int started = 0;
    // Called as each file begins. At the second call one.mp3 is already waiting in the batch and
    // three.mp3 has not started, so both moments are covered by writing the two files here.
    copy.fileStarted = [&] {
        if (++started == 2) {
            writeFile(player.path(QStringLiteral("Rock/one.mp3")), "the user's one");
            writeFile(player.path(QStringLiteral("Rock/three.mp3")), "the user's three");
        }
    };
    for (const QString &src : {one, two, three}) {
        const QString to = player.path(QStringLiteral("Rock/") + QFileInfo(src).fileName());
        // Copied is also returned for the two files that are refused later, so this result is
        // provisional until finishDrop has run.
        QCOMPARE(copy.copyFile(src, to), TransferCopy::Copied);
    }
    QVERIFY(copy.finishDrop());

    QCOMPARE(player.read(QStringLiteral("Rock/one.mp3")), QByteArray("the user's one"));
    QCOMPARE(player.read(QStringLiteral("Rock/two.mp3")), QByteArray("two"));
    QCOMPARE(player.read(QStringLiteral("Rock/three.mp3")), QByteArray("the user's three"));
    QCOMPARE(leftovers(player.path(QStringLiteral("Rock"))), QStringList());
    // The counters are final only now: one.mp3 had been reported as copied and moves to the
    // failures when its batch lands.
    QCOMPARE(copy.copiedCount, 1);
    QCOMPARE(copy.failedCount, 2);
    // The list holds the source paths, which the user can find again, and not the destinations.
    QCOMPARE(copy.failedFiles, QStringList({one, three}));
    const QStringList failures = logLines(QStringLiteral("Transfer : file not copied"));
    QCOMPARE(failures.size(), 2);
    for (const QString &line : failures)
        QVERIFY2(line.contains(QStringLiteral("already exists")), qPrintable(line));
}

void TestTransfer::closeRefusedUntilFine()
{
    NEED_EXFAT();
    source(QStringLiteral("one.mp3"));
    PlayerVolume player = PlayerVolume::onFolder(exfat->volumePath());
    player.addFolder(QStringLiteral("Rock"));
    QVERIFY(openPage(exfat->drivePath()));
    QVERIFY(waitForTable(exfat->volumePath(), {"Rock"}));
    // Nothing has been copied yet, so the window may close.
    QVERIFY(page->canCloseMainWindow());

    // BACK right away goes back to the menu and lets the models go.
    QSignalSpy back(page.get(), &Transfer::backFromTransferToFirstMenu);
    QTest::mouseClick(button("pushBtnBack"), Qt::LeftButton);
    QCOMPARE(back.count(), 1);
    // Letting the models go also ends their watching of the player's folders.
    QVERIFY(!table()->model());
    QVERIFY(!tree()->model());

    // The same page is used for a second visit, so its drive has to be set again after BACK.
    page->setDrivePath(exfat->drivePath());
    QTest::mouseClick(button("pButPc"), Qt::LeftButton);
    QVERIFY(waitForTable(exfat->volumePath(), {"Rock"}));
    // Not while the first copy of the visit runs either (FINE is still disabled then).
    QList<bool> closableWhileCopying;
    // Asks during the copy itself. One file gives one signal, so the list below must hold exactly
    // one answer.
    connect(page.get(), &Transfer::increaseProgressBarVal, page.get(),
            [&] { closableWhileCopying << page->canCloseMainWindow(); });
    QVERIFY(dropAt(pointFor(QStringLiteral("zone")), {sourceUrl(QStringLiteral("one.mp3"))}));
    QCOMPARE(closableWhileCopying, QList<bool> {false});
    QVERIFY(!page->canCloseMainWindow());
    QTest::mouseClick(button("pushBtnBack"), Qt::LeftButton); // disabled: FINE is the only way out
    QCOMPARE(back.count(), 1);

    // Both signals write into one list, so their order can be checked; two separate counters could
    // not show it.
    QStringList order;
    connect(page.get(), &Transfer::backFromTransferToOttimizza, page.get(),
            [&] { order << QStringLiteral("ottimizza"); });
    connect(page.get(), &Transfer::startOttimizzaProcedure, page.get(),
            [&] { order << QStringLiteral("start"); });
    QTest::mouseClick(button("pushBtnForward"), Qt::LeftButton);
    // The change of page is announced before the procedure starts, so the next page is in place
    // when the work begins.
    QCOMPARE(order, (QStringList {"ottimizza", "start"}));
    QVERIFY(page->canCloseMainWindow());
    QVERIFY(!table()->model());
}

// ---- delete -------------------------------------------------------------------------------------

void TestTransfer::deleteSelected()
{
    PlayerVolume player;
    for (const char *n : {"a.mp3", "b.mp3", "c.mp3", "keep.mp3"})
        player.addFile(QStringLiteral("Rock/") + QLatin1String(n));
    player.addFile(QStringLiteral("Rock/Sub/Deep/x.mp3"));
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), {"Rock"}));
    const QPersistentModelIndex rock = treeItem({"LIRANO4", "Rock"});
    QVERIFY(rock.isValid());
    // The tree's signal opens the folder in the table as a click would, without the item having to
    // be scrolled into view.
    emit tree()->clicked(rock);
    QVERIFY(waitForTable(player.path("Rock"), {"a.mp3", "b.mp3", "c.mp3", "keep.mp3", "Sub"}));
    // Three files and a folder with nested content. Together with keep.mp3 this shows that the
    // selection alone is deleted, and a folder with what is in it.
    selectInTable({"a.mp3", "b.mp3", "c.mp3", "Sub"});
    dialogs->answers << Dialogs::Yes;
    page->findChild<QAction *>(QStringLiteral("actionDeleteSelectedItems"))->trigger();
    // The delete runs inside trigger, so it is over here without waiting.
    QVERIFY(!page->isRunning());

    QCOMPARE(dialogs->asked.size(), 1);
    QCOMPARE(dialogs->asked.first().title, QStringLiteral("Cancella file"));
    QCOMPARE(dialogs->asked.first().text, QStringLiteral("Cancellare gli elementi selezionati ?"));
    QCOMPARE(ScriptedDialogs::buttonLabels(dialogs->asked.first()), (QStringList {"Si", "No"}));
    // One line per selected item: the folder is logged once, not once for each file inside it.
    QCOMPARE(deleteLines(),
             (QStringList {
                     QStringLiteral("Delete [ true ] : \"%1\"").arg(player.path("Rock/a.mp3")),
                     QStringLiteral("Delete [ true ] : \"%1\"").arg(player.path("Rock/b.mp3")),
                     QStringLiteral("Delete [ true ] : \"%1\"").arg(player.path("Rock/c.mp3")),
                     QStringLiteral("Delete [ true ] : \"%1\"").arg(player.path("Rock/Sub"))}));
    QCOMPARE(player.snapshot().keys(), QStringList {"Rock/keep.mp3"});
    QVERIFY(!QFileInfo::exists(player.path("Rock/Sub")));
    // The maximum follows the same count, four selected items, although more entries than that
    // disappear from the disk.
    QCOMPARE(shell->bar.maximum(), 4);
    // Deleting keeps the percent format, unlike copying, which switches the bar to a plain number.
    QCOMPARE(shell->bar.text(), QStringLiteral("100%"));
    QCOMPARE(shell->labels,
             (QStringList {"Cancellazione in corso ...", "Scrittura sul Lirano4 in corso ...",
                           "Se hai terminato clicca su FINE"}));
    QVERIFY(!shell->stopVisible);
    QVERIFY(button("pushBtnForward")->isEnabled());
    QVERIFY(!button("pushBtnBack")->isEnabled());
    QCOMPARE(logLines("Transfer : Start Cancellazione").size(), 1);
    QCOMPARE(logLines("Transfer : Fine Cancellazione").size(), 1);
    QVERIFY(waitForTable(player.path("Rock"), {"keep.mp3"}));
}

void TestTransfer::deleteDeclined()
{
    PlayerVolume player;
    player.addFile(QStringLiteral("a.mp3"));
    player.addFile(QStringLiteral("b.mp3"));
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), {"a.mp3", "b.mp3"}));
    selectInTable({"a.mp3"});
    dialogs->answers << Dialogs::No;
    page->findChild<QAction *>(QStringLiteral("actionDeleteSelectedItems"))->trigger();

    QCOMPARE(dialogs->asked.size(), 1);
    // Declining also clears the selection, so the Delete key pressed again has nothing to ask
    // about.
    QVERIFY(table()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(player.exists("a.mp3"));
    QVERIFY(deleteLines().isEmpty());
    // The answer comes before the bar is shown, so a refusal leaves no trace on the page and BACK
    // stays available.
    QVERIFY(shell->events.isEmpty());
    QVERIFY(button("pushBtnBack")->isEnabled());
    QVERIFY(!button("pushBtnForward")->isEnabled());
}

void TestTransfer::deleteKey_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<int>("boxes");
    QTest::newRow("nothing selected") << QStringList() << 0;
    QTest::newRow("one row selected") << QStringList {"a.mp3"} << 1;
}

void TestTransfer::deleteKey()
{
    QFETCH(QStringList, selection);
    QFETCH(int, boxes);
    PlayerVolume player;
    player.addFile(QStringLiteral("a.mp3"));
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), {"a.mp3"}));
    selectInTable(selection);
    // Keyboard focus goes only to widgets of the active window, and the key must reach the table
    // for its shortcut to work.
    QApplication::setActiveWindow(page.get());
    table()->setFocus();
    QTRY_VERIFY(table()->hasFocus());
    // Queued in both rows. If a question is asked, the file is kept, so its survival does not
    // depend on the selection.
    dialogs->answers << Dialogs::No;
    QTest::keyClick(table(), Qt::Key_Delete);
    QCOMPARE(dialogs->asked.size(), boxes);
    QVERIFY(player.exists("a.mp3"));
}

void TestTransfer::deleteUnlocksLockedItems()
{
    PlayerVolume player;
    const QString lockedFile = player.addFile(QStringLiteral("locked.mp3"));
    const QString lockedFolder = player.addFolder(QStringLiteral("LockedFolder"));
    player.addFile(QStringLiteral("LockedFolder/inner.mp3"));
    player.addFile(QStringLiteral("free.mp3"));
    QVERIFY(QFile::setPermissions(lockedFile, QFile::ReadOwner | QFile::ReadGroup));
    // A folder without write permission does not let its entries be removed, so inner.mp3 can be
    // deleted only after this folder is unlocked.
    QVERIFY(QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), {"free.mp3", "locked.mp3", "LockedFolder"}));
    selectInTable({"locked.mp3", "LockedFolder", "free.mp3"});
    dialogs->answers << Dialogs::Yes;
    page->findChild<QAction *>(QStringLiteral("actionDeleteSelectedItems"))->trigger();

    QFile log(chmodLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QStringList calls = QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
    calls.sort();
    // Only the two locked items are passed on, each in a call of its own; the free file needs
    // none. The "--" ends the options, so a name that starts with a dash is still read as a path.
    QCOMPARE(calls, (QStringList {"u+w -- " + lockedFolder, "u+w -- " + lockedFile}));
    QCOMPARE(deleteLines().size(), 3);
    for (const QString &line : deleteLines())
        QVERIFY2(line.startsWith(QLatin1String("Delete [ true ]")), qPrintable(line));
    QCOMPARE(player.snapshot(), (QMap<QString, QByteArray>()));
    QVERIFY(!QFileInfo::exists(lockedFolder));
}

void TestTransfer::deleteStopsBetweenItems()
{
    PlayerVolume player;
    const QStringList names {"f1.mp3", "f2.mp3", "f3.mp3", "f4.mp3", "f5.mp3"};
    for (const QString &n : names)
        player.addFile(n);
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), names));
    selectInTable(names);
    dialogs->answers << Dialogs::Yes;
    // The signal comes after an item was handled, so STOP falls between the first and the second
    // one.
    connect(page.get(), &Transfer::increaseProgressBarVal, page.get(),
            &Transfer::on_stopActionPressed);
    page->findChild<QAction *>(QStringLiteral("actionDeleteSelectedItems"))->trigger();

    QCOMPARE(deleteLines().size(), 1);
    // Four of the five files remain: the item already begun is completed, and no other is touched.
    QCOMPARE(player.snapshot().size(), 4);
    QCOMPARE(shell->labels.last(), QStringLiteral("Se hai terminato clicca su FINE"));
    // A delete that was stopped has still changed the player, so the page ends with FINE and not
    // with BACK.
    QVERIFY(button("pushBtnForward")->isEnabled());
    QVERIFY(!button("pushBtnBack")->isEnabled());
    QVERIFY(!page->isRunning());
}

void TestTransfer::deleteLinkKeepsItsTarget()
{
    PlayerVolume player;
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(QStringLiteral("precious.mp3")), "keep me");
    player.addFile(QStringLiteral("a.mp3"));
    // Points at a folder outside the player, so a removal that went through the link would delete
    // files there.
    QVERIFY(QFile::link(elsewhere.path(), player.path(QStringLiteral("Linked"))));
    QVERIFY(openPage(player.drivePath()));
    QVERIFY(waitForTable(player.volumePath(), {"a.mp3", "Linked"}));
    selectInTable({"Linked"});
    dialogs->answers << Dialogs::Yes;
    page->findChild<QAction *>(QStringLiteral("actionDeleteSelectedItems"))->trigger();

    QCOMPARE(deleteLines().size(), 1);
    QVERIFY(deleteLines().first().startsWith(QLatin1String("Delete [ true ]")));
    // Asks about the link itself, since exists would follow it and answer for the target.
    QVERIFY(!QFileInfo(player.path(QStringLiteral("Linked"))).isSymLink());
    QVERIFY(QFile::exists(elsewhere.filePath(QStringLiteral("precious.mp3"))));
}

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
