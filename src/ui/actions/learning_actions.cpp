// The window's learning actions: "记住此类" (a type's whole crop, with a popover comparing the
// source image and what was remembered), "记住尺寸" (a crop for one exact pixel size), forgetting
// and showing what was learned, and the learning panel that renames or resets a type with every
// size it was seen at.
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "core/local_time.h"
#include "core/text_utf8.h"
#include "crop/size_templates.h"
#include "image/image_loading.h"
#include "image/image_ops.h"
#include "learning/learning_history.h"
#include "learning/learning_profile.h"
#include "learning/type_classifier.h"
#include "pipeline/item_analysis.h"
#include "ui/shell/app_controller.h"
#include "ui/crop_editor/crop_view.h"
#include "ui/actions/dialogs.h"
#include "ui/crop_editor/source_images.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace {

// Compares UTF-8 bytes; an empty text contains none of the tokens used below.
bool contains(const std::string& text, const char* token) { return text.find(token) != std::string::npos; }

// Comparison popover geometry, in points.
constexpr int COMPARE_W = 240;
constexpr int COMPARE_H = 520;
constexpr int COMPARE_GAP = 14;
// The strip above the pictures. It is also added to the popover's height, so changing it moves the
// pictures and resizes the frame together.
constexpr int CAPTION_H = 40;

}  // namespace

void AppController::wire_learning() {
  // Keys without a button are skipped. The numbered keys say nothing about their action, so the
  // calls below are where each one gets its meaning.
  auto on_click = [this](const std::string& key, auto action) {
    if (auto* b = control_as<QPushButton>(key)) QObject::connect(b, &QPushButton::clicked, this, action);
  };
  on_click("remember_size", [this] { remember_size(); });
  on_click("learn_0", [this] { forget_learning(); });
  on_click("learn_1", [this] { show_learned(); });
  on_click("learn_2", [this] { remember_kind(); });
  on_click("history_title", [this] { show_learning_panel(); });
}

// Updates the profile for the selected item's type, passes the crop on to matching items, then
// refreshes the window and shows the comparison. Profile work and item changes happen inside one
// lock scope; the refresh and the popover come after it is released.
void AppController::remember_kind() {
  if (list.current < 0 || list.current >= int(project.items.size())) return warn("先在左边选中一张截图");
  // A copy, so the popover and the messages describe the item as it was when the button was
  // clicked, whatever is then done to project.items.
  const ShotItem item = project.items[std::size_t(list.current)];
  if (item.fingerprint.empty()) return warn("这张还没有识别指纹，先重新识别再记住");
  const std::string name = item.kind_or_unknown();
  bool remembered = false;
  int changed = 0;
  {
    std::lock_guard lock(profile_lock);
    learn_from_adjustment(ai_profile, item.fingerprint, item.auto_rect, item.rect, name);
    remembered = remember_crop(ai_profile, item.fingerprint, item.rect, item.width, item.height, name, item.auto_rect);
    note_action(ai_profile, item.fingerprint, std::vector<std::string>{item.path}, name);
    const std::string key = bucket_fingerprint(item.fingerprint);
    // The entry is marked confirmed only if the bucket key exists and holds an object; indexing
    // without that test could add an entry or fail on another JSON type. An existing "samples"
    // count is kept, and 1 is set only where there is none.
    if (!key.empty() && ai_profile.contains(key) && ai_profile[key].is_object()) {
      Json& entry = ai_profile[key];
      entry["name"] = name;
      entry["confirmed"] = true;
      entry["confirmed_at"] = local_time_text("%Y-%m-%d %H:%M");
      if (!entry.contains("samples")) entry["samples"] = 1;
    }
    save_profile(ai_profile);
    // The pointer names the element inside project.items; `item` is a copy with an address of its
    // own.
    changed = apply_offset_to_items(project.items, &ai_profile, item.fingerprint, &project.items[std::size_t(list.current)]);
  }
  // Crops of several items may have changed, so cached results and the drawn preview no longer
  // match them.
  cache.clear();
  preview.dirty = true;
  reload_list();
  refresh_stats();
  show_crop_comparison(item);
  if (remembered) {
    ok(printf_text("已记住「%s」的裁剪框：同尺寸（%d×%d）的同类图已跟着改成同一份（%d 张），其它尺寸、其它版式的一张都没动",
                   name.c_str(), item.width, item.height, changed));
  } else {
    ok(printf_text("已记住「%s」：这张的框没算出来，先重新识别一次再点一次「记住此类」", name.c_str()));
  }
}

