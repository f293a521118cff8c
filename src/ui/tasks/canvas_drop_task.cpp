// Files and images dropped onto a frame of the page canvas: saved and checked against the
// project's content digests on the main thread, examined and imported by the drop task (QR
// invoice pictures become invoice cards, known fingerprints take their reference crop), then
// placed into the dropped frame with the existing pins kept.
#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <set>

#include "core/locations.h"
#include "learning/expense_subjects.h"
#include "learning/learning_profile.h"
#include "output/invoice_card.h"
#include "pipeline/batch_analysis.h"
#include "pipeline/folder_scan.h"
#include "pipeline/name_normalisation.h"
#include "pipeline/rescan_merge.h"
#include "ui/shell/app_controller.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/ui_text.h"
#pragma push_macro("slots")
#undef slots
#include "layout/page_planning.h"
#pragma pop_macro("slots")

namespace velmora {

namespace {

/// What the drop task hands back to the main thread.
struct DropOutcome {
  // Paths already in the project when the drop was queued are left out here; after_drop filters
  // once more, because the list may have grown while the task waited.
  std::vector<ShotItem> items;       ///< the new items, in drop order
  std::vector<std::string> addresses;  ///< verification addresses of dropped invoices
  // Copy of ai_profile taken under profile_lock. Analysis and rename_seen work on this copy, and
  // the completion callback moves it back as a whole.
  Json profile;
  std::vector<std::pair<std::string, std::string>> renames;  ///< files given their normalised names
};

// Compares the directories on disk, so a symlink or another spelling of the same folder still
// matches. A missing or unreachable directory gives false instead of throwing, and the caller then
// sends the file through take_dropped_paths.
bool same_folder(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::equivalent(file.parent_path(), folder, ec);
}

// Replaces what the analysis found on a generated card with the values decoded from its QR
// picture. It has to run after analyze_items, so that the decoded amount, number and date are the
// ones that stay.
void make_invoice_item(ShotItem& item, const InvoiceFields& fields) {
  item.kind = "电子发票";
  item.kind_score = 1;
  // The whole card is content: the crop spans the full image in ratio units, and auto_rect gets
  // the same rectangle so the automatic and current crops agree.
  item.full_bleed = true;
  item.rect = RatioRect{0, 0, 1, 1};
  item.auto_rect = item.rect;
  item.manual = false;
  item.learned = false;
  item.size_remembered = false;
  // An absent amount becomes 0 with an empty text, while 128.5 is shown as "128.50".
  const double amount = invoice_amount_of(fields).value_or(0.0);
  item.amount = amount;
  item.amount_text = amount != 0 ? printf_text("%.2f", amount) : std::string();
  item.amount_conf = 1;
  item.txn = field_or_empty(fields, "invoice_no");
  item.when = field_or_empty(fields, "invoice_date");
  const std::string type = field_or_empty(fields, "invoice_type");
  item.merchant = type.empty() ? "电子发票" : type;
}

}  // namespace

// The address comes out of a dropped picture, so just http and https get through; a file: address
// or a custom scheme returns false. An unset open_url also gives false.
bool AppController::open_web_address(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || !open_url) return false;
  return open_url(url);
}

