// The task runner and the status line: one task at a time on a worker thread, later requests
// queued one per slot, progress and the end of a task posted to the main thread in the order the
// worker sent them, and the tones, pill and light that report them.
#include <QApplication>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include "core/logging.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/factories.h"
#include "ui/shell/ui_text.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/green_progress_bar.h"
#include "ui/shell/panel_views.h"
#include "ui/shell/pill_tones.h"
#include "ui/shell/status_light.h"

namespace velmora {

namespace {

// Replaces only the first "%s"; a pattern without one comes back unchanged.
std::string format(const char* pattern, const std::string& a) {
  std::string out = pattern;
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, a);
  return out;
}

// "std::runtime_error" rather than the compiler's mangled name.
std::string type_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it is released with free rather than
  // delete. On failure it returns null, which free accepts, and the mangled name is used instead.
  char* plain = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && plain ? plain : type.name();
  std::free(plain);
  return out;
}

std::string first_line(const std::string& text) {
  const auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

// Builds a mode string in the order `ls -l` prints it, then the owner: a folder with mode 0750
// gives "drwxr-x---，属于 " and the user name. Links are followed, so the target is described. A path
// that is absent or cannot be examined gives an empty string, and friendly_error then leaves the
// mode out.
std::string permission_text(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return {};
  using std::filesystem::perms;
  const std::filesystem::perms p = status.permissions();
  std::string text = status.type() == std::filesystem::file_type::directory ? "d" : "-";
  const std::pair<perms, char> bits[] = {{perms::owner_read, 'r'},  {perms::owner_write, 'w'},  {perms::owner_exec, 'x'},
                                         {perms::group_read, 'r'},  {perms::group_write, 'w'},  {perms::group_exec, 'x'},
                                         {perms::others_read, 'r'}, {perms::others_write, 'w'}, {perms::others_exec, 'x'}};
  for (const auto& [bit, letter] : bits) text += (p & bit) != perms::none ? letter : '-';
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // A user id without a passwd entry gives null; the bare number is shown then.
    const passwd* owner = ::getpwuid(info.st_uid);
    text += "，属于 " + (owner ? std::string(owner->pw_name) : std::to_string(info.st_uid));
  }
  return text;
}

// Text without one of the three permission phrases is returned unchanged, so any error can be
// passed through here. `folder` is only the fallback for an error that names no path.
std::string friendly_error(const std::string& text, const std::string& folder) {
  const bool denied = text.find("Permission denied") != std::string::npos ||
                      text.find("Operation not permitted") != std::string::npos ||
                      text.find("PermissionError") != std::string::npos;
  if (!denied) return text;
  // A file system error names the path it stopped at in brackets: a sub-folder or file of the
  // chosen folder may be the one that is closed.
  std::string path = folder;
  if (const auto open = text.rfind(" ["); open != std::string::npos && text.back() == ']') {
    // Skips the two characters " [" and drops the closing "]": for "x [/a]" the size is 6 and
    // `open` is 1, so two characters from index 3 give "/a".
    path = text.substr(open + 2, text.size() - open - 3);
    if (const auto second = path.find("] ["); second != std::string::npos) path.resize(second);
  }
  const std::string where = path.empty() ? std::string("这个文件夹") : "「" + path + "」";
  const std::string mode = path.empty() ? std::string() : permission_text(path);
  return "没有权限读取" + where + (mode.empty() ? std::string() : "（权限 " + mode + "）") + "。\n\n" +
         "1. 在终端里用 ls -ld 查看它的权限，确认当前用户可以读取（需要 r 和 x 权限）；\n" +
         "2. 用 chmod u+rx 给自己加上读取权限，或把截图复制到自己的文件夹里再导入。";
}

