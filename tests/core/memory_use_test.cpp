/*
 * Checks that the resident size grows with written memory and that memory is released above a
 * budget but not below it.
 */
#include "core/memory_use.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace velmora {
namespace {

TEST(MemoryUse, ResidentBytesFollowTouchedMemory) {
  const std::size_t before = resident_bytes();
  ASSERT_GT(before, 0u);
  std::vector<char> block(64u << 20, 1);  // touched, so resident
  EXPECT_GE(resident_bytes(), before + (32u << 20));
  // Using the block after the measurement keeps it alive until then.
  EXPECT_EQ(block[block.size() / 2], 1);
}

TEST(MemoryUse, ReleasesOnlyAboveTheBudget) {
  EXPECT_FALSE(release_free_memory(std::size_t{1} << 50));
#ifdef __GLIBC__
  EXPECT_TRUE(release_free_memory(0));
#endif
}

}  // namespace
}  // namespace velmora
