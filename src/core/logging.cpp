/*
 * Writes log records through one sink shared by all loggers, and collects version details from
 * git. The first get_logger call picks the sink: a rotating file, else standard error, else one
 * that discards; later calls reuse it for each logger name. A record passes from its logger to the
 * sink, which formats it and flushes at once, so recent_lines, which reopens the file by name,
 * sees records already written. Build details are computed separately through short git runs and
 * kept for the life of the process.
 */
#include "core/logging.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <deque>
#include <fstream>
#include <mutex>
#include <typeinfo>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/null_sink.h>

#include "core/child_process.h"
#include "core/locations.h"
#include "core/text_utf8.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

const char* level_name(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::trace: return "NOTSET";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARNING";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    default: return "INFO";
  }
}

// "2026-01-02 03:04:05 INFO  [velmora.scan] message\n"
std::string format_record(const spdlog::details::log_msg& msg) {
  const std::time_t t = std::chrono::system_clock::to_time_t(msg.time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  std::string level = level_name(msg.level);
  // INFO is padded to five characters so it lines up with DEBUG and ERROR; WARNING and CRITICAL
  // are longer and are not cut.
  if (level.size() < 5) level.append(5 - level.size(), ' ');
  std::string line = std::string(when) + " " + level + " [" + std::string(msg.logger_name.begin(), msg.logger_name.end()) +
                     "] " + std::string(msg.payload.begin(), msg.payload.end()) + "\n";
  return line;
}

// Rotating file output with the backup names velmora.log.1 ... velmora.log.5.
class RotatingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
  explicit RotatingSink(fs::path file) : file_(std::move(file)) {
    out_ = std::fopen(file_.c_str(), "ab");
    if (!out_) throw std::runtime_error("cannot open log");
    std::error_code ec;
    // Append mode keeps the lines of earlier runs, so the count starts at the existing size;
    // starting at 0 would let the file outgrow the limit.
    size_ = fs::exists(file_, ec) ? fs::file_size(file_, ec) : 0;
  }
  ~RotatingSink() override {
    if (out_) std::fclose(out_);
  }

protected:
  // base_sink calls this with its mutex held, so the size check, rotation and write of one record
  // are not interleaved with another's.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string line = format_record(msg);
    // Rotation comes before the write: at 2,097,000 bytes a 200-byte line would reach 2,097,200,
    // over 2,097,152, so it opens the new file. The size_ > 0 test keeps one oversized line from
    // rotating an empty file.
    if (size_ + line.size() >= LOG_MAX_BYTES && size_ > 0) rotate();
    // When reopening failed, records are dropped. size_ then stays 0, so rotate is not entered
    // again with a null file.
    if (!out_) return;
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    size_ += line.size();
  }
  void flush_() override {
    if (out_) std::fflush(out_);
  }

private:
  void rotate() {
    std::fclose(out_);
    out_ = nullptr;
    std::error_code ec;
    const std::string base = file_.string();
    fs::remove(base + "." + std::to_string(LOG_BACKUP_COUNT), ec);
    // Counting down frees each target name before it is needed: 4 becomes 5, then 3 becomes 4,
    // down to 1 becoming 2. Counting up would overwrite the older backups with the newest.
    for (int i = LOG_BACKUP_COUNT - 1; i >= 1; --i) {
      const std::string from = base + "." + std::to_string(i);
      if (fs::exists(from, ec)) fs::rename(from, base + "." + std::to_string(i + 1), ec);
    }
    fs::rename(file_, base + ".1", ec);
    out_ = std::fopen(file_.c_str(), "ab");
    size_ = 0;
  }

  fs::path file_;
  std::FILE* out_ = nullptr;
  std::size_t size_ = 0;
};

class StderrSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string line = format_record(msg);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void flush_() override { std::fflush(stderr); }
};

// The mutex guards both the sink and the map; get_logger holds it for its whole lookup and
// creation, so two threads asking for one name get the same logger.
struct Registry {
  std::mutex mutex;
  spdlog::sink_ptr sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
  static Registry r;
  return r;
}

