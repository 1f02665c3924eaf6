// The application shell: start-up log and language, delay, the main window's page flow, STOP,
// the language button, and the connect, first-menu and check pages.

#include "app/connect.h"
#include "app/firstmenu.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "device/delay.h"
#include "maintenance/avanzate.h"
#include "maintenance/check.h"
#include "optimizer/archiveoptimizer.h"
#include "optimizer/endottimizza.h"
#include "optimizer/ottimizza.h"
#include "resources/resources.h"
#include "transfer/transfer.h"
#include "ui/globals.h"
#include "ui/theme.h"

#include "support/playervolume.h"
#include "support/scripteddialogs.h"
#include "ui/widgetdialogs.h"

#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// The settings key of the language, used both through appSettings and through the separate store
// that reads the value back from disk.
const QString LanguageKey = QStringLiteral("Application/Language");

// Reads the file afresh at each call. Empty parts are skipped, so the line end after the last line
// adds no entry: a file with two ended lines gives two strings. A file that cannot be opened gives
// an empty list.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The language as it is on disk, read by a store of its own (so "stored at once" is what is
// checked).
QString storedLanguage()
{
    QSettings s(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
    return s.value(LanguageKey).toString();
}

// Finds a widget by object name anywhere below parent. The tests use the result without a null
// test, so a widget renamed in a form has to be renamed here too.
template<typename T>
T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Counts the times a widget is shown.
class ShowCounter : public QObject
{
public:
    int shows = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A filter sees every show event, also for a page that is hidden again at once and would
        // be missed by asking isVisible() now and then.
        if (event->type() == QEvent::Show)
            ++shows;
        // The event is passed on, so the watched widget behaves as it would without the filter.
        return false;
    }
};

// Pixels of the theme's amber text colour (anti-aliased edges included).
int amberPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // Red must be above 200, green between 141 and 219 and blue below 70. A colour such as
            // (255, 180, 0) counts, while white and light grey fail on their blue and green parts.
            if (c.red() > 200 && c.green() > 140 && c.green() < 220 && c.blue() < 70)
                ++n;
        }
    return n;
}

// Share of the pixels within `tolerance` of `colour`.
double shareOf(const QImage &image, const QColor &colour, int tolerance = 12)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // Each channel is compared by itself: with the default tolerance of 12, a wanted value
            // of 51 accepts 39 to 63.
            if (qAbs(c.red() - colour.red()) <= tolerance
                && qAbs(c.green() - colour.green()) <= tolerance
                && qAbs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    // A null image has no pixels and would lead to a division by zero, so it counts as a share of
    // 0. The cast comes before the division to keep the fraction.
    return image.isNull() ? 0.0 : double(n) / (image.width() * image.height());
}

// Counts its paint events and draws nothing, which is enough to tell whether repaints get through
// while delay() is waiting.
class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// Empty when the label's text, laid out with its font and its wrapping in the room inside its
// frame, needs no more width and no more height than there is; else what is cut.
QString cutFromLabel(const QLabel *label)
{
    // The contents rectangle leaves out the frame, so the text is measured against the room it
    // really has.
    const QRect room = label->contentsRect();
    QTextDocument doc;
    // A text document keeps a margin around its text by default. Left in, it would make text that
    // fits look too large.
    doc.setDocumentMargin(0);
    doc.setDefaultFont(label->font());
    QTextOption option = doc.defaultTextOption();
    // The document has to break lines as the label does. Without word wrap a long line must stay
    // one line, so that it shows up as too wide below.
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    // Chooses between rich and plain text by the test that a label in automatic text format uses,
    // so tags are not measured as visible characters.
    if (Qt::mightBeRichText(label->text()))
        doc.setHtml(label->text());
    else
        doc.setPlainText(label->text());
    doc.setTextWidth(room.width());
    // The ideal width exceeds the room when a line cannot be broken any further. An unwrapped line
    // of 600 pixels in a room of 561 gives "600 px wide in 561".
    if (doc.idealWidth() > room.width())
        return QStringLiteral("%1 px wide in %2").arg(doc.idealWidth()).arg(room.width());
    // Checked after the width: the text may fit sideways and still need more lines than there is
    // height for.
    if (doc.size().height() > room.height())
        return QStringLiteral("%1 px high in %2").arg(doc.size().height()).arg(room.height());
    return QString();
}

} // namespace

// QTest calls the private slots: initTestCase once, init and cleanup around each test row, and a
// function ending in _data to fill the rows of its test. Every row thus gets fresh dialogs, empty
// settings, no player and Italian texts.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Progress bar
    void fileStepsAreShownInBatchesAndNoneIsLost();

    // Log
    void logLineHasTimeAndLevelTag_data();
    void logLineHasTimeAndLevelTag();
    void logBannerAndDebugStreamFormatting();
    void secondRunOfTheDayAppends();
    void logFileNameIsFixedAtStartUp();
    void missingLogFoldersAreCreated();
    void unwritableLogFolderIsNotFatal();

    // Language
    void firstStartLanguage_data();
    void firstStartLanguage();
    void languageButtonNextValue_data();
    void languageButtonNextValue();
    void languageButtonCyclesAndReappliesEveryPage();
    void langDbInfoTexts_data();
    void langDbInfoTexts();
    void langDbInfoEveryCodeTranslated();
    void germanSaysDu();
    void bundledFontsResolve();
    void actionLabelShowsTheWholeText_data();
    void actionLabelShowsTheWholeText();
    void checkPageWarningShownWhole_data();
    void checkPageWarningShownWhole();

    // delay
    void delayZeroReturnsWithoutProcessingEvents();
    void delayKeepsTimersAndRepaintsRunning();

    // Main window
    void playerAbsentThenConnected();
    void playerPresentAtStartSkipsConnectPage();
    void playerPulledOutDuringTheCheck();
    void missingSystemFileDeclinedGoesToFirstMenu();
    void checkPageMissingFile_data();
    void checkPageMissingFile();
    void pageFlow_data();
    void pageFlow();
    void stopPrompt_data();
    void stopPrompt();
    void windowHeightOnShortScreen_data();
    void windowHeightOnShortScreen();
    void closeWindow_data();
    void closeWindow();
    void firstMenuButtonsTestTheConnection_data();
    void firstMenuButtonsTestTheConnection();
    void advancedButtonsGreyWhenDisabled();

    // Forms
    void formWidgetsHaveTheirPlaceFontAndStyle_data();
    void formWidgetsHaveTheirPlaceFontAndStyle();

    // Boxes
    void realBoxes_data();
    void realBoxes();

private:
    // Answers the questions of the program in place of real boxes and records them in asked. Tests
    // that need the real boxes release it early, after which it must not be used.
    std::unique_ptr<ScriptedDialogs> dialogs;
    // The empty folder that discovery looks into. It is kept as a member because a QTemporaryDir
    // deletes its folder when it is destroyed, and the setting has to name a folder that exists.
    std::unique_ptr<QTemporaryDir> emptyRoot;

    // Makes discovery look in a folder without a player.
    void unplugAll()
    {
        emptyRoot = std::make_unique<QTemporaryDir>();
        QSettings s(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
        s.setValue(QStringLiteral("Device/VolumesRoot"), QStringList {emptyRoot->path()});
        // Writes the value out at once, so that other settings objects for the same store can see
        // it.
        s.sync();
    }
};

void TestApp::initTestCase()
{
    // Comes before the settings are opened, so that standard locations already lead to the test
    // area.
    QStandardPaths::setTestModeEnabled(true);
    // The embedded resources must be registered before initFonts, which loads the bundled faces
    // from them.
    initL4tResources();
    Startup::initSettings();
    Startup::initFonts();
}

void TestApp::init()
{
    dialogs = std::make_unique<ScriptedDialogs>();
    // Removes whatever the previous test stored. This has to happen before unplugAll, whose volume
    // folder would otherwise be cleared away again.
    appSettings->clear();
    appSettings->sync();
    unplugAll();
    // Undoes the language of the previous test, since installed translations belong to the
    // application and outlive a single test.
    Startup::loadTranslation(QStringLiteral("lang_it"));
}

void TestApp::cleanup()
{
    // Ends the scripted dialogs of this test; init makes new ones with empty answers and an empty
    // record.
    dialogs.reset();
    // Closes the log, so that messages of the next test do not go to a file in a temporary folder
    // that is already gone.
    logFile.reset();
}

// Log --------------------------------------------------------------------------------------------

void TestApp::logLineHasTimeAndLevelTag_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("tag");
    QTest::newRow("debug") << int(QtDebugMsg) << "DBG ";
    QTest::newRow("info") << int(QtInfoMsg) << "INF ";
    QTest::newRow("warning") << int(QtWarningMsg) << "WRN ";
    QTest::newRow("critical") << int(QtCriticalMsg) << "CRT ";
    QTest::newRow("fatal") << int(QtFatalMsg) << "FTL ";
    // 42 is no message type. The handler still has to write the line, with the text following the
    // time directly and no tag between them.
    QTest::newRow("other type: no tag") << 42 << "";
}

void TestApp::logLineHasTimeAndLevelTag()
{
    QFETCH(int, type);
    QFETCH(QString, tag);
    QTemporaryDir dir;
    // Opens the log that the handler writes to; the handler itself is called directly below.
    const QString path = Startup::openLog(dir.path(), QDate::currentDate());
    const QTime before = QTime::currentTime();
    // The handler itself: a fatal message through qFatal would end the test.
    messageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("Transfer : Fine Copia"));

    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), 1);
    // The pattern is anchored at both ends, so nothing may stand around the expected parts. The
    // tag brings its own trailing blank, so an empty tag leaves exactly one blank between time and
    // text.
    const QRegularExpression re(QStringLiteral("^\\[(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)\\] ")
                                + QRegularExpression::escape(tag)
                                + QStringLiteral("Transfer : Fine Copia$"));
    const QRegularExpressionMatch m = re.match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    // Parsing the captured digits rejects values that look like a time but are none, such as an
    // hour of 31.
    const QTime stamp = QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss.zzz"));
    QVERIFY(stamp.isValid());
    // The stamp has to be the current time. Five seconds leave room for a slow machine.
    QVERIFY(qAbs(before.msecsTo(stamp)) < 5000);
}

