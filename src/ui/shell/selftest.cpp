// The window self-test: snapshots of the content area after start-up, on the page tab and in a
// big window, then quit. Every dialog answers itself meanwhile (set by run_window).
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "core/atomic_output.h"
#include "ui/shell/app_controller.h"
#include "ui/item_list/item_list_model.h"
#include "ui/shell/panel_views.h"

namespace velmora {

namespace {

// Swaps the extension of `path` for `suffix`, which carries its own dot: "shot.png" with
// "_page.png" becomes "shot_page.png" in the same folder.
std::filesystem::path with_suffix(const std::filesystem::path& path, const std::string& suffix) {
  std::filesystem::path out = path;
  out.replace_extension();
  out += suffix;
  return out;
}

}  // namespace

// Grabs the content widget, encodes it in memory and hands the finished bytes to the atomic write,
// so an encoding failure never touches `path`. Each standard exception ends up in the printed line
// and a false result; the self-test therefore goes on to its next picture.
bool AppController::snapshot(const std::filesystem::path& path) {
  std::string outcome = "ok";
  bool written = false;
  try {
    if (!content_) throw std::runtime_error("窗口还没建好");
    const QImage image = content_->grab().toImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("PNG 编码失败");
    atomic_write_bytes(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    written = true;
  } catch (const std::exception& error) {
    outcome = std::string("失败：") + error.what();
  }
  std::printf("selftest -> %s (%s)\n", path.string().c_str(), outcome.c_str());
  // A redirected stdout is block-buffered; the flush makes each result line appear at once.
  std::fflush(stdout);
  return written;
}

void AppController::start_selftest_timer() {
  const auto path = *start_.selftest_path;
  QTimer::singleShot(int(selftest_delay_seconds() * 1000), this, [this, path] { selftest_when_idle(path, 0); });
}

// Polls every 200 ms until nothing is scanning, rendering or queued. `waited_ms` adds up the
// requested delays, so after 600 polls (120000 ms) the snapshots are taken even if work is still
// going on.
void AppController::selftest_when_idle(const std::filesystem::path& path, int waited_ms) {
  // A scan of the start folder and its preview must be on screen before the first snapshot.
  if ((tasks.busy || preview.running || !tasks.queue.empty() || (preview.timer && preview.timer->isActive())) &&
      waited_ms < 120000) {
    QTimer::singleShot(200, this, [this, path, waited_ms] { selftest_when_idle(path, waited_ms + 200); });
    return;
  }
  {
    const int rows = list_model_ ? list_model_->rowCount() : 0;
    std::printf("selftest list: %d rows; %s\n", rows, tasks.last_scan_report.empty() ? "-" : tasks.last_scan_report.c_str());
    snapshot(path);
    set_tab(1);
    render_preview();
    // The nested timers give the page tab, and later the resized window, time to lay out and
    // paint. `this` as context drops a pending step if the controller is destroyed first.
    QTimer::singleShot(4000, this, [this, path] {
      snapshot(with_suffix(path, "_page.png"));
      const QRect visible = window_->screen() ? window_->screen()->availableGeometry() : QRect(0, 0, 1920, 1200);
      const int w = std::min(1780, visible.width() - 20);
      const int h = std::min(1120, visible.height() - 20);
      // The menu bar's height is added because `h` is meant for the content alone.
      window_->resize(w, h + window_->menuBar()->height());
      QTimer::singleShot(3000, this, [this, path] {
        snapshot(with_suffix(path, "_big.png"));
        window_->close();
      });
    });
  }
}

}  // namespace velmora