spdlog::sink_ptr make_sink() {
  try {
    fs::create_directories(log_dir());
    return std::make_shared<RotatingSink>(log_dir() / "velmora.log");
  } catch (...) {
  }
  try {
    return std::make_shared<StderrSink>();
  } catch (...) {
    return std::make_shared<spdlog::sinks::null_sink_mt>();
  }
}

std::string trimmed(const std::string& s) { return strip_chars(valid_utf8(s)); }

// Runs git in dir and returns its trimmed output; a failed run gives the same empty string as a
// run that printed nothing.
std::string git_output(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  ChildOptions o;
  o.argv = args;
  o.cwd = dir;
  o.timeout_seconds = 3.0;
  const ChildResult r = run_child(o);
  return r.ok() ? trimmed(r.out) : std::string();
}

}  // namespace

spdlog::level::level_enum level_from_env() {
  const char* v = std::getenv("VELMORA_LOG_LEVEL");
  std::string name = v ? strip_chars(v) : "";
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  if (name == "DEBUG") return spdlog::level::debug;
  if (name == "WARNING" || name == "WARN") return spdlog::level::warn;
  if (name == "ERROR") return spdlog::level::err;
  if (name == "CRITICAL" || name == "FATAL") return spdlog::level::critical;
  if (name == "NOTSET") return spdlog::level::trace;
  return spdlog::level::info;
}

fs::path log_dir() { return app_support_dir() / "logs"; }

std::shared_ptr<spdlog::logger> get_logger(const std::string& purpose) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.sink) r.sink = make_sink();
  const std::string name = purpose == "velmora" || purpose.empty() ? "velmora" : "velmora." + purpose;
  auto it = r.loggers.find(name);
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(name, r.sink);
  // The level is read when a logger is created; changing the variable later does not affect
  // loggers already in the map.
  logger->set_level(level_from_env());
  logger->flush_on(spdlog::level::trace);
  r.loggers[name] = logger;
  return logger;
}

std::vector<std::string> recent_lines(std::size_t limit) {
  std::ifstream in(log_dir() / "velmora.log", std::ios::binary);
  std::deque<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(valid_utf8(line));
    if (lines.size() > limit) lines.pop_front();
  }
  return {lines.begin(), lines.end()};
}

std::string describe_exception(const std::exception& error) {
  int status = 0;
  // typeid on a reference to a polymorphic class gives the object's own type, not std::exception.
  const char* mangled = typeid(error).name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string type = status == 0 && demangled ? demangled : mangled;
  // __cxa_demangle allocates with malloc, so the result is released with free, which accepts the
  // null of a failed call.
  std::free(demangled);
  if (const auto pos = type.rfind("::"); pos != std::string::npos) type = type.substr(pos + 2);
  return type + ": " + error.what();
}

BuildInfo compute_build_info(const fs::path& source_dir) {
  BuildInfo b;
  b.version = APP_VERSION;
  std::error_code ec;
  const bool have_dir = !source_dir.empty() && fs::is_directory(source_dir, ec);
  b.commit = have_dir ? git_output(source_dir, {"rev-parse", "--short", "HEAD"}) : "";
  if (b.commit.empty()) b.commit = "dev";
  b.dirty = have_dir && !git_output(source_dir, {"status", "--porcelain", "--untracked-files=no"}).empty();
  b.date = have_dir ? git_output(source_dir, {"log", "-1", "--format=%cd", "--date=format:%Y-%m-%d %H:%M"}) : "";
  b.text = "v" + b.version + " · " + b.commit;
  if (b.dirty) b.text += "（有未提交改动）";
  if (!b.date.empty()) b.text += " · " + b.date;
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  b.started = buf;
  return b;
}

const BuildInfo& build_info() {
  // An installed program asks no source tree (the one it was built in may be gone, or someone else's).
  static const BuildInfo info = compute_build_info(installed_lib_dir() ? fs::path() : fs::path(VELMORA_SOURCE_DIR));
  return info;
}

}  // namespace velmora
