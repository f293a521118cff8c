/*
 * Loads a ZIP into memory, indexes its entries once by canonical name, and inflates them on
 * request. `open_file` reads the bytes and passes them to `open_bytes`, which checks the entry
 * count and declared sizes while it fills `State`. `contains` and `read` both go through
 * `State::find`, so they accept the same spellings of a name. Copies of an `Archive` share one
 * `State`, including the running total of inflated bytes, which grows with each read, repeated
 * reads of one entry included.
 */
#include "ofd/ofd_archive.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include <zip.h>

#include "ofd/ofd_error.h"

namespace velmora::ofd {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

// Whole megabytes, rounded down by the shift: 64 << 20 gives "64 MB", and anything under 1 MB
// gives "0 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Not copyable, because it owns the libzip handle and that handle points into `bytes`. `bytes`
// must not be changed or moved once the archive is open.
struct Archive::State {
  std::string bytes;  // the archive; libzip reads it in place
  zip_t* zip = nullptr;
  ArchiveLimits limits;
  std::map<std::string, zip_uint64_t> index;        // normalised name → entry
  std::map<std::string, std::string> folded;        // lower-cased name → normalised name
  std::vector<std::string> order;
  mutable std::uint64_t inflated = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // The handle is closed in the destructor body, before the members go, so `bytes` still exists
  // while libzip lets go of it. Discarding writes nothing back.
  ~State() {
    if (zip) zip_discard(zip);
  }

  // Tries the exact canonical name first and then the lower-cased one, so "doc_0/document.xml"
  // finds "Doc_0/Document.xml". The returned pointer leads into `index`, which is not modified
  // after opening.
  const zip_uint64_t* find(std::string_view name) const {
    const auto normal = normalise_location(name);
    if (!normal) return nullptr;
    if (auto it = index.find(*normal); it != index.end()) return &it->second;
    if (auto f = folded.find(lower_ascii(*normal)); f != folded.end()) return &index.at(f->second);
    return nullptr;
  }
};

// Splits on both kinds of slash and keeps a stack of parts: "/Doc_0/./Pages/../Res\a.png" pushes
// Doc_0, pushes Pages, pops it, and ends as "Doc_0/Res/a.png". "../x" finds nothing to pop and is
// absent, as is a location with a NUL character.
std::optional<std::string> normalise_location(std::string_view location) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&]() -> bool {
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (const char c : location) {
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else if (c == '\0') {
      return std::nullopt;
    } else {
      part += c;
    }
  }
  // The last part has no separator after it, so it is flushed here. "a/.." passes and yields an
  // empty string, which is not the same as absent.
  if (!flush()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> resolve_location(std::string_view base_dir, std::string_view location) {
  // Locations carry stray white space in some producers' files.
  while (!location.empty() && std::isspace(static_cast<unsigned char>(location.front()))) location.remove_prefix(1);
  while (!location.empty() && std::isspace(static_cast<unsigned char>(location.back()))) location.remove_suffix(1);
  if (location.empty()) return std::nullopt;
  // A rooted location ignores `base_dir`; otherwise "Doc_0/" and "../Res/a.png" join to
  // "Doc_0/../Res/a.png" and normalise to "Res/a.png".
  if (location.front() == '/' || location.front() == '\\') return normalise_location(location);
  std::string joined(base_dir);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += location;
  return normalise_location(joined);
}

std::string folder_of(std::string_view entry) {
  const auto slash = entry.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(entry.substr(0, slash + 1));
}

Archive Archive::open_file(const fs::path& path, const ArchiveLimits& limits) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) throw OfdError("无法打开文件");
  if (size > limits.max_file_bytes) throw OfdError("文件过大（超过 " + megabytes(limits.max_file_bytes) + "）");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OfdError("无法打开文件");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Catches a file that became shorter between the size query and the read.
  if (static_cast<std::uint64_t>(in.gcount()) != size) throw OfdError("文件读取不完整");
  return open_bytes(std::move(bytes), limits);
}

