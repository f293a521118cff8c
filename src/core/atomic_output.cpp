/*
 * Writes files so that the target name never shows half-written content: bytes go to a temporary
 * file in the target's own folder, which is then renamed into place. AtomicFile does this in steps
 * (write, then commit or abort), and the atomic_ functions wrap it or the same helpers for whole
 * buffers and for savers that need a path. Placing either replaces the target or moves on to a
 * numbered name. The rest finds free names, fits names into the byte limit and sweeps up leftover
 * temporary files.
 */
#include "core/atomic_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "core/text_utf8.h"
#include "core/tunables.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A temporary suffix longer than this (an odd "extension" of a long name) would eat the name's
// byte budget; such targets get the neutral ".tmp".
constexpr std::size_t SUFFIX_MAX = 32;

std::string default_suffix(const fs::path& target, const std::string& fallback) {
  const std::string ext = target.extension().string();
  return ext.empty() || ext.size() > SUFFIX_MAX ? fallback : ext;
}

// The longest prefix of `text` of at most `limit` bytes that does not cut a UTF-8 character.
std::string utf8_prefix_bytes(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Steps back from the limit while the first byte left out is a continuation byte. With a limit
  // of 4, two 3-byte characters are cut at 3, because bytes 4 and 5 belong to the second one.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Splits a file name at its last dot: ("a.tar", ".gz"); a name without a dot has no extension.
std::pair<std::string, std::string> split_name(const std::string& name) {
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension: ".profile" is all stem, so a number goes after it.
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// Leftovers of killed runs go the first time this process writes into a folder.
void clean_folder_once(const fs::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    // The lock covers only the set, so other threads do not wait while a folder is being swept.
    std::lock_guard lock(mutex);
    if (!cleaned.insert(folder.string()).second) return;
  }
  remove_stale_temp_files(folder);
}

// The mode a plainly created file would get: 0666 less the process's umask, read from /proc so that
// no other thread ever sees a changed umask. mkstemp's 0600 would leave exported PDFs and images
// unreadable to everyone but their writer.
mode_t new_file_mode() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  // Used when /proc cannot be read or has no Umask line; 0666 less 022 gives 0644.
  mode_t mask = 022;
  if (status) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

// A replaced file keeps its permissions; a new one gets what the umask allows.
void give_mode(int fd, const fs::path& target) {
  struct stat existing {};
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                          ? (existing.st_mode & 07777)
                          : new_file_mode();
  ::fchmod(fd, mode);
}

// Creates the folder and an exclusive temporary file; returns its descriptor.
int make_temp(const fs::path& target, const std::string& suffix, fs::path& temp) {
  // The temporary file must lie beside the target, because a rename cannot cross file systems.
  fs::path folder = fs::absolute(target).parent_path();
  fs::create_directories(folder);
  clean_folder_once(folder);
  const std::string safe_suffix = suffix.size() > SUFFIX_MAX ? ".tmp" : suffix;
  std::string templ = (folder / (std::string(TEMP_PREFIX) + "XXXXXX" + safe_suffix)).string();
  // mkstemps overwrites the six X in place, so it needs a writable, null-terminated copy, and the
  // suffix length tells it where they end.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const int fd = ::mkstemps(buf.data(), static_cast<int>(safe_suffix.size()));
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "无法创建临时文件：" + folder.string());
  temp = fs::path(buf.data());
  give_mode(fd, target);
  return fd;
}

// rename swaps the name in one step: a reader opening the target finds either the old file or the
// finished new one.
void rename_over(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "无法写入：" + to.string());
}

}  // namespace

// File systems without RENAME_NOREPLACE get a hard link (which also refuses a taken name), and
// those without hard links an exclusively created placeholder that the rename then replaces.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These three codes mean that the call or its flag is not supported here, so the next method is
  // tried; anything else is a real failure.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    throw std::system_error(errno, std::generic_category(), "无法写入：" + to.string());
  // link fails when the name is taken, so test and claim are one step. Until the unlink, both
  // names lead to the same finished file.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // O_EXCL claims the name with an empty file, so the replacing rename below lands on this
  // placeholder and not on someone else's file.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category(), "无法写入：" + to.string());
  }
  ::close(fd);
  rename_over(from, to);
  return true;
}

