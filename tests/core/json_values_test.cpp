/*
 * Checks that a JSON value counts as a rectangle when it is an array of four finite numbers, and
 * that the other shapes tried here give an empty optional.
 */
#include "core/json_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

using Json = nlohmann::ordered_json;

TEST(JsonValues, FourNumbersReadsStoredRectanglesOnly) {
  struct Row {
    const char* name;
    Json value;
    bool present;
  };
  // JSON integers are accepted beside fractions, but the text "0.2" is not converted, unlike the
  // numeric text that coerce takes for a single field.
  const Row rows[] = {
      {"four numbers", Json::array({0.1, 0, 1, 0.5}), true},
      {"three numbers", Json::array({0.1, 0.2, 0.3}), false},
      {"a text among them", Json::array({0.1, "0.2", 0.3, 0.4}), false},
      {"not an array", Json::object({{"x", 1}}), false},
      {"null", Json(), false},
      {"infinity", Json::array({0, 0, 1, std::numeric_limits<double>::infinity()}), false},
  };
  for (const Row& row : rows) EXPECT_EQ(four_numbers(row.value).has_value(), row.present) << row.name;
  EXPECT_EQ(*four_numbers(Json::array({0.1, 0, 1, 0.5})), (std::array<double, 4>{0.1, 0, 1, 0.5}));
}

}  // namespace
}  // namespace velmora