void TestApp::logBannerAndDebugStreamFormatting()
{
    QTemporaryDir dir;
    const QString path = Startup::openLog(dir.path(), QDate::currentDate());
    Startup::logBanner(path);
    qInfo() << "MainWindow::on_updateLabelAction :" << QStringLiteral("Copia dei files");

    const QStringList lines = readLines(path);
    // Five lines of banner and the one message after it.
    QCOMPARE(lines.size(), 6);
    QStringList texts;
    // Cuts the fixed prefix of 19 characters: 14 for the time in brackets, a blank, three for the
    // tag and another blank. The time differs from run to run and would spoil the comparisons.
    for (const QString &l : lines)
        texts << l.mid(QStringLiteral("[hh:mm:ss.zzz] INF ").size());
    // 51 is also the length of the title line, so the two rows of stars frame it exactly.
    const QString stars(51, QLatin1Char('*'));
    QCOMPARE(texts[0], stars);
    QCOMPARE(texts[1], QStringLiteral("***** START LOGGING SESSION L4T : Release 3.1 *****"));
    QCOMPARE(texts[2], stars);
    // This line depends on the machine, so just its shape is tested: a word in capitals, a colon
    // and a quoted value.
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]+ : \".*\"$")).match(texts[3]).hasMatch(),
             qPrintable(texts[3]));
    QCOMPARE(texts[4], QStringLiteral("Log File : \"%1\"").arg(path));
    // Literal texts plain, string values quoted, parts separated by one blank.
    QCOMPARE(texts[5], QStringLiteral("MainWindow::on_updateLabelAction : \"Copia dei files\""));
}

void TestApp::secondRunOfTheDayAppends()
{
    QTemporaryDir dir;
    // A fixed day gives both runs the same file name, whatever the date of the test run and even
    // across midnight.
    const QDate day(2024, 3, 5);
    const QString first = Startup::openLog(dir.path(), day);
    Startup::logBanner(first);
    qInfo() << "last line of the first run";
    // Dropping the log file stands for the end of the first run.
    logFile.reset();

    const QString second = Startup::openLog(dir.path(), day);
    QCOMPARE(second, first);
    Startup::logBanner(second);

    const QStringList lines = readLines(first);
    // Five banner lines and one message from the first run, then five banner lines from the
    // second. Index 5 is therefore the message, 6 the second row of stars and 7 the second title.
    QCOMPARE(lines.size(), 11);
    // Only this user reads the log, also one an earlier version left readable to all.
    const auto modeOf = [](const QString &path) {
        struct stat st;
        // The mask keeps the permission bits and drops the file type. A failed stat gives -1,
        // which cannot equal a mode.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(modeOf(first), 0600);
    // The file is closed, opened up to 0644 and then opened as a log again. The mode must go back
    // to 0600 for a file that already exists, not just for a new one.
    logFile.reset();
    QCOMPARE(::chmod(QFile::encodeName(first).constData(), 0644), 0);
    Startup::openLog(dir.path(), day);
    QCOMPARE(modeOf(first), 0600);
    QVERIFY(lines[5].endsWith(QLatin1String("INF last line of the first run")));
    QVERIFY(lines[6].endsWith(QString(51, QLatin1Char('*'))));
    QVERIFY(lines[7].endsWith(QLatin1String("START LOGGING SESSION L4T : Release 3.1 *****")));
}

void TestApp::logFileNameIsFixedAtStartUp()
{
    QTemporaryDir dir;
    // A run that started on an earlier day keeps writing into that day's file.
    const QString path = Startup::openLog(dir.path(), QDate(2023, 12, 31));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("log_2023-12-31.txt"));
    QCOMPARE(Startup::logFileName(QDate(2024, 1, 9)), QStringLiteral("log_2024-01-09.txt"));
    // Logged today, yet expected in the file of the day the log was opened for: the name is
    // settled in openLog and not worked out per message.
    qInfo() << "after midnight";
    // The folder holds this one file, so the message did not start a second log under today's
    // date.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"log_2023-12-31.txt"});
    QVERIFY(readLines(path).last().endsWith(QLatin1String("INF after midnight")));
}

void TestApp::missingLogFoldersAreCreated()
{
    QTemporaryDir home;
    // None of the three nested folders exists yet, so openLog has to create the whole chain.
    const QString path = Startup::openLog(
            home.filePath(QStringLiteral(".local/share/Lirano4Manager")), QDate::currentDate());
    qInfo() << "first line";
    // The count of one also shows that opening the log writes no line of its own.
    QCOMPARE(readLines(path).size(), 1);
}

void TestApp::unwritableLogFolderIsNotFatal()
{
    QTemporaryDir dir;
    // A plain file stands where a folder would be needed, so creating the log folder fails
    // whatever rights the user of the test has.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder below a plain file can be neither created nor written.
    const QString path
            = Startup::openLog(dir.filePath(QStringLiteral("file/logs")), QDate::currentDate());
    // The log file object exists but is not open. The message below has to pass through the
    // handler in this state without ending the program.
    QVERIFY(!logFile->isOpen());
    qInfo() << "still running";
    QVERIFY(!QFileInfo::exists(path));
}

// Language ---------------------------------------------------------------------------------------

void TestApp::firstStartLanguage_data()
{
    // Empty for a first start, when no language has been stored yet.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("frameworkYes"); // the framework's own Yes button
    QTest::newRow("German system") << ""
                                   << "de_DE"
                                   << "lang_de"
                                   << "VERWALTUNG UND WARTUNG DEINES LIRANO4"
                                   << "&Ja";
    // French has no translation. The code is stored as lang_fr all the same, while the pages show
    // their Italian sources and the framework's buttons have to follow with Italian too.
    QTest::newRow("French system: Italian sources")
            << ""
            << "fr_FR"
            << "lang_fr"
            << "GESTIONE E MANUTENZIONE DEL TUO LIRANO4" << QString::fromUtf8("&Sì");
    QTest::newRow("Italian system")
            << ""
            << "it_IT"
            << "lang_it"
            << "GESTIONE E MANUTENZIONE DEL TUO LIRANO4" << QString::fromUtf8("&Sì");
    // A stored choice goes before the locale: with lang_en stored, a German system still starts in
    // English.
    QTest::newRow("stored English wins") << "lang_en"
                                         << "de_DE"
                                         << "lang_en"
                                         << "MANAGING AND MAINTENANCE OF YOUR LIRANO4"
                                         << "&Yes";
    // The locale C names no language, so the start falls back to lang_it.
    QTest::newRow("no language in the locale")
            << ""
            << "C"
            << "lang_it"
            << "GESTIONE E MANUTENZIONE DEL TUO LIRANO4" << QString::fromUtf8("&Sì");
}

void TestApp::firstStartLanguage()
{
    QFETCH(QString, stored);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QFETCH(QString, shown);
    QFETCH(QString, frameworkYes);
    if (!stored.isEmpty())
        appSettings->setValue(LanguageKey, stored);

    // The call returns the chosen language, stores it and installs the translation; the lines
    // below check each of these effects.
    QCOMPARE(Startup::initLanguage(locale), expected);
    QCOMPARE(storedLanguage(), expected);
    // The page is made after the translation was installed, so it gets its texts while it is built
    // and needs no language change event.
    FirstMenu page;
    QCOMPARE(child<QLabel>(&page, "labelDescr")->text(), shown);
    // The framework's texts follow the pages' language, also where the pages fall back to
    // their Italian sources.
    QMessageBox box;
    // Adding the button is enough to obtain the framework's label; the box is not shown.
    QCOMPARE(box.addButton(QMessageBox::Yes)->text(), frameworkYes);
}

void TestApp::languageButtonNextValue_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("shown"); // the button: the language the pages are in
    QTest::addColumn<QString>("next");
    // The rows follow the cycle of the button: Italian, English, German and back to Italian.
    QTest::newRow("it") << "lang_it"
                        << "IT"
                        << "lang_en";
    QTest::newRow("en") << "lang_en"
                        << "EN"
                        << "lang_de";
    QTest::newRow("de") << "lang_de"
                        << "DE"
                        << "lang_it";
    // Stored as the locale gave it, shown in Italian: the button says so.
    QTest::newRow("from a French locale") << "lang_fr"
                                          << "IT"
                                          << "lang_it";
}

void TestApp::languageButtonNextValue()
{
    QFETCH(QString, current);
    QFETCH(QString, shown);
    QFETCH(QString, next);
    appSettings->setValue(LanguageKey, current);
    // The window is built directly here, without the language step of start-up, so the setting and
    // the installed translation are brought into line by hand.
    Startup::loadTranslation(current);
    MainWindow w;
    QCOMPARE(child<QPushButton>(&w, "pButLang")->text(), shown);
    child<QPushButton>(&w, "pButLang")->click();
    // Read from disk right after the click: the choice must not wait for the program to end.
    QCOMPARE(storedLanguage(), next);
    // The label is the end of the code in capitals: lang_en gives EN.
    QCOMPARE(child<QPushButton>(&w, "pButLang")->text(), next.right(2).toUpper());
}

void TestApp::fileStepsAreShownInBatchesAndNoneIsLost()
{
    MainWindow w;
    auto *bar = child<QProgressBar>(&w, "progressBar");
    w.on_setProgressBarMaxVal(1000);
    w.on_updateProgressBarVal(0);
    int repaints = 0;
    // Each change of the bar's value counts as one repaint, which makes the batching measurable.
    QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++repaints; });
    // The loop does not return to the event loop between the steps, much like a fast run over
    // small files. 500 steps may cause fewer than 50 changes.
    for (int i = 0; i < 500; ++i)
        w.on_increaseProgressBarVal();
    // A burst of files is shown as a few values, not one per file ...
    QVERIFY2(repaints < 50, qPrintable(QString::number(repaints)));
    // ... and every step lands, on the next event batch at the latest.
    QTRY_COMPARE(bar->value(), 500);
    // Steps still pending are applied before the bar is changed in any other way.
    for (int i = 0; i < 7; ++i)
        w.on_increaseProgressBarVal();
    // The seven steps are still pending when the maximum changes. They have to be applied first,
    // which gives 500 + 7 = 507 at once, without waiting for events.
    w.on_setProgressBarMaxVal(2000);
    QCOMPARE(bar->value(), 507);
    // A value set outright replaces what was pending.
    w.on_increaseProgressBarVal();
    w.on_increaseProgressBarVal();
    // Two steps are pending at this point. The value 3 is final, and the old steps must not be
    // added to it.
    w.on_updateProgressBarVal(3);
    // Gives a late batch time to arrive. If the pending steps had survived, the bar would now
    // stand at more than 3.
    QTest::qWait(60);
    QCOMPARE(bar->value(), 3);
}

