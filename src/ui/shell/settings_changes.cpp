// Reading the settings controls back into the project, the change handler of every setting
// control, frame alignment, the two whole-layout commands, blank pages and the frame totals.
#include "ui/shell/app_controller.h"
#include "ui/shell/ui_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <set>

#include "core/text_utf8.h"
#include "core/tunables.h"
#include "crop/crop_presets.h"
// The plan records have a member named like Qt's `slots` keyword macro.
#pragma push_macro("slots")
#undef slots
#include "layout/frame_filling.h"
#include "layout/frame_hits.h"
#include "layout/page_planning.h"
#include "layout/page_rendering.h"
#pragma pop_macro("slots")
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/value_slider.h"

namespace velmora {

namespace {

// The keys whose handler only reads the layout, updates the value labels and refreshes.
const std::set<std::string>& plain_layout_keys() {
  // Each key here shares the last branch of `setting_changed`; a key that needs its own message or
  // step gets its own branch there instead.
  static const std::set<std::string> keys{"cols", "rows", "page", "sort", "gutter", "gap", "margin", "dpi", "title"};
  return keys;
}

// The key of one frame in the `frame_align` objects, both numbers counted from 0: the lower frame
// of the third page is "2:1".
std::string frame_key(int page, int zone) { return std::to_string(page) + ":" + std::to_string(zone); }

}  // namespace

// Numbers the frames through the whole document, two to a page and counted from 1: page 0 has 1
// and 2, and page 1, zone 0 gives 2 * 1 + 0 + 1 = 3.
std::string box_label(int page, int zone) { return printf_text("%d框", 2 * page + zone + 1); }

// `limit` includes the ellipsis: eight characters with a limit of 5 become four and "…". A limit
// of 0 means no cutting, and is tested before `limit - 1` could wrap round.
std::string short_label(const std::string& label, std::size_t limit) {
  if (char_count(label) <= limit || limit == 0) return label;
  return cut_chars(label, limit - 1) + "…";
}

// Two scale rows for each page of the last plan, within 2 to 16: no pages still gives 2, three
// pages give 6, and nine or more pages stay at 16.
int AppController::visible_frame_scales() const { return std::clamp(2 * actions.last_pages, 2, 16); }

// Starts from the stored settings and overwrites only what a control exists for, so a control that
// has not been built leaves its value alone. Changes nothing itself; the caller decides whether to
// store the result.
CropConfig AppController::collect_crop_config() const {
  CropConfig crop = project.crop;
  auto slider = [this](const char* key) -> const ValueSlider* {
    const SliderRow* row = slider_row(key);
    return row ? row->slider : nullptr;
  };
  if (const ValueSlider* s = slider("status_ratio")) crop.status_ratio = s->value();
  if (const ValueSlider* s = slider("ink_tol")) crop.ink_tol = static_cast<int>(std::lround(s->value()));
  if (const ValueSlider* s = slider("pad")) crop.pad_px = static_cast<int>(std::lround(s->value()));
  if (const auto* box = control_as<QCheckBox>("trim_top")) crop.trim_top_chrome = box->isChecked();
  if (const auto* box = control_as<QCheckBox>("trim_bottom")) crop.trim_bottom_sparse = box->isChecked();
  crop.rotate_landscape = false;  // the window has no control for it
  return crop;
}

// Builds on a copy of the stored layout, as the crop settings do. Fields without a control here,
// such as `zone_names`, `blank_pages` and the frame alignments, pass through unchanged. A combo
// box without a selection gives -1 and also keeps the old value.
LayoutConfig AppController::collect_layout_config() const {
  LayoutConfig layout = project.layout;
  auto slider = [this](const std::string& key) -> const ValueSlider* {
    const SliderRow* row = slider_row(key);
    return row ? row->slider : nullptr;
  };
  auto index = [this](const char* key) {
    const auto* box = control_as<QComboBox>(key);
    return box ? box->currentIndex() : -1;
  };
  auto check = [this](const char* key, bool& field) {
    if (const auto* box = control_as<QCheckBox>(key)) field = box->isChecked();
  };
  // The position in the pop-up is itself the number of columns, so the entries must stay in
  // numeric order from 0; the same holds for the rows.
  if (const int i = index("cols"); i >= 0) layout.cols = i;
  if (const int i = index("rows"); i >= 0) layout.rows = i;
  if (const int i = index("page"); i >= 0 && i < static_cast<int>(PAGE_SIZES.size())) layout.page = PAGE_SIZES[std::size_t(i)].name;
  if (const ValueSlider* s = slider("gap")) layout.gap_x = layout.gap_y = s->value();
  if (const ValueSlider* s = slider("margin")) {
    layout.margin_top = layout.margin_bottom = layout.margin_left = layout.margin_right = s->value();
  }
  // Rounds to the nearest multiple of 50 before limiting: 170 / 50 = 3.4 becomes 150, 190 / 50 =
  // 3.8 becomes 200.
  if (const ValueSlider* s = slider("dpi")) layout.dpi = std::clamp(static_cast<int>(std::lround(s->value() / 50.0)) * 50, 150, 600);
  if (const int i = index("caption"); i >= 0 && i < static_cast<int>(caption_choices().size())) {
    layout.caption = caption_choices()[std::size_t(i)].second;
  }
  if (const int i = index("sort"); i >= 0 && i < static_cast<int>(sort_choices().size())) {
    layout.sort = sort_choices()[std::size_t(i)].second;
  }
  if (const auto* title = control_as<QLineEdit>("title")) layout.title = title->text().toStdString();
  check("page_number", layout.page_number);
  check("border", layout.border);
  check("lossless", layout.lossless);
  check("check_page", layout.check_page);
  check("totals", layout.show_totals);
  // One check box drives two fields: splitting the page in halves and drawing the cut line go
  // together.
  if (const auto* box = control_as<QCheckBox>("cut_line")) layout.two_halves = layout.cut_line = box->isChecked();
  if (const ValueSlider* s = slider("gutter")) layout.gutter_mm = s->value();
  // Hidden rows keep their values but no longer count: the layout has as many frames as are shown.
  std::vector<double> scales;
  for (int i = 0; i < visible_frame_scales(); ++i) {
    if (const ValueSlider* s = slider("scale" + std::to_string(i))) scales.push_back(s->value());
  }
  // With no scale slider built, the list stays empty and the stored scales are kept instead of
  // being wiped.
  if (!scales.empty()) layout.zone_scale = std::move(scales);
  return layout;
}

void AppController::collect_settings_from_controls() {
  project.crop = collect_crop_config();
  project.layout = collect_layout_config();
}

// Works from `project.layout`, not from the controls, so a changed control must be read into the
// project before this is called.
void AppController::update_zone_bands() {
  if (!page_view_) return;
  std::vector<QString> names;
  for (const std::string& name : project.layout.zone_names) names.push_back(qs(name));
  page_view_->set_zone_bands(frame_bands(project.layout), names);
}

void AppController::update_blank_info() {
  if (auto* info = control_as<QLabel>("blank_info")) {
    const int blank = project.layout.blank_pages;
    const QString text = qs(printf_text("追加页：%d 张", blank) + (blank ? "（和第一页一样，可以拖图进去）" : ""));
    info->setText(text);
    info->setToolTip(text);  // a narrow centre column cuts the label
  }
}

// Connects whichever controls exist at this moment; a key without a control is skipped. Calling it
// twice for the same control would connect it twice and run its handler twice for each change.
void AppController::wire_setting_controls(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    QWidget* widget = control(key);
    if (!widget) continue;
    // The flag is tested when the signal arrives, not when it is connected: while code writes
    // values into the controls, their signals are ignored. `key` is captured by value because the
    // connection outlives the loop.
    auto run = [this, key] {
      if (!applying_controls_) setting_changed(key);
    };
    if (auto* s = qobject_cast<ValueSlider*>(widget)) {
      connect(s, &ValueSlider::value_changed, this, run);
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      connect(box, &QCheckBox::toggled, this, run);
    } else if (auto* popup = qobject_cast<QComboBox*>(widget)) {
      connect(popup, &QComboBox::currentIndexChanged, this, run);
    } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
      connect(field, &QLineEdit::textChanged, this, run);
    }
  }
}

