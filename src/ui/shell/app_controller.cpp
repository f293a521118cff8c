/*
 * Runs the window from launch to quit and carries the project's settings into its controls. Launch
 * loads the stored data first, then builds the window, then fills the controls from the project;
 * quitting joins the threads before it saves what they may have touched. Controls are found by
 * string key through a registry, and a missing key is skipped, so the code works with a partly
 * built window. While the project is written into the controls, a flag keeps their handlers quiet.
 * Switching tabs sets the mode, lays the window out and then shows the current item on the new
 * tab.
 */
#include "ui/shell/app_controller.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/desktop_open.h"
#include "ui/shell/factories.h"
#include "ui/crop_editor/crop_view.h"
#include "ui/shell/ui_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QDesktopServices>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/locations.h"
#include "core/logging.h"
#include "fields/amount_cache.h"
#include "learning/learning_profile.h"
#include "model/decision_model.h"
#include "records/batch_manifest.h"
#include "ui/shell/green_progress_bar.h"
#include "ui/shell/panel_views.h"
#include "ui/shell/pill_tones.h"
#include "ui/shell/segmented_control.h"
#include "ui/shell/status_light.h"
#include "ui/shell/value_slider.h"

namespace velmora {

// The position is the value: index 0 is automatic and index n means n, so
// apply_project_to_controls passes layout.cols straight on as an index. The list must reach
// MAX_UI_COLS and, through row_choices, MAX_UI_ROWS.
const std::vector<std::string>& col_choices() {
  static const std::vector<std::string> v{"自动", "1", "2", "3", "4", "5", "6", "7", "8"};
  return v;
}
const std::vector<std::string>& row_choices() { return col_choices(); }
const std::vector<std::string>& page_labels() {
  static const std::vector<std::string> v{"A4 竖版", "A4 横版", "A5 竖版", "A5 横版", "B5 竖版",
                                          "A3 竖版", "A3 横版", "Letter",  "Letter 横版"};
  return v;
}
// Label first, key second. The project stores the key, so a label can be reworded freely while a
// changed key would no longer match stored settings.
const std::vector<std::pair<std::string, std::string>>& sort_choices() {
  static const std::vector<std::pair<std::string, std::string>> v{
      {"文件名", "name"}, {"修改时间", "mtime"}, {"文件大小", "size"}};
  return v;
}
const std::vector<std::pair<std::string, std::string>>& caption_choices() {
  static const std::vector<std::pair<std::string, std::string>> v{{"不要文字", "none"},
                                                                  {"序号", "index"},
                                                                  {"文件名", "name"},
                                                                  {"序号 + 文件名", "index_name"},
                                                                  {"文件名 + 序号", "name_index"}};
  return v;
}
// Has the same five entries in the same order as caption_choices, only spelled more tightly; keep
// the two in step.
const std::vector<std::string>& caption_titles() {
  static const std::vector<std::string> v{"不要文字", "序号", "文件名", "序号+文件名", "文件名+序号"};
  return v;
}
// Ordered row by row through a 3 × 3 grid. alignZone_ takes an index into this table, so
// reordering it changes what an index means.
const std::vector<std::pair<std::string, std::string>>& aligns() {
  static const std::vector<std::pair<std::string, std::string>> v{
      {"左上角", "top-left"}, {"上", "top"},       {"右上角", "top-right"}, {"左", "left"},          {"居中", "center"},
      {"右", "right"},       {"左下角", "bottom-left"}, {"下", "bottom"}, {"右下角", "bottom-right"}};
  return v;
}
std::string align_label(const std::string& key) {
  for (const auto& [label, value] : aligns()) {
    if (value == key) return label;
  }
  return "居中";
}

double selftest_delay_seconds() {
  const char* text = std::getenv("VELMORA_SELFTEST_DELAY");
  if (!text || !*text) return SELFTEST_DEFAULT_DELAY;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // Text left after the number, NaN and values beyond ±1e6 give the default; smaller numbers are
  // raised to 1. So "3 " gives 3, "0.2" gives 1, and "3s" or "inf" gives 6.5.
  if (!end || *end != '\0' || !(value == value) || value > 1e6 || value < -1e6) return SELFTEST_DEFAULT_DELAY;
  return std::max(1.0, value);
}

QString SliderRow::value_text() const {
  if (!slider) return {};
  char buffer[64];
  // The format must hold exactly one conversion for a double, as the product is one. A slider at
  // 0.08 with factor 100 and "%.0f" reads "8". Text beyond 63 bytes is cut.
  std::snprintf(buffer, sizeof buffer, format.c_str(), slider->value() * factor);
  return QString::fromUtf8(buffer);
}

void SliderRow::refresh() const {
  if (value_label) value_label->setText(value_text());
}

AppController::AppController(WindowStart start) : start_(std::move(start)) {
  open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  open_path = [this](const std::filesystem::path& path, OpenDone done) {
    open_with_desktop(path, this, std::move(done));
  };
  try {
    adopt_worker(start_warm_up());
  } catch (...) {
    // No model, no thread: questions fall back to the rules.
  }
  try {
    get_logger("ui")->info("启动 {}", build_info().text);
  } catch (...) {
  }
}

// Threads end before the window and the members they use go away; destroying a std::thread that is
// still joinable would also end the program. After will_terminate the joins find nothing left to
// do.
AppController::~AppController() {
  if (tasks.thread.joinable()) tasks.thread.join();
  join_workers();
  delete window_;
}

void AppController::adopt_worker(std::thread worker) {
  if (worker.joinable()) workers_.push_back(std::move(worker));
}

// Stop flags are raised before their joins, so those loaders can end early; the split detection
// has no flag here and is waited for in full. The task runner's thread is not included: both
// callers join it first. Calling this twice does no harm.
void AppController::join_workers() {
  if (preload_stop_) *preload_stop_ = true;
  if (preload_thread_.joinable()) preload_thread_.join();
  if (crop_editor.split_thread.joinable()) crop_editor.split_thread.join();
  if (crop_editor.preview_stop) *crop_editor.preview_stop = true;
  if (crop_editor.preview_thread.joinable()) crop_editor.preview_thread.join();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

void AppController::reg(const std::string& key, QWidget* control) {
  if (!control) return;
  control->setObjectName(qs(key));
  // Registering a key again replaces the old control. The map holds QPointers, so a widget deleted
  // in a rebuild reads as null instead of dangling.
  controls_[key] = control;
}

void AppController::reg_slider(const std::string& key, SliderRow row) {
  // The slider pointer is read before the row is moved into the map.
  reg(key, row.slider);
  sliders_[key] = std::move(row);
}

QWidget* AppController::control(const std::string& key) const {
  const auto it = controls_.find(key);
  return it == controls_.end() ? nullptr : it->second.data();
}

const SliderRow* AppController::slider_row(const std::string& key) const {
  const auto it = sliders_.find(key);
  return it == sliders_.end() ? nullptr : &it->second;
}

void AppController::did_finish_launching() {
  ai_profile = load_profile();
  amount_cache = std::make_unique<AmountCache>(load_cache());
  load_settings_file();
  build_window();
  apply_project_to_controls();
  // The learning history, the step hint and the dock summary show the loaded profile and the
  // empty project at once, not only after the first scan.
  refresh_stats();
  ensure_default_dirs();
  std::error_code ec;
  // With the error code a missing or unreadable folder counts as no folder instead of throwing.
  if (start_.start_folder && std::filesystem::is_directory(*start_.start_folder, ec)) {
    load_folder(*start_.start_folder);
  } else if (!selftest()) {
    set_status(GREETING_STATUS);
    set_tab(1);
  }
  if (selftest()) start_selftest_timer();
}

void AppController::will_terminate() {
  // A second call returns at once, so the files are written only once per run.
  if (terminated_) return;
  terminated_ = true;
  if (tasks.thread.joinable()) tasks.thread.join();
  join_workers();
  // Reads the controls back into the project, so the window must still exist at this point.
  save_settings_file();
  save_profile(ai_profile);
  save_cache(*amount_cache);
  try {
    save_last_project(project);
  } catch (...) {
  }
}

bool AppController::save_settings_file() {
  collect_settings_from_controls();
  return save_settings(project, switches);
}

void AppController::load_settings_file() { load_settings(project, switches); }

void AppController::apply_project_to_controls() {
  // Writing values is no change by the user: the handlers stay quiet meanwhile.
  applying_controls_ = true;
  const CropConfig& crop = project.crop;
  const LayoutConfig& layout = project.layout;
  auto set_slider = [this](const std::string& key, double value) {
    if (const SliderRow* row = slider_row(key); row && row->slider) row->slider->set_value(value);
  };
  auto set_check = [this](const std::string& key, bool on) {
    if (auto* box = control_as<QCheckBox>(key)) box->setChecked(on);
  };
  auto set_index = [this](const std::string& key, int index) {
    // An index outside the control's entries is ignored and leaves its choice unchanged.
    if (auto* box = control_as<QComboBox>(key); box && index >= 0 && index < box->count()) box->setCurrentIndex(index);
  };
  // The clamps fit stored values to the ranges given here without touching the project: a
  // status_ratio of 0.3 shows as 0.16, and that shown value replaces 0.3 once the settings are
  // collected from the controls.
  set_slider("status_ratio", std::clamp(crop.status_ratio, 0.0, 0.16));
  set_slider("ink_tol", std::clamp<double>(crop.ink_tol, 6, 70));
  set_slider("pad", std::clamp<double>(crop.pad_px, 0, 40));
  set_check("trim_top", crop.trim_top_chrome);
  set_check("trim_bottom", crop.trim_bottom_sparse);
  set_index("cols", std::clamp(layout.cols, 0, MAX_UI_COLS));
  set_index("rows", std::clamp(layout.rows, 0, MAX_UI_ROWS));
  // The control is set by position in PAGE_SIZES, so its entries must follow that order; a page
  // name not found there selects the first.
  int page_index = 0;
  for (std::size_t i = 0; i < PAGE_SIZES.size(); ++i) {
    if (layout.page == PAGE_SIZES[i].name) page_index = static_cast<int>(i);
  }
  set_index("page", page_index);
  set_slider("gap", layout.gap_x);
  set_slider("margin", layout.margin_left);
  set_slider("dpi", layout.dpi);
  set_slider("gutter", layout.gutter_mm);
  set_check("cut_line", layout.two_halves);
  set_check("totals", layout.show_totals);
  for (int i = 0; i < 16; ++i) {
    // Frames without a stored scale show 1.0: with three entries in zone_scale, "scale3" to
    // "scale15" stand at 1.
    const double value = i < static_cast<int>(layout.zone_scale.size()) ? layout.zone_scale[std::size_t(i)] : 1.0;
    set_slider("scale" + std::to_string(i), std::clamp(value, 0.4, 2.0));
  }
  set_check("lossless", layout.lossless);
  set_check("check_page", layout.check_page);
  set_check("page_number", layout.page_number);
  set_check("border", layout.border);
  for (std::size_t i = 0; i < caption_choices().size(); ++i) {
    if (caption_choices()[i].second == layout.caption) set_index("caption", static_cast<int>(i));
  }
  for (std::size_t i = 0; i < sort_choices().size(); ++i) {
    if (sort_choices()[i].second == layout.sort) set_index("sort", static_cast<int>(i));
  }
  if (auto* title = control_as<QLineEdit>("title")) title->setText(qs(layout.title));
  applying_controls_ = false;
  update_blank_info();
  refresh_all();
}

void AppController::refresh_all() {
  refresh_labels();
  for (const auto& [key, row] : sliders_) row.refresh();
}

void AppController::refresh_labels() {
  auto show = [](QLabel* label, const QString& text, bool path) {
    if (!label) return;
    // Shortened from the project's full path each time, never from the label's own text, so
    // repeated refreshes lose nothing and a wider label shows more again. The full path stays in
    // the tooltip.
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(10, label->width()));
    label->setText(shown);
    label->setToolTip(path ? text : QString());
  };
  show(control_as<QLabel>("src_label"),
       project.src_dir.empty() ? QStringLiteral("还未选择文件夹") : qs(project.src_dir), !project.src_dir.empty());
  show(control_as<QLabel>("out_label"), project.out_dir.empty() ? QStringLiteral("-") : qs(project.out_dir),
       !project.out_dir.empty());
}

void AppController::set_tab(int index) {
  shell.mode = index == 0 ? "crop" : "page";
  if (auto* tabs = control_as<SegmentedControl>("tabs")) tabs->set_selected(index == 0 ? 0 : 1);
  // Laid out before anything is shown or scrolled, so that both work with the new tab's sizes.
  relayout();
  if (index == 0) {
    show_current();
    if (crop_view) crop_view->setFocus(Qt::OtherFocusReason);
  } else {
    // The crop editor's line about its item gives way to the step hint of the pages.
    if (auto* hint = control_as<QLabel>("center_hint")) set_fitted_text(hint, qs(step_hint()));
    // The canvas was hidden behind the crop editor, where scrolling it does not hold: the item
    // worked on shows whole now, and again after a preview that may move it.
    if (page_view_ && list.current >= 0 && list.current < int(project.items.size())) {
      const std::string path = project.items[std::size_t(list.current)].path;
      page_view_->set_selected(path);
      page_view_->scroll_to_item(path);
      // A preview still due replaces the pages and may move the item, so the scroll is asked for
      // again after it.
      if (preview.dirty) preview.pending_scroll_item = path;
      // Runs once control is back in the event loop, after the layout changes made here. The path
      // is captured by value, and the timer is dropped if the canvas is deleted first.
      QTimer::singleShot(0, page_view_, [view = page_view_, path] { view->scroll_to_item(path); });
    }
    if (preview.dirty) {
      render_preview();
    } else {
      ok("A4 预览已是最新");
    }
  }
}


}  // namespace velmora
