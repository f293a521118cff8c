// The window and its regions: top bar with the folder labels, the three columns, the footer with
// status light, status text and progress bar. The controls of the columns come with the main
// window; until then the columns are their bare panels and the centre its dark canvas.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "core/logging.h"
#include "ui/app_controller.h"
#include "ui/factories.h"
#include "ui/green_progress_bar.h"
#include "ui/panel_views.h"
#include "ui/segmented_control.h"
#include "ui/status_light.h"
#include "ui/theme.h"

// The icon is compiled into this static library; its resource must be registered by name, or the
// linker may drop it. Q_INIT_RESOURCE does not work inside a namespace.
static void init_window_resources() { Q_INIT_RESOURCE(ui_resources); }

namespace velmora {

// The content area: relayouts on resize and reports its first paint.
class ContentView : public PanelView {
public:
  // The view starts without a parent; build_window hands it to the window through
  // setCentralWidget. The controller is held as a plain pointer that the view does not own, so it
  // must outlive the view.
  explicit ContentView(AppController* owner) : PanelView(nullptr, theme::BG_WINDOW()), owner_(owner) {}

protected:
  void resizeEvent(QResizeEvent* event) override {
    PanelView::resizeEvent(event);
    // Goes through on_window_resized rather than straight to relayout, because that method catches
    // exceptions before they can unwind into Qt's event dispatch.
    owner_->on_window_resized();
  }
  void paintEvent(QPaintEvent* event) override {
    PanelView::paintEvent(event);
    if (painted_) return;
    // Set before the signal goes out, so a paint that a connected slot sets off cannot emit
    // first_paint a second time.
    painted_ = true;
    emit owner_->first_paint();
    // For the start-up benchmark: the wall-clock time of the first paint, then quit.
    if (std::getenv("VELMORA_REPORT_FIRST_PAINT")) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      // CPU time of the whole process so far, for machines busy with other work.
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      // User and system microseconds are added before the division, so fractions count together:
      // 600 and 600 give 1 ms, where dividing each alone would give 0.
      const long long cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
      std::printf("first_paint_unix_ns %lld cpu_ms %lld\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()), cpu_ms);
      // When stdout is a pipe it is fully buffered, so the line is pushed out now for whoever is
      // reading it.
      std::fflush(stdout);
      // The zero timer fires only after control is back in the event loop, so the quit does not
      // happen inside the paint event.
      QTimer::singleShot(0, qApp, &QApplication::quit);
    }
  }

private:
  AppController* owner_;
  bool painted_ = false;
};

QWidget* AppController::content() const { return content_; }

// Builds a fresh content tree on each call but creates the window, its icon resource and its menu
// only on the first. Widgets made with an empty rectangle get their place from relayout, which
// finds them by the key given to reg, so a key changed here must change there too. The list title
// and the tabs have fixed frames and are not moved by relayout.
void AppController::build_window() {
  if (!window_) {
    init_window_resources();
    window_ = new QMainWindow();
    // Closing only hides the window, so window_ stays a valid pointer afterwards.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QStringLiteral("Velmora v%1").arg(QString::fromUtf8(APP_VERSION)));
    window_->setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.png")));
    build_menu();
  }
  content_ = new ContentView(this);
  content_->setMinimumSize(MIN_WINDOW_W, MIN_WINDOW_H);
  content_->resize(theme::WINDOW_W, theme::WINDOW_H);

  LabelStyle dim_small;
  dim_small.size = 11;
  dim_small.dim = true;
  LabelStyle bold;
  bold.bold = true;
  LabelStyle centred;
  centred.align = Qt::AlignCenter;
  centred.wrap = true;

  auto* top = panel(content_, {}, theme::BG_CHROME());
  reg("top_bar", top);
  reg("top_sep", separator(top, {}));
  reg("src_label", label(top, {}, QStringLiteral("还未选择文件夹"), dim_small));
  reg("out_label", label(top, {}, QStringLiteral("-"), dim_small));

  auto* left = panel(content_, {}, theme::BG_PANEL());
  reg("left_panel", left);
  reg("list_title", label(left, QRect(12, 10, 200, 20), QStringLiteral("截图列表"), bold));

  auto* centre = panel(content_, {}, theme::BG_WINDOW());
  reg("centre_panel", centre);
  auto* tabs = segmented(centre, QRect(12, 12, 234, 28), {QStringLiteral("裁剪微调"), QStringLiteral("打印预览")}, 1);
  tabs->on_change = [this](int index) { set_tab(index); };
  reg("tabs", tabs);
  reg("canvas", panel(centre, {}, theme::BG_CANVAS()));

  auto* right = panel(content_, {}, theme::BG_PANEL());
  reg("right_panel", right);
  auto* dock = panel(right, {}, theme::BG_DOCK());
  reg("dock", dock);
  reg("dock_sep", separator(dock, {}));

  // Created after the three panels so that they stack above them: each line covers one pixel
  // column of a side panel.
  reg("left_sep", v_separator(content_, {}));
  reg("right_sep", v_separator(content_, {}));

  auto* footer = panel(content_, {}, theme::BG_CHROME());
  reg("footer", footer);
  reg("footer_sep", separator(footer, {}));
  // The pill comes before the light and the status label because later siblings are drawn on top;
  // created after them, it would cover the text.
  auto* pill = new PillView(footer);
  pill->show();
  reg("status_pill", pill);
  auto* light = new StatusLight(footer);
  light->show();
  reg("light", light);
  auto* status = label(footer, {}, QString::fromUtf8(FIRST_STATUS), centred);
  status->setAlignment(Qt::AlignCenter);
  reg("status", status);
  reg("progress", progress(footer, {}));
  status_text_ = FIRST_STATUS;

  // The window takes ownership of the content here and disposes of any central widget it had
  // before.
  window_->setCentralWidget(content_);
  // The menu bar takes its height from the window, so it is added to leave the content its full
  // WINDOW_H.
  const int menu_h = window_->menuBar()->sizeHint().height();
  window_->resize(theme::WINDOW_W, theme::WINDOW_H + menu_h);
  window_->move(80, 80);
  relayout();
  window_->show();
  window_->raise();
  window_->activateWindow();
  refresh_all();
}

void AppController::on_window_resized() {
  try {
    relayout();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "relayout 失败: %s\n", error.what());
  }
}

