// Renders the main window on each page it can reach into PNG files, offscreen, on a simulated
// player. Usage: l4_screenshots OUTPUT_DIR [LANGUAGE...]   (languages: it en de; default it)
// A new page is one more line in the shot table below.

#include "app/mainwindow.h"
#include "app/startup.h"
#include "resources/resources.h"
#include "ui/globals.h"

#include "device/filemanagerlirano.h"
#include "maintenance/check.h"
#include "support/playervolume.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {

// Shared by main and save: the absolute output folder, the language code of the current pass
// (lang_de, for instance) and the paths saved so far. main sets the first two before a shot runs,
// so a shot has to pass just its name.
QString outputDir;
QString language;
QStringList written;

// fromScreen: what the window shows on the screen (its backing store) rather than a fresh
// rendering; the views of a running copy do not repaint, and a fresh rendering would show them
// empty.
void save(QWidget *w, const QString &name, bool fromScreen = false)
{
    // The suffix is the last two characters of the language code, and Italian has none: the shot
    // connect becomes connect_de.png under lang_de and plain connect.png under lang_it.
    const QString path = outputDir + QLatin1Char('/') + name
            + (language == QLatin1String("lang_it") ? QString()
                                                    : QLatin1Char('_') + language.right(2))
            + QStringLiteral(".png");
    const QPixmap picture = fromScreen ? w->screen()->grabWindow(w->winId()) : w->grab();
    // A picture that cannot be saved is reported and left out of the list, and main derives its
    // exit code from that list.
    if (picture.save(path))
        written << path;
    else
        QTextStream(stderr) << "cannot write " << path << "\n";
}

// Searches the whole tree below parent by object name. The result is null when name or type does
// not match, and the callers use it untested, so the names given here must be those of the forms.
template<typename T>
T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Runs the event loop until the condition holds or the time is up. The shots do not look at the
// result: after a timeout they carry on with the window as it stands.
bool waitFor(const std::function<bool()> &condition, int ms = 10000)
{
    return QTest::qWaitFor(condition, ms);
}

// Presses EXPLORE PC with no file manager to be found, so none is started on the desktop.
void explorePc(MainWindow &w)
{
    // PATH belongs to the whole process, so the old value is kept and put back for the shots that
    // follow. click() runs directly connected slots before it returns, which is why the change can
    // be undone right after it.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    child<QPushButton>(&w, "pButPc")->click();
    qputenv("PATH", path);
}

// A window whose player has passed the check and shows the first menu.
void reachFirstMenu(MainWindow &w)
{
    // The check page shows its button once the check has passed and then waits for the user.
    // Without this click the window would stay on that page.
    Check *check = w.findChild<Check *>();
    waitFor([&] { return child<QPushButton>(check, "pushButton")->isVisible(); });
    child<QPushButton>(check, "pushButton")->click();
}

// One picture: the state of the simulated player and the function that leads the window to the
// page. That function also does the saving, because some pictures have to be taken in the middle
// of a running operation or behind an open question.
struct Shot
{
    const char *name;
    bool player; // a LIRANO4 volume is mounted
    // With false, main puts AUTOEXEC.BAT alone on the volume, so the check finds the system
    // incomplete and asks about a repair.
    bool systemFiles; // with its three system files
    std::function<void(MainWindow &, ScriptedDialogs &, const char *)> reach;
};