// Everything up to run_task runs on the main thread. The first callback then works on captured
// copies in the worker, and the second brings the result to after_drop. An empty `page` counts as
// page 0.
void AppController::handle_drop(int zone, const std::vector<std::string>& dropped,
                                const std::vector<QByteArray>& blobs, bool new_page, std::optional<int> page) {
  std::error_code ec;
  // Image data and files from elsewhere need a folder to land in, so a project without one adopts
  // the default input folder before anything is saved.
  if (project.src_dir.empty()) {
    const std::filesystem::path folder = default_input_dir();
    std::filesystem::create_directories(folder, ec);
    project.src_dir = folder.string();
    refresh_labels();
  }
  const std::filesystem::path folder = project.src_dir;
  std::vector<std::filesystem::path> paths;
  for (const std::string& p : dropped) paths.emplace_back(p);
  // Files this drop wrote itself. Both removals further down check this set, so a file the user
  // dropped by path is not deleted by them.
  std::set<std::filesystem::path> saved;
  for (const QByteArray& blob : blobs) {
    // The size is passed explicitly because image data may contain zero bytes. Data that could not
    // be saved yields no path and drops out here.
    if (auto path = save_image_data(std::string_view(blob.constData(), std::size_t(blob.size())), folder, "拖入")) {
      saved.insert(*path);
      paths.push_back(*path);
    }
  }
  // Counted before duplicates are removed; after_drop uses it for the message shown when nothing
  // new is left.
  const int dropped_count = static_cast<int>(paths.size());

  // Duplicates by content: against the project (only items of a dropped size need a digest) and
  // within the drop.
  std::set<std::int64_t> sizes;
  // Equal content implies equal size, so project files of other sizes need not be read. A file
  // whose size cannot be read adds nothing to the set.
  for (const auto& path : paths) {
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) sizes.insert(static_cast<std::int64_t>(size));
  }
  std::set<std::string> known;
  if (!sizes.empty()) {
    for (const auto& [digest, path] : existing_digests(project.items, sizes)) known.insert(digest);
  }
  std::vector<std::filesystem::path> fresh;
  int skipped = 0;
  for (const auto& path : paths) {
    const std::string digest = file_digest(path);
    // The insert tests and records in one step: it fails for a digest from the project or from an
    // earlier file of this drop, so the first of two identical files is kept. An empty digest is
    // not compared, and the file goes on as new.
    if (!digest.empty() && !known.insert(digest).second) {
      ++skipped;
      if (saved.count(path)) std::filesystem::remove(path, ec);
      continue;
    }
    fresh.push_back(path);
  }
  if (fresh.empty()) {
    show_red_toast("已重复，拒绝拖入");
    flash_canvas("error", printf_text("已在列表里 ×%d", std::max(1, skipped)), 1.4);
    return;
  }
  // A partly repeated drop continues with the rest: five files with two repeats flash ×2 and leave
  // three in `fresh`.
  if (skipped > 0) {
    show_red_toast("已重复，拒绝拖入");
    flash_canvas("error", printf_text("已忽略重复 ×%d", skipped), 1.4);
  }

  // Must precede the copy of project.crop, so the worker crops with what the controls show now.
  collect_settings_from_controls();
  const CropConfig crop = project.crop;
  std::set<std::string> existing;
  for (const ShotItem& item : project.items) existing.insert(item.path);
  std::map<std::string, RatioRect> reference_crops;
  // Crops set by hand serve as references. An empty fingerprint is skipped because it would tie
  // unrelated pictures together, and emplace keeps the first crop when several items share a
  // fingerprint.
  for (const ShotItem& item : project.items) {
    if (item.manual && !item.fingerprint.empty() && item.rect) reference_crops.emplace(item.fingerprint, *item.rect);
  }
  const bool ocr = use_ocr;
  AmountCache* amounts = amount_cache.get();
  // Anything other than 1 goes to the upper frame, 0.
  const int target_zone = zone == 1 ? 1 : 0;
  // The worker renames the new files; a question it would need is asked here, on the main thread.
  const bool rename = renaming_agreed();
  run_task(
      printf_text("正在处理拖入的 %d 张图", static_cast<int>(fresh.size())),
      [this, fresh, saved, folder, crop, existing, reference_crops, ocr, amounts, rename](const ProgressFn& progress) -> std::any {
        DropOutcome outcome;
        {
          // Held just for the copy, so the long analysis does not block other users of the
          // profile.
          std::lock_guard lock(profile_lock);
          outcome.profile = ai_profile;
        }
        std::vector<std::filesystem::path> taken;
        // Keyed by the card's path, the same path that goes into `taken`, so the fields can be
        // found again through item.path after the analysis.
        std::map<std::filesystem::path, InvoiceFields> invoices;
        for (const auto& path : fresh) {
          std::filesystem::path file = path;
          // A picture that is essentially an invoice's QR code is replaced by a readable card.
          if (auto card = invoice_card_from_qr_picture(path, folder)) {
            // The card takes the place of the saved QR picture, which would otherwise stay in the
            // source folder beside it and be there for the next scan.
            if (saved.count(path)) {
              std::error_code ec;
              std::filesystem::remove(path, ec);
            }
            invoices[card->card] = card->fields;
            if (const std::string url = field_or_empty(card->fields, "verify_url"); !url.empty()) {
              outcome.addresses.push_back(url);
            }
            taken.push_back(card->card);
            continue;
          }
          // Files already in the source folder are used in place. For others the path returned by
          // take_dropped_paths becomes the item's path, and an empty result leaves the file out.
          if (saved.count(file) || same_folder(file, folder)) {
            taken.push_back(file);
          } else {
            const auto copied = take_dropped_paths({file}, folder);
            if (!copied.empty()) taken.push_back(copied.front());
          }
        }
        std::vector<ShotItem> items = make_items(taken);
        BatchOptions options;
        // Points into `outcome`, so whatever the analysis writes to the profile travels back with
        // the result.
        options.profile = &outcome.profile;
        options.progress = progress;
        options.amount_cache = amounts;
        options.use_text_recognition = ocr;
        analyze_items(items, crop, options);
        for (ShotItem& item : items) {
          // The earlier test compares content, this one paths: a listed file whose digest could
          // not be computed passes the first and stops here.
          if (existing.count(item.path)) continue;
          if (const auto found = invoices.find(item.path); found != invoices.end()) {
            make_invoice_item(item, found->second);
          } else if (const auto ref = reference_crops.find(item.fingerprint);
                     !item.fingerprint.empty() && ref != reference_crops.end()) {
            // The crop is marked learned, not manual, so it does not become a reference crop
            // itself; reference_crops accepts manual items alone.
            item.rect = ref->second;
            item.manual = false;
            item.learned = true;
          }
          outcome.items.push_back(std::move(item));
        }
        if (rename) {
          // The pointers are gathered once outcome.items is complete, since a later push_back
          // could move the items and leave them dangling.
          std::vector<ShotItem*> added;
          for (ShotItem& item : outcome.items) added.push_back(&item);
          outcome.renames = normalise_names(std::move(added), folder);
          rename_seen(outcome.profile, outcome.renames);
        }
        return outcome;
      },
      [this, target_zone, new_page, page, dropped_count](std::any result) {
        DropOutcome outcome = std::any_cast<DropOutcome>(std::move(result));
        {
          std::lock_guard lock(profile_lock);
          ai_profile = std::move(outcome.profile);
        }
        follow_renames(outcome.renames);
        // Opened here, on the main thread, and only for web addresses.
        for (const std::string& address : outcome.addresses) open_web_address(address);
        after_drop(std::move(outcome.items), target_zone, new_page, page.value_or(0), dropped_count);
      },
      // Each drop queues on its own: a later drop must not replace an earlier one still waiting.
      "drop " + std::to_string(++tasks.drop_serial));
}