// Computes all frames from the content size and the two side widths. Frames are relative to each
// widget's parent, which is why the separators of the top bar, dock and footer start at x 0. Below
// 900 by 600 the layout stops shrinking and is clipped instead.
void AppController::relayout() {
  if (!content_) return;
  const int width = std::max(900, content_->width());
  const int height = std::max(600, content_->height());
  // The centre takes what the side columns leave, but at least 380. The right panel is placed
  // after it, so a tight width pushes that panel outwards rather than over the centre.
  const int centre_w = std::max(380, width - left_w - right_w);
  const int column_h = std::max(240, height - TOP_BAR_H - FOOTER_H);
  auto put = [this](const char* key, const QRect& frame) {
    // A key with no registered widget is skipped, so a layout pass also works on a partly built
    // window.
    if (QWidget* w = control(key)) w->setGeometry(frame);
  };
  put("top_bar", QRect(0, 0, width, TOP_BAR_H));
  put("top_sep", QRect(0, TOP_BAR_H - 1, width, 1));
  // At width 1200 each label gets 476 pixels; the second then starts at 512 and is 664 wide,
  // ending 24 before the edge.
  const int label_w = std::max(90, (width - 200) / 2 - 24);
  put("src_label", QRect(12, 16, label_w, 20));
  put("out_label", QRect(12 + label_w + 24, 16, std::max(80, width - label_w - 60), 20));
  put("left_panel", QRect(0, TOP_BAR_H, left_w, column_h));
  put("centre_panel", QRect(left_w, TOP_BAR_H, centre_w, column_h));
  put("canvas", QRect(0, 56, centre_w, std::max(160, column_h - 56 - 34)));
  put("right_panel", QRect(left_w + centre_w, TOP_BAR_H, right_w, column_h));
  put("dock", QRect(0, column_h - DOCK_H, right_w, DOCK_H));
  put("dock_sep", QRect(0, 0, right_w, 1));
  put("left_sep", QRect(left_w - 1, TOP_BAR_H, 1, column_h));
  put("right_sep", QRect(left_w + centre_w, TOP_BAR_H, 1, column_h));
  put("footer", QRect(0, height - FOOTER_H, width, FOOTER_H));
  put("footer_sep", QRect(0, 0, width, 1));
  put("light", QRect(14, (FOOTER_H - 16) / 2, 16, 16));
  // At width 1200 the text is 496 wide and starts at 352, so the pill ends at 862, short of the
  // progress bar at 880. From width 1464 on, the text stays at 760.
  const int status_w = std::max(260, std::min(760, width - 704));
  const int status_x = (width - status_w) / 2;
  put("status", QRect(status_x, 4, status_w, FOOTER_H - 8));
  put("status_pill", QRect(status_x - 14, 6, status_w + 28, FOOTER_H - 12));
  put("progress", QRect(width - 320, (FOOTER_H - 8) / 2, 300, 8));
}

}  // namespace velmora