const Shot shots[] = {
        {"connect", false, false,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             // The connect page is not there from the start: it appears after the window has
             // looked for a player and found none.
             waitFor([&] {
                 return w.findChild<QWidget *>(QStringLiteral("Connect"))->isVisible();
             });
             save(&w, QLatin1String(name));
         }},
        {"check_running", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             // The timer is armed before reachFirstMenu, since that call stays in its event loop
             // until the check has ended. The picture after 1400 ms thus falls into the running
             // check.
             QTimer::singleShot(1400, &w, [&w, name] { save(&w, QLatin1String(name)); });
             reachFirstMenu(w);
         }},
        {"check_ok", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             // The same wait as in reachFirstMenu, but without the click, so the page with the
             // passed result is still there for the picture.
             Check *check = w.findChild<Check *>();
             waitFor([&] { return child<QPushButton>(check, "pushButton")->isVisible(); });
             save(&w, QLatin1String(name));
         }},
        {"check_missing", true, false,
         [](MainWindow &w, ScriptedDialogs &dialogs, const char *name) {
             // The answer is queued before the event loop runs again, so that it is ready when the
             // check asks its question.
             dialogs.answers.enqueue(Dialogs::No);
             dialogs.onAsk = [&w, &dialogs, name](const DialogRequest &r) {
                 // Taken from inside the question, while the check page still shows the state that
                 // goes with it.
                 save(&w, QLatin1String(name));
                 // The question itself, shown by the real box of the dialogs seam.
                 QTimer::singleShot(200, &w, [name] {
                     // The timer fires in the event loop of the modal box opened below. It has to
                     // be armed before ask(), which does not return until the box is closed.
                     QWidget *box = QApplication::activeModalWidget();
                     if (!box)
                         return;
                     save(box, QLatin1String(name) + QStringLiteral("_question"));
                     // Closes the box, so that ask() below returns and the check can go on.
                     QTest::keyClick(box, Qt::Key_Escape);
                 });
                 // The scripted dialogs step aside for one call, so the request appears as a real
                 // box, and are put back afterwards. What the real box returns is dropped.
                 Dialogs::setInstance(nullptr);
                 Dialogs::instance()->ask(r);
                 Dialogs::setInstance(&dialogs);
             };
             waitFor([&] { return !dialogs.asked.isEmpty(); });
         }},
        {"check_repairing", true, false,
         [](MainWindow &w, ScriptedDialogs &dialogs, const char *name) {
             // "Yes" to the repair: the page warns not to unplug while the system is
             // reinstalled. The download is refused at once (nothing listens on the port), and
             // the picture is taken behind the box that says so.
             QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"))
                     .setValue(QStringLiteral("Network/DownloadBaseUrl"),
                               QStringLiteral("http://127.0.0.1:9"));
             dialogs.answers.enqueue(Dialogs::Yes);
             // The list of asked requests already holds the current one when this hook runs. Size
             // 1 is the repair question, size 2 the box about the failed download, and the picture
             // belongs to the second.
             dialogs.onAsk = [&w, &dialogs, name](const DialogRequest &) {
                 if (dialogs.asked.size() == 2)
                     save(&w, QLatin1String(name));
             };
             waitFor([&] { return dialogs.asked.size() >= 2; }, 30000);
         }},
        {"first_menu", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             reachFirstMenu(w);
             save(&w, QLatin1String(name));
         }},
        {"transfer_instructions", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             reachFirstMenu(w);
             // Calls the window's slot directly instead of pressing the button of the first menu.
             w.on_gotoTransfer();
             save(&w, QLatin1String(name));
         }},
        {"transfer_browsing", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             reachFirstMenu(w);
             w.on_gotoTransfer();
             explorePc(w);
             QTest::qWait(300); // the file-system models fill in the background
             save(&w, QLatin1String(name));
         }},
        {"transfer_running", true, true,
         [](MainWindow &w, ScriptedDialogs &dialogs, const char *name) {
             // A dropped folder whose first file exists on the player: the copy stops at the
             // overwrite prompt, which is when the picture is taken.
             const QString drive = FileManagerLirano().FindLiranoDrive();
             // The folder name is appended straight to the drive path, so that path has to end in
             // a separator.
             QDir().mkpath(drive + QStringLiteral("Album"));
             QFile existing(drive + QStringLiteral("Album/01 Song.mp3"));
             existing.open(QIODevice::WriteOnly);
             existing.write("old");
             existing.close();
             QTemporaryDir source;
             QDir().mkpath(source.path() + QStringLiteral("/Album"));
             // The number is padded to two digits: 1 gives 01 Song.mp3, the name that already
             // exists on the player, and 40 gives 40 Song.mp3.
             for (int i = 1; i <= 40; ++i) {
                 QFile f(source.path()
                         + QStringLiteral("/Album/%1 Song.mp3").arg(i, 2, 10, QLatin1Char('0')));
                 f.open(QIODevice::WriteOnly);
                 f.write(QByteArray(4096, 'x'));
             }
             reachFirstMenu(w);
             w.on_gotoTransfer();
             explorePc(w);
             QTest::qWait(300);
             QWidget *page = w.findChild<QWidget *>(QStringLiteral("Transfer"));
             QWidget *zone = child<QWidget>(page, "stackedWidget");
             // geometry() is relative to the parent of the stack, while the events below go to the
             // page. The point fits as long as the stack lies directly in the page.
             const QPoint at = zone->geometry().center();
             QMimeData mime;
             mime.setUrls({QUrl::fromLocalFile(source.path() + QStringLiteral("/Album"))});
             // Enter, move and drop are sent in the order of a real drag. They hold a pointer to
             // the MIME data, which therefore has to outlive each sendEvent.
             QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(page, &enter);
             QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(page, &move);
             // Answer and hook are set before the drop, because the copy can reach its prompt
             // while sendEvent is still running. NoToAll keeps the existing file and covers later
             // clashes too.
             dialogs.answers.enqueue(Dialogs::NoToAll);
             dialogs.onAsk
                     = [&w, name](const DialogRequest &) { save(&w, QLatin1String(name), true); };
             QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(page, &drop);
             waitFor([&] { return !dialogs.asked.isEmpty(); });
             // The forward button is enabled at the end of the copy. Leaving earlier would delete
             // the temporary source folder under the running copy.
             waitFor([&] { return child<QPushButton>(page, "pushBtnForward")->isEnabled(); });
         }},
        {"transfer_done", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             // The end of a copy: the label asks for FINE and warns not to switch off.
             QTemporaryDir source;
             QFile f(source.path() + QStringLiteral("/01 Song.mp3"));
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(4096, 'x'));
             // Closing writes the buffered bytes to disk before the copy reads the file. The name
             // does not exist on the player, so no overwrite question comes up here.
             f.close();
             reachFirstMenu(w);
             w.on_gotoTransfer();
             explorePc(w);
             QTest::qWait(300);
             QWidget *page = w.findChild<QWidget *>(QStringLiteral("Transfer"));
             const QPoint at = child<QWidget>(page, "stackedWidget")->geometry().center();
             QMimeData mime;
             mime.setUrls({QUrl::fromLocalFile(f.fileName())});
             QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(page, &enter);
             QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(page, &move);
             QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(page, &drop);
             waitFor([&] { return child<QPushButton>(page, "pushBtnForward")->isEnabled(); });
             QTest::qWait(300);
             save(&w, QLatin1String(name));
         }},
        {"optimizer", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             reachFirstMenu(w);
             w.on_gotoOptimizer();
             save(&w, QLatin1String(name));
         }},
        {"advanced", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             reachFirstMenu(w);
             w.on_gotoAvanzate();
             save(&w, QLatin1String(name));
         }},
        {"result_ok", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             reachFirstMenu(w);
             // The result page is opened directly with a result code, without running the
             // optimizer: 0 for this picture, 1 for the failed one below.
             w.on_backFromOttimizzaToEndOttimizza(0);
             save(&w, QLatin1String(name));
         }},
        {"result_failed", true, true,
         [](MainWindow &w, ScriptedDialogs &, const char *name) {
             reachFirstMenu(w);
             w.on_backFromOttimizzaToEndOttimizza(1);
             save(&w, QLatin1String(name));
         }},
};

} // namespace

