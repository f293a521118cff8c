// The window's controller: one object that owns the working state of the window, builds the menus
// and the window, keeps the control registry (key → control; every registered control's objectName
// is its key), starts and stops the application in a fixed order and runs the window self-test.
// What every part shares (project, caches, learning profile, amount cache) are members of their
// own; the rest is one record per part of the window, kept beside that part's code (`shell`,
// `history`, `tasks`, `preview`, `list`, `canvas`, `crop_editor`, `actions`), so that the functions
// of one file work on their own record and the shared state.
//
// Main thread only, except the worker threads it starts and joins (`join_workers`) before the
// state they use is freed. Failures of start-up steps print one line and never stop the window.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <any>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/progress.h"
#include "core/records.h"
#include "crop/long_split.h"
#include "fields/amount_cache.h"
#include "image/image_cache.h"
#include "image/rgb_image.h"
// The plan records have a member named like Qt's `slots` keyword macro.
#pragma push_macro("slots")
#undef slots
#include "layout/zone_slots.h"
#pragma pop_macro("slots")
#include "ui/actions/actions_state.h"
#include "ui/canvas/canvas_state.h"
#include "ui/canvas/preview_crops.h"
#include "ui/crop_editor/crop_editor_state.h"
#include "ui/crop_editor/source_images.h"
#include "ui/item_list/list_state.h"
#include "ui/shell/desktop_open.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/undo_history.h"
#include "ui/shell/window_settings.h"
#include "ui/tasks/preview_state.h"
#include "ui/tasks/task_state.h"

class QAction;
class QTimer;
class QLabel;
class QMenu;
class QMainWindow;
class QMenuBar;
class QPushButton;
class QWidget;

namespace velmora {

struct DuplicateCheck;
class Divider;
class FlippedView;
class ItemListModel;
class KeyTable;
class PageView;
class RightPreview;
class GreenProgressBar;
class PanelView;
class PillView;
class SegmentedControl;
class StatusLight;
class ValueSlider;
class CropView;

inline constexpr int MAX_UI_COLS = 8;
inline constexpr int MAX_UI_ROWS = 8;
inline constexpr int TOP_BAR_H = 52;
inline constexpr int FOOTER_H = 40;
inline constexpr int DOCK_H = 160;
inline constexpr int MIN_WINDOW_W = 1060;
inline constexpr int MIN_WINDOW_H = 660;
/// Seconds before the self-test's first snapshot when VELMORA_SELFTEST_DELAY is missing or bad.
inline constexpr double SELFTEST_DEFAULT_DELAY = 6.5;
inline constexpr const char* GREETING_STATUS = "从微信 / 本地拖入截图，或点「文件夹导入…」";
inline constexpr const char* FIRST_STATUS = "把截图丢进桌面「待处理支付截图」，或直接拖到 A4 预览的上框/下框";

/// "%d框" with the frame's number 2 × page + zone + 1: "1框" page 1's upper, "3框" page 2's upper.
std::string box_label(int page, int zone);
/// The label cut to `limit` characters: the first limit − 1 and "…" when longer.
std::string short_label(const std::string& label, std::size_t limit = UNDO_TITLE_CHARS);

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

/// What a folder scan hands back to the main thread.
struct ScanOutcome {
  std::vector<ShotItem> items;
  std::vector<std::string> unreadable;
  Json profile;  ///< the worker's copy of the learning profile, sightings added
};


/// Replaces a permission failure (EACCES, EPERM) by an explanation naming the path it stopped at
/// (the bracketed path of a file system error, else `folder`) and that path's permissions; other
/// texts pass unchanged.
std::string friendly_error(const std::string& text, const std::string& folder);
/// "drwx------，属于 owner" for an existing path; empty when it cannot be read.
std::string permission_text(const std::filesystem::path& path);
/// "已识别 …" and the other closing messages of a scan, from its outcome; empty ok text when a
/// warning is due. Returns (tone, text) with tone "ok" or "warn".
std::pair<std::string, std::string> scan_report(const std::vector<std::string>& unreadable, const Project& project,
                                                const std::string& summary, const Json& dup_report);

/// The groups of a duplicate report as "reason:count", sorted and joined by "|": equal for the
/// same duplicates found again.
std::string duplicate_signature(const DuplicateCheck& check);
/// The clarity label: "最小有效精度：%.0f dpi（remark）", suggesting fewer images per row when
/// that would make the smallest one clear enough; "最小有效精度：—" without a minimum.
std::string clarity_text(const Project& project, double min_dpi);

/// Lowers the calling worker thread's priority (nice 10 more), so that on a busy machine the
/// window's main thread gets the processor first; threads it starts inherit that. Errors ignored.
void give_way_to_the_window();

/// What a busy control says about a running task: its name, which already reads "正在…" for
/// every task of the window, else "正在" and the name; "正在处理" without one.
std::string busy_title(const std::string& task);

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
  /// Preview-sized crops, so that a warm preview decodes no file.
  PreviewCrops preview_crops;
  Json ai_profile = Json::object();
  /// Replaced whole by the loaded cache at launch.
  std::unique_ptr<AmountCache> amount_cache = std::make_unique<AmountCache>();
  bool use_ocr = true;
  WindowSwitches switches;  ///< auto_rename and the one-time auto-rename question
  /// Guards `ai_profile` on every thread; a scan worker reads and writes a copy taken under it.
  std::mutex profile_lock;
  /// The crop editor's previews and the right column's full images; preloaded after each scan.
  SourceImages source_images;

