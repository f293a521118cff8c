// Test fixture: each test starts without a scan cache file and with the cache not yet loaded,
// and leaves none behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "pipeline/scan_cache.h"

namespace velmora::testing {

class FreshScanCache : public ::testing::Test {
protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove(scan_cache_file(), ec);
    load_scan_cache().forget();
  }
  void TearDown() override { SetUp(); }
};

}  // namespace velmora::testing
