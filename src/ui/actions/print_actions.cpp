// "打印": the last exported PDF to a printer (or the PDF viewer when there is none), with its
// audit line. The printer tools run with argument vectors (output/printing.h).
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "output/printing.h"
#include "core/locations.h"
#include "records/audit_trail.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

/// The paper as the user knows it: lp's name, with the ISO B5 media called "B5".
std::string paper_label(const std::string& media) { return media == "iso_b5_176x250mm" ? "B5" : media; }

}  // namespace

void AppController::wire_print_actions() {
  const std::vector<std::pair<const char*, void (AppController::*)()>> actions{
      {"print", &AppController::print_last_pdf}, {"fullscreen", &AppController::show_fullscreen_pages}};
  const std::vector<std::pair<const char*, bool>> folders{{"open_input", false}, {"open_output", true}};
  for (const auto& [key, output] : folders) {
    auto* button = control_as<QPushButton>(key);
    if (!button || button->property("velmora_wired").toBool()) continue;
    button->setProperty("velmora_wired", true);
    QObject::connect(button, &QPushButton::clicked, this, [this, output = output] { open_folder_button(output); });
  }
  for (const auto& [key, action] : actions) {
    auto* button = control_as<QPushButton>(key);
    // The dock is rebuilt when the column's width changes; a button is connected once.
    if (!button || button->property("velmora_wired").toBool()) continue;
    button->setProperty("velmora_wired", true);
    QObject::connect(button, &QPushButton::clicked, this, [this, action = action] { (this->*action)(); });
  }
}

void AppController::open_folder_button(bool output) {
  std::pair<fs::path, fs::path> defaults;
  try {
    defaults = ensure_default_dirs();
  } catch (...) {
  }
  const std::string chosen = output ? project.out_dir : project.src_dir;
  const fs::path folder = !chosen.empty() ? fs::path(chosen) : output ? defaults.second : defaults.first;
  const std::string what = output ? "输出文件夹" : "待处理文件夹";
  if (folder.empty()) return warn("还没有" + what);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return warn(what + "不存在了：" + folder.string());
  set_status("正在打开" + what + "…");
  open_path(folder, [this, what, shown = folder.string()](const OpenOutcome& outcome) {
    if (outcome.opened) ok("已在文件管理器里打开" + what + "：" + shown);
    else warn("没能打开" + what + "「" + shown + "」：" + outcome.reason);
  });
}

void AppController::print_last_pdf() {
  std::error_code ec;
  if (!actions.last_pdf || !fs::is_regular_file(*actions.last_pdf, ec)) {
    alert("还没有生成 PDF", "先点「一键导出 PDF（原生分辨率）」，再点「打印」。");
    warn("请先导出 PDF");
    return;
  }
  const fs::path pdf = *actions.last_pdf;
  const std::string file = pdf.filename().string();
  const std::vector<std::string> printers = list_printers();
  if (printers.empty()) {
    set_status("没找到打印机，正在用桌面的 PDF 阅读器打开「" + file + "」…");
    set_light("busy");
    open_path(pdf, [this, file](const OpenOutcome& outcome) {
      if (outcome.opened) ok("没找到打印机，已用桌面的 PDF 阅读器打开「" + file + "」，在阅读器里按 Ctrl+P 打印");
      else warn("没找到打印机，也没能用桌面的 PDF 阅读器打开「" + file + "」：" + outcome.reason);
    });
    return;
  }
  const std::string printer = default_printer().value_or(printers.front());
  // The paper follows the page size the PDF was laid out on (the layout may have changed since),
  // as the command line's printing does.
  const std::string media = media_for_page(actions.last_pdf_page.empty() ? project.layout.page : actions.last_pdf_page);
  const std::string paper = paper_label(media);
  const int pages = std::max(1, actions.last_pages);
  DialogRequest request;
  request.title = printf_text("打印 %d 页？", pages);
  request.informative = "打印机：" + printer + "\n文件：" + pdf.filename().string() + "\n按 " + paper +
                        " 实际尺寸打印、不缩放，600dpi 高质量";
  request.buttons = {"打印", "用 PDF 阅读器打开", "取消"};
  const DialogAnswer answer = run_dialog(request);
  if (answer.button == 1) {
    set_status("正在用桌面的 PDF 阅读器打开「" + file + "」…");
    set_light("busy");
    open_path(pdf, [this, file](const OpenOutcome& outcome) {
      if (outcome.opened) ok("已用桌面的 PDF 阅读器打开「" + file + "」，在阅读器里按 Ctrl+P 打印");
      else warn("没能用桌面的 PDF 阅读器打开「" + file + "」：" + outcome.reason);
    });
    return;
  }
  if (answer.button != 0) {
    set_status("已取消打印");
    return;
  }
  PrintOptions options;
  options.printer = printer;
  options.media = media;
  const auto [printed, message] = print_file(pdf, options);
  if (!printed) {
    warn("打印失败：" + message);
    return;
  }
  // The line describes the printed file: the items and total it was exported with.
  const AuditEntry entry = log_export(AUDIT_ACTION_PRINT, pdf.string(), actions.last_pdf_items, actions.last_pdf_total, pages,
                                      output_base_name());
  if (!entry.written) {
    set_status("已发送到打印机，但审计记录未写入：" + printer, "warn");
    set_light("warn");
    return;
  }
  ok("已发送到打印机：" + printer + "（" + paper + " 原始尺寸，600dpi）");
}

}  // namespace velmora
