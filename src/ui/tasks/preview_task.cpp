// The page preview as a background task: a snapshot of the project planned at the canvas's
// resolution, its first 24 pages drawn from preview-sized crops and shrunk for the canvas by the
// worker, then handed to the canvas with its plans, frame bands and pending scroll on the main
// thread. Changes coalesce: a request while one runs is kept as `preview.pending`.
// Layout headers first: their member "slots" must be read before Qt defines its keyword.
#include "layout/page_planning.h"
#include "layout/page_rendering.h"

#include <QImage>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <span>
#include <thread>

#include "core/money.h"
#include "core/text_utf8.h"
#include "layout/grid_geometry.h"
#include "ui/canvas/page_view.h"
#include "ui/shell/app_controller.h"
#include "ui/shell/ui_text.h"

namespace velmora {

namespace {

/// What the preview worker hands back: the first pages, every plan, the snapshot they point into.
struct PreviewOutcome {
  std::vector<RgbImage> pages;
  /// The pages as the canvas takes them, made by the worker: shrinking them on the main thread
  /// stopped the window for 60–260 ms after every gesture.
  std::vector<QImage> images;
  std::vector<PagePlan> plans;
  int pages_total = 0;
  std::shared_ptr<const Project> project;
};

/// Pages fitted into 820 × 1160 for the canvas. Any thread (QImage, not QPixmap).
std::vector<QImage> screen_pages(const std::vector<RgbImage>& pages) {
  std::vector<QImage> images;
  for (const RgbImage& page : pages) {
    const QImage image(page.pixels.data(), page.width, page.height, qsizetype(page.stride()), QImage::Format_RGB888);
    // Shrinking makes a copy; a page that already fits is copied so it outlives the worker's buffer.
    images.push_back(image.width() > 820 || image.height() > 1160
                         ? image.scaled(QSize(820, 1160), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : image.copy());
  }
  return images;
}

}  // namespace

void AppController::schedule_preview() {
  if (!preview.timer) {
    preview.timer = new QTimer(this);
    preview.timer->setSingleShot(true);
    preview.timer->setInterval(400);
    connect(preview.timer, &QTimer::timeout, this, [this] { render_preview(); });
  }
  preview.timer->start();
}

void AppController::render_preview() {
  if (tasks.busy || preview.running) {
    preview.pending = true;
    return;
  }
  // Rendering now supersedes a render scheduled a moment ago (a handler often does both).
  if (preview.timer) preview.timer->stop();
  auto shot = std::make_shared<Project>(snapshot());
  const bool any = std::any_of(shot->items.begin(), shot->items.end(),
                               [](const ShotItem& item) { return item.enabled && item.rect.has_value(); });
  if (!any) {
    preview.pages.clear();
    if (page_view()) page_view()->clear();
    emit preview_ready();
    return;
  }
  preview.running = true;
  set_light("busy");
  const auto [page_w_px, page_h_px] = page_pixel_size(shot->layout);
  const double page_w_mm = std::max(1.0, page_w_px * MM_PER_INCH / std::max(1, shot->layout.dpi));
  // The page's own width on the canvas; the scroll area's width while the canvas has laid out nothing.
  double canvas_w = 620;
  if (page_view() && page_view()->page_width_px() > 0) canvas_w = std::max(300.0, page_view()->page_width_px());
  else if (QWidget* canvas = control("canvas"); canvas && canvas->width() > 0) canvas_w = std::max(300, canvas->width());
  const double dpi = std::max(80.0, std::min(520.0, canvas_w / page_w_mm * MM_PER_INCH * 1.5));
  PreviewCrops* crops = &preview_crops;
  // The preview keeps its own canvas-sized crops; full-resolution crops would only crowd the
  // shared cache (48 of them are hundreds of megabytes) for a picture drawn a few hundred pixels wide.
  ImageCache* full = nullptr;
  run_task(
      "正在同步 A4 预览",
      [shot, dpi, crops, full, locks = canvas_locks()](const ProgressFn& progress) -> std::any {
        return build_preview(shot, dpi, crops, full, progress, locks);
      },
      [this](std::any result) {
        preview.running = false;
        preview.pages = preview_images(result);
        auto outcome = std::any_cast<PreviewOutcome>(std::move(result));
        preview.snapshot = outcome.project;
        actions.last_pages = outcome.pages_total;
        actions.last_min_dpi = plan_stats(outcome.plans).min_dpi;
        if (page_view()) {
          std::vector<QString> labels;
          for (std::size_t i = 0; i < preview.pages.size(); ++i) labels.push_back(QStringLiteral("第 %1 页").arg(i + 1));
          page_view()->set_pages(preview.pages, labels);
          std::vector<PagePlan> shown(outcome.plans.begin(),
                                      outcome.plans.begin() + std::min(outcome.plans.size(), preview.pages.size()));
          const auto [page_w, page_h] = preview.snapshot->layout.page_mm();
          page_view()->set_plans(std::move(shown), {page_w, page_h}, preview.snapshot->layout, preview.snapshot);
          std::vector<QString> names;
          for (const std::string& name : preview.snapshot->layout.zone_names) names.push_back(qs(name));
          page_view()->set_zone_bands(frame_bands(preview.snapshot->layout), names);
          if (preview.pending_scroll_item) page_view()->scroll_to_item(*preview.pending_scroll_item);
          else if (preview.pending_scroll_page) page_view()->scroll_to_page(*preview.pending_scroll_page);
          preview.pending_scroll_item.reset();
          preview.pending_scroll_page.reset();
        }
        layout_sections();
        preview.dirty = false;
        set_light("ok");
        const PlanStats ps = plan_stats(outcome.plans);
        // Each frame as the page and the dock print it: "合计 118,726.29 元", without a sign.
        auto frame_text = [&ps](int zone) {
          const int count = ps.zone_counts.count(zone) ? ps.zone_counts.at(zone) : 0;
          const double total = ps.zone_totals.count(zone) ? ps.zone_totals.at(zone) : 0.0;
          std::string text = printf_text("%d 张", count);
          if (total != 0) text += " 合计 " + format_money(std::abs(total)) + " 元";
          return text;
        };
        std::string text = printf_text("A4 预览已同步：共 %d 页 · 上框 ", ps.pages) + frame_text(0) + " / 下框 " +
                           frame_text(1) + printf_text(" · 最小有效精度 %.0f dpi", ps.min_dpi);
        if (ps.spilled > 0) text += printf_text(" · 有个框放不下，%d 张已自动排到另一个框", ps.spilled);
        set_status(text, "normal", true);
        emit preview_ready();
        if (preview.pending) {
          preview.pending = false;
          schedule_preview();
        }
      },
      "preview");
}

std::any AppController::build_preview(std::shared_ptr<Project> shot, double dpi, PreviewCrops* crops, ImageCache* full,
                                      const ProgressFn& progress, const ZoneLocks& locks) {
  PreviewOutcome outcome;
  LayoutConfig layout = shot->layout;
  layout.dpi = static_cast<int>(dpi + 0.5);
  outcome.plans = plan_layout(shot->items, layout, locks);
  outcome.pages_total = static_cast<int>(outcome.plans.size());
  const std::span<const PagePlan> first(outcome.plans.data(), std::min<std::size_t>(24, outcome.plans.size()));
  // Each placed crop comes already fitted to its image box at this resolution.
  std::map<const ShotItem*, std::pair<int, int>> boxes;
  for (const PagePlan& plan : first) {
    for (const ZonePlan& zone : plan.zones) {
      for (const Placement& p : zone.placements) {
        if (p.item) boxes[p.item] = {std::max(1, mm_to_px(p.img_w, layout.dpi)), std::max(1, mm_to_px(p.img_h, layout.dpi))};
      }
    }
  }
  // A cold preview decodes every file: do that on a few threads first, then draw from the store.
  {
    std::vector<std::pair<const ShotItem*, std::pair<int, int>>> todo(boxes.begin(), boxes.end());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i = next++; i < todo.size(); i = next++) {
        try {
          crops->fitted(*todo[i].first, full, todo[i].second.first, todo[i].second.second);
        } catch (...) {
          // Drawn as a missing image by the page renderer.
        }
      }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && todo.size() > 2; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
  }
  const ImageLoader loader = [crops, full, &boxes](const ShotItem& item) {
    const auto box = boxes.find(&item);
    return box == boxes.end() ? crops->get(item, full)
                              : crops->fitted(item, full, box->second.first, box->second.second);
  };
  outcome.pages = build_preview_pages(first, layout, loader, progress);
  outcome.images = screen_pages(outcome.pages);
  outcome.project = std::move(shot);
  return outcome;
}

std::vector<QImage> AppController::preview_images(const std::any& result) {
  const auto& outcome = std::any_cast<const PreviewOutcome&>(result);
  return outcome.images.size() == outcome.pages.size() ? outcome.images : screen_pages(outcome.pages);
}

}  // namespace velmora