// Takes one changed control's key to the work it needs. Layout keys are read into the project
// before anything is refreshed or reported, since the later steps use `project.layout`. Several
// crop keys only update their label and ask for a rescan. A key without a branch does nothing.
void AppController::setting_changed(const std::string& key) {
  auto checked = [this](const char* k) {
    const auto* box = control_as<QCheckBox>(k);
    return box && box->isChecked();
  };
  auto slider_value = [this](const char* k) {
    const SliderRow* row = slider_row(k);
    return row && row->slider ? row->slider->value() : 0.0;
  };
  auto refresh_label = [this](const std::string& k) {
    if (const SliderRow* row = slider_row(k)) row->refresh();
  };
  auto read_layout = [this] { project.layout = collect_layout_config(); };

  if (key == "preset") {
    const auto* box = control_as<QComboBox>("preset");
    const int index = box ? box->currentIndex() : -1;
    if (index < 0 || index >= static_cast<int>(crop_preset_names().size())) return;
    // The preset is applied on top of what the controls show now, so slider values not yet stored
    // in the project are part of its starting point.
    project.crop = apply_preset(collect_crop_config(), crop_preset_names()[std::size_t(index)]);
    {
      // Without the flag, ticking "trim_top" would run its handler, which reads all crop controls
      // back: the old "trim_bottom" state would overwrite the preset's value before the next line
      // could show it.
      applying_controls_ = true;
      auto set_slider = [this](const char* k, double value) {
        if (const SliderRow* row = slider_row(k); row && row->slider) row->slider->set_value(value);
      };
      // The limits apply only to what is written to the sliders; `project.crop` keeps the preset's
      // own numbers until the controls are read back.
      set_slider("status_ratio", std::clamp(project.crop.status_ratio, 0.0, 0.16));
      set_slider("ink_tol", std::clamp<double>(project.crop.ink_tol, 6, 70));
      set_slider("pad", std::clamp<double>(project.crop.pad_px, 0, 40));
      if (auto* b = control_as<QCheckBox>("trim_top")) b->setChecked(project.crop.trim_top_chrome);
      if (auto* b = control_as<QCheckBox>("trim_bottom")) b->setChecked(project.crop.trim_bottom_sparse);
      applying_controls_ = false;
    }
    // The handlers were silenced while the sliders moved, so their value labels are brought up to
    // date here.
    for (const char* k : {"status_ratio", "ink_tol", "pad"}) refresh_label(k);
    start_scan();
  } else if (key == "status_ratio") {
    // `project.crop` is not written here: the new value stays in the slider until the crop
    // settings are collected.
    refresh_label(key);
    warn(printf_text("顶部切除已改为 %.1f%%，点「刷新文件夹」生效", slider_value("status_ratio") * 100));
  } else if (key == "ink_tol") {
    refresh_label(key);
    warn("识别敏感度已改，点「刷新文件夹」生效");
  } else if (key == "pad") {
    // Like its neighbours: the crops are detected again by the next rescan.
    refresh_label(key);
    warn(printf_text("留白已改为 %.0f px，点「刷新文件夹」生效", slider_value("pad")));
  } else if (key == "trim_top" || key == "trim_bottom") {
    project.crop = collect_crop_config();
    warn("裁剪开关已更新，点「刷新文件夹」应用");
  } else if (key == "cut_line") {
    read_layout();
    // The bands follow the choice between two halves and a whole page, so they are computed after
    // the layout has been read.
    update_zone_bands();
    refresh_stats();
    ok(std::string("已切换到「") + (project.layout.two_halves ? "上下两半" : "整页单框") + "」排版");
  } else if (key == "caption") {
    read_layout();
    refresh_stats();
    const auto* box = control_as<QComboBox>("caption");
    const int index = box ? box->currentIndex() : -1;
    // The index is checked against the table before use; without a valid selection the message
    // falls back to a general wording.
    const bool known = index >= 0 && index < static_cast<int>(caption_choices().size());
    ok("图片下方文字：" + (known ? caption_choices()[std::size_t(index)].first : std::string("已更新")));
  } else if (key == "page_number") {
    read_layout();
    refresh_stats();
    ok(std::string("页码：") + (project.layout.page_number ? "显示" : "不显示"));
  } else if (key == "border") {
    read_layout();
    refresh_stats();
    ok(std::string("图片描边：") + (project.layout.border ? "已打开" : "已关闭"));
  } else if (key == "lossless") {
    read_layout();
    ok(std::string("PDF 图片压缩：") + (project.layout.lossless ? "无损，最清晰" : "有损 JPEG，体积更小") + "（导出后生效）");
  } else if (key == "check_page") {
    read_layout();
    ok(std::string("付款凭证·校验页：") + (project.layout.check_page ? "末尾附一页" : "已关闭，不附") +
       "（下次导出/打印生效）");
  } else if (key == "totals") {
    read_layout();
    refresh_stats();
    ok(std::string("金额合计：") + (project.layout.show_totals ? "打印时印在每框右下角" : "已关闭"));
  } else if (key == "auto_rename") {
    // This switch belongs to `switches`, not to the project's layout, and is saved to the settings
    // file at once.
    switches.auto_rename = checked("auto_rename");
    save_settings_file();
    set_status(switches.auto_rename ? "已开启：扫描/拖入后自动把文件名规范成「原图实际转账日期_类型_金额」"
                                    : "已关闭：不会再自动改文件名");
  } else if (key == "ocr") {
    use_ocr = checked("ocr");
    refresh_stats();
    ok(use_ocr ? "已开启金额识别：会读取每张图的金额（本地 OCR，不需要联网）"
               : "已关闭金额识别：不再读取新金额；已读到的金额与「印金额合计」不受影响");
  } else if (key.rfind("scale", 0) == 0) {
    // Any key beginning with "scale" arrives here, and the whole layout is read, so the scales of
    // all visible rows are collected together rather than just the one that moved.
    read_layout();
    // 16 is the upper limit of `visible_frame_scales`; rows that do not exist are skipped by
    // `refresh_label`.
    for (int i = 0; i < 16; ++i) refresh_label("scale" + std::to_string(i));
    refresh_stats();
    std::vector<std::string> parts;
    bool enlarged = false;
    for (std::size_t i = 0; i < project.layout.zone_scale.size(); ++i) {
      // A scale is a factor shown as a percentage: 1.25 in the first entry reads "1框 125%". The
      // hint about full cells is added as soon as one entry is above 1.0.
      parts.push_back(printf_text("%d框 %.0f%%", int(i) + 1, project.layout.zone_scale[i] * 100));
      enlarged = enlarged || project.layout.zone_scale[i] > 1.0;
    }
    std::string text = join(parts, " ") + "（每框独立放大）";
    if (enlarged) text += "；若看不出变大，说明这一框的图已经顶满格子，想更大请减少「每行」张数或改用整页";
    ok(text);
  } else if (plain_layout_keys().count(key)) {
    read_layout();
    for (const char* k : {"gap", "margin", "dpi", "gutter"}) refresh_label(k);
    for (int i = 0; i < 16; ++i) refresh_label("scale" + std::to_string(i));
    refresh_stats();
  }
}