  // --- the working state of each part of the window, in a record of its own ---
  ShellState shell;
  UndoHistory history;
  TaskState tasks;
  PreviewState preview;
  ListState list;
  CanvasState canvas;
  CropEditorState crop_editor;
  ActionsState actions;

  // --- removing items and the Trash ---
  /// Moves a file to the Trash; true with the path it took there in `result`, or false with the
  /// reason in `result`. Tests replace it to make the Trash refuse.
  std::function<bool(const std::string& path, std::string& result)> move_to_trash;
  /// Removes the items of `targets` (paths) still in the project, after a question when `confirm`,
  /// their files to the Trash when `trash`; an item whose file the Trash refused stays. Returns
  /// how many items left the project.
  int remove_items(const std::vector<std::string>& targets, bool trash, bool confirm);
  /// The "删除" button: the checked items, else the selected rows.
  void delete_button_clicked();
  /// Puts trashed files back where they were, never over a file; returns the paths that stayed out.
  std::vector<std::string> return_from_trash(const std::vector<TrashedFile>& files);
  /// Moves one file to the Trash (through `move_to_trash` when set), adding where it went to
  /// `moved`; a refusal prints "移废纸篓失败：…" and returns false.
  bool trash_item_file(const std::string& path, std::vector<TrashedFile>& moved);
  /// Puts `kept` in place of the items after a removal recorded under the undo step `label`: the
  /// step keeps the trashed files, emptied pages close up and the list reloads.
  void finish_removal(std::vector<ShotItem> kept, const std::string& label, std::vector<TrashedFile> trashed);
  // --- end of removing items ---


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
  std::string status_tone() const { return status_tone_; }
  /// Error notice: the text in the error tone and the error light, until the next message.
  void show_red_toast(const std::string& text);
  /// Warns that the runner is busy with another task when `what` is asked for.
  void busy_notice(const std::string& what);

