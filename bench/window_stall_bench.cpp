// How long the window's main thread stops answering while the user crops and resizes: the window
// opens a folder of generated 1080 × 2340 screenshots (scan, preview), then the pointer drags a
// crop edge in the crop editor and lets go, and drags an item's corner handle on the page canvas
// and lets go, again and again, each followed by the work it starts (undo step, learning, list,
// statistics, the preview in the background and its pages coming back). A main-thread timer ticks
// every 2 ms throughout; the longest gap between two ticks is the longest stall the user meets.
// The pointer moves every 16 ms, as a 60 Hz mouse does. Last, the right arrow key steps through
// the screenshots in the crop editor, first at a reading pace (one step every 250 ms), then as a
// held key repeats (every 33 ms), with the editor's previews emptied first: the scan prepares the
// first 48, so without that a batch of 45 would never show what a longer batch meets.
//
// Choosing the next screenshot between the drag gestures is not measured.
//
//   QT_QPA_PLATFORM=offscreen:configfile=tests/ui/offscreen_screen.json \
//     build/bench/window_stall_bench [SHOTS=45] [GESTURES=6]
//
// The screenshots are generated once into the temporary folder; the app-support folder is fresh
// for every run (cold scan cache, empty learning profile). Target: longest stall < 100 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/synthetic_shots.h"
#include "ui/actions/dialogs.h"
#include "ui/canvas/page_view.h"
#include "ui/crop_editor/crop_view.h"
#include "ui/shell/app_controller.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

/// Gaps between the ticks of a 2 ms main-thread timer, recorded while `recording`.
class StallMeter {
public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    clock_.start();
    timer_.start();
  }
  void start(const char* phase) {
    phase_ = phase;
    gaps_.clear();
    last_ = clock_.nsecsElapsed();
  }
  /// Longest, 99th-percentile and median gap in ms, and the ticks counted.
  void report() const {
    std::vector<double> sorted = gaps_;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return;
    const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))]; };
    std::printf("%-34s longest stall %7.1f ms   p99 %6.1f ms   median %5.1f ms   (%zu ticks)\n", phase_.c_str(),
                sorted.back(), at(0.99), at(0.5), sorted.size());
  }
  double longest() const { return gaps_.empty() ? 0.0 : *std::max_element(gaps_.begin(), gaps_.end()); }

private:
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    if (!phase_.empty() && !paused_) {
      const double gap = double(now - last_) / 1e6;
      gaps_.push_back(gap);
      // VELMORA_STALL_TRACE=1 names each long gap by the status shown after it.
      if (gap > 40 && trace && std::getenv("VELMORA_STALL_TRACE"))
        std::printf("  %6.1f ms before: %s\n", gap, trace().c_str());
    }
    last_ = now;
  }

public:
  std::function<std::string()> trace;
  /// Between gestures (choosing the next screenshot) nothing is recorded.
  void pause() { paused_ = true; }
  void resume() {
    paused_ = false;
    last_ = clock_.nsecsElapsed();
  }

private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  std::string phase_;
  bool paused_ = false;
  std::vector<double> gaps_;
};

/// Turns the event loop for `ms` without sleeping in between (QTest::qWait sleeps 10 ms at a
/// time, which would show up as stalls of its own).
void wait_ms(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

template <typename Done>
bool wait_for(Done done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    wait_ms(5);
  }
  return true;
}

void mouse(QWidget& w, QEvent::Type type, QPointF pos) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
}

/// Press at `from`, move to `to` in `steps` moves 16 ms apart (the event loop turns meanwhile),
/// let go there.
void drag(QWidget& w, QPointF from, QPointF to, int steps = 12) {
  mouse(w, QEvent::MouseButtonPress, from);
  for (int i = 1; i <= steps; ++i) {
    wait_ms(16);
    mouse(w, QEvent::MouseMove, from + (to - from) * (double(i) / steps));
  }
  wait_ms(16);
  mouse(w, QEvent::MouseButtonRelease, to);
}

bool idle(AppController& app) { return !app.tasks.busy && app.tasks.queue.empty() && !app.preview.running; }

/// Waits `ms` and then until the window is idle again (at most 120 s).
void settle(AppController& app, int ms) {
  wait_ms(ms);
  wait_for([&] { return idle(app); }, 120000);
  wait_ms(100);
}

}  // namespace