// The names must already be in `project.layout` when this runs: collecting the controls copies
// them along but does not read them from a field. An entry that is blank after stripping is
// reported as unnamed.
void AppController::zone_names_changed() {
  project.layout = collect_layout_config();
  refresh_stats();
  auto name = [this](int zone) {
    const std::string text = strip_chars(project.layout.zone_names[std::size_t(zone)]);
    return text.empty() ? std::string("未命名") : text;
  };
  ok("科目名已更新：上框「" + name(0) + "」/ 下框「" + name(1) + "」");
}

void AppController::alignAllChanged_() {
  const auto* box = control_as<QCheckBox>("align_all");
  shell.align_all = box && box->isChecked();
  ok(std::string("批量对齐：") + (shell.align_all ? "已打开（对齐会作用于所有有图的框）" : "已关闭（只作用于选中的那一框）"));
}

// Applies the alignment at `index` in `aligns()` to the chosen frames: plan the pages, pick the
// targets, drop the locked ones, then store direction, step and origin for each. Returning before
// the store leaves the project unchanged.
void AppController::alignZone_(int index) {
  if (index < 0 || index >= static_cast<int>(aligns().size())) return;
  const auto& [button_label, new_key] = aligns()[std::size_t(index)];
  // The plan's placements point into this copy; frames are found by the items' paths.
  std::vector<ShotItem> items = project.items;
  std::vector<PagePlan> plans;
  try {
    plans = plan_layout(items, project.layout, canvas_locks());
  } catch (...) {
    plans.clear();  // a planning failure counts as no pages
  }
  // Finds the page and zone in which the image with this path is placed; absent when the plan does
  // not contain it, for instance after planning failed.
  auto frame_of = [&plans](const std::string& path) -> std::optional<std::pair<int, int>> {
    for (const PagePlan& plan : plans) {
      for (const ZonePlan& zone : plan.zones) {
        for (const Placement& p : zone.placements) {
          if (p.item && p.item->path == path) return std::make_pair(plan.index, zone.index);
        }
      }
    }
    return std::nullopt;
  };
  std::vector<std::pair<int, int>> targets;
  // In batch mode only frames holding an image count. If there are none, the first frame of the
  // first page stands in, so the setting is still stored.
  if (shell.align_all) {
    for (const PagePlan& plan : plans) {
      for (const ZonePlan& zone : plan.zones) {
        if (!zone.placements.empty()) targets.emplace_back(plan.index, zone.index);
      }
    }
    if (targets.empty()) targets.emplace_back(0, 0);
  } else {
    // The target is sought in order: the frame selected on the page, the frame of the image
    // selected there, then the frame of the list's current row. Only when all three give nothing
    // is the user asked to select one.
    std::optional<std::pair<int, int>> frame = page_view_ ? page_view_->selected_frame() : std::nullopt;
    if (!frame && page_view_ && page_view_->selected()) frame = frame_of(*page_view_->selected());
    if (!frame && list.current >= 0 && list.current < static_cast<int>(project.items.size())) {
      frame = frame_of(project.items[std::size_t(list.current)].path);
    }
    if (!frame) {
      warn("先选中要调整的框：点一下框里的图，或点框的空白处；想在所有框上批量对齐，就勾上「全选框」");
      return;
    }
    targets.push_back(*frame);
  }
  // Counted before the locked frames are removed, so the message can give the difference: five
  // wanted and three left reports two skipped.
  const std::size_t wanted = targets.size();
  std::erase_if(targets, [this](const std::pair<int, int>& f) {
    return page_view_ && page_view_->is_frame_locked(f.first, f.second);
  });
  if (targets.empty()) {
    warn("要调整的框都上锁了，先点锁图标解锁再对齐");
    return;
  }
  LayoutConfig& layout = project.layout;
  // The three values are indexed by frame key below, so anything that is not yet an object is
  // replaced by an empty one first.
  if (!layout.frame_align.is_object()) layout.frame_align = Json::object();
  if (!layout.frame_align_step.is_object()) layout.frame_align_step = Json::object();
  if (!layout.frame_align_from.is_object()) layout.frame_align_from = Json::object();
  int smallest = ALIGN_STEP_MAX;
  for (const auto& [page, zone] : targets) {
    const std::string before = align_of_frame(layout, page, zone);
    int step = align_step_of_frame(layout, page, zone);
    std::string origin = align_from_of_frame(layout, page, zone);
    // Centring jumps to the last step at once. Repeating the current direction adds one step and
    // keeps the origin. A new direction restarts at step 1 from the previous alignment: from
    // "center", the first press stores step 1 with origin "center", the second step 2 with the
    // same origin, up to `ALIGN_STEP_MAX`. A previous key that is invalid or "_" cannot serve as
    // origin, so the new key takes its place.
    if (new_key == "center") {
      step = ALIGN_STEP_MAX;
      origin = "center";
    } else if (new_key == before) {
      step = std::min(ALIGN_STEP_MAX, step + 1);
    } else {
      step = 1;
      origin = is_align_key(before) && before != "_" ? before : new_key;
    }
    const std::string key = frame_key(page, zone);
    layout.frame_align[key] = new_key;
    layout.frame_align_step[key] = step;
    layout.frame_align_from[key] = origin;
    // The message speaks for the frame that is furthest behind: frames now at steps 1 and 2 are
    // reported as step 1, and "fully aligned" appears only when every target has reached the last
    // step.
    smallest = std::min(smallest, step);
  }
  refresh_stats();
  preview.dirty = true;
  render_preview();
  std::string place;
  if (shell.align_all) {
    place = printf_text("全部 %d 个框", static_cast<int>(targets.size()));
    if (targets.size() < wanted) place += printf_text("（跳过 %d 个锁定的）", static_cast<int>(wanted - targets.size()));
  } else {
    place = printf_text("第 %d 页 ", targets[0].first + 1) + (targets[0].second == 0 ? "上框" : "下框");
  }
  if (new_key == "center") {
    ok("已居中（" + place + "）：一步到位，不用多点");
  } else if (smallest >= ALIGN_STEP_MAX) {
    ok("对齐：" + button_label + "（" + place + "）" + printf_text("· 已到第 %d 档，完全对齐，再点不会动", ALIGN_STEP_MAX));
  } else {
    ok("对齐：" + button_label + "（" + place + "）" +
       printf_text("· 第 %d/%d 档，再点一次往这个方向挪一点点", smallest, ALIGN_STEP_MAX));
  }
}