void AppController::set_status(const std::string& text, const std::string& tone, bool background) {
  // During the hold a background message is dropped, not postponed: the stored text, the label and
  // the signal all stay as they were. Foreground messages ignore the hold.
  if (background && std::chrono::steady_clock::now() < tasks.status_hold_until) return;
  status_text_ = text;
  status_tone_ = tone;
  if (auto* status = control_as<QLabel>("status")) {
    // At most two lines; a longer message ends in "…" with the whole of it as the tool tip.
    set_fitted_text(status, qs(text), 2);
    QPalette p = status->palette();
    // The tone's colour is worked out from the application's palette, because the label's own
    // palette still carries the colour of the previous tone.
    p.setColor(QPalette::WindowText, tone_text_colour(tone, QApplication::palette()));
    status->setPalette(p);
  }
  if (auto* pill = control_as<PillView>("status_pill")) {
    const auto band = tone_band_colour(tone);
    pill->set_colors(band, band ? std::optional<QColor>(tone_edge_colour(*band)) : std::nullopt);
  }
  emit status_changed(qs(text));
}

void AppController::ok(const std::string& text) {
  // Keeps progress and preview messages from replacing this text for three seconds. The call below
  // is not a background one, so the hold does not stop it.
  tasks.status_hold_until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  set_status(text, "normal");
  set_light("ok");
}

void AppController::warn(const std::string& text) {
  tasks.status_hold_until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  set_status(text, "warn");
  set_light("warn");
}

void AppController::show_red_toast(const std::string& text) {
  set_status(text, "error");
  set_light("error");
}

void AppController::set_light(const std::string& state) {
  light_state_ = state;
  if (auto* light = control_as<StatusLight>("light")) light->set_state(state);
  emit light_changed(qs(state));
}

std::string AppController::status_text() const { return status_text_; }
std::string AppController::light_state() const { return light_state_; }

void AppController::busy_notice(const std::string& what) {
  if (!tasks.current_task.empty()) {
    warn(busy_title(tasks.current_task) + "，稍等它做完再点「" + what + "」");
  } else {
    warn(format("正在处理上一件事，稍等一下再点「%s」", what));
  }
  // warn() has just switched the light to "warn"; a task is still running, so it goes back to
  // "busy". This has to come after the warning.
  set_light("busy");
}

void give_way_to_the_window() {
  // Linux sets a nice value per thread: PRIO_PROCESS with a thread id changes only that thread.
  const auto self = static_cast<id_t>(::syscall(SYS_gettid));
  // getpriority can return -1 as a real nice value, so only errno, cleared beforehand, tells a
  // failure apart.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  // Nice 0 becomes 10, and 12 stops at 19, the weakest priority Linux has.
  if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(19, now + 10));
}

// Adds "正在" only where the name lacks it: "导出" becomes "正在导出", while "正在导出" stays as it is.
std::string busy_title(const std::string& task) {
  if (task.empty()) return "正在处理";
  return task.rfind("正在", 0) == 0 ? task : "正在" + task;
}

// Reads `tasks.busy` and `tasks.current_task`, so callers must update both before calling it.
void AppController::set_export_buttons_busy() {
  const std::vector<std::pair<const char*, const char*>> buttons{{"export_pdf", "一键导出 PDF（原生分辨率）"},
                                                                 {"export_png", "导出分页图"}};
  for (const auto& [key, idle_title] : buttons) {
    auto* button = control_as<QPushButton>(key);
    if (!button) continue;
    button->setEnabled(!tasks.busy);
    // The wide PDF button says what runs; the narrow page-image button keeps its own title.
    const bool wide = std::string(key) == "export_pdf";
    button->setText(tasks.busy && wide ? qs(busy_title(tasks.current_task) + "…") : qs(idle_title));
    button->setToolTip(tasks.busy ? qs(busy_title(tasks.current_task) + "，完成后即可导出") : QStringLiteral("把当前排版导出成文件"));
  }
}