void TestApp::languageButtonCyclesAndReappliesEveryPage()
{
    // Starting from Italian makes the first click lead to English, the first row of the table
    // below.
    appSettings->setValue(LanguageKey, QStringLiteral("lang_it"));
    MainWindow w;
    auto *lang = child<QPushButton>(&w, "pButLang");
    // The pages are looked up once and kept through all the steps, so the test sees texts renewed
    // on existing pages and not texts given to new ones.
    Connect *connectPage = w.findChild<Connect *>();
    FirstMenu *firstMenu = w.findChild<FirstMenu *>();
    Check *check = w.findChild<Check *>();
    auto *label = child<QLabel>(&w, "labelAction");

    Avanzate *avanzate = w.findChild<Avanzate *>();

    struct Step
    {
        const char *value, *button, *connectTitle, *connectDescr, *menuTransfer, *checkButton;
        // The framework's Yes and the views' Type header; the advanced page's backup button.
        const char *frameworkYes, *typeHeader, *backup;
    };
    // The order is that of the button's cycle, one click per row, and the last row comes back to
    // Italian. A row put elsewhere would compare the wrong language.
    const Step steps[] = {
            {"lang_en", "EN", "Lirano4 is NOT connected.",
             "Connect Lirano4 to PC via USB cable.\nTurn on Lirano4.",
             "TRANSFER SONGS FROM PC TO LIRANO4", "FORWARD", "&Yes", "Type",
             "CREATE A SECURITY COPY OF YOUR BASES"},
            {"lang_de", "DE", "Lirano4 ist NICHT verbunden.",
             "Verbinde Lirano4 über das USB-Kabel mit dem PC.\nSchalte Lirano4 ein.",
             "SONGS VOM PC AUF LIRANO4 ÜBERTRAGEN", "WEITER", "&Ja", "Typ",
             "SICHERUNGSKOPIE DEINER SONGS ERSTELLEN"},
            {"lang_it", "IT", "Lirano4 NON collegato.",
             "Collega Lirano4 al PC tramite il cavo USB.\nAccendi Lirano4.",
             "TRASFERISCI LE BASI DAL PC A LIRANO4", "AVANTI", "&Sì", "Tipo",
             "CREA UNA COPIA DI SICUREZZA DELLE TUE BASI"},
    };
    // The model supplies a text of the framework itself, the header of column 2, without a view
    // having to be shown.
    QFileSystemModel files;
    for (const Step &s : steps) {
        // A leftover text makes the later check meaningful: changing the language has to empty the
        // action label, as its old text would stay in the former language.
        label->setText(QStringLiteral("busy"));
        lang->click();
        QCOMPARE(storedLanguage(), QString::fromUtf8(s.value));
        // A language change reaches the widgets through posted events, so these are handled before
        // the texts are read.
        QCoreApplication::processEvents();
        QCOMPARE(lang->text(), QString::fromUtf8(s.button));
        QCOMPARE(child<QLabel>(connectPage, "label_titolo")->text(),
                 QString::fromUtf8(s.connectTitle));
        QCOMPARE(child<QLabel>(connectPage, "label_descr")->text(),
                 QString::fromUtf8(s.connectDescr));
        QCOMPARE(child<QPushButton>(firstMenu, "pushBtnTransfer")->text(),
                 QString::fromUtf8(s.menuTransfer));
        QCOMPARE(child<QPushButton>(check, "pushButton")->text(), QString::fromUtf8(s.checkButton));
        // Title and release do not depend on the language and must survive the renewal of the
        // texts.
        QCOMPARE(w.windowTitle(), QStringLiteral("Lirano4 Manager"));
        QCOMPARE(child<QLabel>(&w, "labelRelease")->text(), QStringLiteral("Release 3.1"));
        QVERIFY(label->text().isEmpty());
        QMessageBox box;
        QCOMPARE(box.addButton(QMessageBox::Yes)->text(), QString::fromUtf8(s.frameworkYes));
        QCOMPARE(files.headerData(2, Qt::Horizontal).toString(), QString::fromUtf8(s.typeHeader));
        QCOMPARE(child<QPushButton>(avanzate, "pushBtnBackup")->text(),
                 QString::fromUtf8(s.backup));
        // The German pages say "Songs" for the songs, nowhere "Basen".
        for (QPushButton *b : avanzate->findChildren<QPushButton *>())
            QVERIFY2(!b->text().contains(QLatin1String("BASEN")), qPrintable(b->text()));
    }
}

void TestApp::langDbInfoTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("it 0") << "lang_it" << 0 << "Azzeramento HD Lirano4";
    QTest::newRow("it 12") << "lang_it" << 12
                           << "ATTENZIONE: file di sistema danneggiati o mancanti, tentare il "
                              "ripristino?";
    // The comparison is exact, so the blank at the end is part of the expected text and must not
    // be trimmed.
    QTest::newRow("it 23 trailing blank") << "lang_it" << 23 << "Download Error ";
    QTest::newRow("it 25") << "lang_it" << 25 << "Fine operazioni";
    QTest::newRow("en 2") << "lang_en" << 2 << "I'm looking for Lirano4 connected via USB ...";
    QTest::newRow("en 14") << "lang_en" << 14
                           << "Switch Off Lirano4 e connect to USB PC Port.\nThen switch on "
                              "Lirano4 and\nwhen connection form is displyed on Lirano4 "
                              "LCD,\npress START again";
    QTest::newRow("en 23") << "lang_en" << 23 << "Download Error ";
    QTest::newRow("en 26") << "lang_en" << 26
                           << "Download downloaded.\nTurn off the Lirano and disconnect it from "
                              "your PC and restart Lirano.\nIf prompted to restart, turn off, and "
                              "turn on\nuntil the list of songs appears.";
    // Valid codes run from 0 to 26. This row and the next lie one step outside at either end and
    // must give the placeholder, not an index beyond the texts.
    QTest::newRow("below the range") << "lang_en" << -1 << "???";
    QTest::newRow("above the range") << "lang_it" << 27 << "???";
}

void TestApp::langDbInfoTexts()
{
    QFETCH(QString, language);
    QFETCH(int, code);
    QFETCH(QString, text);
    // Italian is the language of the sources and needs no translation, so a false result is
    // accepted for it and for no other language.
    QVERIFY(Startup::loadTranslation(language) || language == QLatin1String("lang_it"));
    MainWindow w;
    QCOMPARE(w.langDbInfo(code), text);
}

void TestApp::langDbInfoEveryCodeTranslated()
{
    MainWindow w;
    // Collected while the Italian of init is still in force, as the texts to compare the
    // translations with.
    QStringList italian;
    for (int code = 0; code <= 26; ++code)
        italian << w.langDbInfo(LANGUAGE_STRING_CODE(code));
    // The same window serves both languages, so langDbInfo has to look its text up at each call
    // and not keep the one from construction.
    for (const char *language : {"lang_en", "lang_de"}) {
        QVERIFY(Startup::loadTranslation(QLatin1String(language)));
        for (int code = 0; code <= 26; ++code) {
            const QString t = w.langDbInfo(LANGUAGE_STRING_CODE(code));
            // A missing translation would come back as the Italian source, which the comparison
            // below catches; this line catches empty texts and the placeholder.
            QVERIFY(!t.isEmpty() && t != QLatin1String("???"));
            // "Download Error " is English already.
            if (!(code == 23 && qstrcmp(language, "lang_en") == 0))
                QVERIFY2(t != italian[code],
                         qPrintable(QStringLiteral("%1 %2").arg(language).arg(code)));
        }
    }
}

void TestApp::germanSaysDu()
{
    // Every German text speaks to the user as "du"; the polite "Sie" (with Ihnen, Ihr...) in one
    // message reads as another program.
    QFile ts(qEnvironmentVariable("L4_SOURCE_DIR") + "/resources/language/lang_de.ts");
    // The path starts from the environment variable L4_SOURCE_DIR. Unless it names the source
    // folder the file does not open, and the message shows the path that was tried.
    QVERIFY2(ts.open(QIODevice::ReadOnly), qPrintable(ts.fileName()));
    // Whole words and capitals matter: Sie and Ihren are found, while sie in small letters and
    // longer words that merely contain these letters are not. Ihr, Ihre, Ihrem, Ihren, Ihrer and
    // Ihres are all covered.
    const QRegularExpression polite(QStringLiteral("\\b(Sie|Ihnen|Ihre?[mnrs]?)\\b"));
    QXmlStreamReader xml(&ts);
    int translations = 0;
    QStringList formal;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("translation")) {
            // Child elements are read along with the text. Without this option a translation with
            // nested elements would count as a reading error.
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            ++translations;
            if (polite.match(text).hasMatch())
                formal << text;
        }
    }
    // The loop also ends at the first XML error, so a broken file has to be told apart from one
    // read to its end.
    QVERIFY(!xml.hasError());
    // Guards against an empty pass: with no translation read, the list of polite texts would be
    // empty as well.
    QVERIFY(translations > 100);
    QVERIFY2(formal.isEmpty(), qPrintable(formal.join(QLatin1Char('\n'))));
}

void TestApp::bundledFontsResolve()
{
    // Both faces come from the embedded collection; "Helvetica" maps to the bundled stand-in.
    QCOMPARE(QFontInfo(fHelve10B).family(), QStringLiteral("Liberation Sans"));
    // QFontInfo names the face really in use, while QFont would repeat the requested name. A
    // bundled font that failed to load therefore shows up here.
    QCOMPARE(QFontInfo(fBabes18).family(), QStringLiteral("Bebas Neue"));
    QCOMPARE(fHelve10B.weight(), int(QFont::Bold));
    QCOMPARE(fHelve13.pointSize(), 13);
    QCOMPARE(fBabes22.pointSize(), 22);
    for (const char *file : {":/fonts/helr45w.ttf", ":/fonts/BebasNeue.otf"})
        QVERIFY2(QFile::exists(QLatin1String(file)), file);
}