// Takes every shot in each requested language. Returns 2 when the output folder is not given, 1
// when no picture could be saved and 0 when at least one was.
int main(int argc, char **argv)
{
    // Settings and data of a test store, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        QTextStream(stderr) << "usage: l4_screenshots OUTPUT_DIR [it|en|de ...]\n";
        return 2;
    }
    outputDir = QDir(args.first()).absolutePath();
    QDir().mkpath(outputDir);
    QStringList languages = args.mid(1);
    if (languages.isEmpty())
        languages << QStringLiteral("it");

    // The resources come first, because the fonts are loaded from them. The settings must exist
    // before the loop below uses appSettings.
    initL4tResources();
    Startup::initSettings();
    Startup::initFonts();

    for (const QString &lang : languages) {
        language = QStringLiteral("lang_") + lang;
        for (const Shot &shot : shots) {
            // Each shot starts from empty settings, so a download address or volume folder stored
            // by an earlier one has no effect on it.
            appSettings->clear();
            appSettings->setValue(QStringLiteral("Application/Language"), language);
            appSettings->sync();
            Startup::loadTranslation(language);

            // Volume, folder and dialogs are declared before the window and so are destroyed after
            // it, which keeps them valid while the window shuts down.
            PlayerVolume volume;
            QTemporaryDir nowhere;
            if (shot.systemFiles)
                volume.addSystemFiles();
            else
                volume.addFile(QStringLiteral("AUTOEXEC.BAT"));
            if (shot.player) {
                volume.pointSettingsHere();
            } else {
                // Discovery is pointed at an empty folder, so a real player plugged into this
                // computer does not turn up in the picture.
                QSettings s(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
                s.setValue(QStringLiteral("Device/VolumesRoot"), QStringList {nowhere.path()});
            }

            ScriptedDialogs dialogs;
            // 750 is the available screen height handed to the window, enough for its full height
            // without scrolling.
            MainWindow w(nullptr, 750);
            w.show();
            if (!QTest::qWaitForWindowExposed(&w))
                QTextStream(stderr) << "window not exposed for " << shot.name << "\n";
            shot.reach(w, dialogs, shot.name);
        }
    }

    for (const QString &p : written)
        QTextStream(stdout) << p << "\n";
    return written.isEmpty() ? 1 : 0;
}
