// Opening and scanning a folder from the window, continuing the last batch, and the statistics and
// summary texts refreshed after every change. The scan worker gets copies of the crop settings and
// of the learning profile (taken and given back under `profile_lock`).
// Layout headers first: their member "slots" must be read before Qt defines its keyword.
#include "layout/page_planning.h"

#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "core/locations.h"
#include "core/money.h"
#include "core/text_utf8.h"
#include "layout/grid_geometry.h"
#include "layout/zone_slots.h"
#include "learning/expense_subjects.h"
#include "learning/learning_history.h"
#include "learning/learning_profile.h"
#include "pipeline/batch_analysis.h"
#include "pipeline/export_run.h"
#include "pipeline/rescan_merge.h"
#include "records/batch_manifest.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/factories.h"
#include "ui/shell/ui_text.h"
#include "ui/actions/dialogs.h"
#include "ui/item_list/item_list_model.h"
#include "ui/canvas/page_view.h"

namespace velmora {

namespace {

// Trailing slashes are cut because filename() of "june/" is empty: "/data/june//" gives "june".
// For "/" or an empty path nothing is left, and the fallback word is used.
std::string base_name(const std::string& folder) {
  std::string text = folder;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string base = std::filesystem::path(text).filename().string();
  return base.empty() ? std::string("截图") : base;
}

}  // namespace

// Returns the tone and the message. The first case that applies wins: unreadable files, then an
// empty folder, then the success text, which alone mentions duplicates.
std::pair<std::string, std::string> scan_report(const std::vector<std::string>& unreadable, const Project& project,
                                                const std::string& summary, const Json& dup_report) {
  if (!unreadable.empty()) {
    std::string names;
    // Names at most three files, while the count in front covers all: five unreadable files show 5
    // and three names.
    for (std::size_t i = 0; i < unreadable.size() && i < 3; ++i) {
      names += (i ? "、" : "") + std::filesystem::path(unreadable[i]).filename().string();
    }
    return {"warn", printf_text("有 %d 张读不了：", int(unreadable.size())) + names};
  }
  if (project.items.empty()) {
    return {"warn", "「" + base_name(project.src_dir) + "」里还没有图片——把截图拖进去，或直接拖到 A4 预览的上框/下框"};
  }
  std::string text = printf_text("已识别 %d 张 · ", int(project.items.size())) + summary;
  // A count absent from the report reads as 0, and the duplicate note appears when either count is
  // not zero.
  const int dups = dup_report.value("duplicates", 0);
  const int suspects = dup_report.value("suspects", 0);
  if (dups || suspects) text += printf_text("· 查重发现重复 %d、疑似 %d（红框已标出）", dups, suspects);
  int unread_capitals = 0;
  // Value 2 is the unread capital amount, which is just reported here; value 1 is a conflict
  // between two amounts and is shown by step_hint.
  for (const ShotItem& item : project.items) unread_capitals += item.amount_check == 2;
  if (unread_capitals) text += printf_text("· 有 %d 张的大写金额 OCR 没认全，已按小写金额计算", unread_capitals);
  return {"ok", text};
}

// Without a positive dpi there is nothing to judge and a dash is shown. 300 and up is very clear,
// 200 up to 300 clear enough, so 250 gets the middle remark; below 200 the remark may turn into
// advice on the column count.
std::string clarity_text(const Project& project, double min_dpi) {
  if (min_dpi <= 0) return "最小有效精度：—";
  std::string remark = min_dpi >= 300 ? "很清晰" : min_dpi >= 200 ? "够清晰" : "偏小：原图分辨率不足";
  // Fewer images per row print each one larger: suggest the count at which the widest crop
  // would be clear enough, when that is fewer than the user chose (an automatic count decides itself).
  if (min_dpi < 200 && project.layout.cols > 0) {
    // Disabled items and items without a crop are left out, so they do not influence the
    // suggestion.
    std::vector<ItemMeta> metas;
    for (const ShotItem& item : project.items) {
      if (item.enabled && item.rect) metas.push_back(item_meta(item));
    }
    const int suggested = suggest_cols(project.layout, metas, zone_rects(project.layout).upper.w);
    // With 4 columns chosen and 3 suggested the remark names 3; a suggestion of 4 or more keeps
    // the general remark about resolution.
    if (suggested < project.layout.cols) remark = printf_text("偏小：把「每行」改成 %d 张会更清楚", suggested);
  }
  return printf_text("最小有效精度：%.0f dpi（", min_dpi) + remark + "）";
}

// Points the project at the folder and starts the scan. The items stay until after_scan, which
// carries manual crops over from them.
void AppController::load_folder(const std::filesystem::path& path) {
  const std::string base = base_name(path.string());
  std::error_code ec;
  // A path that does not exist compares as different instead of throwing, so the PDF name then
  // gets the folder's name in front.
  const bool is_default = std::filesystem::equivalent(path, default_input_dir(), ec);
  project.pdf_name = is_default ? default_pdf_name() : base + "_" + default_pdf_name();
  // Stored without trailing slashes, so "/a/june/" and "/a/june" count as the same folder in the
  // comparison below.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // An answer about duplicates belongs to its batch: another folder's groups may read the same.
  if (text != project.src_dir) actions.last_dup_signature.clear();
  project.src_dir = text;
  switches.last_folder = text;
  // An output folder already chosen is kept when the source changes.
  if (project.out_dir.empty()) project.out_dir = default_output_dir().string();
  refresh_labels();
  start_scan();
}

// Returns without a message when no folder is set or it is no longer a directory; callers that
// want to tell the user must check first. It does not test tasks.busy either, rescan does.
void AppController::start_scan() {
  std::error_code ec;
  if (project.src_dir.empty() || !std::filesystem::is_directory(project.src_dir, ec)) return;
  // Has to run before the crop settings are copied, or the worker would detect with outdated
  // values.
  collect_settings_from_controls();
  const std::filesystem::path folder = project.src_dir;
  const CropConfig crop = project.crop;
  const bool ocr = use_ocr;
  AmountCache* amounts = amount_cache.get();  // guards itself; lives until the workers are joined
  // Scans share the fixed key "scan", so a newer request replaces one still waiting, whereas each
  // drop gets a key of its own.
  run_task(
      "正在识别截图类型与内容区",
      [this, folder, crop, ocr, amounts](const ProgressFn& progress) -> std::any {
        ScanOutcome outcome;
        {
          std::lock_guard lock(profile_lock);
          outcome.profile = ai_profile;
        }
        // A folder the user may not read fails here with its own message, not as "no pictures".
        std::filesystem::directory_iterator probe(folder);
        BatchOptions options;
        // The analysis works on the copy inside `outcome`, which after_scan later moves back into
        // ai_profile.
        options.profile = &outcome.profile;
        options.progress = progress;
        options.amount_cache = amounts;
        options.use_text_recognition = ocr;
        auto [items, failed] = scan_and_detect(folder, crop, Recursion::Auto, options);
        outcome.items = std::move(items);
        outcome.unreadable = std::move(failed);
        return outcome;
      },
      [this](std::any result) { after_scan(std::any_cast<ScanOutcome>(std::move(result))); }, "scan");
}

// Main-thread half of the scan, where order matters: the selection is read before the list
// changes, manual state is merged before the old items go, and names are settled before the
// profile is stored and the rows are rebuilt.
void AppController::after_scan(ScanOutcome outcome) {
  // The selection is found again by path afterwards: new files move the old ones to other rows.
  const std::vector<std::string> selected = selected_paths();
  const std::string current_path = list_model_ ? list_model_->shown_path(list.current) : std::string();
  // The recorded steps describe the list before the scan, so they are dropped instead of being
  // applied to the new items.
  history.undo_stack.clear();
  history.redo_stack.clear();
  update_undo_buttons();
  // Needs both lists, so it must come before the move that overwrites the old one.
  const int kept = merge_item_state(project.items, outcome.items);
  project.items = std::move(outcome.items);
  // Files get their normalised names (after the one-time question); the selection, the caches and
  // the profile's files seen follow them.
  std::vector<ShotItem*> scanned;
  // The pointers refer to elements of project.items, so the vector must not grow or be replaced
  // until normalize_names returns.
  for (ShotItem& item : project.items) scanned.push_back(&item);
  const auto renames = normalize_names(std::move(scanned), project.src_dir);
  // Applied to the scan's copy of the profile, before that copy becomes ai_profile below.
  rename_seen(outcome.profile, renames);
  follow_renames(renames);
  std::vector<std::string> selected_now = selected;
  std::string current_now = current_path;
  // Paths were noted before renaming. Without this step a selected file that got a new name would
  // not be found again.
  for (const auto& [from, to] : renames) {
    std::replace(selected_now.begin(), selected_now.end(), from, to);
    if (current_now == from) current_now = to;
  }
  std::vector<std::string> notes;
  if (kept > 0) notes.push_back(printf_text("已保留 %d 张的手工裁剪/位置", kept));
  if (!renames.empty()) notes.push_back(printf_text("已规范命名 %d 个文件", static_cast<int>(renames.size())));
  if (!notes.empty()) set_status(join(notes, "；"));
  // Cached pictures belong to the previous list. The current row is cleared as well, because the
  // old index may now point at another item.
  cache.clear();
  preview_crops.clear();
  source_images.clear();
  list.current = -1;
  try {
    apply_guesses(project.items);
  } catch (...) {
  }
  {
    // One lock spans replacing, migrating and saving, so the saved file matches the profile just
    // migrated. It is written here only when some name moved.
    std::lock_guard lock(profile_lock);
    ai_profile = std::move(outcome.profile);
    if (migrate_legacy_names(ai_profile, &project.items).moved > 0) save_profile(ai_profile);
  }
  reload_list();
  if (!project.items.empty()) {
    // Several selected rows stay selected; a single one stays current; else the first row.
    const std::vector<std::string> keep = selected_now.size() > 1 ? selected_now : std::vector<std::string>{current_now};
    // A result of 0 means no row was selected. The old selection is tried first, then the first
    // item; if neither can be selected, the current index is set directly.
    if (select_paths(keep, current_now) == 0 && select_paths({project.items.front().path}) == 0) list.current = 0;
  }
  // Runs before scan_report, which reads actions.dup_report for its duplicate counts.
  auto_check_duplicates();
  refresh_stats();
  start_preload();
  const auto [tone, text] = scan_report(outcome.unreadable, project, summary_text(), actions.dup_report);
  tasks.last_scan_report = text;
  if (tone == "warn") {
    warn(text);
  } else {
    ok(text);
  }
}

// Prepares previews of the first PRELOAD_COUNT items on a background thread. The keys are copied
// beforehand, so the thread does not read project.items while the window changes it.
void AppController::start_preload() {
  std::vector<SourceKey> keys;
  for (std::size_t i = 0; i < project.items.size() && i < PRELOAD_COUNT; ++i) keys.push_back(source_key(project.items[i]));
  // The previous thread must be joined before preload_thread_ is assigned again: assigning to a
  // joinable std::thread ends the program. Setting its flag first keeps the wait short.
  if (preload_stop_) *preload_stop_ = true;
  if (preload_thread_.joinable()) preload_thread_.join();  // stops after the file it is reading
  if (keys.empty()) return;
  // Every run has its own flag, shared by controller and thread, so starting a new run cannot
  // clear the stop request of an old one.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  preload_stop_ = stop;
  preload_thread_ = std::thread([this, keys = std::move(keys), stop] {
    give_way_to_the_window();
    auto batch = std::make_shared<SourcePreviewBatch>(make_source_previews(keys, source_images, *stop));
    if (batch->made.empty() || *stop) return;
    // Queued to the controller's thread, where the images are converted and stored. The shared
    // batch stays alive until then, and a preview stored in the meantime is kept.
    QMetaObject::invokeMethod(
        this,
        [this, batch] {
          int stored = 0;
          for (const SourcePreview& each : batch->made)
            stored += source_images.store_preview_if_absent(each.key, to_qimage(each.image));
          emit previews_preloaded(stored);
        },
        Qt::QueuedConnection);
  });
}

std::string AppController::summary_text() const {
  const ProjectStats s = stats(project, canvas_locks());
  return printf_text("共 %d 页 · 每半页 %d 张（%d 列 × %d 行）· 最小有效精度 %.0f dpi", s.pages, s.per_half, s.cols,
                     s.rows, s.min_dpi);
}

// Picks the step from the state of the list: no items, items but no files counted, pages laid out,
// or nothing placed yet. Amount conflicts are appended to whichever hint was chosen.
std::string AppController::step_hint() const {
  if (project.items.empty()) return "① 导入：把截图拖进窗口，或点上面「文件夹导入…」";
  const ProjectStats s = stats(project, canvas_locks());
  std::string hint;
  if (s.files == 0) {
    hint = "① 导入：文件夹里还没扫到图片，点上面「刷新文件夹」试试";
  } else if (s.pages > 0) {
    hint = "② 调整：单击选图、双击进裁剪 · 捏合调大小 · 方向键微调\u3000③ 导出在右栏底部";
  } else {
    hint = "② 调整：还没排进 A4，点「智能排版」或把图拖到框里";
  }
  int conflicts = 0;
  const ShotItem* first = nullptr;
  for (const ShotItem& item : project.items) {
    if (item.amount_check != 1) continue;
    // The first conflict serves as the example while all are counted: two conflicts give the
    // number 2 and one name with both readings, such as 35.00 / 36.00.
    if (!first) first = &item;
    ++conflicts;
  }
  if (first) {
    hint += printf_text("\u3000⚠ %d 张金额待核对（", conflicts) + first->name() +
            printf_text("：%.2f / %.2f）", first->amount, first->amount_alt);
  }
  return hint;
}

// Recomputes the figures from the project and fills whichever labels exist, since control_as may
// return null. It ends by scheduling a preview, so callers need not do that themselves.
void AppController::refresh_stats() {
  const ProjectStats s = stats(project, canvas_locks());
  if (auto* hint = control_as<QLabel>("center_hint")) {
    try {
      // The crop editor's line about its screenshot stays while the crop tab shows.
      if (shell.mode == "crop" && list.current >= 0 && list.current < int(project.items.size()))
        set_fitted_text(hint, qs(crop_hint_text(project.items[std::size_t(list.current)], list.current)));
      else
        set_fitted_text(hint, qs(step_hint()));
    } catch (...) {
    }
  }
  if (auto* title = control_as<QLabel>("list_title")) {
    title->setText(qs(printf_text("截图列表（%d 张，参与 %d）", s.files, s.enabled)));
  }
  if (auto* clarity = control_as<QLabel>("clarity")) clarity->setText(qs(clarity_text(project, s.min_dpi)));
  if (auto* summary = control_as<QLabel>("summary")) {
    // Planned on a copy, so refreshing the texts leaves the project's items untouched.
    std::vector<ShotItem> items = project.items;
    const PlanStats plan = plan_stats(plan_layout(items, project.layout, canvas_locks()));
    auto frame_text = [&](int zone) {
      // A frame without items may be absent from the maps, so presence is tested before at(),
      // which would throw.
      const int count = plan.zone_counts.count(zone) ? plan.zone_counts.at(zone) : 0;
      const double total = plan.zone_totals.count(zone) ? plan.zone_totals.at(zone) : 0.0;
      if (total == 0) return printf_text("%d 张", count);
      // The sign is dropped: a total of -120 is shown as 120. A total of exactly 0 returned above
      // with the count alone.
      std::string text = printf_text("%d 张 合计 ", count) + format_money(std::abs(total)) + " 元";
      const int read = plan.zone_read.count(zone) ? plan.zone_read.at(zone) : 0;
      // With five images and three amounts read, the note says two are unread, so the total is not
      // taken as complete.
      if (read < count) text += printf_text("（%d 张未识别）", count - read);
      return text;
    };
    auto align_text = [&](int zone) {
      const std::size_t z = std::size_t(zone);
      std::string text = std::string(zone == 0 ? "上框 " : "下框 ") + align_label(project.layout.zone_align[z]);
      // A missing step counts as 5, the full alignment, which gets no note; step 3 adds "3/5".
      const int step = z < project.layout.zone_align_step.size() ? project.layout.zone_align_step[z] : 5;
      if (step < 5) text += printf_text("（第 %d/%d 档）", step, 5);
      return text;
    };
    summary->setText(qs("上框 " + frame_text(0) + " · 下框 " + frame_text(1) + "\n" +
                        printf_text("共 %d 页 · 每半页 %d 张 · 分页图 %.0f dpi", s.pages, s.per_half,
                                    double(project.layout.dpi)) +
                        "\n对齐：" + align_text(0) + " · " + align_text(1)));
  }
  if (auto* history = control_as<QLabel>("history")) {
    // Held while both texts are built, because workers copy the profile under the same lock.
    std::lock_guard lock(profile_lock);
    // As many types as the label's height holds; the others are counted in "…还有 %d 类".
    const QFontMetrics metrics = history->fontMetrics();
    // Fixed width and practically unlimited height, so wrapping shows how tall the text would
    // become in the label.
    const QRect room(0, 0, std::max(10, history->width()), 100000);
    QString text;
    // Goes down from 7 types until the text fits. The test for 1 comes first, so the loop ends
    // there even if the text is still too tall, and the unsigned limit cannot wrap below zero.
    for (std::size_t limit = 7;; --limit) {
      text = qs(history_text(ai_profile, limit));
      if (limit <= 1 || metrics.boundingRect(room, Qt::TextWordWrap, text).height() <= history->height()) break;
    }
    history->setText(text);
    history->setToolTip(qs(learned_detail_text(ai_profile)));
  }
  update_select_toggle();
  preview.dirty = true;
  schedule_preview();
}

// Before the page view exists, plans are made with an empty set of locks.
ZoneLocks AppController::canvas_locks() const { return page_view_ ? page_view_->locks() : ZoneLocks{}; }

// The signal goes out even without a page view. A duration of 0 or less is passed on as no value,
// leaving the choice to the view, and an exception from the view does not reach the caller.
void AppController::flash_canvas(const std::string& state, const std::string& text, double seconds) {
  emit canvas_flashed(QString::fromStdString(state), QString::fromStdString(text), seconds);
  try {
    if (page_view_) page_view_->flash_canvas(state, text, seconds > 0 ? std::optional<double>(seconds) : std::nullopt);
  } catch (...) {
  }
}

// Replaces the whole project with the last saved one, then rescans if its source folder still
// exists.
void AppController::continueLastBatch() {
  if (tasks.busy) {
    set_status("正在忙，稍等一下");
    return;
  }
  std::optional<Project> last;
  // A batch that fails to load is treated like none at all and leads to the same warning.
  try {
    last = load_last_project();
  } catch (...) {
  }
  // A batch with items but no folder is still worth restoring; it counts as empty when both are
  // absent.
  if (!last || (last->items.empty() && last->src_dir.empty())) {
    warn("还没有可继续的批次——先导出一次 PDF，或点「文件夹导入…」");
    return;
  }
  project = std::move(*last);
  // What follows belongs to the replaced project: the duplicate answer, cached pictures, preview
  // pages, undo steps and the current row would otherwise carry over into the restored batch.
  actions.last_dup_signature.clear();
  cache.clear();
  preview_crops.clear();
  source_images.clear();
  preview.pages.clear();
  history.undo_stack.clear();
  history.redo_stack.clear();
  update_undo_buttons();
  list.current = -1;
  // Must come before start_scan, which collects settings from the controls and would otherwise
  // write the previous batch's values into the restored project.
  apply_project_to_controls();
  // The previous batch's locks are not this one's: the layout's frozen grids say which frames are.
  rebuild_locks_from_layout();
  refresh_labels();
  reload_list();
  const std::string batch = project.pdf_name.empty() ? std::string("付款凭证") : project.pdf_name;
  std::error_code ec;
  // The restored items stay in place during the scan, so after_scan can merge their crops and
  // positions into the files found.
  if (!project.src_dir.empty() && std::filesystem::is_directory(project.src_dir, ec)) {
    set_status("已恢复上次批次「" + batch + "」，重新扫描中…");
    start_scan();
    return;
  }
  // Without the folder there is no after_scan to do this, so the figures and the duplicate check
  // are refreshed here.
  refresh_stats();
  auto_check_duplicates();
  ok("已恢复上次批次「" + batch + "」（源文件夹已不在，仅显示上次的排版状态）");
}

void AppController::chooseSourceFolder() {
  FolderRequest request{"选择存放支付截图的文件夹", "选择", false};
  // Offers the project's own folder first and the last used one second.
  request.start_dir = chooser_start_dir({project.src_dir, switches.last_folder});
  const auto path = choose_folder(request, window_);
  // Cancelling returns no path and leaves the project as it is.
  if (path) load_folder(*path);
}

void AppController::chooseOutputFolder() {
  FolderRequest request{"选择输出文件夹", "选这个文件夹", true};
  request.start_dir = chooser_start_dir({project.out_dir, switches.last_folder});
  const auto path = choose_folder(request, window_);
  if (!path) return;
  // The source chooser reads the same value as its second candidate, so this choice affects both
  // dialogs.
  switches.last_folder = *path;
  project.out_dir = *path;
  refresh_labels();
  ok("输出文件夹已改为：" + project.out_dir);
}

// Refuses while a task is running instead of queueing a scan behind it.
void AppController::rescan() {
  if (tasks.busy) {
    set_status("正在忙，稍等一下再扫描");
    return;
  }
  start_scan();
}

}  // namespace velmora