void TestApp::actionLabelShowsTheWholeText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("context");
    // Context and source are the key of the translation, and the source is the Italian text. The
    // test looks the wording up, so it keeps working when a translation is reworded.
    QTest::addColumn<QString>("source");
    // True for a text that puts the label to the test by its length, false for one that must
    // appear in the normal size.
    QTest::addColumn<bool>("isLong");
    const QString end = QStringLiteral("Se hai terminato clicca su FINE");
    QTest::newRow("end text, it") << "lang_it"
                                  << "Transfer" << end << true;
    QTest::newRow("end text, en") << "lang_en"
                                  << "Transfer" << end << true;
    QTest::newRow("end text, de") << "lang_de"
                                  << "Transfer" << end << true;
    QTest::newRow("short text keeps its size")
            << "lang_de"
            << "Transfer"
            << "Conteggio numero file da trasferire ..." << false;
}

void TestApp::actionLabelShowsTheWholeText()
{
    QFETCH(QString, language);
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(bool, isLong);
    Startup::loadTranslation(language);
    MainWindow w;
    w.show();
    // Geometry and fonts are final once the window is on the screen; measuring earlier could use
    // sizes from before the layout.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.on_setProgressBarVisible(true);
    const QString text = QCoreApplication::translate(context.toLatin1().constData(),
                                                     source.toUtf8().constData());
    if (isLong) // the short one may be left untranslated
        QVERIFY(text != source);
    // A long one first: the next text starts from the label's own size again.
    w.on_updateLabelAction(
            QCoreApplication::translate("Transfer", "Se hai terminato clicca su FINE"));
    w.on_updateLabelAction(text);

    auto *label = child<QLabel>(&w, "labelAction");
    QCOMPARE(label->text(), text);
    // Laid out with the label's font in the room inside its frame, the text needs no more
    // width and no more lines than there are.
    const QRect room = label->contentsRect();
    // Repeats the layout in a separate document, so the result does not rest on the label's own
    // idea of its size alone.
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(label->font());
    if (Qt::mightBeRichText(text))
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    doc.setTextWidth(room.width());
    QVERIFY2(doc.size().height() <= room.height(),
             qPrintable(QStringLiteral("%1 > %2").arg(doc.size().height()).arg(room.height())));
    // A label without word wrap draws the text without breaking it to the width, so in that case
    // the width has to fit too.
    QVERIFY(label->wordWrap() || doc.idealWidth() <= room.width());
    // The label's own layout is asked as a second opinion beside the document above.
    QVERIFY(label->heightForWidth(label->width()) <= label->height());
    // The long text shown before may have made the font smaller. 12 points here mean that the
    // short one did not inherit that size.
    if (!isLong)
        QCOMPARE(label->font().pointSize(), 12);
}

void TestApp::checkPageWarningShownWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("keyLine"); // a line that must be there, whole
    QTest::newRow("it") << "lang_it"
                        << "NON Spegnere/Riavviare Lirano4 e NON scollegare il cavo USB.";
    QTest::newRow("en") << "lang_en"
                        << "DO NOT turn off / restart Lirano4 and DO NOT disconnect the USB cable.";
    QTest::newRow("de") << "lang_de"
                        << "Lirano4 NICHT ausschalten/neu starten und das USB-Kabel NICHT trennen.";
}

void TestApp::checkPageWarningShownWhole()
{
    QFETCH(QString, language);
    QFETCH(QString, keyLine);
    Startup::loadTranslation(language);
    // The volume is complete except for the file removed below, so the check reaches its question
    // and the queued Yes leads on to the warning.
    PlayerVolume volume;
    volume.addSystemFiles();
    QVERIFY(QFile::remove(volume.path("AUTOEXEC.BAT")));
    volume.pointSettingsHere();
    dialogs->answers.enqueue(Dialogs::Yes);
    // The page stands alone, without a window behind it. The request to reinstall reaches the test
    // and nothing else, so no download starts.
    Check page;
    page.show();
    // What is cut from the two texts; both strings stay empty when all of it is shown.
    QString problem, warning, warningCut;
    // The problem line is shown under the question; the warning while the system is reinstalled.
    dialogs->onAsk = [&](const DialogRequest &) {
        problem = cutFromLabel(child<QLabel>(&page, "label_descr"));
    };
    // The label is measured while the signal is being sent, since the warning belongs to that
    // moment and the page may change its text afterwards.
    connect(&page, &Check::reinstallOpSysOnly, this, [&] {
        auto *label = child<QLabel>(&page, "label_descr");
        warning = label->text();
        warningCut = cutFromLabel(label);
    });
    // Runs the whole check, including question and signals, before it returns, so the results can
    // be tested without waiting.
    page.check_files(volume.drivePath());

    // The key line has to be one complete line of the warning and not a part of a longer one. This
    // also fails when the signal was not sent, as the warning is empty then.
    QVERIFY2(warning.split(QLatin1Char('\n')).contains(keyLine), qPrintable(warning));
    QVERIFY2(warningCut.isEmpty(), qPrintable(warningCut));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// delay ------------------------------------------------------------------------------------------

void TestApp::delayZeroReturnsWithoutProcessingEvents()
{
    bool ran = false;
    // A timer of 0 ms fires as soon as events are handled, so the flag reveals whether delay(0)
    // handled any.
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    delay(0);
    QVERIFY(!ran);
    // Makes sure the timer was really waiting; otherwise the check above would prove nothing.
    QTRY_VERIFY(ran);
}

void TestApp::delayKeepsTimersAndRepaintsRunning()
{
    PaintCounter widget;
    widget.resize(50, 50);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Lets the first paint events pass, so that the counter reset below starts from a widget at
    // rest.
    QCoreApplication::processEvents();
    widget.paints = 0;

    int ticks = 0;
    QTimer timer;
    // A tick each 20 ms makes about 15 in the 300 ms of the delay. The test asks for five, to stay
    // steady on a busy machine.
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, &widget, [&] {
        ++ticks;
        // update() just schedules a repaint, so the counter rises during the delay if events are
        // handled there.
        widget.update();
    });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    delay(300);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 295, qPrintable(QString::number(elapsed))); // time of day has ms steps
    // The upper bound is wide on purpose: it catches a delay that hangs, not one that is a little
    // late.
    QVERIFY(elapsed < 3000);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY(widget.paints > 0);
}

// Main window ------------------------------------------------------------------------------------

void TestApp::playerAbsentThenConnected()
{
    // The volume exists from the start but the settings do not lead to it yet. The later call of
    // pointSettingsHere stands for plugging the player in.
    PlayerVolume volume;
    volume.addSystemFiles();
    MainWindow w;
    w.show();
    Connect *connectPage = w.findChild<Connect *>();
    Check *check = w.findChild<Check *>();
    // The spy is set up before anything can happen, so a signal sent too early is counted as well.
    QSignalSpy done(check, &Check::checkDone);

    // Right after show() no search has taken place yet. The connect page appears when the first
    // one finds no player.
    QVERIFY(connectPage->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(connectPage->isVisible(), 2000);
    QTest::qWait(700); // more ticks without a player change nothing
    QVERIFY(connectPage->isVisible());
    QVERIFY(check->isHidden());

    // The STOP button must stay hidden while the check animates.
    bool barSeen = false, stopSeen = false;
    QString actionSeen;
    auto *bar = child<QProgressBar>(&w, "progressBar");
    auto *stop = child<QPushButton>(&w, "pushButtonStop");
    auto *action = child<QLabel>(&w, "labelAction");
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        // Once true, a flag stays true, so a single sighting among all the samples is enough.
        barSeen = barSeen || bar->isVisible();
        stopSeen = stopSeen || stop->isVisible();
        // Empty texts are ignored, so the last real text is still there after the check has
        // cleared the label.
        if (action->isVisible() && !action->text().isEmpty())
            actionSeen = action->text();
    });
    sampler.start(50);

    volume.pointSettingsHere();
    // The visible button marks the end of a passed check. The ten seconds leave room for its
    // animation.
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(check, "pushButton")->isVisible(), 10000);
    QVERIFY(connectPage->isHidden());
    QVERIFY(check->isVisible());
    QVERIFY(barSeen);
    QVERIFY(!stopSeen);
    QCOMPARE(actionSeen, QStringLiteral("CONTROLLO INTEGRITA' SOFTWARE ..."));
    QVERIFY(!bar->isVisible());
    // On success the description label carries a picture in place of a text.
    QVERIFY(!child<QLabel>(check, "label_descr")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(child<QLabel>(check, "label_titolo")->text(),
             QStringLiteral("CONTROLLO SOFTWARE COMPLETATO"));
    // Gives the page time to move on by itself, which it must not do before the button is pressed.
    QTest::qWait(200);
    QCOMPARE(done.count(), 0); // waits for the user
    QVERIFY(dialogs->asked.isEmpty());

    QTest::mouseClick(child<QPushButton>(check, "pushButton"), Qt::LeftButton);
    QCOMPARE(done.count(), 1);
    // The signal also moves the window on: check page hidden, first menu visible, both before the
    // click returns.
    QVERIFY(check->isHidden());
    QVERIFY(w.findChild<FirstMenu *>()->isVisible());
}

