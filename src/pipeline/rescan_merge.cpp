/*
 * Carries state from earlier items into freshly scanned ones, and turns dropped paths or raw image
 * bytes into files that can be imported. The merge looks up old items by path and copies fields in
 * place, leaving the order and number of new items alone; reuse of a saved project relies on that
 * to put back this run's crops by index afterwards. Dropped files are copied byte for byte, while
 * pasted bytes are decoded and written again as PNG, with both routes cleaning names through the
 * same stem function. Failures end as a log line, an absent result or an error text.
 */
#include "pipeline/rescan_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "core/atomic_output.h"
#include "core/locations.h"
#include "core/field_table.h"
#include "core/logging.h"
#include "core/project_file.h"
#include "core/text_utf8.h"
#include "image/image_loading.h"
#include "image/image_saving.h"
#include "image/vips_bridge.h"
#include "core/regex.h"
#include "records/audit_trail.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* DROP_FALLBACK_STEM = "微信拖入";
constexpr std::size_t COPY_BLOCK = 1 << 20;

// Overwrites every field flagged `carry`, whatever the new scan put there. A stored value that
// does not convert becomes the table's default, so one bad field does not stop the others.
void carry_fields(const ShotItem& old_item, ShotItem& new_item) {
  // Built on the first call and reused for each later item.
  static const std::vector<const FieldSpec*> carried = entries_where(&FieldSpec::carry);
  for (const FieldSpec* desc : carried) {
    Json value;
    try {
      value = coerce(*desc, get_item_field(old_item, desc->name));
    } catch (const ConversionError&) {
      value = desc->default_value;
    }
    set_item_field(new_item, desc->name, value);
  }
}

// Recognised text counts even when the number is 0.0, so an amount that was read but not parsed is
// still worth keeping.
bool has_money(const ShotItem& item) { return item.amount != 0.0 || !item.amount_text.empty(); }

// Copies `from` to `to` through the atomic output, then gives the copy the source's permissions
// and modification time. Throws on any failure; `to` is then untouched.
void copy_keeping_times(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::system_error(errno, std::generic_category(), "无法读取：" + from.string());
  // Declared outside the try block because the mode and times are applied after the copy is
  // committed.
  struct stat st {};
  try {
    if (::fstat(in, &st) != 0) throw std::system_error(errno, std::generic_category(), "无法读取：" + from.string());
    AtomicFile out(to);
    std::string block(COPY_BLOCK, '\0');
    for (;;) {
      const ssize_t n = ::read(in, block.data(), block.size());
      if (n < 0) {
        // A signal can interrupt the read before any byte arrives; the same block is simply read
        // again.
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "无法读取：" + from.string());
      }
      if (n == 0) break;
      out.write(std::string_view(block.data(), static_cast<std::size_t>(n)));
    }
    out.commit();
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
  // Permissions and time are a courtesy; the copy itself is complete.
  ::chmod(to.c_str(), st.st_mode & 07777);
  // `utimensat` expects access time first and modification time second.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, to.c_str(), times, 0);
}

// Decodes pasted image bytes with the same content-chosen decoders and pixel limit as files.
std::optional<RgbImage> decode_image_data(std::string_view bytes) {
  // Only the leading 1024 bytes are sniffed. Anything but the listed formats is turned away before
  // libvips sees it.
  switch (sniff_format(bytes.substr(0, 1024))) {
    case ImageFormat::png:
    case ImageFormat::jpeg:
    case ImageFormat::gif:
    case ImageFormat::webp:
    case ImageFormat::tiff:
    case ImageFormat::bmp:
    case ImageFormat::heif:
      break;
    default:
      return std::nullopt;
  }
  try {
    ensure_vips();
    // Truncated data raises an error here instead of giving a picture with missing rows.
    vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                                       vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    // The product needs 64 bits: 70000 x 70000 is 4,900,000,000, beyond a 32-bit int. libvips
    // loads lazily, so the size is known from the header before the pixels are decoded.
    if (static_cast<std::int64_t>(image.width()) * image.height() > DECODE_PIXEL_REFUSE) return std::nullopt;
    try {
      image = image.autorot();
    } catch (const vips::VError&) {
      // A failed rotation keeps the image as it was. The libvips error buffer is cleared so this
      // message does not turn up in a later error.
      vips_error_clear();
    }
    return to_rgb_image(normalise_to_rgb(image));
  } catch (const std::exception& e) {
    vips_error_clear();
    get_logger("pipeline")->info("拖入的图片数据无法解码：{}", e.what());
    return std::nullopt;
  }
}

}  // namespace

int merge_item_state(const std::vector<ShotItem>& old_items, std::vector<ShotItem>& new_items) {
  // Holds pointers into `old_items`, which must stay unchanged while the merge runs.
  std::map<std::string, const ShotItem*> by_path;
  for (const auto& item : old_items) by_path[item.path] = &item;  // a later one wins

  int merged = 0;
  std::vector<std::string> money_fallback;
  for (auto& item : new_items) {
    auto found = by_path.find(item.path);
    if (found == by_path.end()) continue;
    const ShotItem& old = *found->second;
    carry_fields(old, item);
    // Kind and score move as a pair, and an empty old kind leaves the new scan's result standing.
    // Width and height below follow the same pattern, with width 0 meaning unknown.
    if (!old.kind.empty()) {
      item.kind = old.kind;
      item.kind_score = old.kind_score;
    }
    if (!old.fingerprint.empty()) item.fingerprint = old.fingerprint;
    if (old.width != 0) {
      item.width = old.width;
      item.height = old.height;
    }
    // Both digests must be known to call a file replaced. Old "aa" against new "bb" counts as
    // replaced, while old "" against new "bb" is treated as the same file and may still give its
    // amount.
    const bool replaced = !old.digest.empty() && !item.digest.empty() && old.digest != item.digest;
    if (item.amount == 0.0 && has_money(old) && !replaced) {
      // The direction always travels with the amount, or a refund could turn into an expense.
      item.amount = old.amount;
      item.amount_text = old.amount_text;
      item.amount_conf = old.amount_conf;
      item.signed_ = old.signed_;
      money_fallback.push_back(item.name());
    }
    // The transfer time names renamed files: a scan that could not read it (recognition off) must
    // not make the next rename drop the date from a name given earlier.
    if (item.when.empty() && !old.when.empty() && !replaced) item.when = old.when;
    ++merged;
  }
  if (merged > 0)
    get_logger("pipeline")->info("重扫搬移：{} 张沿用旧状态（其中金额兜底：{}）", merged, join(money_fallback, "、"));
  return merged;
}

