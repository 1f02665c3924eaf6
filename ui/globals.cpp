/*
 * Defines the shared objects empty; the pointers stay null until start-up assigns them.
 */
#include "globals.h"

std::unique_ptr<QFile> logFile;
QSettings *appSettings = nullptr;
QTranslator *translator = nullptr;
QTranslator *qtTranslator = nullptr;

QFont fHelve10;
QFont fHelve10B;
QFont fHelve11;
QFont fHelve11B;
QFont fHelve13;
QFont fBabes14;
QFont fBabes18;
QFont fBabes22;
