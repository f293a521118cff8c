/*
 * Covers the choice of a CJK font face, the opening of fonts and the measuring of text. A face is
 * searched for once and the result is shared by the threads, while opened fonts are cached per
 * thread and size. Measuring must therefore give the same width on any thread, and must still work
 * with the built-in font or with no font at all. Some tests need particular fonts on the machine
 * and skip themselves when these are absent.
 */
#include "output/cjk_fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// A .ttc file holds several faces, so path and index together name a font; the width tests depend
// on this exact pair.
const FontFace NOTO_SC{"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2};

bool have_noto() { return std::filesystem::exists(NOTO_SC.path); }

TEST(CjkFonts, SearchListKeepsTheMacFilesFirstThenLinuxOnes) {
  const auto list = cjk_font_candidates();
  ASSERT_GE(list.size(), 12u);
  EXPECT_EQ(list[0], (FontFace{"/System/Library/Fonts/PingFang.ttc", 0}));
  EXPECT_EQ(list[1], (FontFace{"/System/Library/Fonts/PingFang.ttc", 1}));
  EXPECT_EQ(list[7], (FontFace{"/System/Library/Fonts/Supplemental/Songti.ttc", 3}));
  EXPECT_EQ(list[8], NOTO_SC);
}

TEST(CjkFonts, CandidatesThatDoNotOpenArePassedOver) {
  if (!have_noto()) GTEST_SKIP() << "Noto Sans CJK is not installed";
  struct Row {
    const char* name;
    std::vector<FontFace> candidates;
    std::optional<FontFace> expected;
  };
  // The unusable candidate comes first in the first three rows, so a search that stopped at a
  // failure would return nothing instead of the second entry.
  const Row rows[] = {
      {"missing file", {{"/nonexistent/font.ttc", 0}, NOTO_SC}, NOTO_SC},
      {"face index past the collection", {{NOTO_SC.path, 99}, NOTO_SC}, NOTO_SC},
      {"file that is not a font", {{"/etc/hostname", 0}, NOTO_SC}, NOTO_SC},
      {"nothing usable", {{"/nonexistent/a.ttf", 0}}, std::nullopt},
      {"empty list", {}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(first_usable_face(row.candidates), row.expected);
  }
}

TEST(CjkFonts, FaceIsResolvedOnceAcrossThreads) {
  std::vector<std::optional<FontFace>> seen(6);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it while threads start. Each
  // thread writes its own element, so the vector needs no lock.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = cjk_font_path(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(cjk_font_path(), seen[0]);
  // Seven calls were made by now, six of them concurrent, and the counter must still show a single
  // search.
  EXPECT_EQ(cjk_font_searches(), 1);
  ASSERT_TRUE(seen[0].has_value()) << "this machine has CJK fonts, one must be found";
  const auto fc = fontconfig_cjk_face();
  ASSERT_TRUE(fc.has_value());
  EXPECT_TRUE(std::filesystem::exists(fc->path));
}

TEST(CjkFonts, WithoutAFaceTheDefaultFontServes) {
  for (const std::optional<FontFace>& face :
       {std::optional<FontFace>{}, std::optional<FontFace>{FontFace{"/nonexistent/font.ttc", 0}}}) {
    const auto font = open_font(face, 24);
    ASSERT_TRUE(font.has_value());
    EXPECT_TRUE(font->builtin);
    EXPECT_EQ(font->pixel_size, 24);
    EXPECT_GT(text_width("Total 12.50", font), 0);
  }
  // A pixel size of 0 gives no font, even though the built-in one needs no file.
  EXPECT_FALSE(open_font(std::nullopt, 0).has_value());
}

TEST(CjkFonts, GetFontIsCachedPerThreadBySize) {
  const auto a = get_font(40);
  const auto b = get_font(40);
  const auto c = get_font(41);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_NE(a->get(), c->get());
  EXPECT_FALSE(a->builtin);
  // Only the address leaves the thread. It is compared later but never dereferenced, as the font
  // belongs to a thread that has ended.
  cairo_scaled_font_t* other = nullptr;
  int other_width = 0;
  std::thread([&] {
    const auto f = get_font(40);
    other = f->get();
    other_width = text_width("报销合计 ¥1,234.50", f);
  }).join();
  EXPECT_NE(other, a->get()) << "each thread opens its own face";
  EXPECT_EQ(other_width, text_width("报销合计 ¥1,234.50", a));
}

TEST(CjkFonts, TextWidths) {
  if (cjk_font_path() != NOTO_SC) GTEST_SKIP() << "widths below are those of Noto Sans CJK SC";
  const auto font = get_font(100);
  struct Row {
    const char* name;
    std::string text;
    int expected;
  };
  const Row rows[] = {
      {"empty text", "", 0},
      {"two ideographs are two ems", "中文", 200},
      {"ideographic full stop is one em", "。", 100},
      {"invalid UTF-8 is measured as replacement characters", "\xFF", text_width("\xEF\xBF\xBD", font)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(text_width(row.text, font), row.expected);
  }
  EXPECT_LT(text_width("1", font), text_width("11", font));
  EXPECT_EQ(text_width("", std::nullopt), 0);
  // Characters are counted, not bytes: "ab中" has 5 bytes but 3 characters, so 3 × 8 = 24.
  EXPECT_EQ(text_width("ab中", std::nullopt), 24) << "8 px per character without a font";
  // Widths follow the size: unhinted advances scale linearly.
  EXPECT_NEAR(text_width("付款凭证 · 校验页", get_font(62)) * 2.0, text_width("付款凭证 · 校验页", get_font(124)), 2);
}

TEST(CjkFonts, ManyThreadsMeasureTheSame) {
  const std::string text = "微信支付 2024-05-01 合计 ¥88.00";
  const int expected = text_width(text, get_font(67));
  // No width is negative, so a slot still at -1 would reveal a thread that stored nothing.
  std::vector<int> got(8, -1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      int w = 0;
      for (int round = 0; round < 50; ++round) w = text_width(text, get_font(67));
      got[i] = w;
    });
  for (auto& t : threads) t.join();
  for (int w : got) EXPECT_EQ(w, expected);
}

}  // namespace
}  // namespace velmora
