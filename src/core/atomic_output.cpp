#include "core/atomic_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "core/text_utf8.h"
#include "core/tunables.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

std::string default_suffix(const fs::path& target, const std::string& fallback) {
  const std::string ext = target.extension().string();
  return ext.empty() ? fallback : ext;
}

// Creates the folder and an exclusive temporary file; returns its descriptor.
int make_temp(const fs::path& target, const std::string& suffix, fs::path& temp) {
  fs::path folder = fs::absolute(target).parent_path();
  fs::create_directories(folder);
  std::string templ = (folder / (std::string(TEMP_PREFIX) + "XXXXXX" + suffix)).string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const int fd = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "无法创建临时文件：" + folder.string());
  temp = fs::path(buf.data());
  return fd;
}

void rename_over(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "无法写入：" + to.string());
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& target, const std::string& suffix) : target_(fs::absolute(target)) {
  fd_ = make_temp(target_, suffix.empty() ? default_suffix(target_, ".tmp") : suffix, temp_);
}

AtomicFile::~AtomicFile() { abort(); }

void AtomicFile::write(std::string_view bytes) {
  if (done_ || fd_ < 0) throw std::logic_error("AtomicFile: write after close");
  const char* p = bytes.data();
  std::size_t left = bytes.size();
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

void AtomicFile::commit() {
  if (done_) throw std::logic_error("AtomicFile: commit after close");
  try {
    ::fsync(fd_);  // a failure to force to disk is not fatal
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "写入失败：" + target_.string());
    rename_over(temp_, target_);
    done_ = true;
  } catch (...) {
    abort();
    throw;
  }
}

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
  std::ostringstream buffer;
  writer(buffer);
  file.write(buffer.view());
  file.commit();
}

void atomic_write_bytes(const fs::path& path, std::string_view bytes) {
  AtomicFile file(path);
  file.write(bytes);
  file.commit();
}

void atomic_write_text(const fs::path& path, std::string_view text) {
  AtomicFile file(path, default_suffix(path, ".json"));
  file.write(text);
  file.commit();
}

void atomic_save_path(const fs::path& path, const std::function<void(const fs::path&)>& save, const std::string& suffix) {
  const fs::path target = fs::absolute(path);
  fs::path temp;
  const int fd = make_temp(target, suffix.empty() ? default_suffix(target, ".tmp") : suffix, temp);
  ::close(fd);
  try {
    save(temp);
    rename_over(temp, target);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

std::vector<fs::path> find_leftover_temp_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(TEMP_PREFIX, 0) == 0) out.push_back(it->path());
  }
  return out;
}

namespace {
// Splits a file name at its last dot: ("a.tar", ".gz"); a name without a dot has no extension.
std::pair<std::string, std::string> split_name(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
}  // namespace

fs::path unique_path(const fs::path& path) {
  if (!exists_any(path)) return path;
  const auto [stem, ext] = split_name(path.filename().string());
  for (int i = INDEX_START; i < INDEX_LIMIT; ++i) {
    fs::path c = path.parent_path() / (stem + "_" + std::to_string(i) + ext);
    if (!exists_any(c)) return c;
  }
  return path.parent_path() / (stem + "_" + std::to_string(::getpid()) + ext);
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
  auto free = [&](const std::string& name) { return !taken.count(name) && !exists_any(folder / name); };
  if (free(stem + extension)) return folder / (stem + extension);
  for (int i = INDEX_START; i < INDEX_LIMIT; ++i) {
    const std::string name = stem + "_" + std::to_string(i) + extension;
    if (free(name)) return folder / name;
  }
  return folder / (stem + "_" + std::to_string(::getpid()) + extension);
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
