// Normalised file names and the renaming that never replaces a file.
#include "pipeline/name_normalisation.h"

#include <cctype>

#include "core/atomic_output.h"
#include "core/logging.h"
#include "core/money.h"
#include "core/text_utf8.h"
#include "layout/grid_geometry.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// These are all ASCII, so removing them byte by byte cannot split a multi-byte UTF-8 character.
constexpr std::string_view FORBIDDEN = "/\\:*?\"<>|";

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> heads) {
  for (std::string_view h : heads)
    if (text.starts_with(h)) return true;
  return false;
}

std::string trimmed(std::string_view text) { return strip_chars(text); }

// "第N笔" with one ASCII digit, as the split of long screenshots names its parts; empty when none.
std::string split_marker(std::string_view name) {
  const std::string_view head = "第", tail = "笔";
  // Goes on past a "第" that is not followed by a digit and "笔": "第三方第2笔" gives "第2笔". "第12笔" gives
  // nothing, since a second digit stands where "笔" must be.
  for (std::size_t at = name.find(head); at != std::string_view::npos; at = name.find(head, at + 1)) {
    const std::size_t digit = at + head.size();
    if (digit < name.size() && std::isdigit(static_cast<unsigned char>(name[digit])) &&
        name.substr(digit + 1).starts_with(tail))
      return std::string(name.substr(at, head.size() + 1 + tail.size()));
  }
  return {};
}

bool is_utf8(std::string_view text) { return valid_utf8(text) == text; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// "<prefix>_<digits><ext>"
bool is_numbered(const std::string& name, const std::string& prefix, const std::string& ext) {
  // The length test comes first: it demands at least one character between "_" and the extension
  // and keeps the unsigned subtraction from wrapping. For prefix "A" and ".png", "A_12.png" leaves
  // "12" to check.
  return name.size() > prefix.size() + 1 + ext.size() && name.starts_with(prefix + "_") && name.ends_with(ext) &&
         all_digits(std::string_view(name).substr(prefix.size() + 1, name.size() - prefix.size() - 1 - ext.size()));
}

}  // namespace

std::string short_type_name(std::string_view kind) {
  std::string name(kind);
  for (std::string_view cut : {std::string_view("〔"), std::string_view("·H")})
    if (const std::size_t at = name.find(cut); at != std::string::npos) name.resize(at);
  name = trimmed(name);
  // Has to come before the prefix tests: a name such as "银行回单" would otherwise turn into "企业网银".
  if (name.ends_with("回单")) return name;
  if (name.starts_with("电子发票")) return "发票";
  if (name.starts_with("微信支付")) return "微信账单";
  if (name.starts_with("支付宝")) return "支付宝账单";
  if (starts_with_any(name, {"银联", "银行", "京东"})) return "企业网银";
  if (starts_with_any(name, {"横屏截图", "长截图"})) return "付款截图";
  if (name.starts_with("手机账单")) return "手机账单";
  if (starts_with_any(name, {"其他渠道", "其他来源截图"})) return "付款截图";
  // An unknown type passes through, only cut and trimmed.
  return name.empty() ? "付款截图" : name;
}

