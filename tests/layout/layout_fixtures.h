// Small item and configuration builders shared by the layout tests.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace velmora::testing {

/// An enabled item with a full-image crop of the given pixel size, named "<name>.png".
inline ShotItem shot(const std::string& name, int width, int height, int group = 0) {
  ShotItem it;
  it.path = "/in/" + name + ".png";
  it.width = width;
  it.height = height;
  it.rect = RatioRect{0.0, 0.0, 1.0, 1.0};
  it.group = group;
  return it;
}

/// A high-resolution portrait phone crop (aspect 0.712).
inline ShotItem portrait(int n, int group = 0) {
  char name[32];
  std::snprintf(name, sizeof name, "p%03d", n);
  return shot(name, 1424, 2000, group);
}

/// A landscape crop (aspect 2).
inline ShotItem landscape(int n, int group = 0) {
  char name[32];
  std::snprintf(name, sizeof name, "w%03d", n);
  return shot(name, 2000, 1000, group);
}

inline std::vector<ShotItem> portraits(int count, int group = 0) {
  std::vector<ShotItem> out;
  for (int i = 0; i < count; ++i) out.push_back(portrait(i, group));
  return out;
}

}  // namespace velmora::testing