  // --- background tasks ---
  /// Runs `worker` on a worker thread, or queues it (one entry per slot) while a task runs.
  void run_task(const std::string& name, TaskWorker worker, TaskCompletion completion, const std::string& key = {});
  /// A copy of the project a worker may read while the window goes on editing.
  Project snapshot() const { return project; }
  /// Scans the source folder with analysis and takes the result in on completion.
  void start_scan();
  /// Takes a finished scan in (main thread): carries the hand work over, names the files (after the
  /// one-time question), reloads the list with the selection found again, checks and reports.
  void after_scan(ScanOutcome outcome);
  /// Statistics, list title, step hint; marks the preview dirty and schedules it.
  void refresh_stats();
  /// The preview worker's work on a snapshot: plans at `dpi`, the first 24 pages drawn from
  /// preview-sized crops. Any thread.
  static std::any build_preview(std::shared_ptr<Project> shot, double dpi, PreviewCrops* crops, ImageCache* full,
                                const ProgressFn& progress, const ZoneLocks& locks = {});
  /// A copy of the canvas's frame locks, which planning, statistics and the preview respect.
  ZoneLocks canvas_locks() const;
  /// The main thread's part of a preview: pages to images fitted into 820 × 1160.
  static std::vector<QImage> preview_images(const std::any& outcome);
  /// "共 %d 页 · 每半页 …" of the current project.
  std::string summary_text() const;
  /// The centre hint for the current project.
  std::string step_hint() const;
  /// Prepares the previews of the first items on a thread of their own (from copied keys), stored
  /// on the main thread unless a cache got them meanwhile; a running preload is stopped first.
  void start_preload();
  /// Marks duplicates without changing anything and keeps the report; warns when any were found.
  /// Never asks: it runs after scans, drops and deletions.
  void auto_check_duplicates();
  /// The "查重" check: marks, keeps the report, and asks what to do with the duplicates found —
  /// unless not `force`d and the same groups (the signature) were answered before, which only
  /// shows the report as a warning. True when the user was asked.
  bool check_duplicates(bool force);
  /// After items left the project: when a page before the last filled one became empty, every
  /// slot hint is cleared so that the images close up again. True when they were cleared.
  bool close_up_emptied_pages();
  void schedule_preview();
  /// Tints the page canvas green ("ok"), yellow ("warn") or red ("error") with a text for a while.
  void flash_canvas(const std::string& state, const std::string& text, double seconds);
  void chooseSourceFolder();
  void chooseOutputFolder();
  void rescan();
  std::string light_state() const;

  void showAbout();
  void showHelp();
  void openLogFolder();
  void clearAmountCache();
  void undo();
  void redo();

  // --- settings changes, alignment and undo ---
  /// The crop settings as the controls show them (the project's values where a control is missing).
  CropConfig collect_crop_config() const;
  /// The layout settings as the controls show them: dpi to the nearest 50 within 150 … 600, frame
  /// scales from the visible sliders only.
  LayoutConfig collect_layout_config() const;
  /// How many frame-scale sliders show: twice the planned pages, 2 … 16.
  int visible_frame_scales() const;
  /// The change handler of the setting control under `key`, as a change by the user runs it.
  void setting_changed(const std::string& key);
  /// The frame names changed (they have no control): reads, refreshes, reports.
  void zone_names_changed();
  /// Gives the canvas the frame bands and names of the current layout.
  void update_zone_bands();
  /// "追加页：…" under the canvas.
  void update_blank_info();
  /// One of the nine alignment buttons (index into `aligns()`).
  void alignZone_(int index);
  void alignAllChanged_();
  void smartLayout_();
  void unsnapAll_();
  void addBlankPage_();
  void removeBlankPage_();
  /// Asks for the printed total text of a frame; saved for that frame on every page.
  void edit_zone_total(int page, int zone);
  /// The canvas's lock button: pins and freezes the frame (or frees it), undoable.
  void zone_locked(int page, int zone, bool locked);
  /// Records the current project under `label` ("操作" when empty) before a change.
  void push_undo(const std::string& label);
  void update_undo_buttons();
  /// Makes a recorded project current, keeping the chosen source and output folders.
  void restore_state(const Json& state);
  /// The canvas's lock map from the layout: a frame is locked exactly when it has a frozen grid.
  void rebuild_locks_from_layout();
  void selectAll();
  void showSizeTemplates();
  void continueLastBatch();