void TestApp::playerPresentAtStartSkipsConnectPage()
{
    PlayerVolume volume;
    volume.addSystemFiles();
    volume.pointSettingsHere();
    MainWindow w;
    // The filter catches even a short appearance of the connect page, which looking at it from
    // time to time could miss.
    ShowCounter connectShows;
    w.findChild<Connect *>()->installEventFilter(&connectShows);
    w.show();
    Check *check = w.findChild<Check *>();
    QTRY_VERIFY_WITH_TIMEOUT(check->isVisible(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(check, "pushButton")->isVisible(), 10000);
    QCOMPARE(connectShows.shows, 0);
    // Polling ended with the first find: no second check starts on later ticks.
    QSignalSpy label(check, &Check::updateLabelAction);
    // Long enough for further ticks of the search. A second check would announce itself through
    // the action label, which the spy watches.
    QTest::qWait(1200);
    QCOMPARE(label.count(), 0);
}

void TestApp::playerPulledOutDuringTheCheck()
{
    PlayerVolume volume;
    volume.addSystemFiles();
    volume.pointSettingsHere();
    // Unplugging is a rename within the same root: the volume disappears from the place where it
    // is looked for, and its files stay intact for plugging it in again.
    const QString unplugged = volume.mountRoot() + QStringLiteral("/unplugged");
    MainWindow w;
    Check *check = w.findChild<Check *>();
    Connect *connectPage = w.findChild<Connect *>();
    QSignalSpy reinstall(check, &Check::reinstallOpSysOnly);
    QSignalSpy done(check, &Check::checkDone);
    bool pulledOut = false;
    // Step 50 lies in the middle of the progress. The flag keeps the rename from happening again
    // in the second check and records that it worked.
    connect(check, &Check::updateProgressBarVal, this, [&](int step) {
        if (step == 50 && !pulledOut)
            pulledOut = QDir().rename(volume.volumePath(), unplugged);
    });
    w.show();

    // Back to the connect page, as when no player was there at start.
    QTRY_VERIFY_WITH_TIMEOUT(pulledOut, 10000);
    // A player that has gone is treated as absent, so the window has to go back to waiting and not
    // report missing system files.
    QTRY_VERIFY_WITH_TIMEOUT(connectPage->isVisible(), 10000);
    QVERIFY(check->isHidden());
    QVERIFY(w.findChild<FirstMenu *>()->isHidden());
    QVERIFY(!child<QProgressBar>(&w, "progressBar")->isVisible());
    // No question, no reinstallation and no finished check: a vanished player must cause none of
    // the three.
    QVERIFY(dialogs->asked.isEmpty());
    QCOMPARE(reinstall.count(), 0);
    QCOMPARE(done.count(), 0);

    // Plugged in again: found, checked afresh, passed.
    QVERIFY(QDir().rename(unplugged, volume.volumePath()));
    // The renewed search has to find the player and run a complete second check. The flag is
    // already set, so this one passes step 50 undisturbed.
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(check, "pushButton")->isVisible(), 10000);
    QVERIFY(connectPage->isHidden());
    QVERIFY(dialogs->asked.isEmpty());
    QCOMPARE(reinstall.count(), 0);
}

void TestApp::missingSystemFileDeclinedGoesToFirstMenu()
{
    PlayerVolume volume;
    // Two of the three system files are present and GuiProc.exe is not. The song is there to show
    // that user files are left alone.
    volume.addFile(QStringLiteral("AUTOEXEC.BAT"));
    volume.addFile(QStringLiteral("System/Lirano/Lirano.exe"));
    volume.addFile(QStringLiteral("My Songs/a.mp3"), "ID3");
    volume.pointSettingsHere();
    // The content of the volume before the check, compared at the end to prove that a declined
    // repair changes nothing.
    const auto before = volume.snapshot();
    dialogs->answers.enqueue(Dialogs::No);

    MainWindow w;
    w.show();
    Check *check = w.findChild<Check *>();
    QSignalSpy reinstall(check, &Check::reinstallOpSysOnly);
    // After the No the window goes on to the first menu without a click on the check page.
    QTRY_VERIFY_WITH_TIMEOUT(w.findChild<FirstMenu *>()->isVisible(), 10000);
    QVERIFY(check->isHidden());
    QCOMPARE(dialogs->titles(), QStringList {"File di sistema mancanti"});
    QCOMPARE(reinstall.count(), 0);
    QCOMPARE(volume.snapshot(), before);
    QVERIFY(!child<QProgressBar>(&w, "progressBar")->isVisible());
}

void TestApp::checkPageMissingFile_data()
{
    // The file taken away before the check, or empty when the system stays complete.
    QTest::addColumn<QString>("missing");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("unplugged"); // when the player is pulled out, if at all
    QTest::addColumn<bool>("reinstall");
    QTest::newRow("no AUTOEXEC.BAT, repair")
            << "AUTOEXEC.BAT" << int(Dialogs::Yes) << QString() << true;
    QTest::newRow("no Lirano.exe, declined")
            << "System/Lirano/Lirano.exe" << int(Dialogs::No) << QString() << false;
    // NoButton stands for a box closed without an answer, which has to count as a refusal.
    QTest::newRow("no GuiProc.exe, box closed")
            << "System/GuiProc/GuiProc.exe" << int(Dialogs::NoButton) << QString() << false;
    // Every file is missing then: still no damaged system, and nothing to reinstall onto.
    QTest::newRow("pulled out during the check")
            << QString() << int(Dialogs::Yes) << "during the check" << false;
    QTest::newRow("pulled out while asked, then repair")
            << "AUTOEXEC.BAT" << int(Dialogs::Yes) << "while asked" << false;
}

void TestApp::checkPageMissingFile()
{
    QFETCH(QString, missing);
    QFETCH(int, answer);
    QFETCH(QString, unplugged);
    QFETCH(bool, reinstall);
    PlayerVolume volume;
    volume.addSystemFiles();
    if (!missing.isEmpty())
        QVERIFY(QFile::remove(volume.path(missing)));
    volume.pointSettingsHere();
    dialogs->answers.enqueue(Dialogs::Button(answer));
    bool pulledOut = false;
    // Remembers whether the rename worked, so a row cannot pass with the player still in place.
    const auto pullOut = [&] {
        pulledOut = QDir().rename(volume.volumePath(), volume.mountRoot() + "/unplugged");
    };
    if (unplugged == QLatin1String("while asked"))
        dialogs->onAsk = [&](const DialogRequest &) { pullOut(); };

    // Used without a main window, so the signals recorded below come from the page alone and their
    // order can be compared exactly.
    Check page;
    if (unplugged == QLatin1String("during the check"))
        connect(&page, &Check::updateProgressBarVal, this, [&](int step) {
            if (step == 50)
                pullOut();
        });
    // All signals go into one list, because their order matters: the bar has to be off before the
    // reinstallation is requested, and done comes last.
    QStringList order;
    QString titleAtReinstall, descrAtReinstall;
    connect(&page, &Check::reinstallOpSysOnly, this, [&] {
        order << QStringLiteral("reinstall");
        // The texts are read at the moment of the request, as they are what the user sees while
        // the system is being reinstalled.
        titleAtReinstall = child<QLabel>(&page, "label_titolo")->text();
        descrAtReinstall = child<QLabel>(&page, "label_descr")->text();
    });
    connect(&page, &Check::setProgressBarVisible, this,
            [&](bool v) { order << (v ? QStringLiteral("bar on") : QStringLiteral("bar off")); });
    connect(&page, &Check::checkDone, this, [&] { order << QStringLiteral("done"); });
    connect(&page, &Check::liranoNotConnected, this,
            [&] { order << QStringLiteral("not connected"); });
    page.show();
    page.check_files(volume.drivePath());
    // The player must be gone in the rows that ask for it and in no other.
    QCOMPARE(pulledOut, !unplugged.isEmpty());

    // This row ends here. Nothing was asked, so the request examined below does not exist.
    if (unplugged == QLatin1String("during the check")) {
        QVERIFY(dialogs->asked.isEmpty());
        QCOMPARE(order, (QStringList {"bar on", "bar off", "not connected"}));
        QVERIFY(child<QPushButton>(&page, "pushButton")->isHidden());
        return;
    }
    QCOMPARE(dialogs->asked.size(), 1);
    const DialogRequest &q = dialogs->asked.first();
    QCOMPARE(q.title, QStringLiteral("File di sistema mancanti"));
    QCOMPARE(q.text,
             QStringLiteral("ATTENZIONE: file di sistema danneggiati o mancanti,\n\ntentare "
                            "il ripristino ?"));
    QCOMPARE(q.buttons.size(), 2);
    QCOMPARE(q.buttons[0].first, Dialogs::Yes);
    QCOMPARE(q.buttons[1].first, Dialogs::No);
    // Enter must not start a reinstallation.
    QCOMPARE(q.defaultButton, Dialogs::No);
    // The answer was Yes, but the player has gone meanwhile. The page has to look again after the
    // question and report the lost connection instead of asking for a reinstallation.
    if (unplugged == QLatin1String("while asked")) {
        QCOMPARE(order, (QStringList {"bar on", "bar off", "not connected"}));
        return;
    }

    // A repair gives bar on, bar off, reinstall, bar off, done. A refusal gives the same list
    // without reinstall, so the second bar off comes in both cases.
    QStringList expected {"bar on", "bar off"};
    if (reinstall)
        expected << QStringLiteral("reinstall");
    expected << QStringLiteral("bar off") << QStringLiteral("done");
    QCOMPARE(order, expected);
    if (reinstall) {
        QCOMPARE(titleAtReinstall, QStringLiteral("RIPRISTINO DEI FILE DEL SISTEMA OPERATIVO"));
        QVERIFY(descrAtReinstall.startsWith(QLatin1String("ATTENZIONE :\n\nNON Spegnere")));
    } else {
        // After a refusal the line about the problem stays in place.
        QCOMPARE(
                child<QLabel>(&page, "label_descr")->text(),
                QStringLiteral("Problema rilevato durante il controllo del sistema operativo !!!"));
    }
    // The button belongs to a passed check. With a file missing the page goes on by itself, and
    // the button must not appear.
    QVERIFY(child<QPushButton>(&page, "pushButton")->isHidden());
}

