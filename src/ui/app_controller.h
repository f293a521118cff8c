// The window's controller: one object that owns the working state of the window (project,
// caches, learning profile, amount cache, undo stacks, task state), builds the menus and the
// window, keeps the control registry (key → control; every registered control's objectName is
// its key), starts and stops the application in a fixed order and runs the window self-test.
//
// Main thread only, except the worker threads it starts and joins (`join_workers`) before the
// state they use is freed. Failures of start-up steps print one line and never stop the window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/records.h"
#include "fields/amount_cache.h"
#include "image/image_cache.h"
#include "ui/window_settings.h"

class QAction;
class QLabel;
class QMainWindow;
class QMenuBar;
class QWidget;

namespace velmora {

class FlippedView;
class GreenProgressBar;
class PanelView;
class PillView;
class SegmentedControl;
class StatusLight;
class ValueSlider;

inline constexpr int LEFT_W = 288;
inline constexpr int RIGHT_W = 322;
inline constexpr int MAX_UI_COLS = 8;
inline constexpr int MAX_UI_ROWS = 8;
inline constexpr int TOP_BAR_H = 52;
inline constexpr int FOOTER_H = 40;
inline constexpr int DOCK_H = 142;
inline constexpr int MIN_WINDOW_W = 1060;
inline constexpr int MIN_WINDOW_H = 660;
/// Seconds before the self-test's first snapshot when VELMORA_SELFTEST_DELAY is missing or bad.
inline constexpr double SELFTEST_DEFAULT_DELAY = 6.5;
inline constexpr const char* GREETING_STATUS = "从微信 / 本地拖入截图，或点「文件夹导入…」";
inline constexpr const char* FIRST_STATUS = "把截图丢进桌面「待处理支付截图」，或直接拖到 A4 预览的上框/下框";

/// Popup titles and the values they stand for.
const std::vector<std::string>& col_choices();
const std::vector<std::string>& row_choices();
const std::vector<std::string>& page_labels();
const std::vector<std::pair<std::string, std::string>>& sort_choices();
const std::vector<std::pair<std::string, std::string>>& caption_choices();
const std::vector<std::string>& caption_titles();
const std::vector<std::pair<std::string, std::string>>& aligns();
/// The label of an alignment key; "居中" for a key not in the table.
std::string align_label(const std::string& key);
/// The self-test delay from VELMORA_SELFTEST_DELAY: 6.5 when missing or not a number, at least 1.
double selftest_delay_seconds();
/// The help box's lines.
const std::vector<std::string>& help_lines();

/// A slider with its labels; the value label shows `format` applied to value × `factor`.
struct SliderRow {
  ValueSlider* slider = nullptr;
  QLabel* value_label = nullptr;
  QLabel* title_label = nullptr;
  double factor = 1.0;
  std::string format = "%.0f";
  std::optional<int> frame_index;  ///< frame-scale rows only
  /// The value label's text for the slider's value.
  QString value_text() const;
  void refresh() const;
};

/// How the window is started.
struct WindowStart {
  std::optional<std::filesystem::path> selftest_path;  ///< absolute PNG path of the self-test
  std::optional<std::filesystem::path> start_folder;   ///< folder to open at start
};

class AppController : public QObject {
  Q_OBJECT
public:
  explicit AppController(WindowStart start);
  ~AppController() override;

  // --- state (read and written by every part of the window) ---
  Project project;
  ImageCache cache{IMAGE_CACHE_WINDOW};
  Json ai_profile = Json::object();
  /// Replaced whole by the loaded cache at launch.
  std::unique_ptr<AmountCache> amount_cache = std::make_unique<AmountCache>();
  bool use_ocr = true;
  WindowSwitches switches;  ///< auto_rename and the one-time auto-rename question
  Json dup_report = Json::object();
  std::vector<Json> undo_stack;
  std::vector<Json> redo_stack;
  int current = -1;
  bool busy = false;
  std::string current_task;
  std::chrono::steady_clock::time_point status_hold_until{};
  std::string mode = "page";
  bool preview_dirty = true;
  bool preview_running = false;
  bool preview_pending = false;
  std::optional<std::filesystem::path> last_pdf;
  int last_pages = 0;
  double last_min_dpi = 0;
  std::mutex image_lock;  ///< guards the preview and full-image caches filled by a worker
  int left_w = LEFT_W;
  int right_w = RIGHT_W;
  std::optional<std::string> pending_scroll_item;
  std::optional<int> pending_scroll_page;
  std::vector<int> menu_targets;

  const WindowStart& start() const { return start_; }
  bool selftest() const { return start_.selftest_path.has_value(); }

  // --- control registry ---
  /// Registers `control` under `key` and names it `key`.
  void reg(const std::string& key, QWidget* control);
  void reg_slider(const std::string& key, SliderRow row);
  /// The control under `key`, or null.
  QWidget* control(const std::string& key) const;
  template <typename W>
  W* control_as(const std::string& key) const { return dynamic_cast<W*>(control(key)); }
  const SliderRow* slider_row(const std::string& key) const;
  const std::map<std::string, QPointer<QWidget>>& controls() const { return controls_; }

  // --- life cycle ---
  QMainWindow* window() const { return window_; }
  /// The window's content area (everything but the menu bar); snapshots draw this.
  QWidget* content() const;
  void build_menu();
  void build_window();
  void relayout();
  /// Start-up after the event loop exists: learned data, settings, window, folders, start folder,
  /// self-test timer.
  void did_finish_launching();
  /// Joins the workers, then saves settings, learning profile, amount cache and last project.
  void will_terminate();
  /// Waits for every worker thread this controller started.
  void join_workers();
  /// Adopts a worker thread so that quitting joins it.
  void adopt_worker(std::thread worker);

  // --- actions ---
  void set_tab(int index);
  void refresh_all();
  void refresh_labels();
  void apply_project_to_controls();
  /// Copies the crop and layout settings shown by the controls into the project.
  void collect_settings_from_controls();
  bool save_settings_file();
  void load_settings_file();
  /// Opens a folder: PDF name from its base name, source and output folders, labels. The scan
  /// itself comes with the main window.
  void load_folder(const std::filesystem::path& path);
  void render_preview();
  void set_status(const std::string& text, const std::string& tone = "normal", bool background = false);
  void ok(const std::string& text);
  void warn(const std::string& text);
  void set_light(const std::string& state);
  std::string status_text() const;
  std::string light_state() const;

  void showAbout();
  void showHelp();
  void openLogFolder();
  void clearAmountCache();
  void undo();
  void redo();
  void selectAll();
  void showSizeTemplates();
  void continueLastBatch();

  // --- self-test ---
  /// Draws the content into a PNG at `path` atomically, prints "selftest -> path (ok|失败…)".
  bool snapshot(const std::filesystem::path& path);
  void start_selftest_timer();

  /// How URLs (folders) are opened; tests replace it.
  std::function<bool(const QUrl&)> open_url;

signals:
  void status_changed(const QString& text);
  void first_paint();

private:
  void on_window_resized();

  WindowStart start_;
  QMainWindow* window_ = nullptr;
  FlippedView* content_ = nullptr;
  std::map<std::string, QPointer<QWidget>> controls_;
  std::map<std::string, SliderRow> sliders_;
  std::vector<std::thread> workers_;
  std::string status_text_;
  std::string light_state_ = "idle";
  bool terminated_ = false;
  friend class ContentView;
};

}  // namespace velmora
