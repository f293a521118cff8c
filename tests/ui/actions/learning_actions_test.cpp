// The learning buttons and dialogs: "记住尺寸" on one exact pixel size, the size-template manager
// putting items back on their automatic crops, the learning panel's rename and reset across every
// size of a type, "记住此类" with its comparison popover, forgetting and copying what was learned,
// and the duplicate marks kept when all duplicates are kept.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "crop/size_templates.h"
#include "learning/learning_history.h"
#include "learning/learning_profile.h"
#include "learning/type_classifier.h"
#include "test_support.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"
#include "ui/shell/ui_text.h"
#include "ui_test_registry.h"
#include "window_fixture.h"

namespace velmora {

namespace {

// Builds an item whose file does not exist, for tests that need only sizes and crops. The current
// and the automatic crop start out equal, and fingerprint and type stay unset, so a test that
// needs them to differ must set them afterwards.
ShotItem sized(const std::string& name, int width, int height, RatioRect rect, bool manual = false) {
  ShotItem item;
  item.path = "/nowhere/" + name;
  item.width = width;
  item.height = height;
  item.rect = rect;
  item.auto_rect = rect;
  item.manual = manual;
  return item;
}

// Allows 0.0001 per edge for crops that were recalculated. Crops that are copied unchanged are
// compared with == instead.
bool near(const RatioRect& a, const RatioRect& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::abs(a[i] - b[i]) > 1e-4) return false;
  }
  return true;
}

/// The index of the first pop-up entry starting with `prefix`, or −1.
int entry_starting(const DialogRequest& request, const std::string& prefix) {
  // The request must have an accessory, as it is read without a check.
  const auto& popup = request.accessory->popup;
  for (std::size_t i = 0; i < popup.size(); ++i) {
    if (popup[i].rfind(prefix, 0) == 0) return int(i);
  }
  return -1;
}

}  // namespace

class LearningActionsTest : public QObject {
  Q_OBJECT
  testing::WindowFixture fixture;

private slots:
  void init() { fixture.enter(); }
  void cleanup() { fixture.leave(); }