// Returns the popover, or null with a warning when the image cannot be loaded or cropped.
// Everything that can throw runs before the old popover is closed, so a failure leaves that one
// open.
QWidget* AppController::show_crop_comparison(const ShotItem& item) {
  QImage source;
  QImage cropped;
  try {
    RgbImage full = load_image(item.path);
    const std::optional<PixelBox> box = item.crop_box_px();
    // The crop is taken before `full` is moved into the scaled source picture in the next step;
    // swapping the two would crop from a moved-from image. Without a crop box both columns show
    // the whole image.
    RgbImage part = box ? crop_and_turn(full, *box, false, 0) : full;
    source = to_qimage(fit_into(std::move(full), COMPARE_W, COMPARE_H));
    cropped = to_qimage(fit_into(std::move(part), COMPARE_W, COMPARE_H));
  } catch (const std::exception& error) {
    warn(printf_text("对比图打不开：%s", error.what()));
    return nullptr;
  }
  if (actions.comparison_popup) actions.comparison_popup->close();
  auto* frame = new QFrame(crop_view ? static_cast<QWidget*>(crop_view) : static_cast<QWidget*>(window()), Qt::Popup);
  // Closing the popover deletes it, so the returned pointer is good only while it is open.
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->setObjectName(QStringLiteral("crop_comparison"));
  // The selector needs the object name set above. QLabel derives from QFrame, so a bare QFrame
  // rule would reach the labels as well.
  frame->setStyleSheet(QStringLiteral("QFrame#crop_comparison { background: white; }"));
  // 240 + 14 + 240 + 12 = 506 wide: the columns start at 6 and 260 and the second ends at 500,
  // leaving 6 on each side. The height is 520 + 40 = 560, with pictures running from 34 to 554.
  frame->setFixedSize(COMPARE_W + COMPARE_GAP + COMPARE_W + 12, COMPARE_H + CAPTION_H);
  QFont caption_font = frame->font();
  caption_font.setPointSizeF(11.5);
  caption_font.setBold(true);
  const std::pair<const char*, const QImage*> columns[] = {{"原图", &source}, {"记住的裁剪内容", &cropped}};
  int x = 6;
  int index = 0;
  for (const auto& [caption, image] : columns) {
    auto* title = new QLabel(QString::fromUtf8(caption), frame);
    title->setObjectName(QStringLiteral("comparison_caption_%1").arg(index));
    title->setFont(caption_font);
    title->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    title->setGeometry(x, 8, COMPARE_W, 24);
    auto* picture = new QLabel(frame);
    picture->setObjectName(QStringLiteral("comparison_image_%1").arg(index));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    picture->setGeometry(x, CAPTION_H - 6, COMPARE_W, COMPARE_H);
    picture->setPixmap(QPixmap::fromImage(*image));
    x += COMPARE_W + COMPARE_GAP;
    ++index;
  }
  // The frame has a parent but is a popup window, so it is placed in screen coordinates; hence
  // mapToGlobal.
  if (crop_view) frame->move(crop_view->mapToGlobal(QPoint(0, 0)));
  actions.comparison_popup = frame;
  frame->show();
  return frame;
}

// Picks a display name, trying the file name before the recognised type. A file name containing
// "发票" gives "电子发票" whatever `kind` says; with no token in the file name, a kind such as "银行转账"
// gives "企业网银". A kind that matches nothing is returned as it is, and an empty one becomes "未识别".
std::string AppController::size_template_name(const std::string& file_name, const std::string& kind) {
  static const std::pair<const char*, const char*> by_file[] = {
      {"微信付款", "微信支付"}, {"微信支付", "微信支付"}, {"微信", "微信支付"},     {"支付宝", "支付宝"},
      {"企业网银", "企业网银"}, {"网银", "企业网银"},     {"发票", "电子发票"}, {"手机账单", "手机付款"}};
  // The first matching row wins, so a file name with both "微信" and "发票" is named "微信支付".
  for (const auto& [token, name] : by_file) {
    if (contains(file_name, token)) return name;
  }
  if (contains(kind, "微信")) return "微信支付";
  if (contains(kind, "支付宝")) return "支付宝";
  if (contains(kind, "网银") || contains(kind, "银行")) return "企业网银";
  if (contains(kind, "发票")) return "电子发票";
  return kind.empty() ? "未识别" : kind;
}

