#ifndef STARTUP_H
#define STARTUP_H

#include <QDate>
#include <QString>
#include <QtGlobal>

// Process start-up and the few process-wide objects (log, settings, fonts, translator). run() is
// the whole entry point; the steps are separate so the tests can run them without main().
class Startup
{
public:
    static constexpr const char *Release = "Release 3.1";

    // The whole start-up, the event loop and the tear-down. Returns the loop's exit code.
    static int run(int argc, char **argv);

    // Per-user application-data folder, resolved before the organisation and application names are
    // set (so it is named after the program only).
    static QString logDirectory();
    // "log_" + yyyy-MM-dd + ".txt".
    static QString logFileName(const QDate &day);
    // Creates the folder (with its parents), opens directory/logFileName(day) for appending as
    // `logFile` and installs messageHandler. Failures are ignored: the console still gets every
    // line. Returns the full file path.
    static QString openLog(const QString &directory, const QDate &day);
    // The banner lines, the operating-system line and the log file line.
    static void logBanner(const QString &logPath);
    // Organisation/application names and `appSettings` (fall-backs off).
    static void initSettings();
    // Registers the fonts under :/fonts, maps "Helvetica" to the bundled stand-in, fills the eight
    // font objects.
    static void initFonts();
    // Reads "Application/Language" (a first start stores "lang_" + the locale's language), loads
    // and installs `translator`. Returns the value in use.
    static QString initLanguage(const QString &systemLocaleName);
    // Replaces the catalogue in `translator` with the one named by `language` (e.g. "lang_en");
    // installing it makes every widget re-apply its texts. False when no catalogue of that name
    // exists (the Italian source texts are shown then).
    static bool loadTranslation(const QString &language);
};

// The process-wide message handler: time stamp, level tag and text into `logFile`, then the same
// message to the handler that was installed before it (the console).
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

#endif // STARTUP_H
