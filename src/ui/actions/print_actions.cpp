// "打印": the last exported PDF to a printer (or the PDF viewer when there is none), with its
// audit line. The printer tools run with argument vectors (output/printing.h).
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "output/printing.h"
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
  for (const auto& [key, action] : actions) {
    auto* button = control_as<QPushButton>(key);
    // The dock is rebuilt when the column's width changes; a button is connected once.
    if (!button || button->property("velmora_wired").toBool()) continue;
    button->setProperty("velmora_wired", true);
    QObject::connect(button, &QPushButton::clicked, this, [this, action = action] { (this->*action)(); });
  }
}

void AppController::print_last_pdf() {
  std::error_code ec;
  if (!last_pdf || !fs::is_regular_file(*last_pdf, ec)) {
    alert("还没有生成 PDF", "先点「一键导出 PDF（原生分辨率）」，再点「打印」。");
    warn("请先导出 PDF");
    return;
  }
  const fs::path pdf = *last_pdf;
  const std::vector<std::string> printers = list_printers();
  if (printers.empty()) {
    if (!open_in_preview(pdf)) {
      warn("没找到打印机，也没能打开 PDF：" + pdf.filename().string());
      return;
    }
    ok("没找到打印机，已在预览里打开 PDF，按 ⌘P 打印");
    return;
  }
  const std::string printer = default_printer().value_or(printers.front());
  // The paper follows the page size the PDF was laid out on (the layout may have changed since),
  // as the command line's printing does.
  const std::string media = media_for_page(last_pdf_page.empty() ? project.layout.page : last_pdf_page);
  const std::string paper = paper_label(media);
  const int pages = std::max(1, last_pages);
  DialogRequest request;
  request.title = printf_text("打印 %d 页？", pages);
  request.informative = "打印机：" + printer + "\n文件：" + pdf.filename().string() + "\n按 " + paper +
                        " 实际尺寸打印、不缩放，600dpi 高质量";
  request.buttons = {"打印", "用预览打开", "取消"};
  const DialogAnswer answer = run_dialog(request);
  if (answer.button == 1) {
    if (open_in_preview(pdf))
      ok("已在预览里打开，按 ⌘P 打印");
    else
      warn("没能打开 PDF：" + pdf.filename().string());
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
  const AuditEntry entry = log_export(AUDIT_ACTION_PRINT, pdf.string(), last_pdf_items, last_pdf_total, pages,
                                      output_base_name());
  if (!entry.written) {
    set_status("已发送到打印机，但审计记录未写入：" + printer, "warn");
    set_light("warn");
    return;
  }
  ok("已发送到打印机：" + printer + "（" + paper + " 原始尺寸，600dpi）");
}

}  // namespace velmora