// Stores the selected crop for one exact pixel size and applies it to this batch. The counts are
// worked out first so the question can tell the user how far the change reaches.
void AppController::remember_size() {
  if (list.current < 0 || list.current >= int(project.items.size())) return warn("先选一张图再点「记住尺寸」");
  const ShotItem item = project.items[std::size_t(list.current)];
  if (item.width <= 0 || item.height <= 0 || !item.rect) return warn("这张图的尺寸还没读出来，重新识别一次再记");
  const std::string key = size_templates::size_key(item.width, item.height);
  int same = 0;
  int movable = 0;
  for (const ShotItem& other : project.items) {
    if (size_templates::size_key(other.width, other.height) != key) continue;
    ++same;
    // The chosen item, hand-adjusted items and those that already have this crop are not counted
    // as moving. Of 5 images of the size, with one hand-adjusted and one already equal, `same` is
    // 5 and `movable` is 2.
    if (other.path != item.path && !other.manual && other.rect != item.rect) ++movable;
  }
  const std::string name = size_template_name(item.name(), item.kind);
  DialogRequest request;
  request.title = printf_text("记住 %s 这个尺寸的裁剪？", key.c_str());
  request.informative =
      printf_text("这一套起名「%s」%s。以后**像素尺寸完全一样**（%s）的图都照这张裁。", name.c_str(),
                  name == "未识别" ? "" : "（按文件名认的，名字只用于展示，不影响裁剪框）", key.c_str()) +
      "\n\n" +
      printf_text("当前这一批里有 %d 张是这个尺寸，其中 %d 张会自动跟着改成这个裁剪框（手工调过的不动）。想取消就点「取消」。",
                  same, movable);
  request.buttons = {"记住", "取消"};
  if (run_dialog(request).button != 0) return;
  // The dialog is modal, but whatever ran meanwhile may have taken the item away.
  const int index = item_index_of(item.path);
  if (index < 0) return;
  size_templates::RememberOptions options;
  options.kind = name;
  options.count = same;
  std::optional<std::string> stored;
  try {
    // Stored before any item is changed: if this throws or returns nothing, the batch keeps its
    // crops.
    stored = size_templates::remember(project.items[std::size_t(index)], options);
  } catch (const std::exception& error) {
    return warn(printf_text("尺寸模板没存上：%s", error.what()));
  }
  if (!stored) return warn("这张图的尺寸还没读出来，重新识别一次再记");
  // An item without a fingerprint has no profile entry to note the action under; its size template
  // is stored all the same.
  if (!item.fingerprint.empty()) {
    std::lock_guard lock(profile_lock);
    note_action(ai_profile, item.fingerprint, std::vector<std::string>{item.path}, item.kind_or_unknown());
    save_profile(ai_profile);
  }
  size_templates::ApplyToItemsOptions apply;
  // The item the crop came from is left out here and gets its flags directly below.
  apply.exclude_path = item.path;
  size_templates::apply_to_items(project.items, item.width, item.height, apply);
  ShotItem& target = project.items[std::size_t(index)];
  // The two flags are set as a pair, so the item counts as cropped by size and no longer by
  // learned type.
  target.size_remembered = true;
  target.learned = false;
  cache.clear();
  preview.dirty = true;
  reload_list();
  refresh_stats();
  render_preview();
  ok(printf_text("已记住 %s 的裁剪框（「%s」）：这一批 %d 张同尺寸的图已跟着改，以后新拖进来的同尺寸图直接照这个裁",
                 key.c_str(), name.c_str(), same));
}

// Nothing happens without confirmation. Only the profile is cleared and saved here; items already
// in the project are not touched by this method.
void AppController::forget_learning() {
  ConfirmOptions options;
  options.title = "清空全部识别记录？";
  options.detail = "会清空全部识别记录与学到的裁剪习惯，之后重新识别。";
  options.confirm_title = "清空";
  if (!confirmed(confirm(options))) return;
  {
    std::lock_guard lock(profile_lock);
    clear_all(ai_profile);
    save_profile(ai_profile);
  }
  refresh_stats();
  ok("已清空全部识别记录");
}

void AppController::show_learned() {
  std::string detail;
  {
    // The text is built under the lock and the dialog runs after it, so the profile is not blocked
    // while the user reads. The clipboard gets that same text.
    std::lock_guard lock(profile_lock);
    detail = learned_detail_text(ai_profile);
  }
  DialogRequest request;
  request.title = "已学的裁剪习惯";
  request.informative = detail;
  request.buttons = {"知道了", "复制详情"};
  if (run_dialog(request).button != 1) return;
  QApplication::clipboard()->setText(qs(detail));
  ok("已复制裁剪习惯详情");
}

