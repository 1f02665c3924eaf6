#include "startup.h"

#include "mainwindow.h"
#include "resources/resources.h"
#include "ui/globals.h"
#include "ui/widgetdialogs.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextStream>
#include <QTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The framework's own handler (the console), taken before anything else can replace it.
const QtMessageHandler previousHandler = qInstallMessageHandler(nullptr);

const char *levelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DBG ";
    case QtWarningMsg:
        return "WRN ";
    case QtCriticalMsg:
        return "CRT ";
    case QtFatalMsg:
        return "FTL ";
    case QtInfoMsg:
        return "INF ";
    }
    return "";
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (logFile && logFile->isOpen()) {
        QTextStream out(logFile.get());
        out << QTime::currentTime().toString(QStringLiteral("[hh:mm:ss.zzz] ")) << levelTag(type)
            << message << '\n';
        out.flush();
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

QString Startup::logDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Startup::logFileName(const QDate &day)
{
    return QStringLiteral("log_") + day.toString(QStringLiteral("yyyy-MM-dd"))
            + QStringLiteral(".txt");
}

QString Startup::openLog(const QString &directory, const QDate &day)
{
    // The parents too: on a fresh Linux account even ~/.local/share may be missing, and the log
    // would be lost.
    QDir().mkpath(directory);
    const QString path = directory + QLatin1Char('/') + logFileName(day);
    logFile = std::make_unique<QFile>(path);
    // The log names the user's songs and folders: for this user's eyes only, also a log an
    // earlier version made readable to all. A link in its place is not followed.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0
            || !logFile->open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                              QFileDevice::AutoCloseHandle))
            ::close(fd);
    }
    qInstallMessageHandler(messageHandler);
    return path;
}

void Startup::logBanner(const QString &logPath)
{
    const QString stars(51, QLatin1Char('*'));
    qInfo().noquote() << stars;
    qInfo() << "***** START LOGGING SESSION L4T :" << Release << "*****";
    qInfo().noquote() << stars;
#ifdef Q_OS_MACOS
    qInfo() << "MAC :" << QSysInfo::productVersion();
#else
    qInfo() << "LINUX :" << QSysInfo::productVersion();
#endif
    qInfo() << "Log File :" << logPath;
}

void Startup::initSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Travox"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("travox.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Lirano4Manager"));
    delete appSettings;
    appSettings = new QSettings(QStringLiteral("Travox"), QStringLiteral("Lirano4Manager"));
    appSettings->setFallbacksEnabled(false);
    qInfo() << "Application Settings :" << appSettings->fileName();
}

void Startup::initFonts()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        QDirIterator it(QStringLiteral(":/fonts/"), QDir::Files);
        while (it.hasNext()) {
            const QString file = it.next();
            if (QFontDatabase::addApplicationFont(file) < 0)
                qWarning() << "Startup : font not loaded" << file;
        }
        // The bundled stand-in has Helvetica's metrics under its own family name.
        QFont::insertSubstitution(QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"));
    }

    const QString helvetica = QStringLiteral("Helvetica");
    const QString bebas = QStringLiteral("Bebas Neue");
    fHelve10 = QFont(helvetica, 10, QFont::Normal, false);
    fHelve10B = QFont(helvetica, 10, QFont::Bold, false);
    fHelve11 = QFont(helvetica, 11, QFont::Normal, false);
    fHelve11B = QFont(helvetica, 11, QFont::Bold, false);
    fHelve13 = QFont(helvetica, 13, QFont::Normal, false);
    fBabes14 = QFont(bebas, 14, QFont::Normal, false);
    fBabes18 = QFont(bebas, 18, QFont::Normal, false);
    fBabes22 = QFont(bebas, 22, QFont::Normal, false);
}

QString Startup::initLanguage(const QString &systemLocaleName)
{
    QString language
            = appSettings->value(QLatin1String(LanguageSettingKey), QStringLiteral("no_set"))
                      .toString();
    if (language == QLatin1String("no_set")) {
        // The "C" locale names no language; the program's own one is shown then.
        const QString code = systemLocaleName.left(2);
        const bool isLanguage = code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter();
        language = QStringLiteral("lang_") + (isLanguage ? code : QStringLiteral("it"));
        appSettings->setValue(QLatin1String(LanguageSettingKey), language);
        appSettings->sync();
    }
    loadTranslation(language);
    qInfo() << "Start Application/Language :" << language;
    return language;
}

bool Startup::loadTranslation(const QString &language)
{
    if (!translator)
        translator = new QTranslator(qApp);
    else
        QCoreApplication::removeTranslator(translator);
    if (!qtTranslator)
        qtTranslator = new QTranslator(qApp);
    else
        QCoreApplication::removeTranslator(qtTranslator);
    // load() drops the previous catalogue first, so a missing one leaves the source texts.
    const bool loaded = translator->load(language, QStringLiteral(":/language/"));
    // The framework's own texts (standard buttons, the views' column headers) in the language the
    // pages show: Italian when the pages fall back to their source texts.
    const QString qtCatalogue = QStringLiteral("qtbase_")
            + (loaded ? language.mid(QStringLiteral("lang_").size()) : QStringLiteral("it"));
    if (!qtTranslator->load(qtCatalogue, QLibraryInfo::location(QLibraryInfo::TranslationsPath))
        && !qtTranslator->load(qtCatalogue,
                               QCoreApplication::applicationDirPath()
                                       + QStringLiteral("/translations")))
        qInfo() << "Startup : no framework catalogue" << qtCatalogue;
    // Installed first, so the program's own catalogue is asked before it.
    QCoreApplication::installTranslator(qtTranslator);
    QCoreApplication::installTranslator(translator);
    return loaded;
}

int Startup::run(int argc, char **argv)
{
    QApplication app(argc, argv);
    WidgetDialogs::makeDefault();
    initL4tResources();

    const QString logPath = openLog(logDirectory(), QDate::currentDate());
    logBanner(logPath);
    initSettings();
    initFonts();
    initLanguage(QLocale::system().name());

    auto *window = new MainWindow;
    window->setWindowFlags(Qt::Window);
    window->show();
    const int code = app.exec();
    delete window;

    delete appSettings;
    appSettings = nullptr;
    // Nothing may write to the log once the file object is gone at process exit.
    qInstallMessageHandler(nullptr);
    return code;
}
