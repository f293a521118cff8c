// The size-template manager of the application menu: lists the crops remembered per exact pixel
// size, deletes one or all, and puts the items that followed a deleted template back on their
// automatic crop (with any learned offset applied again).
#include <exception>
#include <string>
#include <vector>

#include "crop/size_templates.h"
#include "pipeline/item_analysis.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace {

std::string named(const std::string& name) { return name.empty() ? std::string() : "「" + name + "」"; }

}  // namespace

int AppController::reapply_size_templates() {
  int restored = 0;
  {
    std::lock_guard lock(profile_lock);
    for (ShotItem& item : project.items) {
      if (!item.size_remembered || !item.auto_rect) continue;
      item.rect = item.auto_rect;
      item.size_remembered = false;
      item.learned = false;
      ++restored;
      try {
        apply_learned_offset(item, &ai_profile, project.crop);
      } catch (const std::exception&) {
        // The automatic crop stays; the learned offset is a refinement only.
      }
    }
  }
  cache.clear();
  preview.dirty = true;
  reload_list();
  refresh_stats();
  render_preview();
  return restored;
}

void AppController::showSizeTemplates() {
  size_templates::SizeTemplateMap templates = size_templates::load_templates();
  if (templates.empty()) {
    simple_alert("尺寸模板", size_templates::summary_text(&templates));
    return;
  }
  const std::vector<size_templates::TemplateRow> rows = size_templates::rows(&templates);
  DialogAccessory accessory;
  accessory.width = 460;
  accessory.line_height = 15;
  accessory.field = false;
  for (const size_templates::TemplateRow& row : rows) {
    const int count = size_templates::affected(project.items, row.size);
    accessory.lines.push_back(printf_text("%s%s  · 影响 %d 张  · %s", row.size.c_str(), named(row.name).c_str(), count,
                                          row.remembered_at.empty() ? "—" : row.remembered_at.c_str()));
    accessory.lines.push_back(printf_text("    框：左 %.1f%% 上 %.1f%% 右 %.1f%% 下 %.1f%%", row.rect[0] * 100,
                                          row.rect[1] * 100, row.rect[2] * 100, row.rect[3] * 100));
    accessory.popup.push_back(printf_text("%s%s · %d 张", row.size.c_str(), named(row.name).c_str(), count));
  }
  accessory.popup_label = "要删除哪一条？（删掉后这些图会按自动裁剪重算）";
  DialogRequest request;
  request.title = "尺寸模板（记住尺寸）";
  request.informative = "模板按**像素尺寸完全一致**套用整框，会覆盖自动裁剪的结果。删掉后这些图会回到自动裁剪（点「刷新文件夹」也能重算全部）。";
  request.buttons = {"删除选中这条", "全部清空", "关闭"};
  request.accessory = accessory;
  const DialogAnswer answer = run_dialog(request);
  try {
    if (answer.button == 0) {
      const std::size_t chosen = answer.choice >= 0 ? std::size_t(answer.choice) : 0;
      if (chosen >= rows.size()) return;
      const std::string key = rows[chosen].size;
      if (!size_templates::forget_key(key)) return warn(printf_text("没删掉 %s（可能已经被删了）", key.c_str()));
      reapply_size_templates();
      ok(printf_text("已删除尺寸模板 %s；受影响的图已按自动裁剪重算", key.c_str()));
    } else if (answer.button == 1) {
      size_templates::save_templates({});
      reapply_size_templates();
      ok(printf_text("已清空 %d 条尺寸模板；受影响的图已按自动裁剪重算", int(rows.size())));
    }
  } catch (const std::exception& error) {
    // The old file stays intact when it cannot be rewritten; nothing was re-applied.
    warn(printf_text("尺寸模板没改成：%s", error.what()));
  }
}

}  // namespace velmora