namespace {

// Puts the finished temporary file in place; returns where it went.
fs::path place(const fs::path& temp, const fs::path& target, OnExisting existing) {
  const fs::path fitted = fit_path(target);
  if (existing == OnExisting::replace) {
    rename_over(temp, fitted);
    return fitted;
  }
  const auto [stem, ext] = split_name(target.filename().string());
  // The first turn, one below INDEX_START, tries the plain name; later turns append _INDEX_START
  // and upwards. Trying the rename itself, instead of asking first whether the name is free,
  // leaves no gap in which another process could take it.
  for (int i = INDEX_START - 1; i < INDEX_LIMIT; ++i) {
    const fs::path candidate =
        i < INDEX_START ? fitted : target.parent_path() / fit_file_name(stem, "_" + std::to_string(i) + ext);
    if (rename_no_replace(temp, candidate)) return candidate;
  }
  throw std::system_error(EEXIST, std::generic_category(), "无法写入（没有空闲的文件名）：" + target.string());
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& target, const std::string& suffix, OnExisting existing)
    : target_(fs::absolute(target)), existing_(existing) {
  fd_ = make_temp(target_, suffix.empty() ? default_suffix(target_, ".tmp") : suffix, temp_);
}

// Does nothing after a commit, since done_ is set by then; on any other way out, an exception
// included, it discards the temporary file.
AtomicFile::~AtomicFile() { abort(); }

void AtomicFile::write(std::string_view bytes) {
  if (done_ || fd_ < 0) throw std::logic_error("AtomicFile: write after close");
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may take only part of the bytes or be interrupted by a signal, so the loop goes on from
  // where it stopped.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "写入失败：" + target_.string());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  written_ += bytes.size();
}

fs::path AtomicFile::commit() {
  if (done_) throw std::logic_error("AtomicFile: commit after close");
  // The data is forced to disk before the rename, so that a crash is less likely to leave the new
  // name on an incomplete file.
  try {
    ::fsync(fd_);  // a failure to force to disk is not fatal
    const int fd = fd_;
    // Cleared before close, because the descriptor is given up even when close fails; otherwise
    // abort would close it a second time.
    fd_ = -1;
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "写入失败：" + target_.string());
    target_ = place(temp_, target_, existing_);
    done_ = true;
    return target_;
  } catch (...) {
    abort();
    throw;
  }
}

// Can be called repeatedly and at any stage. It also sets done_, so a later write or commit throws
// logic_error.
void AtomicFile::abort() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!done_) {
    std::error_code ec;
    fs::remove(temp_, ec);
    done_ = true;
  }
}

void atomic_output(const fs::path& path, const std::function<void(std::ostream&)>& writer, const std::string& suffix) {
  AtomicFile file(path, suffix);
  // The whole output is held in memory first. If the writer throws, nothing has reached the target
  // and the destructor of file removes the temporary file.
  std::ostringstream buffer;
  writer(buffer);
  file.write(buffer.view());
  file.commit();
}

fs::path atomic_write_bytes(const fs::path& path, std::string_view bytes, OnExisting existing) {
  AtomicFile file(path, "", existing);
  file.write(bytes);
  return file.commit();
}

fs::path atomic_write_text(const fs::path& path, std::string_view text, OnExisting existing) {
  AtomicFile file(path, default_suffix(path, ".json"), existing);
  file.write(text);
  return file.commit();
}

// For savers that open the file themselves. The temporary file already exists, empty and closed,
// when save is called, and save must leave its result under exactly that path, since this is what
// gets renamed.
fs::path atomic_save_path(const fs::path& path, const std::function<void(const fs::path&)>& save,
                          const std::string& suffix, OnExisting existing) {
  const fs::path target = fs::absolute(path);
  fs::path temp;
  const int fd = make_temp(target, suffix.empty() ? default_suffix(target, ".tmp") : suffix, temp);
  ::close(fd);
  try {
    save(temp);
    return place(temp, target, existing);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

std::vector<fs::path> find_leftover_temp_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A folder that is missing or cannot be read sets ec, which ends the loop with what was found so
  // far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(TEMP_PREFIX, 0) == 0) out.push_back(it->path());
  }
  return out;
}

