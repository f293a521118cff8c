// Duplicate vouchers in the window: the automatic check after scans (marks only, never asks),
// and the "查重" check, which asks what to do unless the same duplicates were answered before —
// the answered report's signature is remembered so that a check that is not forced does not ask
// about the same groups twice.
// Layout headers first: their member "slots" must be read before Qt defines its keyword.
#include "layout/page_planning.h"

#include <QLabel>
#include <algorithm>

#include "pipeline/duplicates.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/ui_text.h"
#include "ui/actions/dialogs.h"

namespace velmora {

std::string duplicate_signature(const DuplicateCheck& check) {
  std::vector<std::string> parts;
  for (const DuplicateGroup& group : check.groups) parts.push_back(group.reason + ":" + std::to_string(group.count()));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
  return out;
}

void AppController::keep_duplicate_report(const DuplicateCheck& check) {
  actions.dup_report = Json{{"total", check.total},
                    {"duplicates", check.duplicates},
                    {"suspects", check.suspects},
                    {"text", check.text},
                    {"signature", duplicate_signature(check)}};
  if (auto* label = control_as<QLabel>("dup_info")) {
    label->setText(check.duplicates || check.suspects
                       ? qs(printf_text("查重：%d 张，重复 %d、疑似 %d", check.total, check.duplicates, check.suspects))
                       : QString());
  }
  // The label under the canvas sits beside the duplicate summary and follows it.
  update_blank_info();
}

void AppController::auto_check_duplicates() {
  const DuplicateCheck check = mark_duplicates(project.items, false);
  keep_duplicate_report(check);
  if (check.duplicates || check.suspects) {
    set_status(check.text, "warn");
    set_light("warn");
  }
}

bool AppController::check_duplicates(bool force) {
  const DuplicateCheck check = mark_duplicates(project.items, false);
  keep_duplicate_report(check);
  reload_list();
  refresh_stats();
  if (!check.duplicates && !check.suspects) {
    if (force) simple_alert("查重完成：没有发现重复", check.text);
    return false;
  }
  const std::string signature = duplicate_signature(check);
  if (!force && signature == actions.last_dup_signature) {
    set_status(check.text, "warn");
    set_light("warn");
    return false;
  }
  DialogRequest request;
  request.title = printf_text("查重结果：重复 %d 张、疑似 %d 张", check.duplicates, check.suspects);
  request.informative = check.text + "\n\n你想怎么处理？";
  request.buttons = {"只留一张，其余不打印", "连文件一起移到废纸篓", "全部保留，我自己看"};
  request.warning = true;
  const int choice = run_dialog(request).button;
  if (choice == 0) {
    keep_duplicate_report(mark_duplicates(project.items, true));
    reload_list();
    refresh_stats();
    set_light("warn");
    set_status("已按你的选择处理：每组只留一张，其余取消勾选（红框标出）", "warn");
  } else if (choice == 1) {
    trash_confirmed_duplicates();
  } else if (choice == 2) {
    for (ShotItem& item : project.items) {
      if (item.dup) item.enabled = true;
    }
    reload_list();
    refresh_stats();
    set_light("warn");
    set_status(printf_text("已保留全部 %d 张重复项（红框仍是标记，导出前请自行确认）", check.duplicates + check.suspects),
               "warn");
  }
  actions.last_dup_signature = signature;
  return true;
}

bool AppController::close_up_emptied_pages() {
  std::vector<ShotItem> items = project.items;  // planning reorders its argument
  const std::vector<PagePlan> plans = plan_layout(items, project.layout);
  auto empty = [](const PagePlan& plan) {
    return std::all_of(plan.zones.begin(), plan.zones.end(), [](const ZonePlan& zone) { return zone.placements.empty(); });
  };
  // Blank pages at the end are the user's; an empty page before a filled one is a hole.
  const auto last_filled = std::find_if(plans.rbegin(), plans.rend(), [&](const PagePlan& plan) { return !empty(plan); });
  const bool hole = std::any_of(plans.begin(), last_filled.base(), empty);
  if (hole) {
    for (ShotItem& item : project.items) item.slot_hint.reset();
  }
  return hole;
}

void AppController::trash_confirmed_duplicates() {
  keep_duplicate_report(mark_duplicates(project.items, true));
  const std::string label =
      printf_text("删除 %d 张重复项", static_cast<int>(std::count_if(project.items.begin(), project.items.end(),
                                                                  [](const ShotItem& i) { return i.dup == 2 && !i.enabled; })));
  push_undo(label);
  std::vector<ShotItem> kept;
  std::vector<std::string> failed;
  std::vector<TrashedFile> trashed;
  for (ShotItem& item : project.items) {
    if (item.dup == 2 && !item.enabled) {
      if (trash_item_file(item.path, trashed)) continue;
      failed.push_back(item.name());
    }
    kept.push_back(std::move(item));
  }
  const int moved = static_cast<int>(trashed.size());
  finish_removal(std::move(kept), label, std::move(trashed));
  refresh_stats();
  if (!failed.empty()) {
    const std::string names = first_joined(failed, 3);
    set_light("warn");
    set_status(printf_text("已删除 %d 张，但有 %d 张没能移到废纸篓（仍在原文件夹）：", moved, int(failed.size())) + names,
               "warn");
  } else {
    set_light("ok");
    set_status(printf_text("已把 %d 张重复的移到废纸篓（Ctrl+Z 可回退）", moved));
  }
}

}  // namespace velmora