void TestApp::pageFlow_data()
{
    // Sender: 0 Check, 1 FirstMenu, 2 Transfer, 3 Avanzate, 4 Ottimizza, 5 EndOttimizza.
    QTest::addColumn<int>("sender");
    // The signal is held as a name, so that one test body can send any of them.
    QTest::addColumn<QByteArray>("signal");
    // The pages made visible before the signal; the ones that do not belong to the target have to
    // disappear.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("shown");
    const QStringList all {"Check",    "FirstMenu", "Transfer",
                           "Avanzate", "Ottimizza", "EndOttimizza"};
    QTest::newRow("checkDone") << 0 << QByteArray("checkDone") << QStringList {"Check"}
                               << "FirstMenu";
    QTest::newRow("gotoTransfer") << 1 << QByteArray("gotoTransfer") << QStringList {"FirstMenu"}
                                  << "Transfer";
    QTest::newRow("gotoOptimizer")
            << 1 << QByteArray("gotoOptimizer") << QStringList {"FirstMenu"} << "Ottimizza";
    QTest::newRow("gotoAvanzate") << 1 << QByteArray("gotoAvanzate") << QStringList {"FirstMenu"}
                                  << "Avanzate";
    // The transfer page is shown as well, to check that the way back hides both pages and not just
    // the sender.
    QTest::newRow("optimizer back") << 4 << QByteArray("backFromOttimizzaToFirstMenu")
                                    << QStringList {"Ottimizza", "Transfer"} << "FirstMenu";
    QTest::newRow("optimizer result")
            << 4 << QByteArray("backFromOttimizzaToEndOttimizza")
            << QStringList {"Ottimizza", "Transfer", "FirstMenu"} << "EndOttimizza";
    QTest::newRow("advanced back") << 3 << QByteArray("backFromAvanzateToFirstMenu")
                                   << QStringList {"Avanzate"} << "FirstMenu";
    QTest::newRow("transfer back") << 2 << QByteArray("backFromTransferToFirstMenu")
                                   << QStringList {"Transfer"} << "FirstMenu";
    QTest::newRow("transfer to optimizer") << 2 << QByteArray("backFromTransferToOttimizza")
                                           << QStringList {"Transfer"} << "Ottimizza";
    QTest::newRow("result back") << 5 << QByteArray("backFromEndOttimizzaToFirstMenu")
                                 << QStringList {"EndOttimizza"} << "FirstMenu";
}

void TestApp::pageFlow()
{
    QFETCH(int, sender);
    QFETCH(QByteArray, signal);
    QFETCH(QStringList, before);
    QFETCH(QString, shown);
    PlayerVolume volume;
    volume.pointSettingsHere();
    MainWindow w;
    QMap<QString, QWidget *> pages {{"Check", w.findChild<Check *>()},
                                    {"FirstMenu", w.findChild<FirstMenu *>()},
                                    {"Transfer", w.findChild<Transfer *>()},
                                    {"Avanzate", w.findChild<Avanzate *>()},
                                    {"Ottimizza", w.findChild<Ottimizza *>()},
                                    {"EndOttimizza", w.findChild<EndOttimizza *>()}};
    // Turns the sender number of a row into a page name: 4, for instance, gives Ottimizza. It has
    // to keep the numbering described above the rows.
    const QStringList order {"Check",    "FirstMenu", "Transfer",
                             "Avanzate", "Ottimizza", "EndOttimizza"};
    for (const QString &name : before)
        pages[name]->show();

    QWidget *from = pages[order[sender]];
    // This is the one signal in the table with an argument, the result code, so it needs a call of
    // its own.
    const bool withCode = signal == "backFromOttimizzaToEndOttimizza";
    // Sends the signal from outside the page. The result is false when no signal of that name and
    // argument exists, so a renamed one is noticed.
    const bool invoked = withCode
            ? QMetaObject::invokeMethod(from, signal.constData(), Q_ARG(int, 0))
            : QMetaObject::invokeMethod(from, signal.constData());
    QVERIFY(invoked);

    // Exactly one page may be left unhidden. The window itself is not shown in this test, so
    // isHidden() is used: it tells the page's own state, while isVisible() would be false for all
    // of them.
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        QVERIFY2(it.value()->isHidden() == (it.key() != shown), qPrintable(it.key()));
}

void TestApp::stopPrompt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("accepted") << int(Dialogs::Yes) << true;
    QTest::newRow("declined") << int(Dialogs::No) << false;
    QTest::newRow("box closed") << int(Dialogs::NoButton) << false;
}

void TestApp::stopPrompt()
{
    QFETCH(int, answer);
    QFETCH(bool, stopped);
    MainWindow w;
    // Nobody listens: the flag must not depend on a page being connected.
    QObject::disconnect(&w, &MainWindow::stopActionPressed, nullptr, nullptr);
    int emitted = 0;
    // The context object of the connection made below. It belongs to the window and goes with it.
    auto *probe = new QObject(&w);
    w.show();
    w.on_setProgressBarVisible(true);
    dialogs->answers.enqueue(Dialogs::Button(answer));
    // Counted by a connection made and dropped around the click, so no listener exists otherwise.
    auto c = connect(&w, &MainWindow::stopActionPressed, probe, [&emitted] { ++emitted; });
    QTest::mouseClick(child<QPushButton>(&w, "pushButtonStop"), Qt::LeftButton);
    // Dropped at once, so that the last part of the test really runs without a listener.
    disconnect(c);

    QCOMPARE(dialogs->asked.size(), 1);
    const DialogRequest &q = dialogs->asked.first();
    QCOMPARE(q.title, QStringLiteral("Interrompi Operazione"));
    QCOMPARE(q.text, QStringLiteral("Vuoi interrompere le operazioni in corso ?"));
    // The buttons carry the program's own labels here and not those of the framework.
    QCOMPARE(ScriptedDialogs::buttonLabels(q), (QStringList {"Si", "No"}));
    // Enter accepts the stop, unlike the repair question, where it declines.
    QCOMPARE(q.defaultButton, Dialogs::Yes);
    QVERIFY(q.parent == nullptr);
    // The field and its getter have to agree, since running operations may ask either one.
    QCOMPARE(w.abortPressed, stopped);
    QCOMPARE(w.isAbortPressed(), stopped);
    QCOMPARE(emitted, stopped ? 1 : 0);

    // And with no connection at all the accepted prompt still sets the flag.
    if (stopped) {
        // Cleared by hand, so that the second prompt has to set the flag anew.
        w.abortPressed = false;
        dialogs->answers.enqueue(Dialogs::Yes);
        QTest::mouseClick(child<QPushButton>(&w, "pushButtonStop"), Qt::LeftButton);
        QVERIFY(w.abortPressed);
    }
}

void TestApp::windowHeightOnShortScreen_data()
{
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("height");
    // 700 pixels give a window of 650, so 50 pixels stay free. From 750 upwards the window has its
    // full height of 750.
    QTest::newRow("short screen") << 700 << 650;
    QTest::newRow("exactly the window") << 750 << 750;
    QTest::newRow("tall screen") << 1080 << 750;
}

void TestApp::windowHeightOnShortScreen()
{
    QFETCH(int, available);
    QFETCH(int, height);
    // The available height is handed in, so the result does not depend on the screen the test runs
    // on.
    MainWindow w(nullptr, available);
    QCOMPARE(w.width(), 620);
    QCOMPARE(w.height(), height);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Checked again after showing, because the layout could have forced another size.
    QCOMPARE(w.size(), QSize(620, height));
    auto *area = w.findChild<QScrollArea *>();
    // The content keeps its full size (it may only grow into a taller viewport).
    QCOMPARE(area->widget()->width(), 618);
    // The content is at least 746 high. In a window of 650 it does not fit and the scroll bar gets
    // a range; at 750 there is nothing to scroll.
    QVERIFY(area->widget()->height() >= 746);
    // On the short screen the rest of the window is reachable by scrolling.
    QCOMPARE(area->verticalScrollBar()->maximum() > 0, height < 748);
    // The vertical bar must not take so much width that sideways scrolling becomes necessary.
    QVERIFY(!area->horizontalScrollBar()->isVisible());
}

void TestApp::closeWindow_data()
{
    // 0 idle, 1 the transfer waits for FINE, 2 a procedure runs, 3 the optimizer runs
    QTest::addColumn<int>("state");
    // The title of the box that refuses to close, or empty when the window is expected to close.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("idle: closes at once") << 0 << "";
    QTest::newRow("transfer waits for FINE") << 1 << "Trasferimento non completato";
    QTest::newRow("procedure running") << 2 << "Operazione in corso";
    QTest::newRow("optimizer running") << 3 << "Operazione in corso";
    QTest::newRow("the run goes on behind the real box") << 4 << "Operazione in corso";
}