// Lists the learned types and then renames or resets the chosen one across all its fingerprints.
// The groups are copied under the lock, which is free while the dialog is open and is taken again
// for the change.
void AppController::show_learning_panel() {
  std::vector<TypeGroup> groups;
  std::string headline;
  std::vector<std::string> lines;
  {
    std::lock_guard lock(profile_lock);
    groups = type_summary_rows(ai_profile);
    headline = learning_headline(ai_profile);
    lines = learning_types_lines(ai_profile);
  }
  if (groups.empty()) return warn("还没有识别记录：先处理一些截图，这里会列出见过的类型。");
  DialogAccessory accessory;
  accessory.width = 380;
  accessory.headline = headline;
  accessory.lines = lines;
  accessory.popup_label = "选择要批改的类型";
  // One popup row per group, in the same order, so the answer's choice can be used as a position
  // in `groups`.
  for (const TypeGroup& group : groups) {
    const std::string sizes =
        group.variants.size() > 1 ? printf_text("，含 %d 种尺寸", int(group.variants.size())) : std::string();
    // An applied crop outranks the sample count: a group that is applied shows "已学会" even with no
    // samples, and "学习中" needs at least one.
    const char* state = group.applied ? "已学会" : group.samples > 0 ? "学习中" : "未学裁剪";
    accessory.popup.push_back(
        printf_text("%s（见过 %d 张%s · %s）", group.label.c_str(), group.count, sizes.c_str(), state));
  }
  accessory.field_label = "改成这个名字（留空则不改名）";
  accessory.placeholder = "例如：微信支付 / 支付宝 / 企业网银";
  accessory.note = "「重置此类型」会清掉这一整类学到的裁剪";
  DialogRequest request;
  request.title = "识别记录 · 批改类型";
  request.buttons = {"改名", "重置此类型", "关闭"};
  request.accessory = accessory;
  const DialogAnswer answer = run_dialog(request);
  if (answer.button != 0 && answer.button != 1) return;
  // A negative choice, meaning nothing was picked, falls back to the first type.
  const std::size_t chosen = answer.choice >= 0 ? std::size_t(answer.choice) : 0;
  if (chosen >= groups.size()) return;
  const TypeGroup& group = groups[chosen];
  if (answer.button == 0) {
    const std::string name = strip_chars(answer.text);
    // Blanks are stripped first, so a field of spaces counts as empty and changes nothing.
    if (name.empty() || name == group.label) return warn("请输入一个和现在不同的名字");
    {
      std::lock_guard lock(profile_lock);
      for (const std::string& fingerprint : group.fingerprints) {
        // The key stays: only the name the type is shown and recognised by changes.
        if (ai_profile.contains(fingerprint) && ai_profile[fingerprint].is_object())
          ai_profile[fingerprint]["name"] = name;
      }
      save_profile(ai_profile);
    }
    for (ShotItem& item : project.items) {
      if (item.fingerprint.empty()) continue;
      // A group may list an item's full fingerprint or its bucket key, so both are compared. Items
      // without a fingerprint were skipped above and keep their type.
      const std::string key = bucket_fingerprint(item.fingerprint);
      const bool ours = std::any_of(group.fingerprints.begin(), group.fingerprints.end(), [&](const std::string& f) {
        return f == item.fingerprint || f == key;
      });
      if (ours) item.kind = name;
    }
    // The type name appears in several places of the window, so the list, the figures and the hint
    // are all refreshed after a rename.
    reload_list();
    refresh_stats();
    update_type_hint();
    ok(printf_text("已把 %d 种尺寸改名为「%s」，以后同类型自动用新名字", int(group.fingerprints.size()), name.c_str()));
    return;
  }
  {
    std::lock_guard lock(profile_lock);
    // Every size of the type is reset under one lock and saved once. Items in the project keep
    // their present crop until they are recognised again.
    for (const std::string& fingerprint : group.fingerprints) reset_kind(ai_profile, fingerprint);
    save_profile(ai_profile);
  }
  refresh_stats();
  ok(printf_text("已重置「%s」的学习（%d 种尺寸），下次重新识别裁剪", group.label.c_str(), int(group.fingerprints.size())));
}

// Moves the profile's record of a seen file to its new path. Equal paths return before the lock is
// taken.
void AppController::remap_seen_path(const std::string& old_path, const std::string& new_path) {
  if (old_path == new_path) return;
  std::lock_guard lock(profile_lock);
  rename_seen(ai_profile, {{old_path, new_path}});
}

}  // namespace velmora