  void template_names_come_from_the_file_name_then_the_type() {
    // Each case is file name, recognised type, expected name. The first shows that a known word in
    // the file name beats the type. A type may carry a size suffix, which is dropped; an unknown
    // type such as 美团 is used as it is, and 未识别 is left when neither helps.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"微信付款_0312.png", "支付宝", "微信支付"}, {"支付宝账单.png", "", "支付宝"},
        {"企业网银回单.jpg", "", "企业网银"},       {"网银.png", "", "企业网银"},
        {"发票1.png", "", "电子发票"},              {"手机账单.png", "", "手机付款"},
        {"IMG_1.png", "微信支付〔1088x2368〕", "微信支付"}, {"IMG_2.png", "招商银行", "企业网银"},
        {"IMG_3.png", "增值税发票", "电子发票"},     {"IMG_4.png", "美团", "美团"},
        {"IMG_5.png", "", "未识别"}};
    for (const auto& [file, kind, want] : cases) {
      QCOMPARE(AppController::size_template_name(file, kind), std::string(want));
    }
  }

  void remembering_a_size_changes_that_exact_size_only() {
    auto app = testing::WindowFixture::started();
    const RatioRect automatic{0.0, 0.1, 1.0, 0.9};
    const RatioRect chosen{0.05, 0.2, 0.95, 0.7};
    // Four items are exactly 1264x2800: the chosen one, two automatic ones and one adjusted by
    // hand. The last two miss that size by a single pixel in height or width and must stay as they
    // are.
    app->project.items = {sized("微信支付_a.png", 1264, 2800, chosen), sized("b.png", 1264, 2800, automatic),
                          sized("c.png", 1264, 2800, automatic), sized("d.png", 1264, 2800, automatic, true),
                          sized("e.png", 1264, 2801, automatic), sized("f.png", 1265, 2800, automatic)};
    app->project.items[0].manual = true;
    app->reload_list();
    app->list.current = 0;
    {
      // Button 1 cancels, so neither the stored templates nor the other crops may change.
      DialogTestHook cancel(1);
      app->remember_size();
      QCOMPARE(cancel.asked().size(), std::size_t(1));
      QCOMPARE(cancel.asked()[0].title, std::string("记住 1264x2800 这个尺寸的裁剪？"));
      QCOMPARE(cancel.asked()[0].informative,
               std::string("这一套起名「微信支付」（按文件名认的，名字只用于展示，不影响裁剪框）。以后**像素尺寸完全一样**"
                           "（1264x2800）的图都照这张裁。\n\n当前这一批里有 4 张是这个尺寸，其中 2 张会自动跟着改成这个"
                           "裁剪框（手工调过的不动）。想取消就点「取消」。"));
      QCOMPARE(cancel.asked()[0].buttons, (std::vector<std::string>{"记住", "取消"}));
      QVERIFY(size_templates::load_templates().empty());
      QVERIFY(*app->project.items[1].rect == automatic);
    }
    DialogTestHook remember(0);
    app->remember_size();
    // The first item already has the crop but must also be flagged as remembered. The manual item
    // and the two that are one pixel off get neither crop nor flag.
    const std::vector<bool> follows{true, true, true, false, false, false};
    for (std::size_t i = 0; i < follows.size(); ++i) {
      QCOMPARE(*app->project.items[i].rect == chosen, bool(follows[i]));
      QCOMPARE(app->project.items[i].size_remembered, bool(follows[i]));
    }
    // The items have no type here, so the name can only come from the file name 微信支付_a.png.
    QCOMPARE(size_templates::load_templates().at("1264x2800").kind, std::string("微信支付"));
    QCOMPARE(app->status_text(),
             std::string("已记住 1264x2800 的裁剪框（「微信支付」）：这一批 4 张同尺寸的图已跟着改，以后新拖进来的同尺寸图直接照这个裁"));
    // With no item selected there is no size to remember, and only a hint appears.
    app->list.current = -1;
    app->remember_size();
    QCOMPARE(app->status_text(), std::string("先选一张图再点「记住尺寸」"));
  }

  void deleting_the_only_template_restores_automatic_crops_with_learned_offsets() {
    auto app = testing::WindowFixture::started();
    {
      // Without templates the manager shows just the summary text.
      DialogTestHook none(0);
      app->showSizeTemplates();
      QCOMPARE(none.asked().size(), std::size_t(1));
      QCOMPARE(none.asked()[0].title, std::string("尺寸模板"));
      QCOMPARE(none.asked()[0].informative, size_templates::summary_text());
    }
    const RatioRect automatic{0.0, 0.1, 1.0, 0.9};
    const RatioRect templ{0.1, 0.3, 0.9, 0.6};
    const std::string taught = bucket_fingerprint("1264x2800");
    // A learned offset is added edge by edge to the automatic crop: top 0.1 + 0.05 = 0.15 and
    // bottom 0.9 - 0.05 = 0.85, while left and right stay at 0 and 1.
    app->ai_profile[taught] = Json{{"name", "微信支付"}, {"offset", {0.0, 0.05, 0.0, -0.05}}, {"samples", 2}};
    app->project.items = {sized("a.png", 1264, 2800, templ), sized("b.png", 1264, 2800, templ),
                          sized("c.png", 1264, 2800, templ, true)};
    // Only this item belongs to the taught type. The second has no fingerprint and therefore
    // returns to the plain automatic crop.
    app->project.items[0].fingerprint = taught;
    // sized() set the automatic crop to the template's, so it is put back here. Otherwise the
    // restored crop could not be told from the template.
    app->project.items[0].auto_rect = automatic;
    app->project.items[1].auto_rect = automatic;
    app->project.items[0].size_remembered = app->project.items[1].size_remembered = true;
    app->reload_list();
    size_templates::RememberOptions options;
    options.kind = "微信支付";
    // Stores the template directly, without the dialog, so that the manager has exactly one to
    // list.
    QVERIFY(size_templates::remember(app->project.items[0], options));

    // The answer holds the button, the typed text and the index of the chosen pop-up entry: here
    // delete, no text, first entry.
    DialogTestHook remove([](const DialogRequest&) { return DialogAnswer{0, {}, 0}; });
    app->showSizeTemplates();
    const DialogRequest& asked = remove.asked().at(0);
    QCOMPARE(asked.title, std::string("尺寸模板（记住尺寸）"));
    QCOMPARE(asked.buttons, (std::vector<std::string>{"删除选中这条", "全部清空", "关闭"}));
    QVERIFY(asked.accessory && asked.accessory->width == 460);
    // One template takes two lines, a heading and its crop in percent.
    QCOMPARE(asked.accessory->lines.size(), std::size_t(2));
    // The 3 affected items include the manual one, although deleting the template leaves its crop
    // alone.
    QVERIFY(asked.accessory->lines[0].rfind("1264x2800「微信支付」  · 影响 3 张  · ", 0) == 0);
    QCOMPARE(asked.accessory->lines[1], std::string("    框：左 10.0% 上 30.0% 右 90.0% 下 60.0%"));
    QCOMPARE(asked.accessory->popup, (std::vector<std::string>{"1264x2800「微信支付」 · 3 张"}));
    QVERIFY(size_templates::load_templates().empty());
    QVERIFY(near(*app->project.items[0].rect, RatioRect{0.0, 0.15, 1.0, 0.85}));  // learned offset again
    QVERIFY(near(*app->project.items[1].rect, automatic));                         // no type learned
    QVERIFY(*app->project.items[2].rect == templ);                                 // manual: untouched
    for (int i : {0, 1}) QVERIFY(!app->project.items[std::size_t(i)].size_remembered);
    QCOMPARE(app->status_text(), std::string("已删除尺寸模板 1264x2800；受影响的图已按自动裁剪重算"));
  }

  void clearing_every_template_reports_how_many() {
    auto app = testing::WindowFixture::started();
    // Same width but different heights, which makes two separate templates.
    for (int h : {2800, 2400}) {
      ShotItem item = sized("x.png", 1264, h, RatioRect{0.1, 0.1, 0.9, 0.9});
      QVERIFY(size_templates::remember(item));
    }
    // Button 1 clears all templates at once, whatever the pop-up shows.
    DialogTestHook clear(1);
    app->showSizeTemplates();
    QVERIFY(size_templates::load_templates().empty());
    QCOMPARE(app->status_text(), std::string("已清空 2 条尺寸模板；受影响的图已按自动裁剪重算"));
  }

  void a_panel_rename_renames_every_size_of_the_type_and_its_items() {
    auto app = testing::WindowFixture::started();
    {
      // With an empty profile no dialog opens at all, only the status text.
      DialogTestHook none(0);
      app->show_learning_panel();
      QVERIFY(none.asked().empty());
      QCOMPARE(app->status_text(), std::string("还没有识别记录：先处理一些截图，这里会列出见过的类型。"));
    }
    std::vector<std::string> keys;
    // Three profile entries share one name, and each has been seen 3 times. The panel merges them
    // into one pop-up entry with 9 seen and 3 sizes.
    for (const char* size : {"1088x2368", "1264x2800", "720x1600"}) {
      keys.push_back(bucket_fingerprint(size));
      app->ai_profile[keys.back()] = Json{{"name", "微信支付"}, {"count", 3}};
      // The item's own 100 x 100 size matches none of the three. Its link to the profile entry is
      // the fingerprint.
      ShotItem item = sized(std::string(size) + ".png", 100, 100, RatioRect{0, 0, 1, 1});
      item.fingerprint = keys.back();
      item.kind = "微信支付";
      app->project.items.push_back(item);
    }
    // A second type that must come through the rename unchanged.
    const std::string other = bucket_fingerprint("1170x2532");
    app->ai_profile[other] = Json{{"name", "支付宝"}, {"count", 1}};
    ShotItem alipay = sized("alipay.png", 100, 100, RatioRect{0, 0, 1, 1});
    alipay.fingerprint = other;
    alipay.kind = "支付宝";
    app->project.items.push_back(alipay);
    app->reload_list();

    // The hook captures this text by reference, so changing it later changes what is typed when
    // the panel opens again.
    std::string typed = "微信支付";
    DialogTestHook hook([&](const DialogRequest& request) {
      // The opening bracket in the prefix makes the whole type name match, and searching for it
      // avoids relying on the order of the entries.
      return DialogAnswer{0, typed, entry_starting(request, "微信支付（")};
    });
    app->show_learning_panel();
    const DialogRequest& asked = hook.asked().at(0);
    QCOMPARE(asked.title, std::string("识别记录 · 批改类型"));
    QCOMPARE(asked.buttons, (std::vector<std::string>{"改名", "重置此类型", "关闭"}));
    QVERIFY(asked.accessory && asked.accessory->width == 380);
    QCOMPARE(asked.accessory->headline, learning_headline(app->ai_profile));
    QCOMPARE(asked.accessory->popup,
             (std::vector<std::string>{"微信支付（见过 9 张，含 3 种尺寸 · 未学裁剪）", "支付宝（见过 1 张 · 未学裁剪）"}));
    QCOMPARE(app->status_text(), std::string("请输入一个和现在不同的名字"));  // unchanged name

    typed = "公司微信";
    app->show_learning_panel();
    // One rename has to reach the profile entry of every size and each item of the type.
    for (const std::string& key : keys) QCOMPARE(app->ai_profile[key]["name"].get<std::string>(), typed);
    for (std::size_t i = 0; i < 3; ++i) QCOMPARE(app->project.items[i].kind, typed);
    QCOMPARE(app->project.items[3].kind, std::string("支付宝"));
    QCOMPARE(app->ai_profile[other]["name"].get<std::string>(), std::string("支付宝"));
    // Read back from storage, to prove that the new name was saved and not just changed in memory.
    QCOMPARE(load_profile()[keys[1]]["name"].get<std::string>(), typed);
    QCOMPARE(app->status_text(), std::string("已把 3 种尺寸改名为「公司微信」，以后同类型自动用新名字"));
  }

  void a_panel_reset_forgets_every_size_of_the_type() {
    auto app = testing::WindowFixture::started();
    std::vector<std::string> keys;
    for (const char* size : {"1088x2368", "1264x2800"}) {
      keys.push_back(bucket_fingerprint(size));
      // With an offset and samples the type is listed as learned, and the two sizes add up to 2 +
      // 2 = 4 seen.
      app->ai_profile[keys.back()] =
          Json{{"name", "支付宝"}, {"count", 2}, {"offset", {0.0, 0.05, 0.0, -0.05}}, {"samples", 2}};
    }
    DialogTestHook reset([](const DialogRequest&) { return DialogAnswer{1, {}, 0}; });
    app->show_learning_panel();
    QCOMPARE(reset.asked().at(0).accessory->popup, (std::vector<std::string>{"支付宝（见过 4 张，含 2 种尺寸 · 已学会）"}));
    // Checks that the offset is gone for both sizes, not that the entries themselves were removed.
    for (const std::string& key : keys) QVERIFY(!offset_for(app->ai_profile, key));
    QCOMPARE(app->status_text(), std::string("已重置「支付宝」的学习（2 种尺寸），下次重新识别裁剪"));
  }

  void forgetting_and_copying_what_was_learned() {
    auto app = testing::WindowFixture::started();
    app->ai_profile[bucket_fingerprint("1264x2800")] =
        Json{{"name", "支付宝"}, {"count", 2}, {"offset", {0.0, 0.05, 0.0, -0.05}}, {"samples", 2}};
    // Taken before the dialog opens, as the expected text for both the dialog and the clipboard.
    const std::string detail = learned_detail_text(app->ai_profile);
    {
      // Button 1 copies the details.
      DialogTestHook copy(1);
      app->show_learned();
      QCOMPARE(copy.asked().at(0).title, std::string("已学的裁剪习惯"));
      QCOMPARE(copy.asked().at(0).informative, detail);
      QCOMPARE(copy.asked().at(0).buttons, (std::vector<std::string>{"知道了", "复制详情"}));
      QCOMPARE(QApplication::clipboard()->text(), qs(detail));
      QCOMPARE(app->status_text(), std::string("已复制裁剪习惯详情"));
    }
    {
      DialogTestHook cancel(1);
      app->forget_learning();
      QCOMPARE(cancel.asked().at(0).title.find("清空全部识别记录？") != std::string::npos, true);
      // Cancelling must leave the profile filled, or the clearing below would prove nothing.
      QVERIFY(!app->ai_profile.empty());
    }
    DialogTestHook clear(0);
    app->forget_learning();
    QVERIFY(app->ai_profile.empty());
    // The stored profile has to be empty as well, otherwise the records would return at the next
    // start.
    QVERIFY(load_profile().empty());
    QCOMPARE(app->status_text(), std::string("已清空全部识别记录"));
  }

  void remembering_a_type_shows_the_comparison_and_passes_the_crop_on() {
    auto app = testing::WindowFixture::started();
    const auto folder = fixture.path() / "shots";
    // The comparison opens the picture itself, so this test needs a real 360 x 780 file.
    testing::write_shots(folder, 1, 360, 780);
    const RatioRect crop{0.05, 0.1, 0.95, 0.8};
    ShotItem first = sized("a.png", 360, 780, crop);
    first.path = (folder / "shot_100.png").string();
    first.auto_rect = RatioRect{0.0, 0.05, 1.0, 0.9};
    first.fingerprint = bucket_fingerprint("360x780");
    first.kind = "微信支付";
    ShotItem same = first;
    same.path = "/nowhere/b.png";
    // Same size and fingerprint as the first item but still on the automatic crop, so it is the
    // one that has to follow.
    same.rect = same.auto_rect;
    // Without a fingerprint there is no type to remember, although the size and crop are fine.
    ShotItem bare = sized("c.png", 360, 780, crop);
    app->project.items = {first, same, bare};
    app->reload_list();

    app->list.current = 2;
    app->remember_kind();
    QCOMPARE(app->status_text(), std::string("这张还没有识别指纹，先重新识别再记住"));

    app->list.current = 0;
    app->remember_kind();
    // The count of 1 covers the item that followed, not the one the crop was taken from.
    QCOMPARE(app->status_text(), std::string("已记住「微信支付」的裁剪框：同尺寸（360×780）的同类图已跟着改成同一份（1 张），"
                                             "其它尺寸、其它版式的一张都没动"));
    QVERIFY(near(*app->project.items[1].rect, crop));
    const Json& entry = app->ai_profile[first.fingerprint];
    QCOMPARE(entry["name"].get<std::string>(), std::string("微信支付"));
    QVERIFY(entry["confirmed"].get<bool>());
    QVERIFY(entry["samples"].get<int>() >= 1);
    // Remembering also saves the profile at once.
    QVERIFY(load_profile().contains(first.fingerprint));

    QWidget* popover = app->actions.comparison_popup;
    QVERIFY(popover);
    // Two images of 240 plus 26 make a width of 506, and 520 plus 40 a height of 560.
    QCOMPARE(popover->size(), QSize(240 + 14 + 240 + 12, 520 + 40));
    QCOMPARE(popover->findChild<QLabel*>("comparison_caption_0")->text(), QStringLiteral("原图"));
    QCOMPARE(popover->findChild<QLabel*>("comparison_caption_1")->text(), QStringLiteral("记住的裁剪内容"));
    // Proportional, never enlarged: 360 × 780 fits 240 × 520 exactly; the crop is smaller.
    QCOMPARE(popover->findChild<QLabel*>("comparison_image_0")->pixmap().size(), QSize(240, 520));
    // The crop covers 0.9 x 360 = 324 by 0.7 x 780 = 546 pixels. Scaled to a width of 240 it is
    // about 404 high, so it stays below 520.
    const QSize part = popover->findChild<QLabel*>("comparison_image_1")->pixmap().size();
    QVERIFY(part.width() <= 240 && part.height() <= 520 && part.height() < 520);

    // This item's file does not exist, so the comparison reports failure and gives a message.
    QVERIFY(!app->show_crop_comparison(same));
    QVERIFY(app->status_text().rfind("对比图打不开：", 0) == 0);
  }

  void keeping_all_duplicates_reenables_them_and_keeps_the_marks() {
    auto app = testing::WindowFixture::started();
    for (int i = 0; i < 3; ++i) {
      ShotItem item = sized("dup" + std::to_string(i) + ".png", 360, 780, RatioRect{0, 0, 1, 1});
      // The first two share digest and size (1000 bytes); the third differs in both (1002 bytes).
      item.digest = i < 2 ? "same-bytes" : "other";
      item.size_bytes = 1000 + (i < 2 ? 0 : i);
      app->project.items.push_back(item);
    }
    app->reload_list();
    DialogTestHook keep_one(0);
    QVERIFY(app->check_duplicates(true));
    // Keeping one of the pair must have switched something off, or re-enabling below would prove
    // nothing.
    QVERIFY(std::any_of(app->project.items.begin(), app->project.items.end(), [](const ShotItem& i) { return !i.enabled; }));
    // The first hook is still in scope here, and the newer one has to supply the answer: button 2
    // keeps all.
    DialogTestHook keep_all(2);
    QVERIFY(app->check_duplicates(true));
    for (const ShotItem& item : app->project.items) QVERIFY(item.enabled);
    // All three items are enabled again, yet the two equal ones keep their duplicate mark.
    QCOMPARE(int(std::count_if(app->project.items.begin(), app->project.items.end(), [](const ShotItem& i) { return i.dup > 0; })),
             2);
    QVERIFY2(app->control_as<QLabel>("dup_info")->text().startsWith("查重：3 张，重复 "),
             qPrintable(app->control_as<QLabel>("dup_info")->text()));
  }

  // The learning texts count the screenshots seen, and a restart shows the loaded profile's
  // history and the first step's hint at once, before any folder is scanned.
  void learned_types_count_the_screenshots_seen_and_show_after_a_restart() {
    const auto folder = fixture.path() / "截图";
    testing::write_shots(folder, 6);
    std::string history;
    {
      auto app = testing::WindowFixture::started();
      // The spy is connected before loading starts, so a quick end of the task cannot be missed.
      QSignalSpy ended(app.get(), &AppController::task_ended);
      app->load_folder(folder);
      QVERIFY(ended.wait(120000));
      // The first finished task may be followed by queued ones, and the counts are final only when
      // these are done too.
      QVERIFY(QTest::qWaitFor([&] { return !app->tasks.busy && app->tasks.queue.empty(); }, 60000));
      // Button 2 closes the panel without renaming or resetting anything.
      DialogTestHook look(2);
      app->show_learning_panel();
      QCOMPARE(look.asked().size(), std::size_t(1));
      const DialogAccessory& panel = *look.asked()[0].accessory;
      int seen = 0;
      for (const std::string& line : panel.lines) {
        // "微信支付 3 张": never "0 张" for a type that was scanned.
        const auto blank = line.rfind(' ', line.size() - std::string(" 张").size() - 1);
        // For "微信支付 3 张" the search starts before the final " 张" and finds the blank in front of
        // the 3. stoi then reads the 3 and stops at the next blank.
        const int count = std::stoi(line.substr(blank + 1));
        QVERIFY2(count > 0, line.c_str());
        seen += count;
      }
      // The counts of all types together must match the 6 files written above.
      QCOMPARE(seen, 6);
      QCOMPARE(panel.headline.substr(panel.headline.find(" · ")), std::string(" · 6 张"));
      for (const std::string& entry : panel.popup) QVERIFY2(entry.find("见过 0 张") == std::string::npos, entry.c_str());
      history = app->control_as<QLabel>("history")->text().toStdString();
      QVERIFY2(history.find(" ×0") == std::string::npos, history.c_str());
      // Ends the first window's session before it is destroyed, so the second one can only show
      // what was stored.
      app->will_terminate();
    }
    auto again = testing::WindowFixture::started();
    QCOMPARE(again->control_as<QLabel>("history")->text().toStdString(), history);
    // Rules out that both texts were equal just because nothing had been learned.
    QVERIFY(history.rfind("还没有识别记录", 0) != 0);
    QCOMPARE(again->control_as<QLabel>("center_hint")->text(), QString("① 导入：把截图拖进窗口，或点上面「文件夹导入…」"));
  }
};

VELMORA_UI_TEST(LearningActionsTest)

}  // namespace velmora

#include "learning_actions_test.moc"
