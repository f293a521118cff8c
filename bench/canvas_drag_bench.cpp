// Paint cost of dragging an image across a 24-page canvas: each pointer move repaints only the old
// and new ghost boxes and, when the target frame changes, the old and new frame bands; beside it
// the repaint of the whole visible canvas. The canvas sits in a scroll area of a realistic window
// size, shown on the offscreen platform, with page images at the canvas's own resolution.
//
// Each move is timed from the event to the end of its paint (the paint is forced with
// repaint() of the damaged region); the full repaint is repaint() of the whole view.
//
//   canvas_drag_bench [PAGES=24] [MOVES=300] [WIDTH=800] [HEIGHT=900]
#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#undef slots
#include "ui/canvas_plans.h"
#include "ui/canvas/page_view.h"

using namespace velmora;

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// A page image with some ink, so that scaling and drawing it costs what a real page costs.
QImage page_image(int width, int index) {
  QImage image(width, static_cast<int>(std::lround(width * 297.0 / 210.0)), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  for (int k = 0; k < 10; ++k) {
    p.fillRect(QRect(20 + (k % 3) * width / 3, 30 + (k / 3) * image.height() / 4, width / 4, image.height() / 5),
               QColor::fromHsv((index * 37 + k * 29) % 360, 120, 220));
    p.drawText(QPoint(24 + (k % 3) * width / 3, 24 + (k / 3) * image.height() / 4), QStringLiteral("¥ 12.%1").arg(k));
  }
  return image;
}

struct Figures {
  double min = 0, median = 0, max = 0;
};
Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

/// Counts the view's paints and the area they covered.
class PaintCounter : public QObject {
public:
  int paints = 0;
  double area = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) area += double(r.width()) * r.height();
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
  const int moves = argc > 2 ? std::max(10, std::atoi(argv[2])) : 300;
  const int width = argc > 3 ? std::max(300, std::atoi(argv[3])) : 800;
  const int height = argc > 4 ? std::max(300, std::atoi(argv[4])) : 900;

  std::vector<std::vector<ShotItem>> items(static_cast<std::size_t>(pages));
  std::vector<PagePlan> plans;
  for (int i = 0; i < pages; ++i) {
    auto& two = items[static_cast<std::size_t>(i)];
    two = testing::two_items();
    for (auto& item : two) item.path += "." + std::to_string(i);
    plans.push_back(testing::page_plan(i, true, two));
  }
  QScrollArea area;
  area.resize(width, height);
  area.setWidgetResizable(true);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* view = new PageView();
  area.setWidget(view);
  area.show();
  QCoreApplication::processEvents();
  view->set_plans(plans, {210, 297}, std::nullopt, std::make_shared<Project>());
  view->set_zone_bands(default_zone_bands());
  QCoreApplication::processEvents();
  // Page images at the drawn width on a 2× screen, as the window asks the preview for.
  const int image_w = static_cast<int>(std::lround(view->page_width_px() * 2));
  std::vector<QImage> images;
  std::vector<QString> labels;
  for (int i = 0; i < pages; ++i) {
    images.push_back(page_image(image_w, i));
    labels.push_back(QStringLiteral("第 %1 页").arg(i + 1));
  }
  view->set_pages(images, labels);
  QCoreApplication::processEvents();

  const int page = pages / 2;
  view->scroll_to_page(page);
  QCoreApplication::processEvents();
  view->repaint();  // the pages are scaled once, before timing

  const PlacementRect start = view->placement_rects()[static_cast<std::size_t>(2 * page)];
  const QRectF page_rect = view->page_rects()[static_cast<std::size_t>(page)];
  auto send = [&](QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
  };
  send(QEvent::MouseButtonPress, start.image.center());
  // Back and forth between the image's cell and a point low in the lower frame, in steps of
  // 6 points, so that the target frame changes on some moves.
  const QPointF from = start.image.center();
  const QPointF to(page_rect.left() + page_rect.width() * 0.3, page_rect.top() + page_rect.height() * 0.8);
  const int steps = std::max(2, static_cast<int>(std::hypot(to.x() - from.x(), to.y() - from.y()) / 6));
  std::vector<double> move_ms, change_ms;  // every move; the moves that changed the target frame
  PaintCounter counter;
  view->installEventFilter(&counter);
  int frame_changes = 0;
  std::optional<int> last_zone;
  for (int k = 0; k < moves; ++k) {
    const int phase = k % (2 * steps);
    const double t = (phase < steps ? phase : 2 * steps - phase) / static_cast<double>(steps);
    const QPointF at = from + (to - from) * t + QPointF(4, 0);
    const auto begin = std::chrono::steady_clock::now();
    send(QEvent::MouseMove, at);
    // The damaged boxes are painted now rather than at the next frame.
    QCoreApplication::processEvents();
    move_ms.push_back(ms_since(begin));
    if (view->drag_state && view->drag_state->target_zone != last_zone) {
      ++frame_changes, last_zone = view->drag_state->target_zone;
      change_ms.push_back(move_ms.back());
    }
  }
  const int move_paints = counter.paints;
  const double move_area = counter.area;
  send(QEvent::MouseButtonRelease, from);
  QCoreApplication::processEvents();
  counter.paints = 0, counter.area = 0;

  std::vector<double> full_ms;
  for (int k = 0; k < 30; ++k) {
    const auto begin = std::chrono::steady_clock::now();
    view->repaint();
    full_ms.push_back(ms_since(begin));
  }
  const Figures move = figures(move_ms), full = figures(full_ms);
  std::printf("pages %d  viewport %d x %d  page %.0f x %.0f pt  page images %d px wide  moves %d (%d frame changes)\n",
              pages, area.viewport()->width(), area.viewport()->height(), page_rect.width(), page_rect.height(),
              image_w, moves, frame_changes);
  std::printf("drag move (event + paint of the damaged boxes): min %.2f  median %.2f  max %.2f ms\n", move.min,
              move.median, move.max);
  if (!change_ms.empty()) {
    const Figures change = figures(change_ms);
    std::printf("   of which moves into another frame (its band too): min %.2f  median %.2f  max %.2f ms\n", change.min,
                change.median, change.max);
  }
  std::printf("   %d paints, mean painted area %.0f px2\n", move_paints, move_area / std::max(1, move_paints));
  std::printf("full repaint of the visible canvas:            min %.2f  median %.2f  max %.2f ms\n", full.min,
              full.median, full.max);
  std::printf("   %d paints, mean painted area %.0f px2\n", counter.paints, counter.area / std::max(1, counter.paints));
  return 0;
}