  // --- moving, locking and sizing on the canvas (canvas_moves.cpp) ---
  /// Connects every canvas report to its handler below.
  void wire_canvas();
  /// Index of the project item with this path, or −1 (canvas items not in the project are ignored).
  int item_index_of(const std::string& path) const;
  /// The canvas's move report: a swap, a move into another frame, an empty slot taken, or nothing.
  void handle_move(const std::string& item, int page, int zone, std::optional<int> slot);
  /// Puts the items (by index) into frame `zone` of `page` (the last page when absent), pinned
  /// from the frame's first free slot on.
  void place_items_in_zone(const std::vector<int>& indexes, int zone, std::optional<int> page = std::nullopt);
  /// Every placed item's `order` becomes 10 × its position in page, frame and slot order.
  void write_back_order();
  /// Arrow keys: one slot sideways, one row up or down, across frames and pages.
  void nudge_item(const std::string& item, int dx, int dy);
  /// The canvas selected an item: list row, canvas selection, and the crop tab or the source image.
  void locate_item(const std::string& item, bool focus_crop);
  /// Selects and scrolls to the item's row and makes it current, leaving the canvas where it is.
  void locate_in_list(const std::string& item);
  /// True (with the locked hint) when the item sits in a locked frame; the command then does nothing.
  bool lock_guard(const std::string& item);
  /// The modal lock warning the first time per frame in a run, and the lock icon's shake every time.
  void locked_hint(int page, int zone);
  /// The page's cut line removed (refused while a frame of it is locked) or restored.
  void page_split_toggle(int page);
  void canvas_drop_miss();
  /// A click on a placed item: frame highlight cleared, the item's source image shown.
  void canvas_item_clicked(const std::string& item);
  /// A click on an empty part of a frame: source image hidden, the frame's rows highlighted.
  void canvas_empty_clicked();
  /// The delete key on the canvas removes the current item (its file stays).
  void delete_canvas_item();
  /// Pinch on empty canvas: the preview re-renders 0.25 s after the last step.
  void canvas_zoomed();
  void zoom_item(const std::string& item, double factor);
  void begin_resize_item(const std::string& item);
  void resize_item(const std::string& item, double scale, bool live);
  void reset_scale_for(const std::string& item);
  /// 90 degrees clockwise more.
  void rotate_item(const std::string& item);
  /// After a drop: a frame with 1 or 2 images prints at 0.85 unless the user set its scale; 3 or
  /// more bring an automatic 0.85 back to 1.
  void auto_frame_scale(int page, int zone);
  /// Where a pinned item (one with a slot hint) lies: page, frame and slot in that frame.
  struct PinnedPlace {
    int page = 0, zone = 0, slot = 0;
  };
  /// The places of the pinned items of `items` (by path) in the plan they make.
  std::map<std::string, PinnedPlace> pinned_places(std::vector<ShotItem> items) const;
  /// Pins each item of `places` again at its page, frame and slot in the plan the project makes
  /// now. A pin counts cells from the first page, and a new size or turn can change how many
  /// cells the frames before it hold: without this a resized item on page 2 fell back to page 1.
  void keep_pinned_places(const std::map<std::string, PinnedPlace>& places);
  /// "「name」大小 …%" with the printed size unless `live`, `extra`, and the range or release tail.
  std::string scale_text(const ShotItem& item, bool live, const std::string& extra = {}) const;
  /// Files and image data dropped onto frame `zone`: saved, checked for duplicates, imported by
  /// the drop task and placed (on a new page when `new_page`).
  void handle_drop(int zone, const std::vector<std::string>& paths, const std::vector<QByteArray>& blobs,
                   bool new_page, std::optional<int> page);
  /// The drop task's new items put into the project (`dropped_count` files were dropped).
  void after_drop(std::vector<ShotItem> added, int zone, bool new_page, int page, int dropped_count);
  /// Opens an http or https address with `open_url`; false for any other.
  bool open_web_address(const std::string& address);
  /// Every canvas flash: tone, text and seconds.
  Q_SIGNAL void canvas_flashed(const QString& state, const QString& text, double seconds);
  // --- end of canvas moves ---

  // --- item list search and select-all (list_search.cpp) ---
  /// The search field's action: selects the items matching `query` (all tokens must match), the
  /// first current and shown; an empty query or no hit clears the selection.
  void search_list(const std::string& query);
  /// The select-all toggle: every item enabled and selected, or, when all already are enabled,
  /// every item disabled and the selection cleared.
  void toggle_select_all();
  /// Enables every item and selects every row.
  void select_all_items();
  /// "全不选" when there are items and all are enabled, else "全选".
  void update_select_toggle();
  // --- end of item list search and select-all ---

