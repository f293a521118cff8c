/*
 * Finds supported voucher files in a folder, wraps each path in a fresh item, and computes content
 * digests on request. A scan settles the recursion mode, collects paths by extension and file
 * type, then passes them to make_items, which reads only file metadata. Contents are read solely
 * by file_digest, which existing_digests calls for each item that passes its size filter. Failures
 * come back as empty results or a note on the item, and no state is shared between calls.
 */
#include "pipeline/folder_scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include <openssl/evp.h>

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 13> SUPPORTED = {".bmp", ".gif", ".pdf", ".heic", ".webp", ".png", ".tiff",
                                                   ".tif", ".jpg", ".jpeg", ".heif", ".jfif", ".ofd"};

bool hidden(const fs::path& p) {
  const std::string n = p.filename().string();
  return !n.empty() && n[0] == '.';
}

// The type test follows links, so a link to a regular file counts. A failed query yields false and
// the entry is passed over.
bool is_supported_file(const fs::directory_entry& e) {
  std::error_code ec;
  return !hidden(e.path()) && e.is_regular_file(ec) && is_image_file(e.path().filename().string());
}

}  // namespace

// Only the part from the last dot counts: "a.b.JPG" becomes ".jpg" and matches, while "scan."
// leaves "." and does not.
bool is_image_file(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  // Taking unsigned char matters for UTF-8 names: std::tolower has undefined behaviour for
  // negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(SUPPORTED.begin(), SUPPORTED.end(), ext) != SUPPORTED.end();
}

std::vector<ShotItem> scan_folder(const fs::path& folder, Recursion recursive) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return {};
  // Auto looks at the top level only. A single supported file there keeps the scan flat, even when
  // sub-folders hold more.
  if (recursive == Recursion::Auto) {
    recursive = Recursion::Yes;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (is_supported_file(*it)) {
        recursive = Recursion::No;
        break;
      }
  }
  std::vector<fs::path> paths;
  if (recursive == Recursion::No) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (is_supported_file(*it)) names.push_back(it->path().filename().string());
    // Byte order of UTF-8 equals code-point order.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) paths.push_back(folder / n);
  } else {
    // Top-down walk; hidden folders and links to folders are not entered; unreadable folders skipped.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::directory_entry& e = *it;
      std::error_code e2;
      if (e.is_directory(e2)) {
        // A link to a folder also passes is_directory, hence the explicit test. The `continue`
        // keeps a folder named "x.png" from being taken as a file.
        if (hidden(e.path()) || e.is_symlink(e2)) it.disable_recursion_pending();
        continue;
      }
      if (is_supported_file(e)) paths.push_back(e.path());
    }
  }
  return make_items(paths);
}

std::vector<ShotItem> make_items(const std::vector<fs::path>& paths) {
  std::vector<ShotItem> items;
  items.reserve(paths.size());
  for (const auto& p : paths) {
    ShotItem it;
    it.path = p.string();
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      it.mtime = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
      it.size_bytes = st.st_size;
    } else {
      // The item is kept with its default size and time, so the result has one entry per path, in
      // the same order.
      it.note = "文件不可读";
    }
    items.push_back(std::move(it));
  }
  return items;
}

// Reads in 1 MiB blocks, so memory use does not grow with the file. An empty file still gets a
// digest, that of zero bytes; an empty string means that opening, reading or hashing failed.
std::string file_digest(const fs::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return {};
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
  std::vector<unsigned char> buf(1048576);
  while (true) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), n) != 1) return {};
    // A short read means end of file or an error, and ferror tells them apart, so a partly read
    // file gets no digest. A file of exactly 1 MiB takes a second read, which returns 0 and ends
    // the loop.
    if (n < buf.size()) {
      if (std::ferror(f.get())) return {};
      break;
    }
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: byte 0xA7 becomes "a7", and the 16 bytes of an MD5 give 32 digits.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::map<std::string, std::string> existing_digests(const std::vector<ShotItem>& items, const std::set<std::int64_t>& sizes) {
  std::map<std::string, std::string> out;
  for (const auto& it : items) {
    // Comparing sizes first spares reading files that cannot match. An empty set turns the filter
    // off.
    if (!sizes.empty() && !sizes.count(it.size_bytes)) continue;
    const std::string d = file_digest(it.path);
    // Unreadable files are left out. Among items with the same content the last one's path
    // remains.
    if (!d.empty()) out[d] = it.path;
  }
  return out;
}

}  // namespace velmora
