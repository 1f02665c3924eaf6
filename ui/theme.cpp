/*
 * Defines the style sheet texts shared by the pages. The header's extern declarations give these
 * constants external linkage; without that include each would be local to this file and its users
 * would fail to link.
 */
#include "theme.h"

namespace Theme {

const char *const ColourStyle = "background-color: rgb(51, 51, 51);\ncolor: rgb(249,191,0);";
// Written as full rules, so a caller can append another rule, which bare declarations like those
// of ColourStyle would not allow.
const char *const ButtonStyle = "* {\n\tbackground-color: rgb(51, 51, 51);\n\tcolor: "
                                "rgb(249,191,0);\n}\n\n*:disabled {\n\tcolor: "
                                "rgb(200,200,200);\n}\n";
const char *const ProgressStyle
        = "QProgressBar {border: 2px solid grey;border-radius: 5px;text-align: "
          "center;}QProgressBar::chunk {background-color: #f9bf00;width: 20px;}";
// Each selector starts with QMessageBox, which keeps the rules off other widgets.
const char *const BoxStyle
        = "QMessageBox { background-color: rgb(238, 238, 238); }\n"
          "QMessageBox QLabel { color: rgb(0, 0, 0); background-color: rgba(0, 0, 0, 0); }\n"
          "QMessageBox QPushButton { background-color: rgb(51, 51, 51); color: rgb(249, 191, 0);"
          " border: 2px solid rgb(51, 51, 51); border-radius: 4px; padding: 4px 14px;"
          " min-width: 70px; min-height: 22px; }\n"
          "QMessageBox QPushButton:default { border-color: rgb(249, 191, 0); }\n"
          "QMessageBox QPushButton:focus { border-color: rgb(249, 191, 0); }\n"
          "QMessageBox QPushButton:pressed { background-color: rgb(85, 85, 85); }\n"
          "QMessageBox QPushButton:disabled { color: rgb(200, 200, 200); }\n";

} // namespace Theme
