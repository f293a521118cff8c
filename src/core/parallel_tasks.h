// Independent tasks shared out over a few threads, for work whose results go to fixed places
// (an output slot per task), so what is produced never depends on the thread count.
#pragma once

#include <cstddef>
#include <functional>

namespace velmora {

/// Threads to use when the caller asks for `requested` (0: one per core), at most `limit`.
unsigned worker_threads(unsigned requested, unsigned limit = 4);

/// Runs task(0) .. task(count - 1) on up to `workers` threads, the caller's included; tasks are
/// handed out in index order. After a task throws no further task starts, and the first error is
/// rethrown once every thread has stopped.
void run_parallel(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task);

}  // namespace velmora
