/*
 * Checks the store of read amounts, an AmountCache in memory and a JSON file on disk, which
 * save_cache and load_cache carry entries between. The disk tests give each case its own temporary
 * folder and compare the file's text or the loaded object with what went in. Loading must turn a
 * missing or unusable file into an empty object, and a failed save must report itself without
 * throwing. The memory tests cover replacing, partly updating and clearing entries, and use from
 * several threads at once.
 */
#include "fields/amount_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/json_values.h"
#include "test_support.h"

namespace velmora {
namespace {

using testing::TempDir;
using testing::read_file;
using testing::write_file;

// VELMORA_APP_SUPPORT must be set before this runs: std::getenv gives null for an unset variable,
// and a path cannot be built from null.
TEST(AmountCache, FileLivesInAppSupport) {
  EXPECT_EQ(amount_cache_file().filename(), "amount_cache.json");
  EXPECT_EQ(amount_cache_file().parent_path(), std::filesystem::path(std::getenv("VELMORA_APP_SUPPORT")));
}

TEST(AmountCache, TolerantLoad) {
  TempDir dir;
  struct Row {
    const char* name;
    std::optional<std::string> content;
  };
  const std::vector<Row> rows = {
      {"missing file", std::nullopt},
      {"empty file", ""},
      {"not JSON", "{oops"},
      {"an array", "[1, 2]"},
      {"a number", "12"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / (std::string(row.name) + ".json");
    // Only the missing-file row has no content, so its path is never created; the empty-file row
    // writes a file of zero bytes.
    if (row.content) write_file(path, *row.content);
    const Json got = load_cache(path);
    EXPECT_TRUE(got.is_object());
    EXPECT_TRUE(got.empty());
  }
}

TEST(AmountCache, SaveWritesOneLineOfUtf8AndLoadsBack) {
  TempDir dir;
  const auto path = dir / "amount_cache.json";
  AmountCache cache;
  cache.put("ocr13:a", Json::object({{"value", 35.0}, {"text", "-35.00"}, {"merchant", "和味小馆"}}));
  cache.put("ocr13:b", Json::object({{"value", 1.0}}));
  save_cache(cache, path);
  const std::string text = read_file(path);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("和味小馆"), std::string::npos);
  const Json back = load_cache(path);
  EXPECT_EQ(back, cache.snapshot());
  EXPECT_EQ(back.begin().key(), "ocr13:a");
}

TEST(AmountCache, SaveKeepsTheNewest3000WhenAbove4000) {
  TempDir dir;
  Json entries = Json::object();
  // One entry over the limit of 4000. Keeping 3000 of 4001 drops the first 1001, k0 to k1000, so
  // the loaded object begins at k1001 and still ends with k4000.
  for (int i = 0; i < 4001; ++i) entries["k" + std::to_string(i)] = Json::object({{"value", 1.0}});
  save_cache(entries, dir / "c.json");
  const Json back = load_cache(dir / "c.json");
  EXPECT_EQ(back.size(), 3000u);
  EXPECT_EQ(back.begin().key(), "k1001");
  EXPECT_TRUE(back.contains("k4000"));

  // Exactly 4000 entries is not above the limit, so nothing is trimmed.
  entries.erase("k0");
  save_cache(entries, dir / "d.json");
  EXPECT_EQ(load_cache(dir / "d.json").size(), 4000u);
}

TEST(AmountCache, FailedSaveKeepsThePreviousFileAndDoesNotThrow) {
  TempDir dir;
  const auto path = dir / "c.json";
  write_file(path, R"({"old": {"value": 1.0}})");
  // An ordinary file stands where the save needs a folder, so no path below it can be created and
  // the write must fail.
  write_file(dir / "blocker", "x");
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(save_cache(Json::object({{"k", 1}}), dir / "blocker" / "c.json"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("保存金额缓存失败：", 0), 0u);
  EXPECT_EQ(read_file(path), R"({"old": {"value": 1.0}})");
}

TEST(AmountCache, ClearWritesAnEmptyObject) {
  TempDir dir;
  const auto path = dir / "c.json";
  write_file(path, R"({"old": {"value": 1.0}})");
  EXPECT_TRUE(clear_amount_cache(path));
  EXPECT_EQ(read_file(path), "{}");
  ::testing::internal::CaptureStdout();
  write_file(dir / "blocker", "x");
  EXPECT_FALSE(clear_amount_cache(dir / "blocker" / "c.json"));
  ::testing::internal::GetCapturedStdout();
}

TEST(AmountCache, ReplacedEntryKeepsItsPlaceAndUpdatesTouchOnlyNonEmptyFields) {
  AmountCache cache(parse_json(R"({"a": {"value": 1.0, "when": "2025-01-01"}, "b": 5})"));
  cache.put("a", Json::object({{"value", 2.0}, {"when", "2025-01-01"}}));
  EXPECT_EQ(cache.snapshot().begin().key(), "a");
  // The empty second field must leave the stored date alone, while the transaction number and
  // merchant are added.
  EXPECT_TRUE(cache.update_fields("a", "T1", "", "老王"));
  const Json a = *cache.get("a");
  EXPECT_EQ(a["txn"], "T1");
  EXPECT_EQ(a["when"], "2025-01-01");
  EXPECT_EQ(a["merchant"], "老王");
  EXPECT_FALSE(cache.update_fields("b", "T1", "", ""));  // not an object entry
  EXPECT_FALSE(cache.update_fields("zz", "T1", "", ""));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.get("a"));
}

TEST(AmountCache, NonObjectInputGivesAnEmptyCache) { EXPECT_EQ(AmountCache(Json::array({1})).size(), 0u); }

TEST(AmountCache, WorkersShareOneCache) {
  AmountCache cache;
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&cache, w] {
      for (int i = 0; i < 500; ++i) {
        const std::string key = "k" + std::to_string(i);
        cache.put(key + "_" + std::to_string(w), Json::object({{"value", 1.0}}));
        cache.get(key + "_0");
        // Worker 0 may not have stored this key yet, so the result is ignored. The final count
        // holds in any order: 4 workers times 500 distinct keys gives 2000.
        cache.update_fields(key + "_0", "T", "", "");
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(cache.size(), 2000u);
}

}  // namespace
}  // namespace velmora