// Resets size and offset of the images and centres both zones, but keeps their order. The undo
// step comes first so that it holds the state before the reset.
void AppController::smartLayout_() {
  push_undo("智能排版");
  std::vector<ShotItem> items = project.items;
  std::set<std::string> locked;
  try {
    // Locks belong to frames while the reset below goes through items, so the plan is used to
    // translate locked frames into the paths of the images inside them.
    for (const PagePlan& plan : plan_layout(items, project.layout, canvas_locks())) {
      for (const ZonePlan& zone : plan.zones) {
        if (!page_view_ || !page_view_->is_frame_locked(plan.index, zone.index)) continue;
        for (const Placement& p : zone.placements) {
          if (p.item) locked.insert(p.item->path);
        }
      }
    }
  } catch (...) {
  }
  for (ShotItem& item : project.items) {
    // Full-bleed images and those in locked frames keep their offset and scale.
    if (item.full_bleed || locked.count(item.path)) continue;
    item.off_x = item.off_y = 0.0;
    item.scale = 1.0;
  }
  // Centred completely: a stepped move left behind would keep the images off the centre.
  project.layout.zone_align = {"center", "center"};
  project.layout.zone_align_step = {ALIGN_STEP_MAX, ALIGN_STEP_MAX};
  project.layout.zone_align_from = {"center", "center"};
  // The cache is emptied and the preview marked dirty before the list, totals and page tab are
  // brought up to date, so they do not build on the old arrangement.
  cache.clear();
  reload_list();
  preview.dirty = true;
  refresh_stats();
  set_tab(1);
  ok("已智能排版：每个框内的图恢复默认大小并居中（不调整顺序，锁定框不动）");
}

