// What the window tests share: a private app-support folder, HOME and Trash per test, a controller
// started as the program starts it (no OCR, URLs not opened), and generated screenshots.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/synthetic_shots.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#pragma push_macro("slots")
#undef slots
#include "canvas_plans.h"
#pragma pop_macro("slots")

namespace velmora::testing {

class WindowFixture {
public:
  /// A fresh temporary folder holding the app-support folder and HOME.
  void enter() {
    dir_ = std::make_unique<TempDir>();
    ::setenv("VELMORA_APP_SUPPORT", (dir_->path() / "support").c_str(), 1);
    ::setenv("HOME", (dir_->path() / "home").c_str(), 1);
    // The Trash goes to the home folder's data folder only when both exist.
    std::filesystem::create_directories(dir_->path() / "home" / ".local" / "share");
    ::setenv("XDG_DATA_HOME", (dir_->path() / "home" / ".local" / "share").c_str(), 1);
  }
  void leave() { dir_.reset(); }
  const std::filesystem::path& path() const { return dir_->path(); }

  /// The one-time renaming question answered beforehand with `yes`, so that no scan or drop
  /// stops at a modal question (its first scan finishes in the event loop, after this).
  static void answer_rename_question(AppController& controller, bool yes = false) {
    controller.switches.auto_rename_prompted = true;
    controller.switches.auto_rename = yes;
  }

  /// Started with the renaming question answered "no": files keep their names.
  static std::unique_ptr<AppController> started() {
    auto controller = std::make_unique<AppController>(WindowStart{});
    controller->open_url = [](const QUrl&) { return true; };
    controller->use_ocr = false;
    controller->did_finish_launching();
    answer_rename_question(*controller);
    return controller;
  }

private:
  std::unique_ptr<TempDir> dir_;
};

/// Writes `count` screenshots "shot_100.png" … of `width` × `height`, alternating two styles.
inline void write_shots(const std::filesystem::path& folder, int count, int width = 360, int height = 780) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    SyntheticShot shot;
    shot.style = i % 2 ? ShotStyle::alipay : ShotStyle::wechat;
    shot.width = width;
    shot.height = height;
    shot.seed = i;
    write_shot(folder / ("shot_" + std::to_string(100 + i) + ".png"), shot);
  }
}

/// `count` screenshots of 120 × 260 written into `folder` and cropped items (sized as
/// `cropped_items` makes them) with those files' paths.
inline std::vector<ShotItem> items_on_disk(const std::filesystem::path& folder, int count) {
  write_shots(folder, count, 120, 260);
  std::vector<ShotItem> items = cropped_items(count);
  for (int i = 0; i < count; ++i) {
    items[std::size_t(i)].path = (folder / ("shot_" + std::to_string(100 + i) + ".png")).string();
  }
  return items;
}

}  // namespace velmora::testing
