#include "core/trash.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "core/atomic_output.h"
#include "core/locations.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

std::optional<struct stat> lstat_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The device of `p`, or of its nearest ancestor that exists (the Trash may not exist yet).
std::optional<dev_t> device_of_nearest(fs::path p) {
  while (true) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return st.st_dev;
    if (!p.has_relative_path()) return std::nullopt;
    p = p.parent_path();
  }
}

bool make_private_dir(const fs::path& p) {
  if (::mkdir(p.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  const auto st = lstat_of(p);
  return st && S_ISDIR(st->st_mode);
}

// A Trash folder made ready with its files/ and info/; false when it cannot be.
bool prepare_trash(const fs::path& trash) {
  return make_private_dir(trash) && make_private_dir(trash / "files") && make_private_dir(trash / "info");
}

bool prepare_home_trash(const fs::path& trash) {
  std::error_code ec;
  fs::create_directories(trash.parent_path(), ec);
  return prepare_trash(trash);
}

// The top folder of the file system that holds `file` (its mount point).
fs::path top_dir_of(const fs::path& file, dev_t device) {
  fs::path top = file.parent_path();
  while (top.has_relative_path()) {
    struct stat st {};
    if (::stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device) break;
    top = top.parent_path();
  }
  return top;
}

// The Trash of the file system whose top folder is `top`: an administrator's shared .Trash (a real
// folder with the sticky bit) holds one folder per user; otherwise the user's own .Trash-$uid.
// Anything else there (a link, a file, someone else's folder) is not used.
std::optional<fs::path> top_dir_trash(const fs::path& top) {
  const std::string uid = std::to_string(::getuid());
  if (const auto shared = lstat_of(top / ".Trash");
      shared && S_ISDIR(shared->st_mode) && (shared->st_mode & S_ISVTX)) {
    const fs::path mine = top / ".Trash" / uid;
    if (prepare_trash(mine)) {
      const auto st = lstat_of(mine);
      if (st && S_ISDIR(st->st_mode) && st->st_uid == ::getuid()) return mine;
    }
  }
  const fs::path own = top / (".Trash-" + uid);
  if (!prepare_trash(own)) return std::nullopt;
  const auto st = lstat_of(own);
  if (!st || !S_ISDIR(st->st_mode) || st->st_uid != ::getuid()) return std::nullopt;
  return own;
}

std::string deletion_date(std::optional<std::time_t> when) {
  const std::time_t t = when ? *when : std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

std::string numbered_name(const fs::path& name, int n) {
  if (n == 1) return name.string();
  // A dot at the start names a hidden file, not an extension.
  const std::string stem = name.stem().string(), ext = name.extension().string();
  if (stem.empty()) return name.string() + "_" + std::to_string(n);
  return stem + "_" + std::to_string(n) + ext;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string trash_path_encode(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

fs::path home_trash_dir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return fs::path(data) / "Trash";
  // A relative HOME would put the Trash under the working folder: no Trash then.
  const fs::path home = home_dir();
  if (home.is_absolute() && home != "/") return home / ".local" / "share" / "Trash";
  return {};
}

TrashResult move_to_trash(const fs::path& path, std::optional<std::time_t> when) {
  TrashResult result;
  fs::path file = fs::absolute(path).lexically_normal();
  if (!file.has_filename()) file = file.parent_path();
  const auto st = lstat_of(file);
  if (!st) {
    result.reason = "找不到文件：" + file.string();
    return result;
  }

  fs::path trash;
  const fs::path home_trash = home_trash_dir();
  const auto home_device = home_trash.empty() ? std::nullopt : device_of_nearest(home_trash);
  if (home_device && *home_device == st->st_dev) {
    if (!prepare_home_trash(home_trash)) {
      result.reason = "无法建立废纸篓 " + home_trash.string() + "：" + std::strerror(errno) + "，文件没有删除";
      return result;
    }
    trash = home_trash;
  } else if (const auto top = top_dir_trash(top_dir_of(file, st->st_dev))) {
    trash = *top;
  } else {
    result.reason = "这个文件所在的磁盘上没有可用的废纸篓，文件没有删除：" + file.string();
    return result;
  }

  const std::string info_text = "[Trash Info]\nPath=" + trash_path_encode(file.string()) +
                                "\nDeletionDate=" + deletion_date(when) + "\n";
  for (int n = 1; n < 10000; ++n) {
    const std::string name = numbered_name(file.filename(), n);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const fs::path target = trash / "files" / name;
    // The info record is made first and exclusively: it is what reserves the name.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      result.reason = "无法写入废纸篓记录 " + info.string() + "：" + std::strerror(errno) + "，文件没有删除";
      return result;
    }
    const bool written = write_all(fd, info_text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
      ::unlink(info.c_str());
      result.reason = "无法写入废纸篓记录 " + info.string() + "，文件没有删除";
      return result;
    }
    if (lstat_of(target)) {
      ::unlink(info.c_str());
      continue;
    }
    try {
      if (!rename_no_replace(file, target)) {
        ::unlink(info.c_str());
        continue;
      }
    } catch (const std::system_error& error) {
      ::unlink(info.c_str());
      result.reason = std::string("移到废纸篓失败：") + error.code().message() + "，文件没有删除：" + file.string();
      return result;
    }
    result.moved = true;
    result.in_trash = target;
    result.info_file = info;
    return result;
  }
  result.reason = "废纸篓里没有空闲的文件名，文件没有删除：" + file.string();
  return result;
}

bool restore_from_trash(const fs::path& in_trash, const fs::path& original, std::string& reason) {
  try {
    if (!rename_no_replace(in_trash, original)) {
      reason = "原位置已有同名文件：" + original.string();
      return false;
    }
  } catch (const std::system_error& error) {
    reason = error.code().message();
    return false;
  }
  // The Trash's record of the file goes with it.
  std::error_code ignored;
  fs::remove(in_trash.parent_path().parent_path() / "info" / (in_trash.filename().string() + ".trashinfo"), ignored);
  return true;
}

}  // namespace velmora
