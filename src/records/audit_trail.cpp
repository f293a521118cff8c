/*
 * Writes one JSON line per export to an append-only log, tying the output file to the digests of
 * its sources. The export call hashes sources that have no digest yet, builds the record, appends
 * it and then shortens the log if it has grown too long. The append must succeed before the log is
 * shortened. Failures do not reach the caller as exceptions: hashing gives empty text, and a
 * record that could not be written is flagged in the returned entry and logged.
 */
#include "records/audit_trail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/locations.h"
#include "core/logging.h"
#include "core/money.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// 1 MiB per read, so hashing a large file needs no more memory than a small one.
constexpr std::size_t HASH_BLOCK = 1 << 20;

using DigestCtx = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

// High half first, two digits per byte: a 32-byte SHA-256 gives 64 characters.
std::string hex_of(const unsigned char* bytes, unsigned len) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// Ends the digest; the context takes no more data unless it is initialised again.
std::string finish_hex(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx, md, &len) != 1) return {};
  return hex_of(md, len);
}

// Length of the valid UTF-8 sequence at `s[i]`, or 0 when the byte there starts none.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
  // Plain `char` may be signed, and the range checks below need values from 0 to 255.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  char32_t cp = 0;
  // The lead byte sets the length and gives the first bits. C3 A9 starts with 3, and the loop
  // below makes (3 << 6) | 0x29 = 0xE9. C0, C1 and F5 upwards cannot start a valid sequence.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is invalid, and this check also keeps the loop
  // inside the string.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses values written with more bytes than needed, such as E0 80 80 for 0, and those above
  // 0x10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  // Surrogates are not characters in UTF-8: ED A0 80 decodes to 0xD800 and is refused.
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

// The text with every byte that does not belong to a valid UTF-8 sequence dropped.
std::string drop_invalid_utf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) {
      // Skips a single byte, so a good character right after a broken one survives: E4 41 becomes
      // "A".
      ++i;
      continue;
    }
    out.append(s, i, n);
    i += n;
  }
  return out;
}

std::string host_name() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return u.nodename;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the data; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends one line; a partly written line is cut off again so the file never holds half a record.
bool append_line(const fs::path& file, const std::string& line) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // With `O_APPEND` each write goes to the current end of the file, with no seek needed.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  // The size before writing is also the point the file is cut back to if the write fails.
  bool ok = ::fstat(fd, &st) == 0;
  std::string bytes;
  if (ok && st.st_size > 0) {
    // A line left unfinished by an earlier crash must not swallow this record.
    char last = '\n';
    // The log descriptor is write-only, so reading the last byte needs a second one. If that
    // fails, the line is assumed to be complete.
    const int rfd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd >= 0) {
      if (::pread(rfd, &last, 1, st.st_size - 1) != 1) last = '\n';
      ::close(rfd);
    }
    // A file ending in `{"a":1` first gets a line end, so the new record starts on its own line.
    if (last != '\n') bytes.push_back('\n');
  }
  bytes += line;
  if (ok && !write_all(fd, bytes)) {
    ok = false;
    if (::ftruncate(fd, st.st_size) != 0) {
      // Nothing more can be done; the reader skips lines that are not JSON.
    }
  }
  // `EINVAL` means the target does not support syncing, which is not counted as a failed write.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Keeps the newest half of the file once it holds more than MAX_AUDIT_LINES lines.
void roll(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  std::string block(HASH_BLOCK, '\0');
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return;
  std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // A last line without a line end counts too.
  if (!text.empty() && text.back() != '\n') ++lines;
  if (lines <= static_cast<std::size_t>(MAX_AUDIT_LINES)) return;
  const std::size_t keep = MAX_AUDIT_LINES / 2;
  // Walk back over `keep` line ends (the final one closes the last line).
  std::size_t pos = text.size();
  // Stepping over the final line end makes the count right. For "a\nb\nc\n" with `keep` 2, the
  // search starts at 5, finds 3 and then 1, and the text from 2 on, "b\nc\n", is kept.
  if (!text.empty() && text.back() == '\n') --pos;
  for (std::size_t seen = 0; seen < keep; ++seen) {
    const std::size_t nl = pos == 0 ? std::string::npos : text.rfind('\n', pos - 1);
    if (nl == std::string::npos) return;  // cannot happen with more lines than `keep`
    pos = nl;
  }
  try {
    atomic_write_bytes(file, std::string_view(text).substr(pos + 1));
  } catch (const std::exception& e) {
    // The new record is already in the log, so a failed cut is logged and does not mark the entry
    // as unwritten.
    get_logger("records")->warn("审计记录裁剪失败：{}", e.what());
  }
}

}  // namespace

