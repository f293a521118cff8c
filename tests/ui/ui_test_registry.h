// The window test classes, each registered once by VELMORA_UI_TEST in its own file.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

struct UiTestEntry {
  std::string name;
  std::function<QObject*()> make;
};

inline std::vector<UiTestEntry>& ui_test_registry() {
  static std::vector<UiTestEntry> entries;
  return entries;
}

struct UiTestRegistration {
  UiTestRegistration(const char* name, std::function<QObject*()> make) {
    ui_test_registry().push_back({name, std::move(make)});
  }
};

}  // namespace velmora

#define VELMORA_UI_TEST(Class) \
  static const ::velmora::UiTestRegistration Class##_registration(#Class, [] { return new Class(); });
