/*
 * Checks the data records and the project file that stores them. The first tests cover values
 * worked out from one record, such as the crop box, aspect, page size and scale limits. The later
 * ones read damaged or partial JSON, where a bad value falls back by itself and leaves its
 * neighbours intact, and then send a whole project through a file and compare it with the
 * original.
 */
#include "core/records.h"

#include <gtest/gtest.h>

#include "core/field_table.h"
#include "core/project_file.h"
#include "test_support.h"

namespace velmora {
namespace {

TEST(Records, CropBoxAndAspect) {
  struct Row {
    const char* name;
    RatioRect rect;
    int w, h, rotate;
    PixelBox box;
    double aspect;
  };
  // In the first row both edges fall on 20 and 30, so the far edges are pushed out by one pixel.
  // In the last row 0.125 * 4 = 0.5 rounds to 0 and 0.375 * 4 = 1.5 rounds to 2, giving a box 2
  // wide and 10 tall, and an aspect of 0.2.
  const Row rows[] = {
      {"degenerate rect still has one pixel", {0.2, 0.3, 0.2, 0.3}, 100, 100, 0, {20, 30, 21, 31}, 1.0},
      {"ratios outside 0..1 are clamped", {-0.5, 0.0, 1.5, 1.0}, 300, 100, 0, {0, 0, 300, 100}, 3.0},
      {"turned by 270 gives the reciprocal", {0, 0, 1, 1}, 300, 100, 270, {0, 0, 300, 100}, 1.0 / 3},
      {"halves round to even", {0.125, 0, 0.375, 1}, 4, 10, 0, {0, 0, 2, 10}, 0.2},
  };
  for (const auto& r : rows) {
    ShotItem it;
    it.width = r.w;
    it.height = r.h;
    it.rect = r.rect;
    it.rotate_deg = r.rotate;
    EXPECT_EQ(*it.crop_box_px(), r.box) << r.name;
    EXPECT_NEAR(it.aspect(), r.aspect, 1e-9) << r.name;
  }
  ShotItem none;
  EXPECT_FALSE(none.crop_box_px());
  // With no size and no rectangle there is nothing to divide, so a fixed aspect of 0.6 is
  // returned.
  EXPECT_DOUBLE_EQ(none.aspect(), 0.6);
}

TEST(Records, PageMmOfUnknownNameIsA4) {
  LayoutConfig l;
  l.page = "nonsense";
  EXPECT_EQ(l.page_mm(), (std::pair<double, double>{210, 297}));
  l.page = "Letter (216×279)";
  // The label shows rounded millimetres, while the size used for layout is the exact 215.9 by
  // 279.4, so the name must not be parsed for it.
  EXPECT_EQ(l.page_mm(), (std::pair<double, double>{215.9, 279.4}));
}

TEST(Records, ClampItemScale) {
  // Results are held between 0.12 and 2.0. Text that reads as a number is accepted, and other text
  // gives the fallback passed as the second argument.
  EXPECT_DOUBLE_EQ(clamp_item_scale(Json(5)), 2.0);
  EXPECT_DOUBLE_EQ(clamp_item_scale(Json(0.01)), 0.12);
  EXPECT_DOUBLE_EQ(clamp_item_scale(Json("x"), 0.7), 0.7);
  EXPECT_DOUBLE_EQ(clamp_item_scale(Json("1.5")), 1.5);
}

TEST(Records, LayoutTolerantReadAndNormalisation) {
  const Json map = Json::parse(R"({
    "zone_align_step": [0, 9, 3], "zone_align_from": ["left"], "zone_scale": [1.2],
    "cols": "3", "rows": 2.9, "max_rows": "x", "gap_x": "2.5", "page_merged": [1, "a"],
    "zone_names": ["A"], "border_color": [1, 2, 3], "title": ["list"], "unknown": 1, "frame_align": {"0:1": "left"}
  })");
  const LayoutConfig l = LayoutConfig::from_dict(map);
  // Both 0 and 9 become 5, and the third entry is dropped because the list has a fixed length of
  // two.
  EXPECT_EQ(l.zone_align_step, (std::vector<int>{5, 5}));
  // A list that is too short is filled up: here the missing second entry becomes "_", and in
  // zone_scale below the missing ones become 1.0.
  EXPECT_EQ(l.zone_align_from, (std::array<std::string, 2>{"left", "_"}));
  EXPECT_EQ(l.zone_scale, (std::vector<double>{1.2, 1.0, 1.0, 1.0}));
  EXPECT_EQ(l.cols, 3);
  EXPECT_EQ(l.rows, 2);
  EXPECT_EQ(l.max_rows, 3) << "a bad value keeps its default";
  EXPECT_DOUBLE_EQ(l.gap_x, 2.5);
  EXPECT_TRUE(l.page_merged.empty()) << "a list with a bad element keeps its default";
  EXPECT_EQ(l.zone_names[0], "A");
  // One stored name replaces the first entry alone; the second keeps its default.
  EXPECT_EQ(l.zone_names[1], "下框");
  EXPECT_EQ(l.border_color, (Rgb{1, 2, 3}));
  EXPECT_EQ(l.title, "");
  EXPECT_EQ(l.frame_align["0:1"], "left");
  // A value that is not an object at all gives a default record and no error.
  EXPECT_EQ(LayoutConfig::from_dict(Json::array()), LayoutConfig{});
  EXPECT_EQ(CropConfig::from_dict(Json("x")), CropConfig{});
}

TEST(Records, ResetSessionLayout) {
  LayoutConfig l;
  l.page_merged = {1};
  l.frozen_frames = {0, 0, 2, 2};
  l.max_pages = 3;
  l.blank_pages = 2;
  l.zone_align = {"left", "right"};
  l.zone_scale = {1.5, 1.5, 1.5, 1.5, 1.5};
  l.frame_align["0:0"] = "top";
  l.cols = 4;
  reset_session_layout(l);
  EXPECT_TRUE(l.page_merged.empty());
  EXPECT_TRUE(l.frozen_frames.empty());
  EXPECT_EQ(l.max_pages + l.blank_pages, 0);
  EXPECT_EQ(l.zone_align, (std::array<std::string, 2>{"center", "center"}));
  // The list keeps its five entries and each goes back to 1.0, so a reset does not change the
  // number of zones.
  EXPECT_EQ(l.zone_scale, std::vector<double>(5, 1.0));
  EXPECT_TRUE(l.frame_align.empty());
  EXPECT_EQ(l.cols, 4) << "lasting preferences stay";
}

// Builds a project with values that are easy to lose on the way through a file: non-ASCII text,
// optional fields that are set in one item and absent in the other, and free-form JSON.
Project sample_project() {
  Project p;
  p.src_dir = "/tmp/源";
  p.out_dir = "/tmp/out";
  p.pdf_name = "报销";
  p.crop.ink_tol = 30;
  p.layout.zone_scale = {1.1, 0.9, 1.0, 1.0, 1.3};
  p.layout.frame_align["1:0"] = "left";
  p.layout.template_area = {10, 20, 100, 150};
  ShotItem a;
  a.path = "/tmp/源/a.png";
  a.width = 1080;
  a.height = 2340;
  a.rect = RatioRect{0.1, 0.2, 0.9, 0.8};
  a.slot_hint = 7;
  a.pin_frame = PinFrame{1, 0, 2};
  a.amount = 35.5;
  a.signed_ = -35.5;
  // The top bit is set, so the value is above the signed 64-bit range and a double could not hold
  // it exactly. The round trip fails if it is stored as either.
  a.phash = 0xFEDCBA9876543210ULL;
  a.merchant = "瑞幸咖啡";
  ShotItem b;
  b.path = "/tmp/源/b.jpg";
  b.enabled = false;
  b.note = "读取失败：x";
  p.items = {a, b};
  p.ai_profile = Json::object({{"k", 1}});
  p.ai_history = Json::array({Json::object({{"x", "y"}})});
  return p;
}

TEST(ProjectFile, SaveLoadRoundTrip) {
  testing::TempDir dir;
  const Project p = sample_project();
  save_project(p, dir / "p.vmproj.json");
  const Project q = load_project(dir / "p.vmproj.json");
  EXPECT_EQ(p, q);
  const std::string text = testing::read_file(dir / "p.vmproj.json");
  EXPECT_NE(text.find("\"报销\""), std::string::npos) << "non-ASCII is written as is";
  // An opening brace, a line break and two spaces take up four characters, so offset 4 means that
  // version is the first key.
  EXPECT_EQ(text.find("\"version\": 1"), 4u) << text.substr(0, 40);
  // The member is called signed_ because signed is a C++ keyword; the file uses the plain word.
  EXPECT_NE(text.find("\"signed\": -35.5"), std::string::npos);
}

TEST(ProjectFile, TolerantRead) {
  const Json map = Json::parse(R"({
    "src_dir": null, "pdf_name": "", "items": [
      {"width": 3},
      {"path": null},
      {"path": "/x/a.png", "rect": null, "width": "x", "height": 5, "bogus": 1, "slot_hint": 2},
      7
    ], "ai_profile": [], "crop": {"ink_tol": "40"}
  })");
  const Project p = Project::from_dict(map);
  EXPECT_EQ(p.src_dir, "");
  EXPECT_EQ(p.pdf_name, "") << "a stored empty name stays empty";
  EXPECT_EQ(Project::from_dict(Json::object()).pdf_name, "Orvelle");
  // One of the four entries survives. The others have no path, a null path, or are a number and
  // not an object.
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].path, "/x/a.png");
  EXPECT_FALSE(p.items[0].rect);
  // The unreadable width leaves 0 without costing the item its other fields, so height and
  // slot_hint below are still read.
  EXPECT_EQ(p.items[0].width, 0);
  EXPECT_EQ(p.items[0].height, 5);
  EXPECT_EQ(p.items[0].slot_hint, 2);
  // The stored value was an array; it is replaced by an object so that later code can look up keys
  // in it.
  EXPECT_TRUE(p.ai_profile.is_object());
  EXPECT_EQ(p.crop.ink_tol, 40);
}

TEST(ProjectFile, MissingOrBrokenFileIsAnError) {
  testing::TempDir dir;
  EXPECT_THROW(load_project(dir / "none.json"), std::runtime_error);
  testing::write_file(dir / "bad.json", "{not json");
  // The JSON library's parse error is not a std::runtime_error, so loading has to turn it into one
  // for this to pass.
  EXPECT_THROW(load_project(dir / "bad.json"), std::runtime_error);
}

}  // namespace
}  // namespace velmora
