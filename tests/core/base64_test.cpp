/*
 * Checks that decoding undoes encoding for lengths that leave 0, 1 and 2 bytes over after groups
 * of three, and that malformed text gives no result.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Base64, RoundTripAndBadText) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 256u}) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << n;
  }
  EXPECT_EQ(base64_encode({'a', 'b'}), "YWI=");
  EXPECT_FALSE(base64_decode("abc"));
  EXPECT_FALSE(base64_decode("a$c="));
}

}  // namespace
}  // namespace velmora