  // --- list selection and source image (list_selection.cpp) ---
  /// Connects the list's reports: selection changes, a click and a long press on a row.
  void wire_list();
  /// The list selection changed: the first selected row becomes current (`select_row`), and with
  /// more than one the status counts them (not for selections the program makes).
  void list_selection_changed();
  /// Makes `row` current: the crop editor shows it, the canvas selects it and scrolls to it unless
  /// `list.canvas_scroll_suppressed`; on the page tab its source image opens unless `list.magnifier_suppressed`.
  void select_row(int row);
  /// A click on a row: frame highlight cleared, the item located (crop tab) or scrolled to on the
  /// canvas (page tab, also after the next preview), then its source image opens. The tab stays.
  void list_clicked(int row);
  /// Shows the item's whole source image over the right column, from the full-image cache, else the
  /// preview cache, else loaded (and kept). False, after printing why, when it cannot be read.
  bool show_source_image(const ShotItem& item);
  void hide_source_image();
  /// A mouse-down anywhere in the application on `target`: outside the list, the canvas and the
  /// overlay itself (which closes on its own), a press in the window closes the source image.
  void global_mouse_down(QWidget* target);
  /// Rows painted like selected rows without being selected (a frame's items); empty clears.
  void set_list_highlight(std::set<int> rows);
  /// Every path the window keeps follows renamed files: selection, caches, pending scroll, the
  /// learning profile's seen files.
  void follow_renames(const std::vector<std::pair<std::string, std::string>>& renames);
  // --- end of list selection and source image ---

  // --- item menus, subjects and type (item_menus.cpp) ---
  /// Connects the canvas's and the list's right clicks, the "科目" button and the type hint.
  void wire_item_menus();
  /// The canvas context menu of the item with path `item` on `page`; the caller owns it. Its
  /// actions do nothing once the item has left the project.
  QMenu* build_item_menu(const std::string& item, int page);
  /// The list context menu for a right click on `row`: an unselected row alone becomes selected,
  /// the selected rows' items become `list.menu_targets`. The caller owns it.
  QMenu* build_list_menu(int row);
  /// Builds the canvas context menu and pops it up at `global_pos`.
  void show_item_menu(const std::string& item, QPoint global_pos, int page);
  void show_list_menu(int row, QPoint global_pos);
  /// Sets the subject of one item (empty clears it); a subject is remembered for its merchant.
  void set_item_subject(const std::string& item, const std::string& subject);
  /// Sets the subject of every item of `list.menu_targets` (empty clears them).
  void set_targets_subject(const std::string& subject);
  /// The "科目" dialog: adds a subject or deletes a stored one.
  void show_subjects_dialog();
  /// "识别类型：…" with the short type name of the current item.
  void update_type_hint();
  /// The type hint's click: asks for the current item's type name and teaches it to the profile.
  void correct_type();
  // --- end of item menus, subjects and type ---

  // --- export actions (export_actions.cpp) ---
  /// Connects the dock's export buttons (PDF, page images, ledger, ERP template).
  void wire_export_buttons();
  /// The output folder: the project's, else its source folder; empty without either.
  std::filesystem::path output_folder() const;
  /// The base name of every output: the PDF name stripped, or "付款凭证".
  std::string output_base_name() const;
  /// Enabled items with a crop rectangle.
  std::vector<ShotItem> export_items() const;
  /// "一键导出 PDF（原生分辨率）": empty pages, duplicates, the export task, ledger, audit, report.
  void export_pdf();
  /// "导出分页图": page images into "A4分页图" of the output folder.
  void export_page_images();
  /// "导出台账": the CSV (and XLSX) ledger with its audit line.
  void export_ledger();
  /// "报销模板": asks for one of the first three ERP profiles and writes its CSV.
  void export_erp_template();
  // --- end of export actions ---

  // --- learning and size templates (learning_actions.cpp) ---
  /// Connects "记住尺寸", "记住此类", "清空已学", "查看已学" and the history title.
  void wire_learning();
  /// "记住此类": teaches the current item's crop to its type, passes it on to the same type at the
  /// same pixel size and shows the comparison popover.
  void remember_kind();
  /// The source image beside the item's crop on a white panel at the crop view's top-left; null
  /// (after a warning) when the image cannot be read.
  QWidget* show_crop_comparison(const ShotItem& item);
  /// "记住尺寸": the current item's crop becomes the template of its exact pixel size, after asking.
  void remember_size();
  /// The display name of a size template: from the file name's tokens, else from the type name,
  /// else the type name itself or "未识别".
  static std::string size_template_name(const std::string& file_name, const std::string& kind);
  /// "清空已学": forgets the whole learning profile after asking.
  void forget_learning();
  /// "查看已学": the learned crop habits, with a button copying them to the clipboard.
  void show_learned();
  /// The learning panel: renames or resets a type with every size it was seen at.
  void show_learning_panel();
  /// After templates were forgotten: size-remembered items go back to their automatic crop with any
  /// learned offset applied again. Returns how many items went back.
  int reapply_size_templates();
  /// A renamed file stays one file seen in the learning profile.
  void remap_seen_path(const std::string& old_path, const std::string& new_path);
  // --- end of learning and size templates ---