int remove_stale_temp_files(const fs::path& folder, std::chrono::seconds age) {
  int removed = 0;
  const auto now = fs::file_time_type::clock::now();
  for (const fs::path& p : find_leftover_temp_files(folder)) {
    std::error_code ec;
    const auto status = fs::symlink_status(p, ec);
    if (ec || !fs::is_regular_file(status)) continue;
    const auto changed = fs::last_write_time(p, ec);
    // A younger file may belong to a writer that is still running, so it stays.
    if (ec || now - changed < age) continue;
    if (fs::remove(p, ec)) ++removed;
  }
  return removed;
}

// Lengths are in bytes, not characters. The stem gives way so that the number and extension in the
// tail survive; only a tail that fills the limit alone is cut itself, and then the stem is
// dropped.
std::string fit_file_name(const std::string& stem, const std::string& tail) {
  if (stem.size() + tail.size() <= FILE_NAME_MAX) return stem + tail;
  if (tail.size() >= FILE_NAME_MAX) return utf8_prefix_bytes(tail, FILE_NAME_MAX);
  return utf8_prefix_bytes(stem, FILE_NAME_MAX - tail.size()) + tail;
}

fs::path fit_path(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.size() <= FILE_NAME_MAX) return path;
  auto [stem, ext] = split_name(name);
  // So long an "extension" is treated as part of the stem, which lets the cut fall inside it.
  if (ext.size() > SUFFIX_MAX) {
    stem = name;
    ext.clear();
  }
  return path.parent_path() / fit_file_name(stem, ext);
}

namespace {
bool exists_any(const fs::path& p) {
  std::error_code ec;
  // Looks at the link itself, so a dangling symbolic link also counts as a taken name.
  return fs::exists(fs::symlink_status(p, ec));
}
}  // namespace

// Only looks for a free name and reserves nothing, so the answer holds for the moment of the
// check. When every index is in use, the process id takes its place.
fs::path unique_path(const fs::path& path_in) {
  const fs::path path = fit_path(path_in);
  if (!exists_any(path)) return path;
  const auto [stem, ext] = split_name(path_in.filename().string());
  for (int i = INDEX_START; i < INDEX_LIMIT; ++i) {
    fs::path c = path.parent_path() / fit_file_name(stem, "_" + std::to_string(i) + ext);
    if (!exists_any(c)) return c;
  }
  return path.parent_path() / fit_file_name(stem, "_" + std::to_string(::getpid()) + ext);
}

fs::path unique_dir(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return path;
  for (int i = INDEX_START; i < INDEX_LIMIT; ++i) {
    fs::path c = path.string() + "_" + std::to_string(i);
    if (!fs::is_directory(c, ec)) return c;
  }
  return path.string() + "_" + std::to_string(::getpid());
}

fs::path unique_in_dir(const fs::path& folder, const std::string& stem, std::string extension,
                       const std::set<std::string>& taken) {
  if (!extension.empty() && extension.front() != '.') extension = "." + extension;
  // Names in taken count as used even without a file on disk, so a caller can plan several names
  // before writing any of them.
  auto free = [&](const std::string& name) { return !taken.count(name) && !exists_any(folder / name); };
  if (free(fit_file_name(stem, extension))) return folder / fit_file_name(stem, extension);
  for (int i = INDEX_START; i < INDEX_LIMIT; ++i) {
    const std::string name = fit_file_name(stem, "_" + std::to_string(i) + extension);
    if (free(name)) return folder / name;
  }
  return folder / fit_file_name(stem, "_" + std::to_string(::getpid()) + extension);
}

std::string safe_stem(const std::string& text, std::size_t limit) {
  std::string s;
  for (char c : text)
    if (std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos) s += c;
  s = strip_chars(s, " \t\r\n\f\v");
  s = strip_chars(s, ".");
  s = cut_chars(s, limit);
  return s.empty() ? "图" : s;
}

}  // namespace velmora
