// Renaming scanned screenshots: the one-time question, its answer in the settings file, and the
// self-test that renames nothing the user has not agreed to.
#include <QTest>

#include "test_support.h"
#include "ui/app_controller.h"
#include "ui/dialogs.h"
#include "ui/window_settings.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Each file's content is its own name, so no two files are alike. Date, kind and amount are the
// same for the whole batch, which makes the new names collide.
std::vector<ShotItem> shots(const fs::path& folder, const std::vector<std::string>& names) {
  std::vector<ShotItem> items;
  for (const std::string& name : names) {
    testing::write_file(folder / name, name);
    ShotItem item;
    item.path = (folder / name).string();
    item.when = "2026-10-18 09:00";
    item.kind = "微信支付";
    item.amount = 35;
    items.push_back(item);
  }
  return items;
}

// The pointers lead into the caller's vector, so it must not grow or move while they are in use.
// Renaming shows up in the caller's items through them.
std::vector<ShotItem*> pointers(std::vector<ShotItem>& items) {
  std::vector<ShotItem*> out;
  for (ShotItem& item : items) out.push_back(&item);
  return out;
}

}  // namespace

class NameNormalisingTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void the_question_is_asked_once_and_saved() {
    // Button 0 agrees and button 1 declines. The fixture is entered again for each round because
    // the round before has saved an answer.
    for (const int button : {0, 1}) {
      fixture.enter();
      auto app = testing::WindowFixture::started();
      app->switches = WindowSwitches{};  // the question still due
      const fs::path folder = fixture.path() / "shots";
      app->project.src_dir = folder.string();
      std::vector<ShotItem> items = shots(folder, {"微信图片_1.png", "微信图片_2.png"});
      DialogTestHook hook(button);
      const auto renamed = app->normalize_names(pointers(items));
      QCOMPARE(hook.asked().size(), std::size_t(1));
      QCOMPARE(hook.asked()[0].title, std::string("要把截图文件名整理一下吗？"));
      const bool yes = button == 0;
      QCOMPARE(renamed.size(), std::size_t(yes ? 2 : 0));
      if (yes) {
        // 2026-10-18 becomes 20261018, the kind 微信支付 becomes 微信账单 and 35 becomes 35元. The second
        // item yields the same name and therefore gets _2.
        QCOMPARE(fs::path(items[0].path).filename().string(), std::string("20261018_微信账单_35元.png"));
        QCOMPARE(fs::path(items[1].path).filename().string(), std::string("20261018_微信账单_35元_2.png"));
      } else {
        QVERIFY(fs::exists(folder / "微信图片_1.png"));
      }
      Project loaded;
      WindowSwitches saved;
      // Reading the settings back into fresh objects proves that the answer reached the file, not
      // just the running controller.
      QVERIFY(load_settings(loaded, saved));
      QVERIFY(saved.auto_rename_prompted);
      QCOMPARE(saved.auto_rename, yes);
      // Never asked again: a later file follows the answer.
      std::vector<ShotItem> later = shots(folder, {"微信图片_3.png"});
      QCOMPARE(app->normalize_names(pointers(later)).size(), std::size_t(yes ? 1 : 0));
      QCOMPARE(hook.asked().size(), std::size_t(1));
    }
  }

  void the_selftest_renames_only_what_the_user_agreed_to() {
    struct Case {
      bool asked, on;
      std::size_t renamed;
    };
    // The first row matters most: a switch that is on does not count as consent while the question
    // has not been asked.
    for (const Case& c : std::vector<Case>{{false, true, 0}, {true, false, 0}, {false, false, 0}, {true, true, 1}}) {
      fixture.enter();
      WindowStart start;
      start.selftest_path = fixture.path() / "selftest.png";
      AppController app(start);
      // With this set, a question would be answered by its first button, which here means yes.
      set_dialogs_answer_first(true);  // as the self-test runs
      app.switches.auto_rename_prompted = c.asked;
      app.switches.auto_rename = c.on;
      const fs::path folder = fixture.path() / "shots";
      app.project.src_dir = folder.string();
      std::vector<ShotItem> items = shots(folder, {"微信图片_1.png"});
      DialogTestHook hook(0);
      const auto renamed = app.normalize_names(pointers(items));
      // Reset before the checks, because a failing QCOMPARE leaves the function at once and the
      // setting would carry over into later tests.
      set_dialogs_answer_first(false);
      QCOMPARE(renamed.size(), c.renamed);
      QCOMPARE(fs::exists(folder / "微信图片_1.png"), c.renamed == 0);
      QVERIFY(hook.asked().empty());
      // A self-test run must not use up the question: it is still due at the next normal start.
      QCOMPARE(app.switches.auto_rename_prompted, c.asked);
    }
  }
};

VELMORA_UI_TEST(NameNormalisingTest)

}  // namespace velmora

#include "name_normalising_test.moc"
