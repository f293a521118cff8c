// Entry into the window: creates the application, the theme and the controller, runs the event
// loop and returns 0 when it ends. The only function of the window the program's entry calls.
#pragma once

#include "ui/shell/app_controller.h"

class QCoreApplication;

namespace velmora {

/// Installs Qt's own translations (standard buttons, file choosers, text-field menus) for the
/// user's Chinese locale, else for zh_CN since the window speaks Chinese whatever the locale:
/// "qtbase_<locale>.qm" from Qt's translations folder (Debian: qt6-translations-l10n). False
/// when none could be loaded; the standard texts then stay English.
bool install_qt_translations(QCoreApplication& app);

/// Starts the window (self-test when `start.selftest_path` is set) and returns its exit status.
int run_window(int& argc, char** argv, const WindowStart& start);

}  // namespace velmora