fs::path audit_file_path() { return app_support_dir() / AUDIT_FILE; }

// Empty text means the file could not be read to its end; a partial digest is not returned. An
// empty file still has a normal 64-digit digest.
std::string sha256_file(const fs::path& path) {
  if (path.empty()) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  DigestCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::string result;
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1) {
    std::string block(HASH_BLOCK, '\0');
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n)) != 1) {
        ok = false;
        break;
      }
    }
    if (ok) result = finish_hex(ctx.get());
  }
  ::close(fd);
  return result;
}

std::string source_digest(const ShotItem& item) {
  // A digest already on the item is used without opening the file.
  return item.digest.empty() ? sha256_file(item.path) : item.digest;
}

std::vector<ShotItem> with_source_digests(std::span<const ShotItem> items) {
  // Works on a copy, so the caller's items do not gain digests.
  std::vector<ShotItem> out(items.begin(), items.end());
  for (auto& item : out)
    if (item.digest.empty()) item.digest = sha256_file(item.path);
  return out;
}

std::string source_fingerprint(std::span<const ShotItem> items) {
  std::vector<const ShotItem*> sorted;
  sorted.reserve(items.size());
  for (const auto& item : items) sorted.push_back(&item);
  // Sorting by path makes the result independent of list order. Items with equal paths keep their
  // given order, which can still affect it.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ShotItem* a, const ShotItem* b) { return a->path < b->path; });
  DigestCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  for (const ShotItem* item : sorted) {
    const std::string path = drop_invalid_utf8(item->path);
    const std::string size = std::to_string(std::max<std::int64_t>(0, item->size_bytes));
    // A source that cannot be read adds an empty digest, and the fingerprint is still produced.
    const std::string digest = source_digest(*item);
    for (const std::string* part : {&path, &size, &digest})
      if (EVP_DigestUpdate(ctx.get(), part->data(), part->size()) != 1) return {};
  }
  return finish_hex(ctx.get());
}

AuditEntry log_export(const std::string& action, const std::string& path, std::span<const ShotItem> given,
                      double total, int pages, const std::string& batch) {
  AuditEntry entry;
  try {
    // Filling the digests once lets the source list and the fingerprint share them, instead of
    // reading each readable file twice.
    const std::vector<ShotItem> items = with_source_digests(given);
    Json sources = Json::array();
    for (const auto& item : items)
      sources.push_back(Json{{"path", item.path},
                             {"size", std::max<std::int64_t>(0, item.size_bytes)},
                             {"sha256", item.digest}});
    std::error_code ec;
    const bool exists = !path.empty() && fs::exists(path, ec);
    // A reference into the result, so the caller gets the record even when appending it fails.
    Json& r = entry.record;
    r = Json::object();
    r["time"] = local_time_text();
    r["action"] = action;
    r["batch"] = batch;
    r["pdf"] = path;
    r["pdf_sha256"] = exists ? sha256_file(path) : std::string();
    r["pages"] = pages;
    r["count"] = items.size();
    // NaN and infinity are recorded as 0.0, since JSON has no number for them.
    r["total"] = std::isfinite(total) ? round_cents(total) : 0.0;
    r["source_fingerprint"] = source_fingerprint(items);
    r["sources"] = std::move(sources);
    r["host"] = host_name();

    const fs::path file = audit_file_path();
    // Compact output escapes line ends inside strings, so a record takes exactly one line, which
    // the line count in `roll` depends on.
    entry.written = append_line(file, dump_json(r, -1) + "\n");
    if (entry.written) roll(file);
  } catch (const std::exception& e) {
    entry.written = false;
    get_logger("records")->warn("审计记录未写入：{}", e.what());
    return entry;
  }
  // `append_line` reports failure by returning false, not by throwing, so that case needs its own
  // warning.
  if (!entry.written) get_logger("records")->warn("审计记录未写入：{}", audit_file_path().string());
  return entry;
}

std::string audit_status_note(const AuditEntry& entry) { return entry.written ? "" : AUDIT_NOT_WRITTEN; }

}  // namespace velmora
