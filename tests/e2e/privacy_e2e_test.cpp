// Nothing leaves the machine and nothing is left behind: the built program, run with a private
// HOME, TMPDIR and XDG folders, may only write into the output folder, the app-support folder and
// the two default Desktop folders it always makes sure of (the window may add the toolkit's
// runtime folder in TMPDIR). The OCR runtime's own usage reporting would leave a device id under
// ~/.cache and session files in TMPDIR; these tests see that.
#include <gtest/gtest.h>

#include <set>

#include "core/child_process.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries_under(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.insert(fs::relative(it->path(), root).string());
  }
  return out;
}

bool under(const std::string& entry, const std::string& folder) {
  return entry == folder || entry.rfind(folder + "/", 0) == 0;
}

// A private world for one run: HOME, TMPDIR, the XDG folders and the app-support folder (outside
// HOME), a source folder of generated screenshots and an output folder.
struct World {
  testing::TempDir root;
  fs::path src = root / "src";
  fs::path out = root / "out";

  World() {
    for (const char* d : {"home", "tmp", "xdg_data", "xdg_config", "xdg_cache", "xdg_state", "app_support", "out"})
      fs::create_directories(root / d);
    const fs::path shots = testing::sandbox_root() / "privacy_shots";
    if (!fs::exists(shots / "truth.json")) {
      ChildOptions make;
      make.argv = {"/usr/bin/python3", std::string(VELMORA_FIXTURES_DIR) + "/make_screenshots.py", shots.string(),
                   "--count", "3"};
      make.timeout_seconds = 300;
      const ChildResult made = run_child(make);
      EXPECT_EQ(made.status, 0) << made.err;
    }
    fs::create_directories(src);
    for (const auto& e : fs::directory_iterator(shots))
      if (e.path().extension() == ".png") fs::copy_file(e.path(), src / e.path().filename());
  }

  ChildResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> extra = {}) const {
    ChildOptions o;
    o.argv = std::move(args);
    o.argv.insert(o.argv.begin(), VELMORA_BINARY);
    o.cwd = root.path();
    o.timeout_seconds = 300;
    o.env = {{"HOME", (root / "home").string()},
             {"TMPDIR", (root / "tmp").string()},
             {"XDG_DATA_HOME", (root / "xdg_data").string()},
             {"XDG_CONFIG_HOME", (root / "xdg_config").string()},
             {"XDG_CACHE_HOME", (root / "xdg_cache").string()},
             {"XDG_STATE_HOME", (root / "xdg_state").string()},
             {"VELMORA_APP_SUPPORT", (root / "app_support").string()},
             // The program must switch the runtime's reporting off itself, whatever the shell says.
             {"ORT_DISABLE_TELEMETRY", "0"}};
    for (auto& e : extra) o.env.push_back(std::move(e));
    return run_child(o);
  }

  // What appeared outside the places the program may write.
  std::vector<std::string> litter(const std::set<std::string>& before, const std::vector<std::string>& allowed) const {
    std::vector<std::string> found;
    for (const std::string& e : entries_under(root.path())) {
      if (before.count(e)) continue;
      bool ok = false;
      for (const std::string& a : allowed) ok = ok || under(e, a);
      if (!ok) found.push_back(e);
    }
    return found;
  }
};

const std::vector<std::string> ALWAYS_ALLOWED = {"out", "app_support", "home/Desktop/待处理支付截图",
                                                  "home/Desktop/支付截图排版输出"};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += "  " + e + "\n";
  return s;
}

TEST(PrivacyE2E, TheCommandLineWritesOnlyItsOwnFolders) {
  World w;
  const auto before = entries_under(w.root.path());
  const ChildResult r = w.run({"--cli", "--src", w.src.string(), "--out", w.out.string(), "--save-project"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_FALSE(entries_under(w.out).empty());
  std::vector<std::string> allowed = ALWAYS_ALLOWED;
  allowed.push_back("home/Desktop");  // the folder that holds the two defaults
  const auto found = w.litter(before, allowed);
  EXPECT_TRUE(found.empty()) << "new outside --out, app support and the Desktop folders:\n" << joined(found);
}

TEST(PrivacyE2E, TheWindowSelfTestWritesOnlyItsOwnFoldersAndTheToolkitsRuntimeFolder) {
  World w;
  const auto before = entries_under(w.root.path());
  const ChildResult r = w.run({"--ui-selftest", (w.out / "shot.png").string(), "--src", w.src.string()},
                              {{"QT_QPA_PLATFORM", "offscreen"}, {"VELMORA_SELFTEST_DELAY", "1"}});
  if (r.err.find("此版本没有图形界面") != std::string::npos) GTEST_SKIP() << "built without the window";
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(w.out / "shot.png")) << r.out << r.err;
  std::vector<std::string> allowed = ALWAYS_ALLOWED;
  allowed.push_back("home/Desktop");
  allowed.push_back("tmp/runtime-" + std::string(std::getenv("USER") ? std::getenv("USER") : "root"));
  const auto found = w.litter(before, allowed);
  EXPECT_TRUE(found.empty()) << "new outside the output, app support, Desktop and toolkit folders:\n" << joined(found);
}

}  // namespace
}  // namespace velmora
