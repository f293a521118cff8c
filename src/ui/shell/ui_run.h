// Entry into the window: creates the application, the theme and the controller, runs the event
// loop and returns 0 when it ends. The only function of the window the program's entry calls.
#pragma once

#include "ui/shell/app_controller.h"

namespace velmora {

/// Starts the window (self-test when `start.selftest_path` is set) and returns its exit status.
int run_window(int& argc, char** argv, const WindowStart& start);

}  // namespace velmora
