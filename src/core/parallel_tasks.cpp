/*
 * Threads, the caller among them, take the next task index from a shared atomic counter until it
 * reaches count. With one worker or one task the loop runs in the caller and an exception leaves
 * directly.
 */
#include "core/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

unsigned worker_threads(unsigned requested, unsigned limit) {
  if (requested > 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the core count is unknown, hence the lower bound of 1.
  return std::clamp(cores, 1u, std::max(1u, limit));
}

void run_parallel(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& task) {
  const std::size_t threads = std::min<std::size_t>(workers, count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto run = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        task(i);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        // Moving the counter to the end makes the other threads stop at their next fetch; tasks
        // already running finish.
        next.store(count);
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
  for (auto& h : helpers) h.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace velmora