std::string clean_drop_stem(const std::string& stem) {
  static const Regex stamps(R"(^(拖入[_-]?\d{8}[_-]?\d{6}([_-]\d+)?[_-]?)+)");
  static const Regex words(R"(^(拖入|微信截图|微信图片)[_-]?)");
  std::string s = valid_utf8(stem);
  // Stamps go before the plain words: removing "拖入_" first would leave bare digits that this
  // pattern no longer matches. The `end() > 0` test stops the loop if a match removes nothing.
  for (auto m = stamps.search(s); m && m->end() > 0; m = stamps.search(s)) s.erase(0, m->end());
  // Removes one prefix only, so "拖入_微信图片_a" becomes "微信图片_a".
  if (auto m = words.search(s)) s.erase(0, m->end());
  s = strip_chars(s, " \t\r\n\f\v_-");
  return s.empty() ? DROP_FALLBACK_STEM : s;
}

std::vector<fs::path> take_dropped_paths(const std::vector<fs::path>& paths, const std::optional<fs::path>& folder) {
  std::optional<fs::path> target = folder;
  if (target) {
    std::error_code ec;
    // The error is ignored here; if the folder cannot be made, the copies fail and the original
    // paths are used.
    fs::create_directories(*target, ec);
  }
  // Names already given out in this call, so two dropped files with the same stem get different
  // destinations.
  std::set<std::string> used;
  std::vector<fs::path> taken;
  for (const auto& source : paths) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) continue;
    if (!target) {
      taken.push_back(source);
      continue;
    }
    std::string ext = source.extension().string();
    for (char& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A file called "photo" is copied under a name ending in ".png"; its bytes are not converted.
    if (ext.empty() || ext == ".") ext = ".png";
    const std::string stem = safe_stem(clean_drop_stem(source.stem().string()), 40);
    const fs::path destination = unique_in_dir(*target, stem, ext, used);
    // Reserved before copying, so the name stays taken within this call even if the copy fails.
    used.insert(destination.filename().string());
    try {
      copy_keeping_times(source, destination);
      taken.push_back(destination);
    } catch (const std::exception& e) {
      get_logger("pipeline")->warn("拖入文件复制失败，直接使用原文件：{}（{}）", source.string(), e.what());
      taken.push_back(source);
    }
  }
  return taken;
}

std::optional<fs::path> save_image_data(std::string_view bytes, const fs::path& folder, const std::string& name) {
  if (bytes.empty()) return std::nullopt;
  const fs::path target = folder.empty() ? desktop_dir() : folder;
  std::string base;
  for (char c : clean_drop_stem(strip_chars(name)))
    if (std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos) base += c;
  base = cut_chars(base, 30);
  if (base.empty()) base = DROP_FALLBACK_STEM;
  // Decoding comes before the folder is created, so unusable data leaves no empty folder behind.
  const std::optional<RgbImage> image = decode_image_data(bytes);
  if (!image) return std::nullopt;
  try {
    std::error_code ec;
    fs::create_directories(target, ec);
    const std::string stem = base + "_" + local_time_text("%Y%m%d_%H%M%S");
    fs::path path = target / (stem + ".png");
    for (int n = INDEX_START; fs::exists(path, ec) && n < INDEX_LIMIT; ++n)
      path = target / (stem + "_" + std::to_string(n) + ".png");
    // The name was free a moment ago; a file that appears under it meanwhile is still never replaced.
    return atomic_save_image(*image, path, "PNG", {}, OnExisting::number);
  } catch (const std::exception& e) {
    get_logger("pipeline")->warn("拖入的图片数据未能保存：{}", e.what());
    return std::nullopt;
  }
}

fs::path saved_project_path(const fs::path& out_dir, const std::string& pdf_name) {
  // The suffix is appended, not swapped for an extension: "a.b" gives "a.b.vmproj.json".
  return out_dir / (pdf_name + ".vmproj.json");
}

KeepManualResult keep_manual_state(std::vector<ShotItem>& items, const fs::path& project_file) {
  KeepManualResult result;
  result.file = project_file;
  std::error_code ec;
  if (!fs::exists(project_file, ec)) return result;
  try {
    const Project saved = load_project(project_file);
    result.loaded = true;
    // Crops the user did not adjust follow this run's detection (its crop options may differ);
    // everything else the user did by hand comes back.
    const std::vector<ShotItem> fresh = items;
    result.merged = merge_item_state(saved.items, items);
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Read after the merge, so a flag carried over from the saved item counts. Items that
      // matched nothing get their own values back, which changes nothing.
      if (items[i].manual) continue;
      items[i].rect = fresh[i].rect;
      items[i].auto_rect = fresh[i].auto_rect;
      items[i].learned = fresh[i].learned;
      items[i].size_remembered = fresh[i].size_remembered;
    }
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

}  // namespace velmora
