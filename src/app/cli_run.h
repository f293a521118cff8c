// The command-line run: one pass from a folder of screenshots to the outputs, with its console
// lines and exit status.
#pragma once

#include <string>
#include <vector>

namespace velmora {

/// Runs the command-line mode with its arguments (without --cli); returns the exit status.
int run_cli(const std::vector<std::string>& args);

}  // namespace velmora
