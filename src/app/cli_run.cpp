#include "app/cli_run.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/cli_options.h"
#include "app/progress_bar.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "core/json_values.h"
#include "core/project_file.h"
#include "crop/auto_crop.h"
#include "output/printing.h"
#include "pipeline/rescan_merge.h"
#include "pipeline/batch_analysis.h"
#include "pipeline/export_run.h"
#include "pipeline/folder_scan.h"
#include "image/image_cache.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

void out_line(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void err_line(const std::string& s) {
  std::fflush(stdout);
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string first_names(const std::vector<std::string>& names, std::size_t limit) {
  std::vector<std::string> first(names.begin(), names.begin() + std::min(limit, names.size()));
  return join(first, "、");
}

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

double seconds_since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Steps after the scan: layout summary, export, totals, printing and the project file.
int report_and_export(Project& project, const CliOptions& options, double scan_seconds, const ConsoleProgress& progress) {
  const auto planned_from = std::chrono::steady_clock::now();
  const ProjectStats st = stats(project);
  const double plan_seconds = seconds_since(planned_from);
  out_line(printf_text("共 %d 个文件，参与排版 %d 张，预计 %d 页（每半页 %d 张 = %d 列 × %d 行，最小有效精度 %.0f dpi）",
                       st.files, st.enabled, st.pages, st.per_half, st.cols, st.rows, st.min_dpi));
  std::vector<std::string> failed;
  for (const auto& item : project.items)
    if (item.failed()) failed.push_back(item.name());
  if (!failed.empty())
    out_line("有 " + std::to_string(failed.size()) + " 个文件读取失败：" + first_names(failed, 5));

  // Crops are kept for the page images and the single images, which load the PDF's crops again;
  // the PDF alone loads each crop once and needs no cache.
  std::optional<ImageCache> cache;
  if (options.png || options.cropped) cache.emplace(IMAGE_CACHE_CLI);
  ExportOptions eo;
  eo.make_pdf = !options.no_pdf;
  eo.make_png = options.png;
  eo.make_cropped = options.cropped;
  eo.use_jpeg = options.jpeg;
  eo.text_layer = !options.no_text_layer;
  eo.allow_duplicates = options.allow_duplicates;
  eo.cache = cache ? &*cache : nullptr;
  eo.progress = progress.callback();
  ExportResult r;
  const auto export_from = std::chrono::steady_clock::now();
  try {
    r = export_all(project, eo);
  } catch (const std::exception& e) {
    progress.end_stage();
    err_line(e.what());
    return 1;
  }
  // Where a run's time goes, for anyone wondering why a batch is slow.
  get_logger("velmora")->info("命令行用时：分析 {:.2f} s，排版 {:.2f} s，导出 {:.2f} s", scan_seconds, plan_seconds,
                              seconds_since(export_from));
  progress.end_stage();
  if (!r.duplicates_dropped.empty()) {
    out_line("⚠️  已自动排除 " + std::to_string(r.duplicates_dropped.size()) + " 张确认重复的凭证（合计不会重复计入）：" +
             first_names(r.duplicates_dropped, 8));
    out_line("    要连重复一起导出，请加 --allow-duplicates");
  }
  out_line(printf_text("本批合计：%s 元（%d 张）", format_fixed(r.total, 2).c_str(), r.files));
  if (r.pdf) {
    std::error_code ec;
    out_line(printf_text("PDF：%s（%d 页，%s MB）", r.pdf->c_str(), r.pages,
                         format_fixed(static_cast<double>(r.bytes) / 1048576.0, 1).c_str()));
  }
  if (!r.cropped.empty())
    out_line("裁剪后的单张图：" + std::to_string(r.cropped.size()) + " 张 -> " + r.cropped.front().parent_path().string());
  for (const auto& png : r.png) out_line("图片：" + png.string());
  // A file that could not be written is named; the run still succeeded when its PDF (or, without
  // one, any of its images) was written.
  for (const auto& failure : r.write_failures) err_line("未能写入：" + failure);
  if (!r.write_failures.empty() && !r.pdf && r.png.empty() && r.cropped.empty()) return 1;
  if (options.print && r.pdf) {
    PrintOptions po;
    po.printer = options.printer;
    po.copies = options.copies;
    po.duplex = options.duplex;
    po.media = media_for_page(project.layout.page);
    const auto [ok, message] = print_file(*r.pdf, po);
    out_line((ok ? "打印：" : "打印失败：") + message);
  }
  if (options.save_project) {
    try {
      const fs::path out = project.out_dir;
      fs::create_directories(out);
      const fs::path file = saved_project_path(out, project.pdf_name);
      save_project(project, file);
      out_line("工程文件：" + file.string() + "（下次带 --keep-manual 可沿用微调）");
    } catch (const std::exception& e) {
      err_line(e.what());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  CliOptions options;
  try {
    options = parse_cli_options(args);
  } catch (const CliExit& e) {
    std::fputs(e.out.c_str(), stdout);
    std::fputs(e.err.c_str(), stderr);
    return e.status;
  }
  Project project = build_project(options);
  auto log = get_logger("velmora");
  log->info("启动 {}（命令行）", build_info().text);

  std::error_code ec;
  if (!fs::is_directory(project.src_dir, ec)) {
    err_line("找不到文件夹：" + project.src_dir);
    return 2;
  }
  out_line("扫描：" + project.src_dir);
  const Recursion recursion = options.recursive ? Recursion::Yes : Recursion::Auto;
  // Every file is analysed (or restored from the scan cache); unreadable files keep "读取失败：…"
  // and stay out of layout. No learning profile and no amount cache: learned crop habits are a
  // window matter, and amounts are read afresh for every file the scan cache does not answer.
  // The bar only on a terminal: a run captured in a file or a pipe gets its plain lines alone.
  const ConsoleProgress progress(stdout);
  BatchOptions analysis;
  analysis.progress = progress.callback();
  const auto scan_from = std::chrono::steady_clock::now();
  project.items = scan_and_detect(project.src_dir, project.crop, recursion, analysis).first;
  const double scan_seconds = seconds_since(scan_from);
  progress.end_stage();
  if (project.items.empty()) {
    err_line("这个文件夹里没有找到图片。");
    return 1;
  }
  if (options.keep_manual) {
    // The hand work of the project file that --save-project wrote for this batch comes back by
    // file path; files added since keep their detection, removed ones are simply gone.
    const KeepManualResult kept = keep_manual_state(project.items, saved_project_path(project.out_dir, project.pdf_name));
    if (!kept.error.empty())
      err_line("工程文件读不出，未沿用手工微调：" + kept.error);
    else if (!kept.loaded)
      out_line("没有找到工程文件，未沿用手工微调：" + kept.file.string());
    else {
      // Every item of the saved project comes back by path; the line counts the hand-made crops
      // and pinned positions among them.
      int hand = 0;
      for (const ShotItem& it : project.items) hand += (it.manual || it.pin_frame) ? 1 : 0;
      out_line(printf_text("已保留 %d 张的手工裁剪/位置", hand));
    }
  }
  return report_and_export(project, options, scan_seconds, progress);
}

}  // namespace velmora