void TestApp::closeWindow()
{
    QFETCH(int, state);
    QFETCH(QString, refusal);
    PlayerVolume volume;
    volume.addSystemFiles();
    volume.pointSettingsHere();
    MainWindow w;
    w.show();
    bool closed = false;
    // The enabled forward button is the sign of a transfer still waiting for FINE, so setting it
    // is enough and no copy has to run.
    if (state == 1)
        child<QPushButton>(w.findChild<Transfer *>(), "pushBtnForward")->setEnabled(true);
    if (state == 2) {
        // Close while the erase procedure asks its first question, then decline it.
        dialogs->answers << Dialogs::Ok << Dialogs::No;
        // The hook also runs for the refusal box that close() brings up. The title test keeps it
        // from closing again from there. The queued Ok is for that inner box and the No for the
        // erase question.
        dialogs->onAsk = [&](const DialogRequest &r) {
            if (r.title == QLatin1String("Azzeramento HD Lirano4"))
                closed = w.close();
        };
        // Returns when the procedure has ended, so the refusal has been recorded by then.
        w.reinstallOpSysAndCleanSongs();
    } else if (state == 4) {
        // The real box: while it waits for OK, the run must go on under it.
        WidgetDialogs::makeDefault();
        dialogs.reset();
        // Enough files to give the run many steps, so that some of them fall into the time the box
        // is open.
        for (int i = 0; i < 400; ++i)
            volume.addFile(QStringLiteral("Big/s%1.mp3").arg(i), "L4 " + QByteArray::number(i));
        Ottimizza *optimizer = w.findChild<Ottimizza *>();
        // The 400 files lie well above the lowered limit, so their folder counts as big and gives
        // the optimizer something to do.
        optimizer->archiveOptimizer()->bigFolderThreshold = 100;
        bool tried = false;
        int stepsUnderBox = 0;
        QString boxTitle;
        // The box in front at the moment, or null when there is none or the modal widget is of
        // another kind.
        const auto openBox
                = [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); };
        connect(optimizer, &Ottimizza::setProgressBarVisible, &w, [&](bool visible) {
            // The bar can be shown more than once in a run; the window is closed at the first time
            // alone.
            if (visible && !tried) {
                tried = true;
                closed = w.close();
            }
        });
        // Each progress step seen while the box is open proves that the run goes on beneath it.
        // The title is noted at the same moment.
        connect(optimizer, &Ottimizza::updateProgressBarVal, &w, [&] {
            if (tried && openBox()) {
                ++stepsUnderBox;
                boxTitle = openBox()->windowTitle();
            }
        });
        // A box that held the run would be closed here, and the run would then have made no
        // step under it.
        QTimer unblock;
        // Without this way out a box that blocks the run would hang the test. After three seconds
        // it is closed, the count stays 0, and the check below fails with a message.
        connect(&unblock, &QTimer::timeout, this, [&] {
            if (openBox() && stepsUnderBox == 0)
                QTest::keyClick(openBox(), Qt::Key_Return);
        });
        unblock.start(3000);
        w.on_gotoOptimizer();
        // Runs the optimization to its end before it returns, box or no box.
        optimizer->startAllOptimization();
        unblock.stop();
        QVERIFY(tried);
        QVERIFY(!closed);
        QVERIFY2(stepsUnderBox > 0, "the run stood still while the box was open");
        QCOMPARE(boxTitle, refusal);
        // The box is still there after the run; OK closes it, and then the window closes.
        QMessageBox *box = openBox();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Return);
        // The box may need another round of events to go away, so its end is waited for.
        QTRY_VERIFY(!openBox());
        QVERIFY(w.close());
        // The scripted dialogs were released above, so the common checks below, which read their
        // record, must not be reached.
        return;
    } else if (state == 3) {
        // Close as the run shows its bar, then let the run go on to its end.
        Ottimizza *optimizer = w.findChild<Ottimizza *>();
        // Keeps a later showing of the bar from closing the window a second time, which would
        // record a second refusal.
        bool tried = false;
        connect(optimizer, &Ottimizza::setProgressBarVisible, &w, [&](bool visible) {
            if (visible && !tried) {
                tried = true;
                closed = w.close();
            }
        });
        w.on_gotoOptimizer();
        optimizer->startAllOptimization();
        QVERIFY(tried);
        // The refused attempt to close must not leave the optimizer marked as running once it has
        // returned.
        QVERIFY(!optimizer->isRunning());
    } else {
        closed = w.close();
    }

    QCOMPARE(closed, refusal.isEmpty());
    QCOMPARE(w.isVisible(), !refusal.isEmpty());
    QStringList titles = dialogs->titles();
    // The erase procedure's own question is taken out, which leaves the refusals for the
    // comparison.
    titles.removeAll(QStringLiteral("Azzeramento HD Lirano4"));
    QCOMPARE(titles, refusal.isEmpty() ? QStringList() : QStringList {refusal});
    // In state 2 the erase question comes first and the refusal second, hence index 1. For an idle
    // window the list is empty, and value() then gives a default request instead of reading past
    // the end.
    const DialogRequest &box = dialogs->asked.value(state == 2 ? 1 : 0);
    if (state == 1)
        QCOMPARE(box.text,
                 QStringLiteral("Prima di poter chiudere il programma,\nconcludi le operazioni di "
                                "ottimizzazione cliccando sul tasto \"FINE\"."));
    // States 2 and 3 share one text, as both are runs that can be stopped; state 4 has already
    // returned.
    if (state >= 2) {
        QCOMPARE(box.text,
                 QStringLiteral("Attendi la fine delle operazioni in corso,\noppure premi STOP."));
        QCOMPARE(box.icon, Dialogs::Information);
        // Once the work has ended the window closes.
        QVERIFY(w.close());
    }
}

void TestApp::firstMenuButtonsTestTheConnection_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("signal");
    // The signal is kept in the string form made by SIGNAL, which a spy accepts at run time, so
    // one body can serve all three buttons.
    QTest::newRow("transfer") << "pushBtnTransfer" << QByteArray(SIGNAL(gotoTransfer()));
    QTest::newRow("optimizer") << "pushBtnOptimize" << QByteArray(SIGNAL(gotoOptimizer()));
    QTest::newRow("advanced") << "pushBtnUpRes" << QByteArray(SIGNAL(gotoAvanzate()));
}

void TestApp::firstMenuButtonsTestTheConnection()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    PlayerVolume volume;
    volume.addSystemFiles();
    volume.pointSettingsHere();
    FirstMenu page;
    page.show();
    QSignalSpy spy(&page, signal.constData());
    auto *b = page.findChild<QPushButton *>(button);

    // Unplugged: the volume's mount point is gone.
    const QString unplugged = volume.mountRoot() + QStringLiteral("/unplugged");
    QVERIFY(QDir().rename(volume.volumePath(), unplugged));
    QTest::mouseClick(b, Qt::LeftButton);
    // The connection is tested before the signal is sent, so with the player gone the page must
    // stay where it is.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(dialogs->asked.size(), 1);
    const DialogRequest &box = dialogs->asked.first();
    QCOMPARE(box.title, QStringLiteral("Lirano4 non collegato"));
    QCOMPARE(box.text, QStringLiteral("Ricollega Lirano4 alla porta USB"));
    QCOMPARE(box.buttons.size(), 1);
    QCOMPARE(box.buttons.first().first, Dialogs::Ok);
    // The box belongs to the page, unlike the stop prompt, which is asked without a parent.
    QVERIFY(box.parent == &page);
    QVERIFY(page.isVisible());

    // Plugged back: the same button works, no box.
    QVERIFY(QDir().rename(unplugged, volume.volumePath()));
    // The connection is looked up anew at each press and no earlier failure is kept, so the same
    // page works again at once.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(dialogs->asked.size(), 1);
}

void TestApp::advancedButtonsGreyWhenDisabled()
{
    Avanzate page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QList<QPushButton *> buttons = page.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 7); // the six procedures and INDIETRO
    for (QPushButton *b : buttons) {
        // Set first, because a button may start out disabled, and the two pictures have to show
        // the two states.
        b->setEnabled(true);
        // grab() renders the button into a picture of its own, so whatever lies on the screen has
        // no influence.
        const QImage enabled = b->grab().toImage();
        b->setEnabled(false);
        const QImage disabled = b->grab().toImage();
        b->setEnabled(true);
        // Proves that the amber text is found at all. Without this, finding none on the disabled
        // button would mean nothing.
        QVERIFY2(amberPixels(enabled) > 0, qPrintable(b->objectName()));
        // Greyed: none of the amber text is left.
        QVERIFY2(amberPixels(disabled) == 0, qPrintable(b->objectName()));
    }
}

// Forms ------------------------------------------------------------------------------------------

void TestApp::formWidgetsHaveTheirPlaceFontAndStyle_data()
{
    // The forms come from Designer files; the bundled fonts (loaded at start-up) and the theme's
    // shared styles are given by the pages after their forms are set up.
    QTest::addColumn<QString>("page"); // the page's object name
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QRect>("geometry"); // null: placed by a layout
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("style"); // null: the form's own, not checked here
    QTest::addColumn<bool>("hand"); // the pointing-hand cursor

    const QString colour = QLatin1String(Theme::ColourStyle);
    const QString button = QLatin1String(Theme::ButtonStyle);
    // A null string means that the style is not checked. It differs from an empty one, which would
    // demand an empty style sheet.
    const QString none;
    // Adds one row named after page and widget, for example "Check pushButton", so a failure tells
    // which widget is wrong.
    auto row = [](const char *page, const char *widget, const QRect &geometry, const QFont &font,
                  const QString &style, bool hand) {
        QTest::addRow("%s %s", page, widget)
                << QString::fromLatin1(page) << QString::fromLatin1(widget) << geometry << font
                << style << hand;
    };
    row("MainWindow", "pushButtonStop", QRect(520, 635, 80, 40), fBabes18, colour, true);
    row("MainWindow", "pButLang", QRect(293, 730, 34, 18), fHelve10B, button, true);
    row("MainWindow", "labelRelease", QRect(450, 730, 150, 16), fHelve10, none, false);
    row("MainWindow", "progressBar", QRect(20, 680, 580, 40), fBabes22,
        QString::fromLatin1(Theme::ProgressStyle), false);
    row("Connect", "label_titolo", QRect(0, 10, 580, 41), fBabes18, none, false);
    row("Connect", "label_descr", QRect(4, 70, 571, 65), fBabes18, none, false);
    row("FirstMenu", "labelDescr", QRect(20, 50, 541, 41), fBabes18, none, false);
    row("FirstMenu", "pushBtnTransfer", QRect(9, 150, 560, 50), fBabes18, colour, true);
    row("FirstMenu", "pushBtnOptimize", QRect(9, 240, 560, 50), fBabes18, colour, true);
    row("FirstMenu", "pushBtnUpRes", QRect(9, 330, 560, 50), fBabes18, colour, true);
    row("Check", "label_titolo", QRect(10, 50, 561, 41), fBabes18, none, false);
    row("Check", "label_descr", QRect(10, 110, 561, 221), fHelve13, none, false);
    row("Check", "pushButton", QRect(175, 370, 230, 50), fBabes18, colour, true);
    row("Transfer", "pButPc", QRect(0, 10, 140, 70), fBabes18,
        button + QStringLiteral("* { text-align: center; }"), true);
    row("Transfer", "labelDrop", QRect(0, 0, 336, 70), fBabes14, none, false);
    row("Transfer", "labelInfoEspPc", QRect(0, 0, 435, 70), fBabes14, none, false);
    row("Transfer", "labelIstruzioni", QRect(-5, 82, 585, 411), fBabes14, none, false);
    row("Transfer", "labelDescr", QRect(0, 95, 580, 25), fBabes18, none, false);
    row("Transfer", "labelDriveLirano4", QRect(0, 121, 80, 29), fHelve11B, colour, false);
    row("Transfer", "labelPathLirano4", QRect(80, 121, 500, 29), fHelve11, none, false);
    row("Transfer", "pushBtnBack", QRect(0, 510, 230, 50), fBabes18, button, true);
    row("Transfer", "pushBtnForward", QRect(350, 510, 230, 50), fBabes18, button, true);
    row("Ottimizza", "labelDescr", QRect(9, 10, 561, 71), fBabes18, none, false);
    row("Ottimizza", "Btn_Opt_Ok", QRect(340, 510, 230, 50), fBabes18, button, true);
    row("Ottimizza", "pushBtnBack", QRect(10, 510, 230, 50), fBabes18, button, true);
    row("EndOttimizza", "label_titolo", QRect(10, 50, 561, 41), fBabes18, none, false);
    row("EndOttimizza", "label_descr", QRect(10, 300, 561, 61), fBabes18, none, false);
    row("EndOttimizza", "pushButton", QRect(175, 390, 230, 50), fBabes18, colour, true);
    row("Avanzate", "labelDescr", QRect(0, 10, 581, 51), fBabes18, none, false);
    // The null rectangle skips the place, which a layout decides here, and the null style skips
    // the style sheet. Font and cursor are still checked.
    row("Avanzate", "pushBtnUpdate", QRect(), fBabes18, none, true);
    // These buttons share the same expectations, so a new one of the kind needs just its name in
    // this list.
    for (const char *name : {"pushBtnBackup", "pushBtnRestore", "pushBtnInstall",
                             "pushBtnInstallAndClean", "pushBtnInstallAndRestore", "pushBtnBack"})
        row("Avanzate", name, QRect(), fBabes18, button, true);
}