  // --- print and full screen (print_actions.cpp, fullscreen_pages.cpp) ---
  // Printing records `actions.last_pdf_items` and `actions.last_pdf_total`, not the list as
  // edited since, so the audit line matches the printed check page.
  /// Connects the "打印" and "⤢ 全屏" buttons that are not connected yet.
  void wire_print_actions();
  /// "打印": the last PDF to the default (else first) printer on the layout's paper, after a
  /// question; without a printer the PDF opens in the viewer.
  void print_last_pdf();
  /// "⤢ 全屏": the pages drawn at 280 dpi in a task, each shrunk to its shown size, then shown
  /// on a black frameless window over the primary screen.
  void show_fullscreen_pages();
  // --- end of print and full screen ---

  // --- window parts ---
  ItemListModel* list_model() const { return list_model_; }
  KeyTable* table() const { return table_; }
  PageView* page_view() const { return page_view_; }
  RightPreview* right_preview() const { return right_preview_; }
  // --- file name normalisation -----------------------------------------------------------------
  /// Renames the files of `items` lying directly in `folder` (the source folder when empty) to
  /// their normalised names, after asking once whether the user wants that; the answer sets the
  /// auto-rename switch and lands in the settings file. The self-test never asks and renames only
  /// what the user already agreed to. Returns (old path, new path) of each rename.
  std::vector<std::pair<std::string, std::string>> normalize_names(std::vector<ShotItem*> items,
                                                                   const std::filesystem::path& folder = {});
  /// Whether renaming is on: asks the one-time question when it is due (main thread only), sets the
  /// switch and saves the answer. The self-test never asks.
  bool renaming_agreed();
  // --- end of file name normalisation -----------------------------------------------------------
  /// Reloads the item list from the project, keeping the selected rows and the current item
  /// (found again by path) that are still there.
  void reload_list();
  /// Paths of the selected list rows, in row order.
  std::vector<std::string> selected_paths() const;
  /// Selects the rows of `paths` still in the project; `current_path` becomes current when among
  /// them, else the first. Returns how many rows were selected.
  int select_paths(const std::vector<std::string>& paths, const std::string& current_path = {});
  /// Moves the right divider by `dx` (negative widens the settings column) and relayouts.
  void drag_right_divider(int dx);
  void drag_left_divider(int dx);
  /// Builds (or rebuilds for a new width) the settings sections and the dock.
  void build_right_column();
  /// Places the settings sections for their expanded state and the current column width.
  void layout_sections();
  /// Places the dock's buttons and summary for the current column width.
  void layout_dock();

  // --- self-test ---
  /// Draws the content into a PNG at `path` atomically, prints "selftest -> path (ok|失败…)".
  bool snapshot(const std::filesystem::path& path);
  void start_selftest_timer();

  /// How URLs (folders) are opened; tests replace it.
  std::function<bool(const QUrl&)> open_url;
  /// How a file or folder is opened with the desktop's program, answering what came of it on the
  /// main thread (xdg-open by default, desktop_open.h); tests replace it.
  std::function<void(const std::filesystem::path&, OpenDone)> open_path;
  /// "打开待处理文件夹" (`output` false) and "打开输出文件夹": the folder (or the default one on the
  /// desktop) in the file manager, saying whether it opened.
  void open_folder_button(bool output);

  // ===== crop editor (the crop tab of the centre column) =====
  /// The crop view; null before the window is built.
  CropView* crop_view = nullptr;