void AppController::unsnapAll_() {
  // An item counts as placed by hand if it has a slot hint or a non-zero offset; a changed scale
  // alone does not count and is left as it is.
  auto affected = [](const ShotItem& item) { return item.slot_hint.has_value() || item.off_x != 0.0 || item.off_y != 0.0; };
  const int count = static_cast<int>(std::count_if(project.items.begin(), project.items.end(), affected));
  if (count > 0) {
    // Asked before the undo step is pushed, so cancelling leaves both the project and the undo
    // history alone. With nothing to clear there is no question, but the steps below still run.
    const bool yes = confirm_destructive(
        "恢复自动排版？",
        printf_text("会清掉 %d 张图的手工摆放位置（拖动落点、上下框归属、单张偏移），全部回到软件自动居中。", count) +
            "\n\n清完可以按 Ctrl+Z 回退一步。",
        "清掉并恢复自动", "算了，保留现状");
    if (!yes) {
      set_status("已取消（手工位置都保留着）");
      return;
    }
  }
  push_undo("恢复自动排版");
  for (ShotItem& item : project.items) {
    // Tested before the fields are reset, with the same condition as the count, so the number in
    // the messages matches the items changed. `group` is cleared only for these items.
    if (!affected(item)) continue;
    item.slot_hint.reset();
    item.off_x = item.off_y = 0.0;
    item.group = 0;
  }
  // Reversed order belongs to the whole layout and is switched off even when no item was affected.
  project.layout.reverse = false;
  cache.clear();
  reload_list();
  preview.dirty = true;
  refresh_stats();
  set_tab(1);
  ok(count > 0 ? printf_text("已恢复自动排版：清掉 %d 张的手工位置（Ctrl+Z 可回退；再拖某一张会重新固定那一张）", count)
               : std::string("本来就没有吸附位置，已按自动居中排版"));
}

