// The console progress bar of the command-line run: one line rewritten in place.
#pragma once

#include <cstdio>
#include <string>

#include "core/progress.h"

namespace velmora {

/// "\r[####----...] done/total label" with a 28-character bar and the label cut and padded to 28.
std::string progress_bar_line(int done, int total, const std::string& label);
/// A callback that writes the bar to `out` and flushes at once.
ProgressFn console_progress(std::FILE* out = stdout);

}  // namespace velmora
