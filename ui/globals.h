#ifndef GLOBALS_H
#define GLOBALS_H

#include <memory>
#include <QFile>
#include <QFont>
#include <QSettings>
#include <QTranslator>

// Process-wide objects made once by start-up and read by the main window and the pages.
extern std::unique_ptr<QFile> logFile;
extern QSettings *appSettings;
extern QTranslator *translator;
// The framework's own texts (qtbase_xx) for the language of `translator`.
extern QTranslator *qtTranslator;

// The setting that holds the chosen language ("lang_it", ...).
inline const char LanguageSettingKey[] = "Application/Language";

extern QFont fHelve10;
extern QFont fHelve10B;
extern QFont fHelve11;
extern QFont fHelve11B;
extern QFont fHelve13;
extern QFont fBabes14;
extern QFont fBabes18;
extern QFont fBabes22;

#endif // GLOBALS_H
