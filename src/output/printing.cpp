/*
 * Drives the CUPS command-line tools and the desktop opener as child processes and turns their
 * results into plain values. Printer discovery runs lpstat and passes its text to two pure
 * parsers; the default lookup falls back to the full list. Printing checks an explicit printer
 * name first, then builds the argument vector, runs lp and maps the outcome to a success flag and
 * a message. No state is kept between calls.
 */
#include "output/printing.h"

#include <sstream>

#include "core/child_process.h"
#include "core/text_utf8.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// lpstat's messages are translated on Chinese desktops; the C locale keeps them parseable.
ChildResult run_lpstat(const std::string& option) {
  ChildOptions o;
  o.argv = {"lpstat", option};
  o.env = {{"LC_ALL", "C"}, {"LANG", "C"}};
  o.timeout_seconds = 15;
  return run_child(o);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// True means only that the opener started; as it runs detached, a later failure to open the target
// goes unnoticed.
bool open_detached(const fs::path& target) {
  ChildOptions o;
  o.argv = {"xdg-open", fs::absolute(target).string()};
  o.detached = true;
  return run_child(o).started;
}

}  // namespace

std::vector<std::string> parse_printer_list(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream in(text);
  // The cast matters: bytes of a UTF-8 name can be negative as char, which std::isspace must not
  // be given.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  for (std::string line; std::getline(in, line);) {
    line = strip_chars(line);
    // "printer NAME is idle. ..." — a name is the word after "printer" that is followed by a blank.
    if (line.rfind("printer", 0) != 0) continue;
    // 7 is the length of "printer". For "printer Lab is idle." i moves to 8 and j to 11, giving
    // "Lab"; "printers ..." is skipped because no blank follows the prefix.
    std::size_t i = 7;
    if (i >= line.size() || !space(line[i])) continue;
    while (i < line.size() && space(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && !space(line[j])) ++j;
    if (j > i && j < line.size()) names.push_back(line.substr(i, j - i));
  }
  return names;
}

std::optional<std::string> parse_default_printer(const std::string& text) {
  const std::string t = strip_chars(text);
  // The last colon is used, and exactly one word must follow it: "destination: Lab" gives "Lab",
  // while text without a colon gives nothing.
  const auto colon = t.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto w = words(t.substr(colon + 1));
  if (w.size() != 1 || w[0] == "no") return std::nullopt;
  return w[0];
}

std::vector<std::string> list_printers() {
  const ChildResult r = run_lpstat("-p");
  // The exit status is not checked, so names printed before a non-zero exit still count.
  if (!r.started || r.timed_out) return {};
  return parse_printer_list(r.out);
}

std::optional<std::string> default_printer() {
  const ChildResult r = run_lpstat("-d");
  if (r.ok())
    if (auto d = parse_default_printer(r.out)) return d;
  const auto all = list_printers();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::string printer_name_problem(const std::string& name) {
  if (name.empty()) return "打印机名称为空";
  if (name[0] == '-') return "打印机名称不能以“-”开头：" + name;
  for (char32_t c : to_u32(name))
    if (c <= 0x20 || c == 0x7F || c == 0x3000 || c == U'\uFFFD') return "打印机名称含有空白或控制字符：" + valid_utf8(name);
  return {};
}

std::string media_for_page(const std::string& page_name) {
  // Only the prefix is compared, so orientation and dimensions after the name don't matter;
  // unknown names end up as A4.
  for (const char* m : {"A3", "A4", "A5"})
    if (page_name.rfind(m, 0) == 0) return m;
  if (page_name.rfind("B5", 0) == 0) return "iso_b5_176x250mm";
  if (page_name.rfind("Letter", 0) == 0) return "Letter";
  return "A4";
}

std::vector<std::string> lp_arguments(const fs::path& path, const PrintOptions& o) {
  std::vector<std::string> a;
  if (o.printer) a.insert(a.end(), {"-d", *o.printer});
  if (!o.media.empty()) a.insert(a.end(), {"-o", "media=" + o.media});
  if (o.fit) a.insert(a.end(), {"-o", "fit-to-page"});
  if (o.quality == "high") a.insert(a.end(), {"-o", "print-quality=5", "-o", "Resolution=600dpi"});
  if (o.duplex) a.insert(a.end(), {"-o", "sides=two-sided-long-edge"});
  // Counts of 1 or less send no -n, leaving the number to lp.
  if (o.copies > 1) a.insert(a.end(), {"-n", std::to_string(o.copies)});
  // An absolute path begins with "/", so a file name can never be read as an option.
  a.push_back(fs::absolute(path).string());
  return a;
}

std::pair<bool, std::string> print_file(const fs::path& path, const PrintOptions& options) {
  if (options.printer) {
    const std::string problem = printer_name_problem(*options.printer);
    if (!problem.empty()) return {false, problem};
  }
  ChildOptions o;
  o.argv = lp_arguments(path, options);
  o.argv.insert(o.argv.begin(), "lp");
  o.timeout_seconds = 180;
  const ChildResult r = run_child(o);
  // The order matters: the exit status is consulted only once lp has started and finished in time.
  if (!r.started) return {false, "调用打印命令失败：找不到 lp（请安装 cups-client）"};
  if (r.timed_out) return {false, "调用打印命令失败：lp 超时"};
  const std::string out = strip_chars(valid_utf8(r.out)), err = strip_chars(valid_utf8(r.err));
  if (r.status == 0) return {true, out.empty() ? "已发送到打印机" : out};
  if (!err.empty()) return {false, err};
  return {false, out.empty() ? "打印失败" : out};
}

bool open_in_preview(const fs::path& path) { return open_detached(path); }

void reveal_in_finder(const fs::path& path) {
  std::error_code ec;
  // If the directory check fails, ec absorbs the error and the parent folder is opened instead.
  open_detached(fs::is_directory(path, ec) ? path : fs::absolute(path).parent_path());
}

}  // namespace velmora