void TestApp::formWidgetsHaveTheirPlaceFontAndStyle()
{
    QFETCH(QString, page);
    QFETCH(QString, widget);
    QFETCH(QRect, geometry);
    QFETCH(QFont, font);
    QFETCH(QString, style);
    QFETCH(bool, hand);
    MainWindow w;
    // findChild looks below the window and does not return the window itself, so that case is
    // handled apart.
    QWidget *form = page == QLatin1String("MainWindow") ? &w : w.findChild<QWidget *>(page);
    QVERIFY(form);
    // Searched within its page, because names such as labelDescr and pushBtnBack occur on several
    // pages.
    auto *item = form->findChild<QWidget *>(widget);
    QVERIFY(item);
    if (!geometry.isNull())
        QCOMPARE(item->geometry(), geometry);
    // Family, size and weight are compared one by one, as a comparison of whole fonts would also
    // take in attributes that do not matter here.
    QCOMPARE(item->font().family(), font.family());
    QCOMPARE(item->font().pointSize(), font.pointSize());
    QCOMPARE(item->font().weight(), font.weight());
    // The face really used must agree too, which shows that the bundled font is found under this
    // name.
    QCOMPARE(QFontInfo(item->font()).family(), QFontInfo(font).family());
    if (!style.isNull())
        QCOMPARE(item->styleSheet(), style);
    // Works both ways: a widget that is not meant to be pressed must not have the hand.
    QCOMPARE(item->cursor().shape() == Qt::PointingHandCursor, hand);
}

// Boxes ------------------------------------------------------------------------------------------

void TestApp::realBoxes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<QStringList>("ownLabels"); // empty: the framework's label
    QTest::addColumn<int>("defaultButton");
    // The expected labels in the order of the buttons column, so the label of the default button
    // can be found by its position.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("escapeButton"); // asked for; NoButton leaves it to the framework
    QTest::addColumn<int>("escapeAnswer"); // what Escape answers; NoButton: not tried
    const QList<int> yesNo {Dialogs::Yes, Dialogs::No};
    // The check page's question: the framework's labels, in the pages' language.
    QTest::newRow("framework labels, it")
            << "lang_it" << int(Dialogs::Question) << yesNo << QStringList {"", ""}
            << int(Dialogs::No) << QStringList {QString::fromUtf8("&Sì"), "&No"} << 0
            << int(Dialogs::No);
    // The trailing 0 asks for no particular escape button. The framework then takes No, the one
    // button here with that role.
    QTest::newRow("framework labels, en")
            << "lang_en" << int(Dialogs::Question) << yesNo << QStringList {"", ""}
            << int(Dialogs::No) << QStringList {"&Yes", "&No"} << 0 << int(Dialogs::No);
    QTest::newRow("framework labels, de")
            << "lang_de" << int(Dialogs::Question) << yesNo << QStringList {"", ""}
            << int(Dialogs::No) << QStringList {"&Ja", "&Nein"} << 0 << int(Dialogs::No);
    QTest::newRow("own labels, Yes by default")
            << "lang_de" << int(Dialogs::Question) << yesNo << QStringList {"Si", "No"}
            << int(Dialogs::Yes) << QStringList {"Si", "No"} << 0 << int(Dialogs::No);
    const QStringList four {"Si", "Si,Tutti", "No", "No,Tutti"};
    // Escape is not tried in this row: No and NoToAll share a role, so the framework finds no
    // single button to give it to.
    QTest::newRow("four answers") << "lang_it" << int(Dialogs::Question)
                                  << QList<int> {Dialogs::Yes, Dialogs::YesToAll, Dialogs::No,
                                                 Dialogs::NoToAll}
                                  << four << int(Dialogs::NoToAll) << four << 0 << 0;
    // With a single button Escape has one possible answer, which is Ok.
    QTest::newRow("warning") << "lang_en" << int(Dialogs::Warning) << QList<int> {Dialogs::Ok}
                             << QStringList {""} << int(Dialogs::Ok) << QStringList {"OK"} << 0
                             << int(Dialogs::Ok);
    // The copy error's "Si,Tutti" has the Cancel role, which the framework would give to Escape:
    // Escape must not mean "go on and ignore every later error".
    const QStringList goOn {"Si", "No", "Si,Tutti"};
    const QList<int> goOnButtons {Dialogs::Yes, Dialogs::No, Dialogs::Cancel};
    // With No named as the escape button, Escape declines although a button with the Cancel role
    // exists.
    QTest::newRow("copy error: Escape is No")
            << "lang_it" << int(Dialogs::Question) << goOnButtons << goOn << int(Dialogs::Yes)
            << goOn << int(Dialogs::No) << int(Dialogs::No);
    // The counterpart of the row above: with no escape button named, Escape goes to the Cancel
    // role, which shows why the request has to name one.
    QTest::newRow("Cancel role, no escape asked for")
            << "lang_it" << int(Dialogs::Question) << goOnButtons << goOn << int(Dialogs::Yes)
            << goOn << 0 << int(Dialogs::Cancel);
}

void TestApp::realBoxes()
{
    QFETCH(QString, language);
    QFETCH(int, icon);
    QFETCH(QList<int>, buttons);
    QFETCH(QStringList, ownLabels);
    QFETCH(int, defaultButton);
    QFETCH(QStringList, shown);
    QFETCH(int, escapeButton);
    QFETCH(int, escapeAnswer);
    Startup::loadTranslation(language);
    // The real dialogs are made the default before the scripted ones go, so a box can be asked for
    // afterwards.
    WidgetDialogs::makeDefault();
    dialogs.reset(); // the real boxes

    DialogRequest r;
    r.icon = Dialogs::Icon(icon);
    r.title = QStringLiteral("File di sistema mancanti");
    r.text = QStringLiteral("ATTENZIONE: file di sistema danneggiati o mancanti,\n\ntentare il "
                            "ripristino ?");
    // Each button is paired with the label at the same position; an empty label leaves the text to
    // the framework.
    for (int i = 0; i < buttons.size(); ++i)
        r.buttons << qMakePair(Dialogs::Button(buttons.at(i)), ownLabels.at(i));
    r.defaultButton = Dialogs::Button(defaultButton);
    r.escapeButton = Dialogs::Button(escapeButton);

    // What the box looked like while it was open. It is gathered in the timer below and compared
    // after ask(), because a failed comparison inside the lambda would leave the lambda alone and
    // not the test.
    struct Seen
    {
        QString title, text;
        Dialogs::Icon icon = Dialogs::NoIcon;
        QStringList labels;
        QString defaultLabel;
        double dark = 0, ground = 0;
        int amber = 0;
    } seen;
    bool found = false;
    // ask() blocks until the box is answered, so the box can be reached from a timer that runs in
    // its event loop.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Waits until the box is really on the screen, and does its work once even if more ticks
        // arrive before the box is gone.
        if (found || !box || !box->isVisible())
            return;
        found = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = Dialogs::Icon(box->icon());
        for (QAbstractButton *b : box->buttons())
            seen.labels << b->text();
        if (box->defaultButton()) {
            seen.defaultLabel = box->defaultButton()->text();
            const QImage face = box->defaultButton()->grab().toImage();
            // The default tolerance of 12 accepts channel values from 39 to 63, which takes in
            // small differences of shade on the button.
            seen.dark = shareOf(face, QColor(51, 51, 51));
            seen.amber = amberPixels(face);
        }
        // The light ground is tested more strictly: with a tolerance of 4 the channels must lie
        // between 234 and 242.
        seen.ground = shareOf(box->grab().toImage(), QColor(238, 238, 238), 4);
        // Enter answers with the default button.
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start(20);
    const Dialogs::Button answer = Dialogs::instance()->ask(r);
    poll.stop();

    // Comes first among the checks, since without a box the record holds nothing but default
    // values.
    QVERIFY(found);
    QCOMPARE(seen.title, r.title);
    QCOMPARE(seen.text, r.text);
    QCOMPARE(int(seen.icon), icon);
    // The platform decides the order of the buttons in a box, so both lists are sorted before they
    // are compared.
    QStringList sortedSeen = seen.labels, sortedShown = shown;
    sortedSeen.sort();
    sortedShown.sort();
    QCOMPARE(sortedSeen, sortedShown);
    // The Return key has to give the default button, as the value the caller gets and not just as
    // the look of the box.
    QCOMPARE(int(answer), defaultButton);
    // Finds the label through the button's position: with Yes and No and No as default, position 1
    // gives the label of No.
    QCOMPARE(seen.defaultLabel, shown.at(buttons.indexOf(defaultButton)));
    // The window's look: its dark buttons with amber text, on a light ground.
    QVERIFY2(seen.dark > 0.4, qPrintable(QString::number(seen.dark)));
    QVERIFY(seen.amber > 0);
    QVERIFY2(seen.ground > 0.4, qPrintable(QString::number(seen.ground)));

    if (escapeAnswer == Dialogs::NoButton)
        return;
    // The same request is asked a second time, as the first box was closed by Return. The timer
    // presses Escape at each tick until the box has gone.
    QTimer escape;
    connect(&escape, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            QTest::keyClick(box, Qt::Key_Escape);
    });
    escape.start(20);
    const Dialogs::Button escaped = Dialogs::instance()->ask(r);
    escape.stop();
    // Compares the returned button, so it covers both an escape button named in the request and
    // one chosen by the framework.
    QCOMPARE(int(escaped), escapeAnswer);
}

// Supplies the main function, which creates the application and runs the slots of the class. The
// generated code included below is needed because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
