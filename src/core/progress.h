// Progress and cancellation callbacks shared by every long operation.
#pragma once

#include <functional>
#include <string>

namespace velmora {

/// Called with (done, total, label) as work advances.
using ProgressFn = std::function<void(int done, int total, const std::string& label)>;
/// Answers true when the caller wants the work to stop before the next item.
using StopFn = std::function<bool()>;

}  // namespace velmora
