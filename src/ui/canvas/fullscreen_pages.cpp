/*
 * Turns a copy of the project into page images on worker threads, then shows them as one
 * scrollable column in a borderless window. `show_fullscreen_pages` collects its inputs on the
 * main thread, and the task plans, draws and shrinks the pages. The completion step turns them
 * into pixmaps and replaces the viewer kept in `canvas.fullscreen_window`. The same screen
 * rectangle sets both the page scale and the window, so the two agree.
 */
#include "ui/canvas/fullscreen_pages.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <any>
#include <cmath>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#pragma push_macro("slots")
#undef slots
#include "core/parallel_tasks.h"
#include "layout/page_planning.h"
#include "layout/page_rendering.h"
#pragma pop_macro("slots")
#include "ui/shell/app_controller.h"

namespace velmora {

namespace {

bool closes(const QKeyEvent& event) {
  const int key = event.key();
  return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

QRect fullscreen_geometry() {
  // `geometry()` covers the whole screen, including strips that a menu bar or taskbar reserves;
  // `availableGeometry()` would leave those out.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry();
  return QRect(0, 0, 1440, 900);
}

// On a 1440 × 900 screen, a page of 2315 × 3274 pixels has 1380 × 820 of room: the ratios are
// about 0.596 and 0.250, so height decides and the page shows at about 580 × 820. The 1.0 in the
// minimum means pages are never enlarged.
double fullscreen_scale(QSize screen, int widest, int tallest) {
  if (widest <= 0 || tallest <= 0) return 1.0;
  const double room_w = std::max(200, screen.width() - 60);
  const double room_h = std::max(200, screen.height() - 80);
  return std::min({1.0, room_w / widest, room_h / tallest});
}

FullscreenPages::FullscreenPages(const std::vector<QPixmap>& pages, QRect geometry, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("A4 全屏预览"));
  setObjectName(QStringLiteral("fullscreen_pages"));
  setStyleSheet(QStringLiteral("background-color: black;"));
  setGeometry(geometry);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("fullscreen_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the content grow to the viewport, which gives the two stretches spare height to share and
  // so centres a short column. When the pages are taller, the stretches collapse and the column
  // scrolls.
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  // The margins are the room the scale leaves: 30 each side, 40 above and below.
  column->setContentsMargins(30, 40, 30, 40);
  column->setSpacing(FULLSCREEN_GAP);
  column->addStretch(1);
  for (const QPixmap& page : pages) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("fullscreen_page"));
    label->setPixmap(page);
    label->setFixedSize(page.size());
    // The pages and the scroll area's parts receive input before this window does, so each is
    // watched. The vertical scroll bar is not, so pressing it scrolls instead of closing.
    label->installEventFilter(this);
    column->addWidget(label, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  scroll->setWidget(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  for (QObject* watched : {static_cast<QObject*>(scroll), static_cast<QObject*>(scroll->viewport()),
                           static_cast<QObject*>(content)})
    watched->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);
}

bool FullscreenPages::eventFilter(QObject* watched, QEvent* event) {
  // The type test must come before the cast: only a KeyPress event is known to be a `QKeyEvent`.
  if (event->type() == QEvent::MouseButtonPress || (event->type() == QEvent::KeyPress && closes(*static_cast<QKeyEvent*>(event)))) {
    close();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Handles keys while the window itself has the focus, as it does after opening; the filter sees
// only those sent to the watched children.
void FullscreenPages::keyPressEvent(QKeyEvent* event) {
  if (closes(*event)) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FullscreenPages::mousePressEvent(QMouseEvent* event) {
  event->accept();
  close();
}

void AppController::show_fullscreen_pages() {
  if (tasks.busy) {
    set_status("正在忙，稍等一下");
    return;
  }
  if (export_items().empty()) {
    warn("还没有可预览的截图");
    return;
  }
  // Shared ownership keeps the copied project alive for the task, whose plans refer to its items,
  // while the live project may change.
  auto shot = std::make_shared<Project>(snapshot());
  const ZoneLocks locks = canvas_locks();
  const QRect screen = fullscreen_geometry();
  run_task(
      "正在生成全屏预览",
      [shot, locks, screen](const ProgressFn& progress) -> std::any {
        LayoutConfig layout = shot->layout;
        layout.dpi = FULLSCREEN_DPI;
        const std::vector<PagePlan> plans = plan_layout(shot->items, layout, locks);
        // Every page of a layout has one size; each is shrunk to its shown size as soon as it is
        // drawn, so the pages held grow by shown pixels only (a full 280-dpi A4 page is 23 MB).
        const auto [page_w, page_h] = page_pixel_size(layout);
        const double scale = fullscreen_scale(screen.size(), page_w, page_h);
        const int fit_w = std::max(1, static_cast<int>(std::lround(page_w * scale)));
        const int fit_h = std::max(1, static_cast<int>(std::lround(page_h * scale)));
        // Page by page into the screen's pixel format, so the main thread takes each over without
        // a copy and no page is held in two forms.
        const ImageLoader loader = default_loader(nullptr);
        const int n = static_cast<int>(plans.size());
        std::vector<QImage> pages(plans.size());
        // Pages are independent: each core draws its own (decoding the screenshots is most of
        // the time), and each lands in its own slot, so the order never depends on the threads.
        std::mutex progress_lock;
        int done = 0;
        run_parallel(plans.size(), worker_threads(0), [&](std::size_t i) {
          // A one-plan span yields one page, hence `page[0]`. The first `QImage` only borrows that
          // buffer; the conversion allocates its own pixels, so it must happen before `page` goes
          // out of scope.
          const std::vector<RgbImage> page = build_preview_pages(std::span(&plans[i], 1), layout, loader, {}, fit_w, fit_h);
          pages[i] = QImage(page[0].pixels.data(), page[0].width, page[0].height, qsizetype(page[0].stride()),
                            QImage::Format_RGB888)
                         .convertToFormat(QImage::Format_RGB32);
          // Covers both the count and the callback, so reports arrive one at a time and rise from
          // 1 to n. The number is pages finished, not the page just drawn.
          const std::lock_guard<std::mutex> hold(progress_lock);
          ++done;
          if (progress) progress(done, n, "全屏预览第 " + std::to_string(done) + " / " + std::to_string(n) + " 页");
        });
        return pages;
      },
      [this, screen](std::any result) {
        // The cast must name exactly the type the task returns, otherwise it throws
        // `std::bad_any_cast`.
        auto pages = std::any_cast<std::vector<QImage>>(std::move(result));
        if (pages.empty()) {
          warn("还没有可预览的截图");
          return;
        }
        std::vector<QPixmap> images;
        images.reserve(pages.size());
        for (QImage& page : pages) images.push_back(QPixmap::fromImage(std::move(page)));
        pages.clear();
        if (canvas.fullscreen_window) canvas.fullscreen_window->close();
        auto* view = new FullscreenPages(images, screen, window());
        canvas.fullscreen_window = view;
        view->show();
        view->raise();
        view->activateWindow();
        view->setFocus();
        ok("已全屏展示 A4（Esc 或单击关闭）");
      },
      "fullscreen");
}

}  // namespace velmora