// Plans the old list to learn where items sit and what each frame holds, appends the new items,
// then turns each drop target into a flat slot number counted across pages. With `new_page` the
// slots come after the planned frames instead of in the dropped one.
void AppController::after_drop(std::vector<ShotItem> added, int zone, bool new_page, int page, int dropped_count) {
  // A drop that waited behind another may bring what that one already added.
  std::set<std::string> present;
  for (const ShotItem& item : project.items) present.insert(item.path);
  std::erase_if(added, [&present](const ShotItem& item) { return present.count(item.path) > 0; });
  if (added.empty()) {
    warn("这些图已经在列表里了，没有新增");
    flash_canvas("error", printf_text("已在列表里 ×%d", std::max(1, dropped_count)), 1.4);
    return;
  }
  // One set of locks serves all plans below, so the plans before and after the drop can be
  // compared.
  const ZoneLocks locks = canvas_locks();
  // Planning gets a copy, so nothing it does to the items reaches the project.
  std::vector<ShotItem> before = project.items;
  std::vector<PagePlan> old_plans;
  try {
    // If planning throws, old_plans stays empty: no old places are recorded, old_pages is 0 and
    // caps_of falls back to 15 per frame.
    old_plans = plan_layout(before, project.layout, locks);
  } catch (...) {
  }
  FrameFills fills;
  std::map<std::size_t, std::tuple<int, int, int>> old_place;
  std::vector<FramePair> caps;
  int total_capacity = 0;
  for (const PagePlan& p : old_plans) {
    // A page without frames counts as 15 and 15. A page with frames starts from 1 and 1, so a
    // frame absent from the plan still counts one slot.
    FramePair pair{15, 15};
    if (!p.zones.empty()) pair = {1, 1};
    for (const ZonePlan& z : p.zones) {
      (z.index == 0 ? pair.first : pair.second) = std::max(1, z.capacity());
      total_capacity += z.capacity();
      FrameFill& fill = fills[{p.index, z.index}];
      for (const Placement& placed : z.placements) {
        ++fill.count;
        if (placed.item->full_bleed) {
          fill.full = true;
        } else {
          // Page, frame and slot are kept rather than the flat number, because the flat number
          // shifts when a frame's capacity changes. Full-bleed items are left out, as their pins
          // are not recomputed.
          old_place[placed.item_index] = {placed.page, placed.zone, placed.zone_slot};
        }
      }
    }
    caps.push_back(pair);
  }
  const int old_pages = static_cast<int>(old_plans.size());

  // Comes before the list changes, so that undo leads back to the state without the drop.
  push_undo(printf_text("拖入 %d 张", static_cast<int>(added.size())));
  // New items are appended at the end, which keeps the indexes in old_place valid and makes every
  // index from here on a new item.
  const std::size_t first_new = project.items.size();
  for (ShotItem& item : added) {
    item.group = zone;
    project.items.push_back(std::move(item));
  }
  std::vector<ShotItem> after = project.items;
  std::vector<PagePlan> plans;
  try {
    plans = plan_layout(after, project.layout, locks);
  } catch (...) {
  }
  // Pinned items stay where they were.
  for (const auto& [index, place] : old_place) {
    // Items without a slot_hint are not pinned and may flow. A negative result means the old place
    // has no slot in the new plan, and the hint stays as it was.
    ShotItem& item = project.items[index];
    if (!item.slot_hint || item.full_bleed) continue;
    const auto [p, z, slot] = place;
    if (const int flat = linear_slot(plans, p, z, slot); flat >= 0) item.slot_hint = flat;
  }
  const int count = static_cast<int>(project.items.size() - first_new);
  if (new_page) {
    for (int k = 0; k < count; ++k) {
      // Counts on from the capacity of all planned frames: with 30 slots, three new items get 30,
      // 31 and 32.
      project.items[first_new + std::size_t(k)].slot_hint = total_capacity + k;
      project.items[first_new + std::size_t(k)].group = 0;
    }
  } else {
    DropRequest request;
    request.page = page;
    request.zone = zone;
    request.count = count;
    request.spill = project.layout.spill;
    request.zones_per_page = project.layout.two_halves ? 2 : 1;
    // One flag per new item in list order; the targets are read back by the same index.
    for (int k = 0; k < count; ++k) request.full.push_back(project.items[first_new + std::size_t(k)].full_bleed);
    std::vector<DropTarget> targets;
    try {
      targets = drop_slot_assignments(request, caps, fills, locks);
    } catch (...) {
    }
    // Pages past the planned ones borrow the last page's capacities: with two planned pages, page
    // 4 reads caps[1].
    auto caps_of = [&caps](int p) { return caps.empty() ? FramePair{15, 15} : caps[std::size_t(std::min<int>(p, int(caps.size()) - 1))]; };
    for (int k = 0; k < count; ++k) {
      ShotItem& item = project.items[first_new + std::size_t(k)];
      // Items without a target, including all of them if the assignment threw, keep the frame but
      // get no pin, so the layout places them.
      if (k >= static_cast<int>(targets.size())) {
        item.group = zone;
        item.slot_hint.reset();
        continue;
      }
      const DropTarget& t = targets[std::size_t(k)];
      int flat = 0;
      // Adds up both frames of the pages before, then the upper frame if the target is the lower
      // one. With 6 slots per frame, page 1, lower frame, slot 2 gives 12 + 6 + 2 = 20.
      for (int p = 0; p < t.page; ++p) flat += caps_of(p).first + caps_of(p).second;
      if (t.zone == 1) flat += caps_of(t.page).first;
      item.slot_hint = flat + t.slot;
      item.group = t.zone;
    }
  }
  // A failure here costs the guesses, not the drop.
  try {
    apply_guesses(project.items);
  } catch (...) {
  }
  // Once some page is merged, pages created by this drop are merged too. Planning again is needed
  // to count them, and the search keeps a page from being listed twice.
  if (!project.layout.page_merged.empty()) {
    std::vector<ShotItem> now = project.items;
    std::vector<PagePlan> grown;
    try {
      grown = plan_layout(now, project.layout, locks);
    } catch (...) {
    }
    for (int p = old_pages; p < static_cast<int>(grown.size()); ++p) {
      if (std::find(project.layout.page_merged.begin(), project.layout.page_merged.end(), p) ==
          project.layout.page_merged.end()) {
        project.layout.page_merged.push_back(p);
      }
    }
  }
  reload_list();
  // The last new item becomes current; the list has to be reloaded first so that its row exists.
  select_paths({project.items.back().path}, project.items.back().path);
  auto_frame_scale(page, zone);
  auto_check_duplicates();
  refresh_stats();
  // Read after auto_check_duplicates so that `dup` is current. `photos` covers the whole list for
  // the status line, the other three count this drop alone for the flash.
  int photos = 0, confirmed = 0, suspected = 0, new_photos = 0;
  for (std::size_t i = 0; i < project.items.size(); ++i) {
    const ShotItem& item = project.items[i];
    photos += item.photo;
    if (i < first_new) continue;
    new_photos += item.photo;
    confirmed += item.dup == 2;
    suspected += item.dup == 1;
  }
  if (photos > 0) {
    set_status(printf_text("有 %d 张疑似照片（不是付款截图），已在列表标黄，建议删除", photos), "warn");
    set_light("warn");
  }
  preview.dirty = true;
  render_preview();
  ok(printf_text("已把 %d 张放进%s · %s", count, box_label(page, zone).c_str(), summary_text().c_str()));
  // One flash is shown, the most serious first: a drop with both a confirmed duplicate and a photo
  // flashes the duplicate.
  if (confirmed > 0) {
    flash_canvas("error", printf_text("疑似同一笔 ×%d", confirmed), 1.4);
  } else if (new_photos > 0) {
    flash_canvas("warn", printf_text("疑似不是付款截图 ×%d", new_photos), 2.6);
  } else if (suspected > 0) {
    flash_canvas("warn", printf_text("疑似重复 ×%d", suspected), 2.2);
  } else {
    flash_canvas("ok", {}, 0.35);
  }
}

}  // namespace velmora