void AppController::addBlankPage_() {
  push_undo("新增空白 A4 纸");
  project.layout.blank_pages = std::min(MAX_BLANK_PAGES, project.layout.blank_pages + 1);
  // The label reads the count from `project.layout`, so it is updated after the change.
  update_blank_info();
  refresh_stats();
  preview.pending_scroll_page = -1;
  set_tab(1);
  render_preview();
  ok(printf_text("已新增 1 张空白 A4（放在最后，共 %d 张），导出时会一起打印", project.layout.blank_pages));
}

void AppController::removeBlankPage_() {
  // Checked before the undo step is pushed: at zero there is nothing to take back, and the count
  // cannot become negative.
  if (project.layout.blank_pages <= 0) {
    warn("当前没有追加页");
    return;
  }
  push_undo("去掉空白 A4 纸");
  project.layout.blank_pages -= 1;
  update_blank_info();
  refresh_stats();
  render_preview();
  ok(printf_text("已减少 1 页（还剩 %d 页追加）", project.layout.blank_pages));
}

// The text is stored per zone, not per page; `page` serves only to find the automatic total
// offered for editing. Zones other than 0 and 1 are refused because they index the stored texts
// and names directly.
void AppController::edit_zone_total(int page, int zone) {
  if (zone < 0 || zone > 1) return;
  std::string current_text = project.layout.zone_total_text[std::size_t(zone)];
  // Without a text of the user's own, the layout is planned on a copy of the items to offer the
  // current automatic total. If planning fails or the page is not found, the field starts empty.
  if (current_text.empty()) {
    std::vector<ShotItem> items = project.items;
    try {
      for (const PagePlan& plan : plan_layout(items, project.layout, canvas_locks())) {
        if (plan.index != page) continue;
        for (const ZonePlan& z : plan.zones) {
          if (z.index == zone) current_text = zone_total_text(z, project.layout).first;
        }
      }
    } catch (...) {
    }
  }
  std::string name = strip_chars(project.layout.zone_names[std::size_t(zone)]);
  if (name.empty()) name = zone == 0 ? "上框" : "下框";
  const std::optional<std::string> answer =
      ask_text("改「" + name + "」的合计文字", "留空＝恢复成自动算出来的金额合计。这里改的内容会一起打印。", current_text, "保存", "取消");
  // Cancelling gives no answer and changes nothing, whereas an empty answer is stored and brings
  // the automatic total back.
  if (!answer) return;
  const std::string text = strip_chars(*answer);
  project.layout.zone_total_text[std::size_t(zone)] = text;
  refresh_stats();
  ok("已更新合计文字：" + (text.empty() ? std::string("（恢复自动）") : text));
}

