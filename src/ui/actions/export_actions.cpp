// The dock's export actions: the high-resolution PDF (with its empty-page and duplicate questions,
// check page, ledger files, audit line and report), the page images, the ledger alone and the
// import file of an expense system. The PDF and the page images are made by the task runner on a
// snapshot; ledger, ERP and audit writes run on the main thread.
//
// Numbers in messages go through the locale-free formatters: the window's messages must read the
// same whatever locale the user runs.
#include <QPushButton>
#include <filesystem>
#include <set>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/local_time.h"
#include "core/money.h"
#include "core/text_utf8.h"
#include "pipeline/duplicates.h"
#include "pipeline/export_run.h"
#include "records/audit_trail.h"
#include "records/erp_export.h"
#include "records/ledger.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/ui_text.h"
#pragma push_macro("slots")
#undef slots
#include "layout/page_planning.h"
#pragma pop_macro("slots")

namespace velmora {

namespace fs = std::filesystem;

namespace {

/// The folders directly in `folder`; empty when it cannot be read.
std::set<fs::path> folders_in(const fs::path& folder) {
  // Held as a set because export_pdf lists the folders twice, before and after the export, and
  // looks each later one up in the earlier list.
  std::set<fs::path> found;
  std::error_code ec;
  // The error_code overloads keep an unreadable folder from throwing: a failed open leaves nothing
  // to loop over, and a failed step ends the loop with what was found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) found.insert(it->path());
  }
  return found;
}

inline constexpr const char* NO_ITEMS = "还没有可导出的截图";
inline constexpr const char* PAGE_IMAGE_DIR = "A4分页图";

// Callers compare DialogAnswer::button with positions in `buttons`, counted from 0, so reordering
// the labels at a call means changing its checks too.
DialogRequest question(std::string title, std::string text, std::vector<std::string> buttons, bool warning) {
  DialogRequest request;
  request.title = std::move(title);
  request.informative = std::move(text);
  request.buttons = std::move(buttons);
  request.warning = warning;
  return request;
}

// Puts `value` in place of the first "%s" as it stands: a percent sign inside it is not read as a
// format, later "%s" marks stay, and a text without one comes back unchanged.
std::string replace_first(std::string text, const std::string& value) {
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// The check page's lines for the items that go into the PDF.
std::vector<std::string> check_page_lines(const std::vector<ShotItem>& items, const LayoutConfig& layout,
                                          const ZoneLocks& locks, const std::string& fingerprint) {
  // An amount of zero or below counts as not read. With 5 items of which 4 have an amount above
  // zero, the line ends "（共 5 张，金额已识别 4 张，1 张未识别）"; with all 5 read, the last clause is left out.
  int read = 0;
  for (const ShotItem& item : items) read += item.amount > 0 ? 1 : 0;
  const int count = int(items.size());
  const std::string missing = read < count ? printf_text("，%d 张未识别", count - read) : std::string();
  // Planning gets its own copy, so nothing it may write to the items reaches the list being
  // exported.
  std::vector<ShotItem> planned = items;
  const int pages = int(plan_layout(planned, layout, locks).size());
  return {replace_first("本批合计：%s 元", format_money(signed_totals(items).net)) +
              printf_text("（共 %d 张，金额已识别 %d 张%s）", count, read, missing.c_str()),
          printf_text("排版页数：%d 页 A4", pages), "生成时间：" + local_time_text("%Y-%m-%d %H:%M:%S"),
          "源文件指纹：" + fingerprint};
}

}  // namespace

// The chosen output folder wins, then the source folder. When neither is set the path is empty,
// and the export methods test for that before they build a file name.
fs::path AppController::output_folder() const {
  return project.out_dir.empty() ? fs::path(project.src_dir) : fs::path(project.out_dir);
}

// The PDF, both ledgers, the ERP file and the audit lines all take their name from here, which is
// what ties the files of one batch together.
std::string AppController::output_base_name() const { return export_name(project, "付款凭证"); }

// Copies of the items that are switched on and have a crop rectangle. It reads the live project;
// export_pdf applies the same test to its snapshot instead.
std::vector<ShotItem> AppController::export_items() const {
  std::vector<ShotItem> items;
  for (const ShotItem& item : project.items)
    if (item.enabled && item.rect) items.push_back(item);
  return items;
}

void AppController::wire_export_buttons() {
  const std::vector<std::pair<const char*, void (AppController::*)()>> actions{
      {"export_pdf", &AppController::export_pdf},
      {"export_png", &AppController::export_page_images},
      {"export_ledger", &AppController::export_ledger},
      {"templates", &AppController::export_erp_template}};
  for (const auto& [key, action] : actions) {
    // A key without a button is skipped. The capture copies `action` under its own name because a
    // structured binding cannot be captured directly before C++20.
    if (auto* button = control_as<QPushButton>(key))
      connect(button, &QPushButton::clicked, this, [this, action = action] { (this->*action)(); });
  }
}

// Asks all its questions first, then hands a snapshot to the task runner, and finishes in the
// second callback with ledgers, audit line and report. The controls are read before anything is
// planned or copied, so the plan, the questions and the snapshot see the same settings.
void AppController::export_pdf() {
  if (tasks.busy) {
    busy_notice("导出 PDF");
    return;
  }
  collect_settings_from_controls();
  const ZoneLocks locks = canvas_locks();

  // Empty pages at the end would be printed blank.
  std::vector<int> empty;
  try {
    std::vector<ShotItem> planned = project.items;
    empty = trailing_empty_pages(plan_layout(planned, project.layout, locks));
  } catch (...) {
    empty.clear();  // a plan that cannot be made asks nothing; the export reports the problem
  }
  if (!empty.empty()) {
    std::vector<std::string> numbers;
    for (int n : empty) numbers.push_back(std::to_string(n));
    const DialogAnswer answer =
        run_dialog(question(printf_text("还有 %d 页是空的", int(empty.size())),
                    replace_first("导出会把空的第 %s 页也一起印出来。要帮你先去掉这些空页吗？", first_joined(numbers, 6)),
                    {"帮我去掉", "保留并导出", "取消"}, true));
    // Only the first two buttons go on. "取消" is button 2, so it ends here, as does any other
    // value, before a folder or file is made.
    if (answer.button != 0 && answer.button != 1) return;
    if (answer.button == 0) {
      // This changes the live project and has to come before snapshot() below, or the exported
      // copy would still hold the blank pages.
      project.layout.blank_pages = 0;
      update_blank_info();
      refresh_stats();
    }
  }

  const fs::path out = output_folder();
  if (out.empty()) {
    warn("先导入文件夹");
    return;
  }
  // The task works from this copy, so the user can go on editing the project meanwhile. The shared
  // pointer keeps it alive after this method has returned.
  auto shot = std::make_shared<Project>(snapshot());
  std::vector<ShotItem> items;
  for (const ShotItem& item : shot->items)
    if (item.enabled && item.rect) items.push_back(item);
  if (items.empty()) {
    alert(NO_ITEMS, "把截图拖到 A4 预览的上框/下框，或放进「桌面/待处理支付截图」。");
    return;
  }
  const std::string base = output_base_name();
  fs::path target;
  try {
    // Making the folder and choosing the name happen before the task starts, so a path that cannot
    // be written is reported at once. An existing folder is no error here.
    fs::create_directories(out);
    target = unique_path(out / fit_file_name(base, ".pdf"));
  } catch (const std::exception& e) {
    warn(std::string("导出失败：") + e.what());
    return;
  }

  // Confirmed duplicates would count one payment twice in the batch total.
  const auto [kept, dropped] = split_confirmed_duplicates(items);
  // Stays false unless the user picks "也一起导出"; the task passes it on in ExportOptions.
  bool allow_duplicates = false;
  if (!dropped.empty()) {
    std::vector<std::string> names;
    for (std::size_t d : dropped) names.push_back(items[d].name());
    const DialogAnswer answer = run_dialog(question(
        printf_text("有 %d 张确认重复的凭证", int(dropped.size())),
         replace_first("它们和别的截图是同一个文件或同一笔交易（%s）。", first_joined(names, 4)) +
             "\n一起导出会让本批合计多算一笔钱。",
         {"排除后导出（推荐）", "也一起导出", "取消"}, true));
    if (answer.button == 0) {
      // `kept` and `dropped` are positions in `items`, so the list must not change before this
      // copy is built. With items A, B, C, kept {0, 2} and dropped {1}, A and C remain.
      std::vector<ShotItem> remaining;
      for (std::size_t k : kept) remaining.push_back(items[k]);
      items = std::move(remaining);
    } else if (answer.button == 1) {
      allow_duplicates = true;
    } else {
      return;
    }
  }

  // The finishing step uses this copy, so the ledgers follow the layout the PDF was made with even
  // if the controls have changed since.
  const LayoutConfig layout = shot->layout;
  run_task(
      "正在导出高清晰度 PDF",
      [shot, items, locks, target, allow_duplicates](const ProgressFn& progress) -> std::any {
        ExportOptions options;
        options.make_pdf = true;
        options.pdf_path = target;
        options.allow_duplicates = allow_duplicates;
        options.progress = progress;
        options.locks = locks;
        if (shot->layout.check_page) {
          // One fingerprint goes both into the printed lines and into the QR text, so the two
          // agree on the check page.
          const std::string fingerprint = source_fingerprint(items);
          options.check_lines = check_page_lines(items, shot->layout, locks, fingerprint);
          options.qr_text = fingerprint;
        }
        // The export makes a batch folder for page images beside the PDF even when it writes
        // only the PDF: a new folder left empty goes again.
        const std::set<fs::path> before = folders_in(target.parent_path());
        // The copy still holds every item of the snapshot, including duplicates the user left out;
        // for export_all that answer travels in options.allow_duplicates, not in a shorter list.
        Project working = *shot;
        ExportResult result = export_all(working, options);
        std::error_code ec;
        for (const fs::path& folder : folders_in(target.parent_path())) {
          // A folder goes only if it was not there before and is empty. When is_empty fails it
          // returns false and the folder stays, and fs::remove does not delete a folder with
          // contents.
          if (!before.count(folder) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
        }
        return result;
      },
      [this, items, target, base, layout](std::any outcome) {
        // The cast must name exactly the type the task returned; any other type throws
        // std::bad_any_cast.
        const auto result = std::any_cast<ExportResult>(outcome);
        const fs::path pdf = result.pdf.value_or(target);
        // print_last_pdf works from these fields. Items and total are stored as exported, so a
        // later print's audit line describes this file and not the project as edited since.
        actions.last_pdf = pdf;
        actions.last_pages = result.pages;
        actions.last_min_dpi = result.min_dpi;
        actions.last_pdf_items = items;
        actions.last_pdf_total = round_cents(signed_totals(items).net);
        actions.last_pdf_page = layout.page;
        std::string note;
        std::string head;
        // The PDF is already written, so a failing ledger or audit line only replaces the note;
        // the export itself is still reported as done.
        try {
          const fs::path folder = pdf.parent_path();
          const LedgerSummary csv = export_csv(items, layout, folder / fit_file_name(base, "_台账.csv"));
          const auto xlsx = export_xlsx(items, layout, folder / fit_file_name(base, "_台账.xlsx"));
          note = "台账：" + fs::path(csv.path).filename().string() +
                 (xlsx ? " / " + fs::path(xlsx->path).filename().string() : std::string());
          head = validation_report(csv, layout).line;
          const AuditEntry entry =
              log_export(AUDIT_ACTION_PDF, pdf.string(), items, csv.total, result.pages, base);
          note += audit_status_note(entry);
        } catch (const std::exception& e) {
          note = std::string("台账导出失败：") + e.what();
        }
        if (!result.skipped.empty()) note += printf_text(" · %d 张图未嵌入（已画红框占位）", int(result.skipped.size()));
        // Bytes are divided by 1048576, so 3145728 bytes show as "3.0 MB". An empty `head` drops
        // its separator as well.
        ok("已导出：" + pdf.filename().string() + printf_text("（%d 页，", result.pages) +
           format_fixed(double(result.bytes) / 1048576.0, 1) + " MB，最小有效精度 " + format_fixed(result.min_dpi, 0) +
           " dpi）· " + (head.empty() ? std::string() : head + " · ") + note);
        save_settings_file();
      },
      "export");
}

// Uses the same task runner and snapshot as the PDF, but asks nothing and writes no ledger or
// audit line.
void AppController::export_page_images() {
  if (tasks.busy) {
    busy_notice("导出分页图");
    return;
  }
  collect_settings_from_controls();
  const fs::path out = output_folder();
  if (out.empty()) return;
  auto shot = std::make_shared<Project>(snapshot());
  const fs::path folder = out / PAGE_IMAGE_DIR;
  const ZoneLocks locks = canvas_locks();
  run_task(
      "正在导出 A4 分页图",
      [shot, folder, locks](const ProgressFn& progress) -> std::any {
        ExportOptions options;
        options.make_pdf = false;
        options.make_png = true;
        options.png_dir = folder;
        options.progress = progress;
        options.locks = locks;
        Project working = *shot;
        return export_all(working, options);
      },
      [this](std::any outcome) {
        const auto result = std::any_cast<ExportResult>(outcome);
        ok(printf_text("已导出 %d 张 A4 分页图到：%s", int(result.png.size()), PAGE_IMAGE_DIR));
      },
      "export");
}

// Reads the live project without a snapshot, since everything here finishes before the method
// returns.
void AppController::export_ledger() {
  collect_settings_from_controls();
  const fs::path out = output_folder();
  if (out.empty()) {
    warn("先导入文件夹");
    return;
  }
  const std::vector<ShotItem> items = export_items();
  if (items.empty()) {
    warn(NO_ITEMS);
    return;
  }
  const std::string base = output_base_name();
  LedgerSummary csv;
  std::optional<LedgerSummary> xlsx;
  // Both files share one try block: if either throws, the method stops before validation and no
  // audit line is logged.
  try {
    fs::create_directories(out);
    csv = export_csv(items, project.layout, out / fit_file_name(base, "_台账.csv"));
    xlsx = export_xlsx(items, project.layout, out / fit_file_name(base, "_台账.xlsx"));
  } catch (const std::exception& e) {
    warn(std::string("台账导出失败：") + e.what());
    return;
  }
  const ValidationReport report = validation_report(csv, project.layout);
  const AuditEntry entry = log_export(AUDIT_ACTION_LEDGER, csv.path, items, csv.total, actions.last_pages, base);
  set_status("台账已导出：" + fs::path(csv.path).filename().string() +
                 (xlsx ? " + " + fs::path(xlsx->path).filename().string() : std::string()) + " · " + report.line +
                 audit_status_note(entry),
             "normal");
  // "ok" needs both a ledger without validation problems and an audit line that was really
  // written.
  set_light(report.problems.empty() && entry.written ? "ok" : "warn");
}

void AppController::export_erp_template() {
  collect_settings_from_controls();
  const std::vector<ShotItem> items = export_items();
  if (items.empty()) {
    warn(NO_ITEMS);
    return;
  }
  const fs::path out = output_folder();
  if (out.empty()) {
    warn("先导入文件夹");
    return;
  }
  const std::vector<std::string> names = profile_names();
  // At most the first three profiles are offered; the min keeps the range inside a shorter list.
  std::vector<std::string> buttons(names.begin(), names.begin() + std::min<std::size_t>(3, names.size()));
  // Counted before "取消" is added. With three profiles offered, "取消" is button 3, so the range
  // check below turns it away together with negative answers.
  const std::size_t offered = buttons.size();
  buttons.push_back("取消");
  const DialogAnswer answer =
      run_dialog(question("按哪个系统的模板导？",
                  "每个模板的列已经对好，导出后可直接导入对应系统。（也可以先看「通用报销（简版）」）", buttons, false));
  if (answer.button < 0 || std::size_t(answer.button) >= offered) return;
  const std::string profile = buttons[std::size_t(answer.button)];
  // Only the file name uses the part before the full-width bracket: "通用报销（简版）" gives "通用报销".
  // Without a bracket, find returns npos and substr keeps the whole name. export_erp still gets
  // the full profile name.
  const std::string short_name = profile.substr(0, profile.find("（"));
  const std::string base = output_base_name();
  ErpSummary summary;
  try {
    summary = export_erp(items, project.layout, out / fit_file_name(base + "_" + short_name, ".csv"), profile);
  } catch (const std::exception& e) {
    warn(std::string("导出失败：") + e.what());
    return;
  }
  const ValidationReport report = validation_report(summary.ledger, project.layout);
  // The audit line carries the total of the ERP file, while the validation above checks the ledger
  // that came with it.
  const AuditEntry entry = log_export(AUDIT_ACTION_ERP, summary.ledger.path, items, summary.erp_total, actions.last_pages,
                                      base + "·" + profile);
  set_status(replace_first("已按「%s」导出 ", profile) + std::to_string(summary.rows) + " 行：" +
                 fs::path(summary.ledger.path).filename().string() + " · " + report.line + audit_status_note(entry),
             "normal");
  set_light(report.problems.empty() && entry.written ? "ok" : "warn");
}

}  // namespace velmora
