// The controller's crop actions: showing the current item in the crop view, stepping, dragged
// and nudged crops (each drag, each quick series of nudges: one undo step, one learning sample),
// the original image popup, and the crop strip's actions including the split of one screenshot
// holding several transactions.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <chrono>

#include "core/text_utf8.h"
#include "image/image_loading.h"
#include "image/image_ops.h"
#include "layout/grid_geometry.h"
#include "learning/learning_profile.h"
#include "pipeline/item_analysis.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/factories.h"
#include "ui/crop_editor/crop_view.h"
#include "ui/item_list/item_list_model.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace {

const char* const NO_ITEM = "先在左边选中一张截图";

}  // namespace

// The view reports user gestures through these hooks, and the methods below answer by writing into
// project.items. A control that control_as does not find is skipped, so the crop view also works
// in a window without the tool buttons or the split button.
void AppController::build_crop_view(QWidget* centre) {
  crop_view = new CropView(centre);
  crop_view->setObjectName(QStringLiteral("crop_view"));
  crop_view->hide();
  crop_view->on_change = [this](const RatioRect& crop, bool) { crop_changed(crop); };
  crop_view->on_commit = [this](const RatioRect& crop, const RatioRect& at_start) { crop_committed(crop, at_start); };
  crop_view->on_enter = [this] { set_tab(1); };
  crop_view->on_previous = [this] { step_current(-1); };
  crop_view->on_next = [this] { step_current(+1); };
  crop_view->on_nudge = [this](int dx, int dy) { crop_nudge(dx, dy); };
  crop_view->on_click = [this] { show_original(); };
  // The order is a contract with the control names: entry 0 is bound to crop_tool_0, entry 1 to
  // crop_tool_1 and so on. Reordering this list without renaming the buttons would give each
  // button another one's action.
  const std::vector<std::function<void()>> tools{[this] { restore_auto_crop(); }, [this] { apply_crop_to_kind(); },
                                                 [this] { apply_crop_to_all(); }, [this] { show_original(); }};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (auto* b = control_as<QPushButton>("crop_tool_" + std::to_string(i))) {
      connect(b, &QPushButton::clicked, this, tools[i]);
    }
  }
  if (auto* split = control_as<QPushButton>("split")) connect(split, &QPushButton::clicked, this, [this] { split_current(); });
  crop_editor.nudge_timer = new QTimer(this);
  crop_editor.nudge_timer->setSingleShot(true);
  // 0.8 s becomes 800 ms. The timer closes a series when no further key comes; crop_nudge checks
  // the same limit itself for a key that arrives before the timer event is handled.
  crop_editor.nudge_timer->setInterval(int(NUDGE_SERIES_SECONDS * 1000));
  connect(crop_editor.nudge_timer, &QTimer::timeout, this, [this] { finish_nudges(); });
}

// Exactly one origin flag is shown, and the first match wins: a manual crop hides that the size
// was remembered, which in turn hides a learned habit. index counts from zero, so index 2 of 10
// items reads "3 / 10".
std::string AppController::crop_hint_text(const ShotItem& item, int index) const {
  std::vector<std::string> flags;
  if (item.manual) {
    flags.push_back("手工微调过");
  } else if (item.size_remembered) {
    flags.push_back(printf_text("照 %dx%d 记的尺寸裁", item.width, item.height));
  } else if (item.learned) {
    flags.push_back("套用了学到的习惯");
  } else {
    flags.push_back("自动识别");
  }
  if (!item.enabled) flags.push_back("已停用");
  // The score is a fraction: 0.87 prints as 87%. Zero or less means there is no score to show, and
  // a dash takes its place.
  const std::string score = item.kind_score > 0 ? printf_text("把握 %.0f%%", item.kind_score * 100) : "—";
  // Any group other than 1 counts as the upper zone, which keeps the index into zone_align at 0 or
  // 1 whatever the item holds.
  const int zone = item.group == 1 ? 1 : 0;
  return printf_text("%d / %d　%s　·　%s（%s）·　%s【%s · 对齐 %s】", index + 1, int(project.items.size()),
                     clean_filename(item.name()).c_str(), (item.kind.empty() ? "未识别类型" : item.kind.c_str()),
                     score.c_str(), join(flags, "、").c_str(), zone == 0 ? "上框" : "下框",
                     align_label(project.layout.zone_align[std::size_t(zone)]).c_str());
}