// Starts the task at once, or queues it while another runs. Call it on the main thread, since the
// task state has no lock.
void AppController::run_task(const std::string& name, TaskWorker worker, TaskCompletion completion,
                             const std::string& key) {
  if (tasks.busy) {
    const std::string slot = key.empty() ? name : key;
    // A newer request for the same slot replaces the waiting one and goes to the back of the
    // queue. The replaced task's worker and completion never run.
    std::erase_if(tasks.queue, [&](const QueuedTask& entry) { return entry.slot == slot; });
    tasks.queue.push_back({name, std::move(worker), std::move(completion), slot});
    set_status("已排队：" + name + "（等当前任务完成）", "normal", true);
    emit task_queued(qs(name));
    return;
  }
  tasks.busy = true;
  tasks.current_task = name;
  set_export_buttons_busy();
  tasks.running_completion = std::move(completion);
  set_light("busy");
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (tasks.thread.joinable()) tasks.thread.join();
  // Messages are posted to this object from the one worker thread, so they arrive in order.
  tasks.thread = std::thread([this, name, worker = std::move(worker)] {
    give_way_to_the_window();
    // Called on the worker thread: the values are copied into a queued call, so widgets are
    // touched only on the main thread.
    const ProgressFn progress = [this, name](int done, int total, const std::string& text) {
      QMetaObject::invokeMethod(
          this, [this, done, total, text, name] { task_progress(done, total, text, name); }, Qt::QueuedConnection);
    };
    std::any result;
    std::optional<std::string> error;
    // An exception leaving the thread's function would end the whole program, so every one is
    // turned into text for task_finished.
    try {
      result = worker(progress);
    } catch (const std::exception& failure) {
      // typeid on the reference gives the thrown object's own type, so the text reads like
      // "std::runtime_error: message".
      error = type_name(typeid(failure)) + ": " + failure.what();
    } catch (...) {
      error = std::string("unknown: 未知错误");
    }
    // Posted after the worker has returned, so progress it reported from this thread is handled
    // before the task ends.
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result), error] { task_finished(result, error, {}); }, Qt::QueuedConnection);
  });
}

void AppController::task_progress(int done, int total, const std::string& text, const std::string& name) {
  if (auto* bar = control_as<GreenProgressBar>("progress")) {
    bar->set_busy(true);
    // A total of 0 divides by 1 instead, and a count beyond the total stops at a full bar; 3 of 12
    // gives 0.25.
    bar->set_value(std::min(1.0, double(done) / std::max(1, total)));
  }
  char counts[64];
  std::snprintf(counts, sizeof counts, "… %d / %d  ", done, total);
  set_status((name.empty() ? std::string("处理中") : name) + counts + text, "normal", true);
}

void AppController::task_finished(std::any result, std::optional<std::string> error, std::string trace) {
  // The thread posts this call as its last step, so the join hardly waits.
  if (tasks.thread.joinable()) tasks.thread.join();
  const std::string name = tasks.current_task;
  // The state is released before the completion runs, so a completion that calls run_task starts
  // its task instead of queueing it.
  tasks.busy = false;
  tasks.current_task.clear();
  set_export_buttons_busy();
  if (auto* bar = control_as<GreenProgressBar>("progress")) {
    bar->set_busy(false);
    bar->set_value(0.0);
  }
  // Moved into a local first: a task started from inside the completion stores its own step in the
  // member, which must not replace the function being executed.
  TaskCompletion completion = std::move(tasks.running_completion);
  tasks.running_completion = nullptr;
  if (error) {
    // The preview's completion normally resets this, but no completion runs after an error; left
    // set, it would make render_preview postpone every later request.
    preview.running = false;
    const std::string friendly = friendly_error(*error, project.src_dir);
    set_status("出错了：" + first_line(friendly), "normal");
    set_light("error");
    // A failure to log must not keep the alert and task_ended from following.
    try {
      get_logger("ui")->error("{} 失败：{} {}", name, *error, trace);
    } catch (...) {
    }
    std::fprintf(stderr, "%s 失败：%s\n", name.c_str(), error->c_str());
    alert("处理失败", friendly, "知道了");
    emit task_ended(qs(name), false);
    return;  // queued tasks wait for the next task that ends normally
  }
  if (completion) {
    try {
      completion(std::move(result));
    } catch (const std::exception& failure) {
      show_red_toast(std::string("出错了：") + failure.what());
    }
  }
  emit task_ended(qs(name), true);
  // With tasks still queued the flag stays set, and the preview is scheduled at the end of a later
  // task, once the queue is empty.
  if (preview.pending && tasks.queue.empty()) {
    preview.pending = false;
    schedule_preview();
  }
  // The completion or a task_ended handler may already have started a task; the queue then waits
  // for that one to end. Only one entry is taken each time.
  if (!tasks.busy && !tasks.queue.empty()) {
    QueuedTask next = std::move(tasks.queue.front());
    tasks.queue.pop_front();
    run_task(next.name, std::move(next.worker), std::move(next.completion), next.slot);
  }
}

}  // namespace velmora