  void build_crop_view(QWidget* centre);
  /// Shows the current item in the crop view, with the hint line and the split button; false
  /// when its image cannot be read (the view keeps the previous picture, the status says why).
  /// A preview not loaded yet is read on the spot, unless the list has the item's thumbnail:
  /// then that stands in until the loader brings the preview (reading a screenshot takes 50–150
  /// ms). The neighbours' previews are loaded beside the window.
  bool show_current();
  /// The centre hint line for `item` at `index`.
  std::string crop_hint_text(const ShotItem& item, int index) const;
  void step_current(int delta);
  void crop_changed(const RatioRect& crop);
  void crop_committed(const RatioRect& crop, const RatioRect& at_start);
  /// Teaches the profile the item's crop (one sample) and passes it on to the other items of
  /// the same type; true when the profile learned an offset.
  bool learn_crop_of(std::size_t index);
  void crop_nudge(double dx, double dy);
  /// Closes an arrow-key series: teaches the profile once. The nudge timer calls it.
  void finish_nudges();
  void show_original();
  void restore_auto_crop();
  void redetect_current();
  void apply_crop_to_kind();
  void apply_crop_to_all();
  /// The context menu's "在这张图上微调裁剪": the item at `row` in the crop tab.
  void focus_crop(int row);
  /// Titles the split button from the cached split detection of an item at least 100 px wide;
  /// an item not yet looked at starts its detection on a thread of its own (reading text takes
  /// about half a second, too long for stepping through items) and the button follows when done.
  void update_split_button(const ShotItem& item);
  void split_current();
  /// `crop_editor.split_reader`, else text recognition when `use_ocr`, else a reader that finds no line.
  TextLineReader line_reader() const;
  /// The split detection of `path` through `line_reader`; never throws.
  SplitDetection find_parts(const std::filesystem::path& path) const;
  // ===== end of crop editor =====

signals:
  void status_changed(const QString& text);
  void light_changed(const QString& state);
  /// The preview pages were replaced (emptied when nothing takes part).
  void preview_ready();
  /// A runner task ended: `ok` false after a worker exception.
  void task_ended(const QString& name, bool ok);
  /// A task was queued behind the running one.
  void task_queued(const QString& name);
  void first_paint();
  /// Preloaded previews reached the cache: how many were stored.
  void previews_preloaded(int stored);
  /// A split detection finished and its answer is in the cache.
  void split_checked();
  /// The crop editor's loader has stopped: every preview it was asked for is in, or could not be read.
  void previews_loaded();

private:
  void on_window_resized();
  void selftest_when_idle(const std::filesystem::path& path, int waited_ms);

  WindowStart start_;
  QMainWindow* window_ = nullptr;
  FlippedView* content_ = nullptr;
  std::map<std::string, QPointer<QWidget>> controls_;
  std::map<std::string, SliderRow> sliders_;
  std::vector<std::thread> workers_;
  std::string status_text_;
  std::string light_state_ = "idle";
  std::string status_tone_ = "normal";
  std::thread preload_thread_;
  void start_split_detection(const SourceKey& key, const std::filesystem::path& path);
  void show_split_info(const SplitInfo& info);
  /// Starts loading the previews of `keys` that neither cache holds, beside the window.
  void load_previews(std::vector<SourceKey> keys);
  /// A loaded preview (or a file that could not be read) is back on the main thread.
  void preview_loaded(const SourcePreviewBatch& batch);
  std::shared_ptr<std::atomic<bool>> preload_stop_;
  QTimer* resize_timer_ = nullptr;
  ItemListModel* list_model_ = nullptr;
  KeyTable* table_ = nullptr;
  PageView* page_view_ = nullptr;
  RightPreview* right_preview_ = nullptr;
  struct Section {
    QString title;
    bool expanded = true;
    QWidget* toggle = nullptr;
    std::vector<std::pair<QWidget*, int>> rows;  ///< (row widget, height)
  };
  std::vector<Section> sections_;
  QWidget* settings_panel_ = nullptr;
  /// Re-places a settings row's inner controls for a new inner width.
  std::vector<std::function<void(int inner_w)>> right_fits_;
  std::vector<std::vector<QPushButton*>> dock_rows_;
  void relayout_top_bar(int width);
  void relayout_left(int column_h);
  void relayout_centre(int centre_w, int column_h);
  void task_progress(int done, int total, const std::string& text, const std::string& name);
  void task_finished(std::any result, std::optional<std::string> error, std::string trace);
  void set_export_buttons_busy();
  void keep_duplicate_report(const DuplicateCheck& check);
  /// Applies the keep-one decision and moves every unticked confirmed duplicate to the Trash.
  void trash_confirmed_duplicates();
  bool terminated_ = false;
  /// Set while the project is written into the controls: their change handlers stay quiet.
  bool applying_controls_ = false;
  /// Connects the change handlers of the setting controls under `keys` that exist.
  void wire_setting_controls(const std::vector<std::string>& keys);
  friend class ContentView;
};

}  // namespace velmora