bool AppController::show_current() {
  if (!crop_view || list.current < 0 || list.current >= int(project.items.size())) return false;
  ShotItem& item = project.items[std::size_t(list.current)];
  const SourceKey key = source_key(item);
  std::optional<QImage> preview = source_images.preview(key);
  // Forgotten on each call, so that a late answer for the item shown before cannot replace the new
  // picture.
  crop_editor.stand_in.reset();
  // A thumbnail will do only when the item's size is already known, because the view is told the
  // source size in pixels separately and the thumbnail cannot supply it. With an unknown size the
  // file is decoded below, which also fills in the size.
  if (!preview && item.width > 0 && item.height > 0 && list_model_) {
    preview = list_model_->thumbnail(key);
    if (preview) crop_editor.stand_in = key;
  }
  if (!preview) {
    try {
      RgbImage image = load_image(item.path);
      // The size is taken before fit_into, since the image is moved away there and the result may
      // be smaller than the source.
      item.width = image.width;
      item.height = image.height;
      preview = to_qimage(fit_into(std::move(image), SOURCE_PREVIEW_SIDE, SOURCE_PREVIEW_SIDE));
      source_images.store_preview(key, *preview);
    } catch (const std::exception& error) {
      warn(printf_text("读不了这张图：%s", error.what()));
      return false;
    }
  }
  crop_view->setImage_px_(*preview, QSize(item.width, item.height));
  // An item without a crop gets the whole image. Crops are fractions of the width and height, so
  // 0, 0, 1, 1 fits whatever the pixel size is.
  if (!item.rect) item.rect = RatioRect{0, 0, 1, 1};
  crop_view->setCrop_(*item.rect);
  if (auto* hint = control_as<QLabel>("center_hint")) set_fitted_text(hint, qs(crop_hint_text(item, list.current)));
  update_split_button(item);
  std::vector<SourceKey> wanted;
  // Pushed first because the loader works through the list in order, and the picture the user is
  // looking at should sharpen before any neighbour is read.
  if (crop_editor.stand_in) wanted.push_back(key);
  const int count = int(project.items.size());
  // Nearest neighbours come first, the next one ahead of the previous one. With two ahead and one
  // behind, item 5 asks for 6, 4 and then 7; positions outside the list are left out.
  for (int step = 1; step <= std::max(PREVIEWS_AHEAD, PREVIEWS_BEHIND); ++step) {
    if (step <= PREVIEWS_AHEAD && list.current + step < count)
      wanted.push_back(source_key(project.items[std::size_t(list.current + step)]));
    if (step <= PREVIEWS_BEHIND && list.current - step >= 0)
      wanted.push_back(source_key(project.items[std::size_t(list.current - step)]));
  }
  load_previews(std::move(wanted));
  return true;
}