int main(int argc, char** argv) {
  const int shots = argc > 1 ? std::max(4, std::atoi(argv[1])) : 45;
  const int gestures = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;
  const fs::path base = fs::temp_directory_path() / "velmora_window_stall_bench";
  const fs::path folder = base / ("shots_" + std::to_string(shots));
  fs::create_directories(folder);
  for (int i = 0; i < shots; ++i) {
    const fs::path path = folder / ("shot_" + std::to_string(1000 + i) + ".png");
    if (fs::exists(path)) continue;
    testing::SyntheticShot shot;
    shot.style = static_cast<testing::ShotStyle>(i % 4);
    shot.seed = i;
    testing::write_shot(path, shot);
  }
  const fs::path home = base / "home";
  fs::remove_all(home);
  fs::create_directories(home / "support");
  ::setenv("VELMORA_APP_SUPPORT", (home / "support").c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);

  QApplication application(argc, argv);
  set_dialogs_answer_first(true);
  AppController app{WindowStart{}};
  app.open_url = [](const QUrl&) { return true; };
  app.use_ocr = false;  // recognition is the scan's cost, not the gestures'
  app.did_finish_launching();
  app.switches.auto_rename_prompted = true;
  app.switches.auto_rename = false;
  app.window()->resize(1600, 1000);
  StallMeter meter;
  meter.trace = [&app] { return app.tasks.current_task + " | " + app.status_text(); };

  QElapsedTimer scan;
  scan.start();
  app.load_folder(folder);
  settle(app, 500);
  std::printf("%d screenshots of 1080 × 2340 scanned and previewed in %.1f s\n", int(app.project.items.size()),
              double(scan.elapsed()) / 1000);
  if (app.project.items.size() < std::size_t(shots)) {
    std::fprintf(stderr, "scan found %zu of %d screenshots: %s\n", app.project.items.size(), shots,
                 app.status_text().c_str());
    return 1;
  }

  // Crop drags: the bottom edge of the crop upwards, on a different screenshot each time.
  app.set_tab(0);
  settle(app, 200);
  double worst = 0;
  meter.start("crop drag + release + what follows");
  for (int g = 0; g < gestures; ++g) {
    meter.pause();  // opening another screenshot in the editor is not part of the gesture
    app.select_row(g * 7 % shots);
    wait_ms(300);
    meter.resume();
    CropView& view = *app.crop_view;
    const QRectF crop = view.cropRectView();
    const QPointF edge(crop.center().x(), crop.bottom());
    drag(view, edge, edge - QPointF(0, std::max(12.0, crop.height() * 0.08)));
    settle(app, 1500);
  }
  meter.report();
  worst = std::max(worst, meter.longest());

  // Item resizes: the bottom-right handle of a selected item inwards, then outwards again.
  app.set_tab(1);
  settle(app, 600);
  meter.start("item resize + release + preview");
  for (int g = 0; g < gestures; ++g) {
    PageView& view = *app.page_view();
    const std::string path = app.project.items[std::size_t(g * 5 % shots)].path;
    meter.pause();
    view.set_selected(path);
    view.scroll_to_item(path);
    wait_ms(300);
    meter.resume();
    const auto place = view.selected_placement();
    if (!place) {
      std::fprintf(stderr, "item %d is not on the canvas\n", g);
      continue;
    }
    const QPointF handle = place->image.bottomRight() + QPointF(3, 3);
    const QPointF to = handle - QPointF(place->image.width(), place->image.height()) * (g % 2 ? -0.1 : 0.15);
    drag(view, handle, to);
    settle(app, 1500);
  }
  meter.report();
  worst = std::max(worst, meter.longest());

  // Stepping with the arrow key in the crop editor, from the first screenshot on.
  app.set_tab(0);
  app.select_row(0);
  settle(app, 600);
  const auto step_through = [&](const char* phase, int steps, int every_ms) {
    app.source_images.clear();
    app.select_row(0);
    settle(app, 400);
    meter.start(phase);
    for (int s = 0; s < steps; ++s) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
      QCoreApplication::sendEvent(app.crop_view, &press);
      wait_ms(every_ms);
    }
    settle(app, 300);
    meter.report();
    worst = std::max(worst, meter.longest());
  };
  const int steps = std::min(shots - 1, gestures * 5);
  step_through("stepping, one every 250 ms", steps, 250);
  step_through("stepping, key held (every 33 ms)", steps, 33);
  std::printf("longest main-thread stall: %.1f ms (target < 100 ms)\n", worst);
  app.will_terminate();
  return worst < 100 ? 0 : 2;
}