Archive Archive::open_bytes(std::string bytes, const ArchiveLimits& limits) {
  if (bytes.empty()) throw OfdError("是空文件（0 字节）");
  if (bytes.size() > limits.max_file_bytes) throw OfdError("文件过大（超过 " + megabytes(limits.max_file_bytes) + "）");
  auto state = std::make_shared<State>();
  state->bytes = std::move(bytes);
  state->limits = limits;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer: it only borrows `state->bytes`, whose address stays
  // put because `State` lives on the heap.
  zip_source_t* source = zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw OfdError("不是有效的 OFD 文件（无法读取压缩包）");
  }
  state->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!state->zip) {
    // The reason is copied out first because its text belongs to `error`. A failed open leaves the
    // source with the caller, so it is freed here; after a successful open the archive owns it.
    const std::string reason = zip_error_strerror(&error);
    zip_source_free(source);
    zip_error_fini(&error);
    throw OfdError("不是有效的 OFD 文件（压缩包已损坏：" + reason + "）");
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(state->zip, 0);
  if (count < 0) throw OfdError("不是有效的 OFD 文件（压缩包已损坏）");
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    throw OfdError("压缩包条目过多（" + std::to_string(count) + " 个，上限 " + std::to_string(limits.max_entries) + " 个）");
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(state->zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    if (st.valid & ZIP_STAT_SIZE) {
      // Each entry is held to its own limit before it joins the sum. With the default limits, four
      // entries of 32 MB reach exactly 128 MB and pass, while one more byte is refused.
      if (st.size > limits.max_entry_bytes)
        throw OfdError("压缩包条目解压后过大（" + std::string(st.name) + "，上限 " + megabytes(limits.max_entry_bytes) + "）");
      declared += st.size;
      if (declared > limits.max_total_bytes)
        throw OfdError("压缩包解压后总大小超过上限（" + megabytes(limits.max_total_bytes) + "）");
    }
    const auto name = normalise_location(st.name);
    // Leaves out names that climb above the root, reduce to nothing or end in '/' (folders); their
    // declared sizes have already been counted. The emptiness test must come first, since the
    // last-character test needs at least one character.
    if (!name || name->empty() || st.name[std::char_traits<char>::length(st.name) - 1] == '/') continue;
    // When two entries share a canonical name the first one wins, and the later one appears in
    // neither the index nor `order`. Names differing only in case are both indexed, but `folded`
    // points to the first.
    if (state->index.emplace(*name, static_cast<zip_uint64_t>(i)).second) {
      state->folded.emplace(lower_ascii(*name), *name);
      state->order.push_back(*name);
    }
  }
  return Archive(std::move(state));
}

bool Archive::contains(std::string_view name) const { return state_->find(name) != nullptr; }

std::string Archive::read(std::string_view name) const {
  const zip_uint64_t* entry = state_->find(name);
  const std::string label(name);
  if (!entry) throw OfdError("缺少 " + label);
  const ArchiveLimits& limits = state_->limits;
  zip_file_t* file = zip_fopen_index(state_->zip, *entry, 0);
  if (!file) throw OfdError(label + " 无法解压（" + std::string(zip_error_strerror(zip_get_error(state_->zip))) + "）");
  // Closes the entry on each way out, including the throws in the loop below.
  struct Closer {
    zip_file_t* f;
    ~Closer() { zip_fclose(f); }
  } closer{file};
  std::string out;
  char chunk[READ_CHUNK];
  while (true) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) throw OfdError(label + " 已损坏（" + std::string(zip_error_strerror(zip_file_get_error(file))) + "）");
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
    // Counted before the checks, so bytes of a refused entry stay in the total. Both limits are
    // tested after each chunk, so `out` passes its limit by at most 64 KB before the read stops.
    state_->inflated += static_cast<std::uint64_t>(n);
    if (out.size() > limits.max_entry_bytes)
      throw OfdError("压缩包条目解压后过大（" + label + "，上限 " + megabytes(limits.max_entry_bytes) + "）");
    if (state_->inflated > limits.max_total_bytes)
      throw OfdError("压缩包解压后总大小超过上限（" + megabytes(limits.max_total_bytes) + "）");
  }
  return out;
}

std::vector<std::string> Archive::names() const { return state_->order; }

std::uint64_t Archive::inflated_bytes() const { return state_->inflated; }

}  // namespace velmora::ofd
