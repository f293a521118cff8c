/*
 * Turns command-line arguments into option values, and those values into a Project. One set of
 * option definitions serves both the parser and the help text. Parsing first joins options to
 * their values, then answers a help request, and only then lets CLI11 fill the struct. Help,
 * version and bad input all leave by throwing CliExit with an exit code and the text to show, so a
 * normal return means the arguments were accepted. Building the project lays the accepted values
 * over the defaults and the chosen preset.
 */
#include "app/cli_options.h"

#include <algorithm>
#include <set>

#include <CLI/CLI.hpp>

#include "core/locations.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "crop/crop_presets.h"

namespace velmora {

namespace {

// Taken from PAGE_SIZES, so a page size added to that table is accepted by --page without a change
// here.
std::vector<std::string> page_names() {
  std::vector<std::string> n;
  for (const auto& p : PAGE_SIZES) n.push_back(p.name);
  return n;
}

// Defines every option in the order of the help; `o` receives the values.
void define_options(CLI::App& app, CliOptions& o) {
  app.set_help_flag();  // help is handled by the mode dispatch and below
  app.add_flag("-h,--help")->description("显示帮助并退出");
  app.add_option("--src", o.src, "截图所在文件夹（默认：桌面/待处理支付截图）");
  app.add_option("--out", o.out, "输出文件夹（默认：桌面/支付截图排版输出）");
  app.add_option("--name", o.name, "输出文件主名（默认 付款凭证_日期）");
  app.add_flag("--recursive", o.recursive, "递归扫描子文件夹");
  app.add_flag("--version")->description("显示版本并退出");

  const std::string crop = "裁剪", layout = "排版", output = "输出";
  // A name outside the list makes the parse throw, which ends as exit code 2; build_project thus
  // gets only known presets from parsed input.
  app.add_option("--preset", o.preset, "裁剪预设")->check(CLI::IsMember(crop_preset_names()))->group(crop);
  app.add_option("--ink-tol", o.ink_tol, "内容判定阈值 (0-90)")->group(crop);
  app.add_option("--status-ratio", o.status_ratio, "顶部状态栏切除比例 (0-0.2)")->group(crop);
  app.add_flag("--no-chrome", o.no_chrome, "不切顶部状态栏/导航栏")->group(crop);
  app.add_option("--pad", o.pad, "裁剪留白（原图像素）")->group(crop);
  app.add_flag("--keep-manual", o.keep_manual, "沿用工程文件里手工微调过的裁剪框")->group(crop);

  app.add_option("--page", o.page, "")->check(CLI::IsMember(page_names()))->group(layout);
  app.add_option("--cols", o.cols, "每行张数；0 = 自动（默认，按截图长宽比挑最省纸又最大的排法）")->group(layout);
  app.add_option("--rows", o.rows, "每页行数，0=自动")->group(layout);
  app.add_option("--dpi", o.dpi, "分页图导出分辨率（默认 300）")->group(layout);
  app.add_option("--gap", o.gap, "图片间距 mm")->group(layout);
  app.add_option("--margin", o.margin, "页边距 mm")->group(layout);
  app.add_option("--caption", o.caption, "图片下方文字")
      ->check(CLI::IsMember({"none", "index", "name", "index_name", "name_index"}))
      ->group(layout);
  app.add_option("--title", o.title, "每页顶部标题")->group(layout);
  app.add_option("--sort", o.sort, "排序方式")->check(CLI::IsMember({"name", "mtime", "size"}))->group(layout);
  app.add_flag("--reverse", o.reverse, "反向排序")->group(layout);
  app.add_flag("--no-border", o.no_border, "不画图片边框")->group(layout);
  app.add_flag("--no-page-number", o.no_page_number, "不显示页码")->group(layout);

  app.add_flag("--pdf", o.pdf, "导出 PDF（默认开启）")->group(output);
  app.add_flag("--no-pdf", o.no_pdf, "不导出 PDF")->group(output);
  app.add_flag("--png", o.png, "同时导出每页 A4 图片")->group(output);
  app.add_flag("--cropped", o.cropped, "额外导出裁剪后的单张图（默认不导出，省空间）")->group(output);
  app.add_flag("--no-halves", o.no_halves, "不分成上下两半，整页排一个网格")->group(output);
  app.add_option("--gutter", o.gutter, "中缝宽度 mm（默认 10）")->group(output);
  app.add_flag("--jpeg", o.jpeg, "PDF 内图片用 JPEG 压缩（体积更小）")->group(output);
  app.add_flag("--no-text-layer", o.no_text_layer, "PDF 不带可搜索的隐藏文字层")->group(output);
  app.add_flag("--allow-duplicates", o.allow_duplicates, "连确认重复的凭证一起导出（默认排除：重复会让合计多算）")
      ->group(output);
  app.add_flag("--print", o.print, "导出后直接打印")->group(output);
  app.add_option("--printer", o.printer, "指定打印机名称")->group(output);
  app.add_option("--copies", o.copies, "打印份数")->group(output);
  app.add_flag("--duplex", o.duplex, "双面打印")->group(output);
  app.add_flag("--save-project", o.save_project, "把本次参数存成工程文件")->group(output);
}

// CLI11 stores references to the members of `o`, so `o` must outlive the returned app and must not
// move.
std::unique_ptr<CLI::App> make_app(CliOptions& o) {
  auto app = std::make_unique<CLI::App>("付款截图批量裁剪 + A4 排版（命令行模式）", "velmora");
  app->get_formatter()->column_width(34);
  define_options(*app, o);
  return app;
}

// Options that take a value: the argument after them is taken verbatim, even when it starts
// with "--", so it is glued on as "--opt=value" before the parser sees it.
const std::set<std::string>& value_options() {
  // Keep this in step with define_options. An option with a value that is absent here loses the
  // verbatim treatment, and a plain flag listed here would swallow the argument after it.
  static const std::set<std::string> names = {"--src",  "--out",  "--name",    "--preset", "--ink-tol",
                                              "--status-ratio", "--pad",  "--page",    "--cols",   "--rows",
                                              "--dpi",  "--gap",  "--margin",  "--caption", "--title",
                                              "--sort", "--gutter", "--printer", "--copies"};
  return names;
}

}  // namespace

std::string cli_help_text() {
  // These values are never read; they only give the definitions something to bind to.
  CliOptions o;
  auto app = make_app(o);
  return app->help();
}

std::string mode_summary_text() {
  return "入口：\n\n"
         "  velmora                              打开图形界面（默认）\n"
         "  velmora --cli --src … --out …        命令行批量处理\n"
         "  velmora --ui-selftest out.png        离屏渲染界面做自检（开发用）\n";
}

CliOptions parse_cli_options(const std::vector<std::string>& args) {
  std::vector<std::string> glued;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // For example, "--title --draft" becomes "--title=--draft". An option at the very end has
    // nothing to join, so it is passed on alone and the parser reports the missing value.
    if (value_options().count(args[i]) && i + 1 < args.size()) {
      glued.push_back(args[i] + "=" + args[i + 1]);
      ++i;
    } else {
      glued.push_back(args[i]);
    }
  }
  // Checked before the parse, so help is shown even when another argument is invalid. Because
  // joining came first, "--title --help" is a title and not a request for help.
  for (const auto& a : glued) {
    if (a == "-h" || a == "--help") throw CliExit{0, mode_summary_text() + "\n" + cli_help_text(), ""};
  }
  CliOptions o;
  auto app = make_app(o);
  // CLI11's vector overload takes arguments from the back, so they must be handed over in reverse
  // order.
  std::vector<std::string> reversed(glued.rbegin(), glued.rend());
  try {
    app->parse(reversed);
  } catch (const CLI::ParseError& e) {
    throw CliExit{2, "", std::string("usage: velmora --cli [--src SRC] [--out OUT] [选项 …]（velmora --help 查看全部选项）\n") +
                             "velmora: 错误：" + e.what() + "\n"};
  }
  // Reached only after a successful parse: --version next to an invalid option gives the error
  // instead.
  if (app->count("--version")) throw CliExit{0, std::string("velmora ") + APP_VERSION + "\n", ""};
  return o;
}

