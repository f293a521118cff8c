#include "core/records.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Records, CropBoxOfDegenerateRectHasOnePixel) {
  ShotItem it;
  it.width = 100;
  it.height = 100;
  it.rect = RatioRect{0.2, 0.3, 0.2, 0.3};
  EXPECT_EQ(*it.crop_box_px(), (PixelBox{20, 30, 21, 31}));
}

}  // namespace
}  // namespace velmora