std::string normalised_prefix(const ShotItem& item) {
  const std::string file_name = fs::path(item.path).filename().string();
  std::vector<std::string> parts;
  std::string digits;
  for (char c : item.when)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  // With fewer than 8 digits the date is left out altogether, so no partial date gets into the
  // name.
  if (digits.size() >= 8) parts.push_back(digits.substr(0, 8));
  const std::string kind = trimmed(item.kind);
  // The photo mark wins over a recognised type.
  if (item.photo)
    parts.emplace_back("照片");
  else if (!kind.empty() && kind != "未识别")
    parts.push_back(short_type_name(kind));
  if (item.amount > 0) parts.push_back(format_money(item.amount) + "元");
  std::string prefix;
  if (!parts.empty()) {
    prefix = join(parts, "_");
  } else {
    // A name that is not valid UTF-8 cannot be cleaned without losing its bytes: it stays.
    if (!is_utf8(file_name)) return {};
    prefix = clean_filename(file_name);
  }
  // The marker goes in front once; a name that already carries it keeps it where it is, so a
  // second pass finds the same name.
  const std::string marker = split_marker(file_name);
  if (!marker.empty() && prefix.find(marker) == std::string::npos) prefix = marker + "_" + prefix;
  // Filtered after joining because the type name may hold such characters as well.
  std::string kept;
  for (char c : prefix)
    if (FORBIDDEN.find(c) == std::string_view::npos) kept += c;
  // The cut comes after the marker was put in front, so the marker counts towards the limit but is
  // not what gets lost. The second trim removes a blank the cut may leave at the end.
  return trimmed(cut_chars(trimmed(kept), NAME_PREFIX_MAX));
}

std::string normalised_extension(std::string_view file_name) {
  std::string ext = fs::path(std::string(file_name)).extension().string();
  if (ext.empty() || ext == ".") return ".png";
  // Lower-casing makes a name that differs only in the case of its extension, such as "A.PNG" for
  // "A.png", count as not yet normalised.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool wants_normalising(const ShotItem& item, const fs::path& folder) {
  std::error_code ec;
  if (!item.enabled || item.path.empty()) return false;
  const fs::path path(item.path);
  // Compares the directories themselves, not their spelling. An error, such as a folder that is
  // gone, gives false and leaves the item alone.
  if (!fs::equivalent(path.parent_path(), folder, ec)) return false;
  const std::string prefix = normalised_prefix(item);
  if (prefix.empty()) return false;
  const std::string name = path.filename().string();
  const std::string ext = normalised_extension(name);
  if (name == prefix + ext) return false;
  // A numbered name only moves to its bare name, and only when that is free.
  return !is_numbered(name, prefix, ext) || !fs::exists(path.parent_path() / (prefix + ext), ec);
}

RenameChoice rename_choice(bool asked, bool on, bool selftest) {
  if (selftest) return asked && on ? RenameChoice::rename : RenameChoice::keep;
  // Until the question is answered the switch has no say: `asked` false with `on` true still gives
  // `ask`.
  if (!asked) return RenameChoice::ask;
  return on ? RenameChoice::rename : RenameChoice::keep;
}

std::vector<std::pair<std::string, std::string>> normalise_names(std::vector<ShotItem*> items,
                                                                 const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> renamed;
  for (ShotItem* item : items) {
    // Checked right before each rename, so the test sees the names earlier items in this run have
    // taken or freed.
    if (!item || !wants_normalising(*item, folder)) continue;
    const fs::path from(item->path);
    const std::string prefix = normalised_prefix(*item);
    const std::string name = from.filename().string();
    const std::string ext = normalised_extension(name);
    const std::string bare = prefix + ext;
    // A numbered file gets the bare name as its only candidate, so it never moves from one number
    // to another and repeated runs stay stable.
    const bool numbered = name != bare && is_numbered(name, prefix, ext);
    std::vector<fs::path> candidates{from.parent_path() / bare};
    if (!numbered)
      for (int n = 2; n <= NAME_NUMBER_MAX; ++n)
        candidates.push_back(from.parent_path() / (prefix + "_" + std::to_string(n) + ext));
    // Of two items with the same prefix, the first takes the bare name; the second is refused
    // there and takes "_2".
    for (const fs::path& to : candidates) {
      try {
        if (!rename_no_replace(from, to)) continue;
      } catch (const std::exception& e) {
        get_logger()->warn("改名失败：{} → {}：{}", from.string(), to.string(), e.what());
        // An error, unlike a taken name, ends the attempts for this item; the next items are still
        // tried.
        break;
      }
      // The old path has to be recorded before the next line overwrites it.
      renamed.emplace_back(item->path, to.string());
      item->path = to.string();
      break;
    }
  }
  return renamed;
}

}  // namespace velmora
