/*
 * Checks how parse_path_data splits the path string into commands, each a letter with its numbers.
 * Damage raises no error: the commands read before it are kept, so a broken path is still drawn as
 * far as it goes.
 */
#include "ofd/ofd_path_data.h"

#include <gtest/gtest.h>

namespace velmora::ofd {
namespace {

TEST(OfdPathData, CommandsAndTheirNumbers) {
  struct Row {
    const char* name;
    const char* data;
    std::vector<PathCommand> want;
  };
  // Each letter fixes how many numbers must follow: two for M and L, four for Q, six for B, seven
  // for A and none for C. In "L 1 1 L 2" the last command has one number of two and is dropped. An
  // unknown letter also ends reading, since its count is not known, so the valid "L 2 2" after Z
  // is lost too.
  const std::vector<Row> rows = {
      {"a line", "M 0 0.2 L 73 0.2 ", {{'M', {0, 0.2}}, {'L', {73, 0.2}}}},
      {"start reads as move", "S 1 2 L 3 4 C", {{'M', {1, 2}}, {'L', {3, 4}}, {'C', {}}}},
      {"cubic and quadratic curves", "M 0 0 B 1 2 3 4 5 6 Q 7 8 9 10",
       {{'M', {0, 0}}, {'B', {1, 2, 3, 4, 5, 6}}, {'Q', {7, 8, 9, 10}}}},
      {"an arc with its flags", "M 0 0 A 5 5 0 0 1 10 0", {{'M', {0, 0}}, {'A', {5, 5, 0, 0, 1, 10, 0}}}},
      {"a letter touching its number", "M0 0L5 5", {{'M', {0, 0}}, {'L', {5, 5}}}},
      {"exponents are numbers", "M 1e1 2E-1", {{'M', {10, 0.2}}}},
      {"a damaged tail loses only itself", "M 0 0 L 1 1 L 2", {{'M', {0, 0}}, {'L', {1, 1}}}},
      {"an unknown command ends reading", "M 0 0 Z 1 1 L 2 2", {{'M', {0, 0}}}},
      {"a bad number ends reading", "M 0 0 L x 1", {{'M', {0, 0}}}},
      {"nothing", "", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_path_data(row.data), row.want) << row.name;
}

TEST(OfdPathData, ReadingStopsAtTheCommandLimit) {
  std::string data;
  for (int i = 0; i < 100; ++i) data += "L 1 1 ";
  // The other 90 commands are dropped without an error, which bounds the memory a long string can
  // claim.
  EXPECT_EQ(parse_path_data(data, 10).size(), 10u);
}

}  // namespace
}  // namespace velmora::ofd