// Keeps at most one loader thread. Keys already stored are dropped first, and if none remain a
// running load is left undisturbed. Otherwise a request made during a load takes the waiting place
// and raises the stop flag; the running thread's last event then starts it.
void AppController::load_previews(std::vector<SourceKey> keys) {
  std::erase_if(keys, [this](const SourceKey& key) { return source_images.has(key); });
  if (keys.empty()) return;
  if (crop_editor.preview_loading) {
    crop_editor.previews_wanted = std::move(keys);
    if (crop_editor.preview_stop) *crop_editor.preview_stop = true;
    return;
  }
  // preview_loading is cleared by the last event the thread posts, so by now the thread has
  // nothing left to do and the join hardly waits. It is still needed: assigning to a std::thread
  // that is joinable ends the program.
  if (crop_editor.preview_thread.joinable()) crop_editor.preview_thread.join();  // finished: all delivered
  crop_editor.preview_loading = true;
  // Each run has its own flag, shared with its thread, so a stop raised for one run cannot carry
  // over into the next.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  crop_editor.preview_stop = stop;
  crop_editor.preview_thread = std::thread([this, keys = std::move(keys), stop] {
    give_way_to_the_window();
    // One file at a time, each handed over as soon as it is read: the current item's comes first.
    for (const SourceKey& key : keys) {
      if (*stop) break;
      auto batch = std::make_shared<SourcePreviewBatch>(make_source_previews({key}, source_images, *stop));
      // Items and widgets belong to the main thread, so the worker only posts its result. Queued
      // calls from one thread to one receiver arrive in the order posted, which puts the closing
      // call below after every delivered file.
      QMetaObject::invokeMethod(this, [this, batch] { preview_loaded(*batch); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Must be cleared before load_previews is called, or the waiting request would see a
          // load in progress and be put back to wait with no thread left to start it.
          crop_editor.preview_loading = false;
          if (!crop_editor.previews_wanted.empty()) return load_previews(std::exchange(crop_editor.previews_wanted, {}));
          emit previews_loaded();
        },
        Qt::QueuedConnection);
  });
}

void AppController::preview_loaded(const SourcePreviewBatch& batch) {
  for (const SourcePreview& each : batch.made) {
    source_images.store_preview_if_absent(each.key, to_qimage(each.image));
    // The search does not stop at the first match, as more than one item may have the same key.
    // Sizes that are already known are kept.
    for (ShotItem& item : project.items) {
      if (source_key(item) == each.key && (item.width <= 0 || item.height <= 0)) {
        item.width = each.width;
        item.height = each.height;
      }
    }
  }
  if (!crop_editor.stand_in) return;
  const SourceKey shown = *crop_editor.stand_in;
  if (list.current < 0 || list.current >= int(project.items.size()) ||
      source_key(project.items[std::size_t(list.current)]) != shown) {
    crop_editor.stand_in.reset();
    return;
  }
  for (const SourcePreview& each : batch.made) {
    // Only the picture changes: the crop, the hint and anything the user did meanwhile stay.
    if (each.key == shown && crop_view) {
      crop_editor.stand_in.reset();
      // The pixel size is passed back unchanged, so the sharper picture takes the place of the
      // thumbnail without altering the source size the view works with.
      if (auto preview = source_images.preview(shown)) crop_view->setImage_px_(*preview, crop_view->pixel_size());
    }
  }
  for (const auto& [key, error] : batch.failed) {
    // A neighbour that fails to load stays silent, since the user did not ask for it; stepping
    // onto it tries again and warns then.
    if (key != shown) continue;
    crop_editor.stand_in.reset();
    warn(printf_text("读不了这张图：%s", error.c_str()));
  }
}

// Stops at both ends instead of wrapping: on the last item +1 clamps to the same index and nothing
// happens. With no current item (-1), a step in either direction lands on the first one.
void AppController::step_current(int delta) {
  const int count = int(project.items.size());
  if (count == 0) return;
  const int next = std::clamp(list.current + delta, 0, count - 1);
  if (next == list.current) return;
  list.current = next;
  const ShotItem& item = project.items[std::size_t(list.current)];
  select_paths({item.path}, item.path);
  // Set again after select_paths, so the step's target holds whatever the selection change did to
  // the current index.
  list.current = next;
  // An unreadable image keeps its warning in the status line.
  if (!show_current()) return;
  ok(printf_text("%d / %d　%s", list.current + 1, count, clean_filename(item.name()).c_str()));
}

// Called for each movement of a drag, so it does only cheap work: the crop cache, the list and the
// learning wait for crop_committed.
void AppController::crop_changed(const RatioRect& crop) {
  if (list.current < 0 || list.current >= int(project.items.size())) return;
  ShotItem& item = project.items[std::size_t(list.current)];
  // Saved on the first movement only. Later movements find the same path and leave it alone;
  // saving again would record manual as true, because the first movement has already set it.
  if (!crop_editor.drag_start || crop_editor.drag_start->path != item.path) {
    crop_editor.drag_start = CropDragStart{item.path, item.manual, item.learned, item.size_remembered};
  }
  item.rect = crop;
  item.manual = true;
  preview.dirty = true;
}

void AppController::crop_committed(const RatioRect& crop, const RatioRect& at_start) {
  // Taken and cleared before the range check, so that even a commit that returns early leaves no
  // old start for the next drag to pick up.
  const std::optional<CropDragStart> before = std::exchange(crop_editor.drag_start, std::nullopt);
  if (list.current < 0 || list.current >= int(project.items.size())) return;
  ShotItem& item = project.items[std::size_t(list.current)];
  // The undo step must hold the item as it was before the drag: its crop and its flags.
  item.rect = at_start;
  // The path check keeps the flags of one item from being written onto another if the current item
  // changed during the drag.
  if (before && before->path == item.path) {
    item.manual = before->manual;
    item.learned = before->learned;
    item.size_remembered = before->size_remembered;
  }
  push_undo("手动微调裁剪");
  item.rect = crop;
  item.manual = true;
  cache.invalidate(item.path);
  reload_list();
  const std::string kind = project.items[std::size_t(list.current)].kind_or_unknown();
  const bool learned = learn_crop_of(std::size_t(list.current));
  ok(learned ? printf_text("这张是「%s」，已记住这个类型的裁剪（同类图马上照此裁剪）", kind.c_str())
             : printf_text("这张是「%s」· 已更新裁剪框并记入识别记录", kind.c_str()));
}

// Teaches the profile one sample from the item's automatic and present crops, and returns whether
// something was learned. An item without a fingerprint teaches nothing, yet the caches and
// statistics are still refreshed because its own crop has changed.
bool AppController::learn_crop_of(std::size_t index) {
  if (index >= project.items.size()) return false;
  const ShotItem item = project.items[index];
  const std::string kind = item.kind_or_unknown();
  bool learned = false;
  if (!item.fingerprint.empty()) {
    // One lock spans noting, learning, saving and applying, so no other holder of profile_lock
    // sees or saves a half-updated profile.
    std::lock_guard lock(profile_lock);
    note_action(ai_profile, item.fingerprint, std::vector<std::string>{item.path}, kind);
    learned = learn_from_adjustment(ai_profile, item.fingerprint, item.auto_rect, item.rect, kind);
    confirm_kind(ai_profile, item.fingerprint, kind);
    save_profile(ai_profile);
    apply_offset_to_items(project.items, &ai_profile, item.fingerprint, &project.items[index]);
  }
  // The whole cache goes, not just this item's entry, because the call above may have moved the
  // crops of other items too.
  cache.clear();
  preview.dirty = true;
  refresh_stats();
  return learned;
}

// Moves the crop by whole or part pixels of the source image. Nudges at 0.0, 0.5 and 1.0 s form
// one series, as each gap is below 0.8 s; one at 1.9 s comes 0.9 s after the last and opens a new
// series with its own undo step.
void AppController::crop_nudge(double dx, double dy) {
  if (list.current < 0 || list.current >= int(project.items.size())) return;
  ShotItem& item = project.items[std::size_t(list.current)];
  if (!item.rect || item.width <= 0 || item.height <= 0) return;
  const double now = crop_editor.clock ? crop_editor.clock()
                                : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // A series whose timer has not fired yet but whose time is up closes before the next begins.
  if (crop_editor.nudge_undo_open && now - crop_editor.nudge_last >= NUDGE_SERIES_SECONDS) finish_nudges();
  if (!crop_editor.nudge_undo_open) {
    // Pushed before the crop changes and only for the first nudge, so one undo takes back the
    // whole series.
    push_undo("手动微调裁剪");
    crop_editor.nudge_undo_open = true;
  }
  crop_editor.nudge_last = now;
  // Starting a running timer restarts it, so it fires 0.8 s after the last nudge, not after the
  // first.
  if (crop_editor.nudge_timer) crop_editor.nudge_timer->start();
  // Fetched afresh, as closing the old series and pushing the undo step have both run since the
  // first lookup.
  ShotItem& target = project.items[std::size_t(list.current)];
  // Pixels become fractions of the image: one pixel on a width of 1000 is 0.001. The check above
  // for a positive width and height is what rules out a division by zero here.
  target.rect = nudge_crop(*target.rect, dx / target.width, dy / target.height);
  target.manual = true;
  if (crop_view) crop_view->setCrop_(*target.rect);
  cache.invalidate(target.path);
  preview.dirty = true;
}

// Reached from the timer and from a late nudge. The flag is cleared first, so whichever comes
// second returns at once and the series teaches only one sample.
void AppController::finish_nudges() {
  if (!crop_editor.nudge_undo_open) return;
  crop_editor.nudge_undo_open = false;
  if (crop_editor.nudge_timer) crop_editor.nudge_timer->stop();
  if (list.current >= 0 && list.current < int(project.items.size())) learn_crop_of(std::size_t(list.current));
}

void AppController::show_original() {
  if (list.current < 0 || list.current >= int(project.items.size())) return warn(NO_ITEM);
  const ShotItem& item = project.items[std::size_t(list.current)];
  QImage image;
  try {
    image = to_qimage(fit_into(load_image(item.path), 900, 1300));
  } catch (const std::exception& error) {
    return warn(printf_text("原图打不开：%s", error.what()));
  }
  // The popup deletes itself on close, and the QPointer then turns null by itself, so this never
  // touches a popup the user has already dismissed.
  if (crop_editor.original_popup) crop_editor.original_popup->close();
  // The tighter side decides, and the 1.0 prevents enlarging. An image of 900 × 1300 gives 460/900
  // = 0.511 and 640/1300 = 0.492, so it is shown at 443 × 640.
  const double scale = std::min({460.0 / image.width(), 640.0 / image.height(), 1.0});
  // The minimum sizes apply to the label, not the picture: a very narrow image keeps its
  // proportions and is centred, with white on both sides.
  const int w = std::max(200, int(std::lround(image.width() * scale)));
  const int h = std::max(140, int(std::lround(image.height() * scale)));
  auto* frame = new QFrame(crop_view, Qt::Popup);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->setObjectName(QStringLiteral("original_popup"));
  frame->setStyleSheet(QStringLiteral("QFrame#original_popup { background: white; }"));
  // Four extra pixels leave a white border of two on each side, matching the label's offset of 2,
  // 2.
  frame->resize(w + 4, h + 4);
  auto* picture = new QLabel(frame);
  picture->setObjectName(QStringLiteral("original_image"));
  picture->setGeometry(2, 2, w, h);
  picture->setAlignment(Qt::AlignCenter);
  picture->setPixmap(QPixmap::fromImage(image.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  if (crop_view) frame->move(crop_view->mapToGlobal(QPoint(0, 0)));
  crop_editor.original_popup = frame;
  frame->show();
  set_status(printf_text("原图对照%s｜蓝框里的部分才会出现在 A4 和 PDF 上", ""), "ok");
  set_light("ok");
}

// Acts on the selected items, or on the current one if nothing is selected. Items that have no
// automatic crop are passed over and keep the crop they have.
void AppController::restore_auto_crop() {
  std::vector<std::string> paths = selected_paths();
  if (paths.empty() && list.current >= 0 && list.current < int(project.items.size())) paths.push_back(project.items[std::size_t(list.current)].path);
  if (paths.empty()) return warn(NO_ITEM);
  push_undo("恢复自动裁剪");
  int restored = 0;
  for (ShotItem& item : project.items) {
    if (!item.auto_rect || std::find(paths.begin(), paths.end(), item.path) == paths.end()) continue;
    item.rect = item.auto_rect;
    item.manual = false;
    ++restored;
  }
  if (restored == 0) {
    // The step was pushed before it was known whether anything would change. It is removed again
    // here, or the next Ctrl+Z would appear to do nothing.
    history.undo_stack.pop_back();
    update_undo_buttons();
    return warn("这些图还没有自动裁剪结果，点「刷新文件夹」跑一遍");
  }
  cache.clear();
  reload_list();
  refresh_stats();
  show_current();
  ok(printf_text("已把 %d 张恢复成自动裁剪结果（刚才的手工微调已撤销，Ctrl+Z 可再撤回一步）", restored));
}

void AppController::redetect_current() {
  if (list.current < 0 || list.current >= int(project.items.size())) return warn(NO_ITEM);
  ShotItem& item = project.items[std::size_t(list.current)];
  try {
    AnalysisOptions options;
    options.amount_cache = amount_cache.get();
    options.use_text_recognition = use_ocr;
    analyze_item(item, collect_crop_config(), options);
  } catch (const std::exception& error) {
    return warn(printf_text("识别失败：%s", error.what()));
  }
  // The analysis may have changed the crop, so the cached cut-out for this path no longer counts.
  cache.invalidate(item.path);
  const std::string name = item.name();
  const std::string kind = item.kind.empty() ? "未知" : item.kind;
  show_current();
  reload_list();
  refresh_stats();
  ok(printf_text("已重新识别：%s（类型：%s）", name.c_str(), kind.c_str()));
}

// Copies one crop to the items of the same kind that were not adjusted by hand. Nothing is written
// and no undo step is pushed until the user confirms, so cancelling leaves the project as it was.
void AppController::apply_crop_to_kind() {
  int source = list.current;
  // Without a current item the first selected path is the source; if that path is not in the
  // project either, source stays -1 and the warning below follows.
  if (source < 0 || source >= int(project.items.size())) {
    const std::vector<std::string> paths = selected_paths();
    source = -1;
    for (std::size_t i = 0; i < project.items.size() && !paths.empty(); ++i) {
      if (project.items[i].path == paths.front()) source = int(i);
    }
  }
  if (source < 0 || !project.items[std::size_t(source)].rect) return warn("先在左边选中一张截图，再套用裁剪");
  const ShotItem& from = project.items[std::size_t(source)];
  const std::string kind = from.kind_or_unknown();
  const RatioRect crop = *from.rect;
  std::vector<std::size_t> candidates;
  int skipped = 0;
  for (std::size_t i = 0; i < project.items.size(); ++i) {
    if (int(i) == source || project.items[i].kind_or_unknown() != kind) continue;
    if (project.items[i].manual) {
      ++skipped;
    } else {
      candidates.push_back(i);
    }
  }
  if (candidates.empty()) return warn(printf_text("「%s」里没有可套用的图（其余都已手工微调过，不会覆盖）", kind.c_str()));
  std::vector<std::string> names;
  // At most eight names are listed to keep the dialog short: with 12 candidates the text shows
  // eight and an ellipsis, while the count still says 12.
  for (std::size_t i = 0; i < candidates.size() && i < 8; ++i) names.push_back(clean_filename(project.items[candidates[i]].name()));
  std::string text = printf_text("会影响 %d 张同类型、未手工微调的图（当前这张保持不变）：", int(candidates.size())) + "\n" +
                     join(names, "、") + (candidates.size() > 8 ? "…" : "");
  if (skipped > 0) text += "\n\n" + printf_text("已手工微调过的 %d 张会跳过、不会被覆盖。", skipped);
  text += "\n\n如果这里面混了不该改的图，先取消，改用「套用到全部截图」或逐张拖框微调。";
  ConfirmOptions options;
  options.title = printf_text("把这张的裁剪套用到「%s」？", kind.c_str());
  options.detail = text;
  options.confirm_title = "套用";
  if (!confirmed(confirm(options))) return set_status("已取消套用");
  push_undo("套用到同类型");
  for (std::size_t i : candidates) {
    project.items[i].rect = crop;
    // Marked manual, so a later round of this action skips these items as well.
    project.items[i].manual = true;
  }
  cache.clear();
  reload_list();
  refresh_stats();
  set_tab(1);
  render_preview();
  ok(printf_text("已把这张的裁剪套用到「%s」共 %d 张 · 已切到 A4 预览看效果", kind.c_str(), int(candidates.size())));
}

// Unlike apply_crop_to_kind, this also overwrites crops set by hand, which is why the dialog says
// so.
void AppController::apply_crop_to_all() {
  if (list.current < 0 || list.current >= int(project.items.size()) || !project.items[std::size_t(list.current)].rect) {
    return warn("先在左边选中一张截图，再套用裁剪");
  }
  // Copied out first, because the loop below writes to the source item too.
  const RatioRect crop = *project.items[std::size_t(list.current)].rect;
  ConfirmOptions options;
  options.title = "把这张的裁剪套用到全部截图？";
  options.detail = printf_text("会把当前这张的裁剪框套用到全部 %d 张（包括已经手工微调过的）。", int(project.items.size())) +
                   "\n\n套用后可以再用 Ctrl+Z 撤回。";
  options.confirm_title = "套用到全部";
  if (!confirmed(confirm(options))) return set_status("已取消套用");
  push_undo("套用到全部");
  for (ShotItem& item : project.items) {
    item.rect = crop;
    item.manual = true;
  }
  cache.clear();
  reload_list();
  refresh_stats();
  set_tab(1);
  render_preview();
  ok(printf_text("已把当前裁剪套用到全部 %d 张 · 已切到 A4 预览看效果", int(project.items.size())));
}

void AppController::focus_crop(int row) {
  if (row < 0 || row >= int(project.items.size())) return;
  const std::string path = project.items[std::size_t(row)].path;
  select_paths({path}, path);
  // Set after select_paths, so the requested row stands when the tab is switched.
  list.current = row;
  set_tab(0);
}

// An empty function and one that returns no lines mean different things: the first lets the split
// use its default recognition, the second gives it nothing to find. With text recognition turned
// off the second is needed.
TextLineReader AppController::line_reader() const {
  if (crop_editor.split_reader) return crop_editor.split_reader;
  if (use_ocr) return {};  // the split's own default: text recognition
  return [](const std::filesystem::path&) { return OcrLines{}; };
}

SplitDetection AppController::find_parts(const std::filesystem::path& path) const {
  return detect_parts(path, line_reader());
}

void AppController::update_split_button(const ShotItem& item) {
  if (item.width < 100) return;
  const SourceKey key = source_key(item);
  auto found = std::find_if(crop_editor.split_cache.begin(), crop_editor.split_cache.end(), [&](const auto& entry) { return entry.first == key; });
  if (found != crop_editor.split_cache.end()) return show_split_info(found->second);
  // Until the answer arrives the button goes back to its disabled one-part state, so it does not
  // go on showing the count of the item viewed before.
  show_split_info(SplitInfo{});
  start_split_detection(key, item.path);
}

// Runs one detection at a time beside the window. While one runs, a new request overwrites the
// waiting one, so stepping quickly through many items checks only the one being read and the last
// one asked for.
void AppController::start_split_detection(const SourceKey& key, const std::filesystem::path& path) {
  if (crop_editor.split_running) {
    crop_editor.split_wanted = std::make_pair(key, path);
    return;
  }
  if (crop_editor.split_thread.joinable()) crop_editor.split_thread.join();  // already finished: its answer was delivered
  crop_editor.split_running = true;
  // The reader is chosen here on the main thread and the key and path are copied, so the detection
  // itself does not read the controller's settings or items.
  crop_editor.split_thread = std::thread([this, key, path, reader = line_reader()] {
    give_way_to_the_window();
    SplitInfo info;
    try {
      const SplitDetection detection = detect_parts(path, reader);
      // Cuts lie between parts, so two cuts make three parts and no cuts make one.
      info.parts = int(detection.cuts.size()) + 1;
      info.summary = summarize(detection.spans);
    } catch (...) {
      info = SplitInfo{};  // a failed detection counts as one transaction
    }
    QMetaObject::invokeMethod(
        this,
        [this, key, info] {
          // Cleared before the waiting request is started below, which would otherwise only be put
          // back to wait.
          crop_editor.split_running = false;
          const bool known = std::any_of(crop_editor.split_cache.begin(), crop_editor.split_cache.end(),
                                         [&](const auto& entry) { return entry.first == key; });
          if (!known) {
            // Failed detections are kept too, so an image is not read again on each visit while
            // its entry lasts; a changed modification time gives a new key and a new attempt.
            crop_editor.split_cache.emplace_back(key, info);
            while (crop_editor.split_cache.size() > SPLIT_CACHE_KEPT) crop_editor.split_cache.pop_front();
          }
          // The user may have stepped on during the detection. The result is stored either way,
          // but the button changes only if this item is still the current one.
          if (list.current >= 0 && list.current < int(project.items.size()) &&
              source_key(project.items[std::size_t(list.current)]) == key)
            show_split_info(info);
          emit split_checked();
          if (auto wanted = std::exchange(crop_editor.split_wanted, std::nullopt)) {
            // Stepping from A to B and back while A is being read leaves A waiting; its answer has
            // just been stored, so a second run is not needed.
            const bool cached = std::any_of(crop_editor.split_cache.begin(), crop_editor.split_cache.end(),
                                            [&](const auto& entry) { return entry.first == wanted->first; });
            if (!cached) start_split_detection(wanted->first, wanted->second);
          }
        },
        Qt::QueuedConnection);
  });
}

void AppController::show_split_info(const SplitInfo& info) {
  auto* button = control_as<QPushButton>("split");
  if (!button) return;
  // Splitting needs at least two parts; the default SplitInfo, with one, therefore disables the
  // button.
  if (info.parts >= 2) {
    button->setEnabled(true);
    button->setText(qs(printf_text("拆成 %d 笔", info.parts)));
    button->setToolTip(qs(printf_text("认到 %s：点一下会另存成 %d 张图，各自裁剪/读金额（原图不动）", info.summary.c_str(), info.parts)));
  } else {
    button->setEnabled(false);
    button->setText(QStringLiteral("拆成多笔"));
    button->setToolTip(QStringLiteral("这张图里只认到一笔交易（认到两笔以上才会亮）"));
  }
}

void AppController::split_current() {
  if (list.current < 0 || list.current >= int(project.items.size())) return warn(NO_ITEM);
  // A copy, because the path is still needed after the dialog and while the items are being
  // changed.
  const ShotItem item = project.items[std::size_t(list.current)];
  SplitDetection detection;
  try {
    // Detected again instead of taken from split_cache, which keeps only the count and a summary
    // and not the cuts and spans. An exception leaves the detection empty and ends in the same
    // warning as a single transaction.
    detection = find_parts(item.path);
  } catch (...) {
  }
  if (detection.cuts.empty()) return warn("这张图里只认到一笔交易（认到两笔以上才能拆）");
  const int parts = int(detection.cuts.size()) + 1;
  ConfirmOptions options;
  options.title = printf_text("把这张图拆成 %d 张？", parts);
  options.detail = printf_text("认到的金额：%s", summarize(detection.spans).c_str()) + "\n\n" +
                   printf_text("会在同一个文件夹里另存 %d 张图（名字带「_第1笔 / _第2笔」）；原图**不动**，只是不再参与排版（免得同一笔算两遍，想留着勾一下就行）。", parts);
  options.confirm_title = "拆";
  if (!confirmed(confirm(options))) return;
  std::vector<std::filesystem::path> made;
  try {
    // Given the same kind of reader as the detection above, so both work from the same source of
    // lines. The result can still be empty, and that is checked before the project is touched.
    made = split_image(item.path, std::nullopt, line_reader());
  } catch (const std::exception& error) {
    return warn(printf_text("拆分失败：%s", error.what()));
  }
  if (made.empty()) return warn("没拆出来（这张图里认不到两笔金额）");
  for (ShotItem& each : project.items) {
    // The original is switched off only once the new files exist, so a failed split leaves it in
    // the layout. Otherwise the same amounts would appear twice, in the original and in its parts.
    if (each.path == item.path) each.enabled = false;
  }
  cache.clear();
  std::vector<std::string> names;
  for (const auto& path : made) names.push_back(path.filename().string());
  set_status(printf_text("已拆成 %d 张，正在识别…", int(made.size())));
  start_scan();
  ok(printf_text("已拆成 %d 张（%s）；原图已取消参与排版，可在列表里勾回来", int(made.size()), join(names, "、").c_str()));
}

}  // namespace velmora