// Carries a lock change from the page into the project, and sets the page's lock mark to match the
// result.
void AppController::zone_locked(int page, int zone, bool locked) {
  const std::string label = box_label(page, zone);
  if (locked) {
    ZoneLocks others = canvas_locks();
    // The canvas may already list this frame as locked; it is taken out so that `lock_zone`
    // receives only the other locks.
    others.erase({page, zone});
    // Tried on copies first, so that a frame that does not exist leaves no undo step behind.
    LayoutConfig layout = project.layout;
    std::vector<ShotItem> items = project.items;
    if (!lock_zone(layout, items, page, zone, others)) {
      // The lock failed, so the mark on the page is taken back to agree with the unchanged
      // project.
      if (page_view_) page_view_->set_frame_locked(page, zone, false);
      warn("这一页没有「" + label + "」，没法锁");
      return;
    }
    push_undo("锁定「" + label + "」");
    // Moved in only after the undo step was pushed, so undoing returns to the layout and items
    // from before the lock.
    project.layout = std::move(layout);
    project.items = std::move(items);
  } else {
    push_undo("解锁「" + label + "」");
    unlock_zone(project.layout, project.items, page, zone);
  }
  if (page_view_) page_view_->set_frame_locked(page, zone, locked);
  refresh_stats();
  ok(std::string(locked ? "已锁定" : "已解锁") + "「" + label + "」");
}

}  // namespace velmora
