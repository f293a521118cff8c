/*
 * Checks how scanned files get readable names built from date, type and amount, and how they are
 * renamed on disk. A prefix is first computed from the item alone; renaming then adds a lower-case
 * extension, looks for a free name and writes the new path back into the item. The rule behind the
 * folder tests is that no existing file is replaced and that a second run changes nothing.
 */
#include "pipeline/name_normalisation.h"

#include <gtest/gtest.h>

#include "core/text_utf8.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

ShotItem shot(const std::string& path, std::string when, std::string kind, double amount, bool photo = false) {
  ShotItem item;
  item.path = path;
  item.when = std::move(when);
  item.kind = std::move(kind);
  item.amount = amount;
  item.photo = photo;
  return item;
}

TEST(NameNormalisation, PrefixTable) {
  const std::string long_kind(70, 'x');
  struct Case {
    ShotItem item;
    std::string want;
  };
  // A whole amount is written without decimals, 35 as 35元, and others with a thousands comma and
  // two decimals, 1280.5 as 1,280.50元. A date needs all eight digits, so 2026-10 is dropped. When
  // date, type and amount give nothing, what remains of the old name is used, less a camera prefix
  // such as IMG_1234_.
  const std::vector<Case> cases = {
      {shot("/f/微信图片_1.png", "2026-10-18 12:01", "微信支付〔转账〕", 35), "20261018_微信账单_35元"},
      {shot("/f/a.png", "2026-10-18", "支付宝", 1280.5), "20261018_支付宝账单_1,280.50元"},
      {shot("/f/a.png", "2026-10", "未识别", 0), "a"},  // too few digits, no type, no amount
      {shot("/f/IMG_1234_午餐.jpg", "", "", 0), "午餐"},
      {shot("/f/b.png", "", "", 12, true), "照片_12元"},
      {shot("/f/长图_第2笔.png", "20261018", "微信支付", 35), "第2笔_20261018_微信账单_35元"},
      {shot("/f/长图_第2笔.png", "", "", 0), "长图_第2笔"},          // marker already inside
      {shot("/f/第2笔_20261018_x.png", "20261018", "x", 0), "第2笔_20261018_x"},  // stays on a rescan
      {shot("/f/a.png", "", "a/b\\c:d*e?f\"g<h>i|j", 0), "abcdefghij"},
      {shot("/f/a.png", "", " 照 片 ", 0), "照 片"},
      {shot("/f/a.png", "", std::string(60, 'y') + "〔z〕", 0), std::string(56, 'y')},
      {shot("/f/a.png", "", "长截图·H2", 0), "付款截图"},
      {shot("/f/a.png", "", "银行回单", 0), "银行回单"},
      {shot("/f/a.png", "", "电子发票（普通）", 0), "发票"},
      {shot("/f/a.png", "", "京东", 0), "企业网银"},
      {shot("/f/\xff\xfe.png", "", "", 0), ""},  // bytes that are not UTF-8 are never cleaned away
      {shot("/f/\xff\xfe.png", "20261018", "", 0), "20261018"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalised_prefix(c.item), c.want) << c.item.path << " " << c.item.kind;
  // Characters, not bytes, are counted.
  std::string many;
  for (int i = 0; i < 60; ++i) many += "字";
  const std::string han = normalised_prefix(shot("/f/a.png", "", many, 0));
  // Each of these characters takes three bytes in UTF-8, so a limit counted in bytes would keep
  // about a third of them and might cut one in half.
  EXPECT_EQ(char_count(han), NAME_PREFIX_MAX);
  EXPECT_EQ(normalised_extension("a.PNG"), ".png");
  EXPECT_EQ(normalised_extension("a"), ".png");
  EXPECT_EQ(normalised_extension("a.Jpeg"), ".jpeg");
}

TEST(NameNormalisation, RenameChoiceTable) {
  struct Case {
    bool asked, on, selftest;
    RenameChoice want;
  };
  // An unanswered question leads to asking, except in a self-test, where the files keep their
  // names instead. Once the user has answered, the switch alone decides, in a self-test too.
  for (const Case& c : std::vector<Case>{{false, true, false, RenameChoice::ask},
                                         {true, true, false, RenameChoice::rename},
                                         {true, false, false, RenameChoice::keep},
                                         {false, true, true, RenameChoice::keep},
                                         {true, false, true, RenameChoice::keep},
                                         {true, true, true, RenameChoice::rename}})
    EXPECT_EQ(rename_choice(c.asked, c.on, c.selftest), c.want) << c.asked << c.on << c.selftest;
}

TEST(NameNormalisation, RenamesNumbersAndNeverReplaces) {
  TempDir dir;
  // Each file contains its own old name, so reading it after the renaming shows which file ended
  // up under which name.
  for (const char* n : {"微信图片_1.PNG", "微信图片_2.png", "c.png", "other_only.png"}) write_file(dir / n, n);
  // Someone else's file already holds the bare name of the third item's target.
  write_file(dir / "20261020_支付宝账单_9元.png", "theirs");
  fs::create_directories(dir / "sub");
  write_file(dir / "sub" / "d.png", "d");
  std::vector<ShotItem> items = {
      shot((dir / "微信图片_1.PNG").string(), "20261018", "微信支付", 35),
      shot((dir / "微信图片_2.png").string(), "20261018", "微信支付", 35),
      shot((dir / "c.png").string(), "20261020", "支付宝", 9),
      shot((dir / "sub" / "d.png").string(), "20261018", "微信支付", 35),  // not directly in the folder
      shot((dir / "other_only.png").string(), "20261018", "微信支付", 1),
  };
  items[4].enabled = false;  // not in the layout: keeps its name
  // The pointers lead into the vector, which must not grow from here on. Renaming writes the new
  // paths through them.
  std::vector<ShotItem*> ptrs;
  for (ShotItem& i : items) ptrs.push_back(&i);
  EXPECT_TRUE(wants_normalising(items[0], dir.path()));
  const auto renamed = normalise_names(ptrs, dir.path());
  // Three of the five are renamed. The two payments share date, type and amount, so the second one
  // takes _2, and the third item takes _2 because of the foreign file.
  ASSERT_EQ(renamed.size(), 3u);
  EXPECT_EQ(fs::path(items[0].path).filename().string(), "20261018_微信账单_35元.png");
  EXPECT_EQ(fs::path(items[1].path).filename().string(), "20261018_微信账单_35元_2.png");
  EXPECT_EQ(fs::path(items[2].path).filename().string(), "20261020_支付宝账单_9元_2.png");
  EXPECT_EQ(read_file(items[0].path), "微信图片_1.PNG");
  EXPECT_EQ(read_file(items[1].path), "微信图片_2.png");
  EXPECT_EQ(read_file(dir / "20261020_支付宝账单_9元.png"), "theirs");
  EXPECT_EQ(items[3].path, (dir / "sub" / "d.png").string());
  EXPECT_TRUE(fs::exists(dir / "other_only.png"));
  EXPECT_EQ(renamed[0].first, (dir / "微信图片_1.PNG").string());
  for (const ShotItem& i : items) EXPECT_FALSE(wants_normalising(i, dir.path())) << i.path;
  // A rescan renames nothing, and a numbered name whose bare name is taken stays numbered.
  EXPECT_TRUE(normalise_names(ptrs, dir.path()).empty());
  // Once the bare name is free again the numbered file takes it.
  fs::remove(dir / "20261020_支付宝账单_9元.png");
  const auto again = normalise_names(ptrs, dir.path());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(fs::path(items[2].path).filename().string(), "20261020_支付宝账单_9元.png");
}

TEST(NameNormalisation, NonUtf8NameRenamedByItsBytes) {
  TempDir dir;
  // The bytes FF and FE cannot occur in valid UTF-8, so the path has to be handled as raw bytes.
  // The underscore ends the second hex escape.
  const fs::path odd = dir / "\xff\xfe_raw.png";
  write_file(odd, "raw");
  ShotItem item = shot(odd.string(), "20261018", "", 5);
  // With no date, type or amount and an unreadable stem, the prefix comes out empty, and an empty
  // prefix means that the file keeps its name.
  ShotItem keep = shot((dir / "\xfe\xff.png").string(), "", "", 0);
  write_file(keep.path, "keep");
  const auto renamed = normalise_names({&item, &keep}, dir.path());
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(fs::path(item.path).filename().string(), "20261018_5元.png");
  EXPECT_EQ(read_file(item.path), "raw");
  EXPECT_FALSE(fs::exists(odd));
  EXPECT_TRUE(fs::exists(keep.path));
}

TEST(NameNormalisation, NoFreeNumberKeepsTheFile) {
  TempDir dir;
  write_file(dir / "x.png", "x");
  write_file(dir / "20261018_5元.png", "0");
  // Numbering starts at 2 because the bare name counts as the first. With the bare name and every
  // number up to the limit taken, the search must give up and leave the file where it is.
  for (int n = 2; n <= NAME_NUMBER_MAX; ++n) write_file(dir / ("20261018_5元_" + std::to_string(n) + ".png"), "n");
  ShotItem item = shot((dir / "x.png").string(), "20261018", "", 5);
  EXPECT_TRUE(normalise_names({&item}, dir.path()).empty());
  EXPECT_EQ(read_file(dir / "x.png"), "x");
  EXPECT_EQ(read_file(dir / "20261018_5元.png"), "0");
}

}  // namespace
}  // namespace velmora