// Works on code points, so multi-byte characters stay whole. Dropping control characters and both
// slashes leaves a single name without folder parts: "a/b" becomes "ab".
std::string clean_pdf_name(const std::string& name) {
  std::string s;
  for (char32_t c : to_u32(name)) {
    if (c < 0x20 || c == 0x7F || c == U'/' || c == U'\\') continue;
    s += to_utf8(std::u32string(1, c));
  }
  s = strip_chars(s);
  // Tested last because the steps above can produce these names: "../" is reduced to ".." and then
  // to an empty string.
  if (s == "." || s == "..") s.clear();
  return s;
}

// Order matters here: the preset is applied first and explicit options after it, so an option on
// the command line overrides the preset.
Project build_project(const CliOptions& o) {
  ensure_default_dirs();
  Project p;
  p.src_dir = (o.src.empty() ? default_input_dir() : expand_user_path(o.src)).string();
  p.out_dir = (o.out.empty() ? default_output_dir() : expand_user_path(o.out)).string();
  std::string name = clean_pdf_name(o.name);
  // An empty name, whether not given or emptied by the cleaning, falls back to the default.
  p.pdf_name = name.empty() ? default_pdf_name() : name;

  p.crop = apply_preset(CropConfig{}, o.preset);
  // Optional values are tested for presence, not for zero, so an explicit 0 still replaces the
  // preset's value.
  if (o.ink_tol) p.crop.ink_tol = *o.ink_tol;
  if (o.status_ratio) p.crop.status_ratio = *o.status_ratio;

  LayoutConfig& l = p.layout;
  if (o.no_halves) l.two_halves = false;
  if (o.gutter) l.gutter_mm = *o.gutter;

  if (o.no_chrome) {
    p.crop.trim_top_chrome = false;
    p.crop.force_status_bar = false;
  }
  if (o.pad) p.crop.pad_px = *o.pad;

  l.page = o.page;
  // Negative counts become 0, which means automatic.
  l.cols = std::max(0, o.cols);
  l.rows = std::max(0, o.rows);
  // Lower resolutions are raised: --dpi 72 gives 150, while 300 stays as it is.
  l.dpi = std::max(150, o.dpi);
  // One value sets both directions, as --margin does for all four sides; without the option the
  // layout's own defaults remain.
  if (o.gap) l.gap_x = l.gap_y = *o.gap;
  if (o.margin) l.margin_top = l.margin_bottom = l.margin_left = l.margin_right = *o.margin;
  l.caption = o.caption;
  l.title = o.title;
  l.sort = o.sort;
  l.reverse = o.reverse;
  if (o.no_border) l.border = false;
  if (o.no_page_number) l.page_number = false;
  return p;
}

}  // namespace velmora
