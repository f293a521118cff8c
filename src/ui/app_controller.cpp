/*
 * Backs the window with one object that loads saved data at launch, keeps widgets in a key
 * registry, routes status messages and writes the state back on quitting. Code elsewhere reaches
 * widgets through `control`, which may give null, so each update here tests for its widget first.
 * Status text and light state are also held in members, so both can be read before any widget
 * exists. Worker threads handed to `adopt_worker` are joined before saving and again before
 * destruction. The tables at the top supply popup titles and their stored values.
 */
#include "ui/app_controller.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QDesktopServices>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/locations.h"
#include "core/logging.h"
#include "fields/amount_cache.h"
#include "learning/learning_profile.h"
#include "model/decision_model.h"
#include "records/batch_manifest.h"
#include "ui/green_progress_bar.h"
#include "ui/panel_views.h"
#include "ui/pill_tones.h"
#include "ui/segmented_control.h"
#include "ui/status_light.h"
#include "ui/value_slider.h"

namespace velmora {

namespace {

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

// Built on the first call and kept for the whole run, so the returned reference stays valid. A
// numeric title sits at the index equal to its number: index 3 is "3", index 0 is automatic.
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
// Same order as `caption_choices`, so an index into one fits the other; only the spacing around
// the plus sign differs.
const std::vector<std::string>& caption_titles() {
  static const std::vector<std::string> v{"不要文字", "序号", "文件名", "序号+文件名", "文件名+序号"};
  return v;
}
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

// "12" gives 12 and "0.2" is raised to 1, while "abc", "nan" and "inf" fall back to the default.
double selftest_delay_seconds() {
  const char* text = std::getenv("VELMORA_SELFTEST_DELAY");
  if (!text || !*text) return SELFTEST_DEFAULT_DELAY;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // Text left after the number rejects the whole value; comparing the value with itself is false
  // only for NaN.
  if (!end || *end != '\0' || !(value == value) || value > 1e6 || value < -1e6) return SELFTEST_DEFAULT_DELAY;
  return std::max(1.0, value);
}

QString SliderRow::value_text() const {
  if (!slider) return {};
  char buffer[64];
  // `format` must hold one floating-point conversion, because the product is passed as a double. A
  // value of 3 with factor 10 and "%.0f" shows "30"; longer output is cut at 63 characters.
  std::snprintf(buffer, sizeof buffer, format.c_str(), slider->value() * factor);
  return QString::fromUtf8(buffer);
}

void SliderRow::refresh() const {
  if (value_label) value_label->setText(value_text());
}

AppController::AppController(WindowStart start) : start_(std::move(start)) {
  open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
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

AppController::~AppController() {
  // Joined first, since destroying a `std::thread` that is still joinable ends the program.
  join_workers();
  delete window_;
}

void AppController::adopt_worker(std::thread worker) {
  if (worker.joinable()) workers_.push_back(std::move(worker));
}

void AppController::join_workers() {
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}

// A null control is ignored, and a key used again points to the newer widget.
void AppController::reg(const std::string& key, QWidget* control) {
  if (!control) return;
  control->setObjectName(qs(key));
  controls_[key] = control;
}

void AppController::reg_slider(const std::string& key, SliderRow row) {
  // Reads the slider pointer before `row` is moved away. A row without a slider is still stored,
  // but gets no entry in the control registry.
  reg(key, row.slider);
  sliders_[key] = std::move(row);
}

// Null means either an unknown key or a widget already destroyed, because the stored QPointer
// clears itself.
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
  // Settings are read before the window is built, so the project already holds them when
  // `apply_project_to_controls` fills the labels.
  load_settings_file();
  build_window();
  apply_project_to_controls();
  ensure_default_dirs();
  std::error_code ec;
  // The error code keeps an unreadable path from throwing; it then counts as no folder and the
  // greeting is shown.
  if (start_.start_folder && std::filesystem::is_directory(*start_.start_folder, ec)) {
    load_folder(*start_.start_folder);
  } else if (!selftest()) {
    set_status(GREETING_STATUS);
    // While `preview_dirty` is still true this takes the render branch, so `ok` does not replace
    // the greeting just set.
    set_tab(1);
  }
  if (selftest()) start_selftest_timer();
}

void AppController::will_terminate() {
  // A second call does nothing, so the files are written once per run.
  if (terminated_) return;
  terminated_ = true;
  // Workers finish first, so none of them can change the data while it is being saved.
  join_workers();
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

void AppController::collect_settings_from_controls() {
  // The settings controls come with the main window; until then the project holds what is shown.
}

void AppController::apply_project_to_controls() { refresh_all(); }

void AppController::refresh_all() {
  refresh_labels();
  for (const auto& [key, row] : sliders_) row.refresh();
}

void AppController::refresh_labels() {
  if (auto* src = control_as<QLabel>("src_label")) {
    src->setText(project.src_dir.empty() ? QStringLiteral("还未选择文件夹") : qs(project.src_dir));
  }
  if (auto* out = control_as<QLabel>("out_label")) {
    out->setText(project.out_dir.empty() ? QStringLiteral("-") : qs(project.out_dir));
  }
}

void AppController::load_folder(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // Trailing slashes are gone by now, since a path ending in one has an empty filename.
  // "/data/shots/" gives "shots", and the PDF name starts with "shots_"; the root "/" has no name
  // and takes the fallback.
  std::string base = std::filesystem::path(text).filename().string();
  if (base.empty()) base = "截图";
  std::error_code ec;
  const bool is_default = std::filesystem::equivalent(path, default_input_dir(), ec);
  project.pdf_name = is_default ? default_pdf_name() : base + "_" + default_pdf_name();
  project.src_dir = text;
  // An output folder already chosen survives opening another source folder.
  if (project.out_dir.empty()) project.out_dir = default_output_dir().string();
  refresh_labels();
}

void AppController::set_tab(int index) {
  // Index 0 is the crop tab; any other index counts as the page tab.
  mode = index == 0 ? "crop" : "page";
  if (auto* tabs = control_as<SegmentedControl>("tabs")) tabs->set_selected(index == 0 ? 0 : 1);
  relayout();
  if (index != 0) {
    if (preview_dirty) {
      render_preview();
    } else {
      ok("A4 预览已是最新");
    }
  }
}

void AppController::render_preview() {
  // The page preview comes with the main window; the placeholder canvas has nothing to render.
}

void AppController::set_status(const std::string& text, const std::string& tone, bool background) {
  // A background message arriving within the hold is dropped, not queued. After `ok` at second 0,
  // one at second 2 is lost and one at second 3 is shown; foreground messages get through
  // regardless.
  if (background && std::chrono::steady_clock::now() < status_hold_until) return;
  status_text_ = text;
  if (auto* status = control_as<QLabel>("status")) {
    status->setText(qs(text));
    QPalette p = status->palette();
    p.setColor(QPalette::WindowText, tone_text_colour(tone, status->palette()));
    status->setPalette(p);
  }
  if (auto* pill = control_as<PillView>("status_pill")) {
    const auto band = tone_band_colour(tone);
    // A tone without a band colour passes two empty values, and the edge colour is derived only
    // when there is a band to derive it from.
    pill->set_colors(band, band ? std::optional<QColor>(tone_edge_colour(*band)) : std::nullopt);
  }
  emit status_changed(qs(text));
}

void AppController::ok(const std::string& text) {
  // Holds off background messages for three seconds, so the result of an action stays readable.
  status_hold_until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  set_status(text, "normal");
  light_state_ = "ok";
  if (auto* light = control_as<StatusLight>("light")) light->set_state("ok");
}

void AppController::warn(const std::string& text) {
  status_hold_until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  set_status(text, "warn");
  light_state_ = "warn";
  if (auto* light = control_as<StatusLight>("light")) light->set_state("warn");
}

// Changes the light alone; the status text and its hold time stay as they are.
void AppController::set_light(const std::string& state) {
  light_state_ = state;
  if (auto* light = control_as<StatusLight>("light")) light->set_state(state);
}

std::string AppController::status_text() const { return status_text_; }
std::string AppController::light_state() const { return light_state_; }

}  // namespace velmora
