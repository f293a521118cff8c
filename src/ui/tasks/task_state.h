// The task runner's working state: the one running task, the queue behind it, and the status
// line's hold. Tasks are started and finished on the main thread; only the worker itself runs on
// `thread`, and it touches none of this record.
#pragma once

#include <any>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "core/progress.h"

namespace velmora {

/// A worker runs off the main thread with a progress function and returns its result.
using TaskWorker = std::function<std::any(const ProgressFn& progress)>;
/// A completion step runs on the main thread with the worker's result.
using TaskCompletion = std::function<void(std::any result)>;

struct QueuedTask {
  std::string name;
  TaskWorker worker;
  TaskCompletion completion;
  std::string slot;  ///< the key, or the name when the key is empty
};

struct TaskState {
  /// A task runs.
  bool busy = false;
  /// The running task's name ("正在…").
  std::string current_task;
  /// Background messages do not replace the status text before this time.
  std::chrono::steady_clock::time_point status_hold_until{};
  /// Tasks waiting for the running one, at most one per slot.
  std::deque<QueuedTask> queue;
  /// The running task's completion step.
  TaskCompletion running_completion;
  std::thread thread;
  /// The closing message of the last scan ("已识别 …" or its warning).
  std::string last_scan_report;
  /// Counts drops, so that every drop queues as a task of its own.
  int drop_serial = 0;
};

}  // namespace velmora
