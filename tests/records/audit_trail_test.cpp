/*
 * Checks the audit record written for each export and the digests it is built from. log_export
 * hashes the output file, lists the sources with their combined fingerprint, appends the record as
 * one JSON line to audit.jsonl and returns it together with a flag that tells whether the writing
 * worked. Tests that write first point the app-support folder into a temporary directory and then
 * read the file back line by line.
 */
#include "records/audit_trail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/atomic_output.h"
#include "core/json_values.h"
#include "core/locations.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The published SHA-256 digests of the three bytes abc and of empty input. Files with just this
// content let the tests compare with fixed values.
const std::string SHA_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string SHA_EMPTY = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Points the app-support folder somewhere else for one test.
class AppSupportAt {
public:
  // The old value is read in the initializer, before the body replaces it. The other order would
  // lose it.
  explicit AppSupportAt(const fs::path& where) : old_(std::getenv("VELMORA_APP_SUPPORT")) {
    ::setenv("VELMORA_APP_SUPPORT", where.c_str(), 1);
  }
  // Tests declare this object after their TempDir, so it is destroyed first and the old folder is
  // set again before the temporary one goes away.
  ~AppSupportAt() { ::setenv("VELMORA_APP_SUPPORT", old_.c_str(), 1); }

private:
  std::string old_;
};

// A line break at the end adds no empty line, and a last line without one still counts. The size
// is therefore the number of records, finished or not.
std::vector<std::string> lines_of(const fs::path& file) {
  std::istringstream in(testing::read_file(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An item given a digest needs no file on disk, which is why made-up paths work.
ShotItem source(const std::string& path, std::int64_t size, const std::string& digest) {
  ShotItem item;
  item.path = path;
  item.size_bytes = size;
  item.digest = digest;
  return item;
}

TEST(Sha256File, KnownDigestsAndErrors) {
  testing::TempDir dir;
  testing::write_file(dir / "abc", "abc");
  testing::write_file(dir / "empty", "");
  EXPECT_EQ(sha256_file(dir / "abc"), SHA_ABC);
  EXPECT_EQ(sha256_file(dir / "empty"), SHA_EMPTY);
  // Errors give an empty string and not an exception, also for an empty path.
  EXPECT_EQ(sha256_file(dir / "missing"), "");
  EXPECT_EQ(sha256_file(""), "");
  EXPECT_EQ(sha256_file(dir.path()), "") << "a folder is not a file";
}

TEST(SourceFingerprint, OrderFreeAndSensitiveToEveryChange) {
  testing::TempDir dir;
  testing::write_file(dir / "c.png", "abc");
  // The third item has no digest, so its part of the fingerprint comes from the file c.png on
  // disk.
  const std::vector<ShotItem> base{source("/s/a.png", 10, "d1"), source("/s/b.png", 20, "d2"),
                                   source((dir / "c.png").string(), 3, "")};
  const std::string fp = source_fingerprint(base);
  EXPECT_EQ(fp.size(), 64u);
  const std::vector<ShotItem> reversed(base.rbegin(), base.rend());
  EXPECT_EQ(source_fingerprint(reversed), fp);

  // Each entry differs from base in one respect, so a failure names the property that the
  // fingerprint misses.
  struct Change {
    std::string name;
    std::vector<ShotItem> items;
  };
  std::vector<Change> changes;
  changes.push_back({"a file removed", {base[0], base[1]}});
  changes.push_back({"a file added", {base[0], base[1], base[2], source("/s/d.png", 1, "d4")}});
  auto moved = base;
  moved[0].path = "/s/moved/a.png";
  changes.push_back({"a file moved", moved});
  auto resized = base;
  resized[1].size_bytes = 21;
  changes.push_back({"a file resized", resized});
  auto altered = base;
  altered[1].digest = "d9";
  changes.push_back({"a file altered", altered});
  for (const auto& c : changes) EXPECT_NE(source_fingerprint(c.items), fp) << c.name;

  // abd is as long as abc, so path and size stay the same and just the content can change the
  // result.
  testing::write_file(dir / "c.png", "abd");
  EXPECT_NE(source_fingerprint(base), fp) << "a source without digest is hashed from its file";
}

TEST(SourceFingerprint, FeedsPathSizeAndDigestInPathOrder) {
  testing::TempDir dir;
  // The expected input spelled out: path, size and digest follow each other without separators,
  // sorted by path, and the size of -1 counts as 0. Hashing this file must give the same digest as
  // the two items in reverse order.
  testing::write_file(dir / "in", "/s/a.png5x/s/b.png0y");
  EXPECT_EQ(source_fingerprint(std::vector<ShotItem>{source("/s/b.png", -1, "y"), source("/s/a.png", 5, "x")}),
            sha256_file(dir / "in"));
  EXPECT_EQ(source_fingerprint(std::vector<ShotItem>{}), SHA_EMPTY);
  testing::write_file(dir / "bad", "/s/a.png0x");
  // The literal is split after \xff because the hex escape would otherwise take in the letter a
  // that follows.
  EXPECT_EQ(source_fingerprint(std::vector<ShotItem>{source("/s/\xff" "a.png", 0, "x")}), sha256_file(dir / "bad"))
      << "bytes that are not UTF-8 are dropped";
}

TEST(LogExport, RecordKeysInOrderAndChineseUnescaped) {
  testing::TempDir dir;
  AppSupportAt support(dir / "support");
  testing::write_file(dir / "out.pdf", "abc");
  testing::write_file(dir / "b.png", "abc");
  const std::vector<ShotItem> items{source("/s/a.png", 10, "0123456789abcdef0123456789abcdef"),
                                    source((dir / "b.png").string(), 0, "")};
  const AuditEntry entry = log_export(AUDIT_ACTION_PDF, (dir / "out.pdf").string(), items, -35.125, 3, "报销批次");
  EXPECT_TRUE(entry.written);
  EXPECT_EQ(audit_status_note(entry), "");

  const auto lines = lines_of(dir / "support" / "audit.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"batch\":\"报销批次\""), std::string::npos) << lines[0];
  const Json r = parse_json(lines[0]);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  // The keys must come in this order, which again relies on Json keeping the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "action", "batch", "pdf", "pdf_sha256", "pages", "count", "total",
                                            "source_fingerprint", "sources", "host"}));
  EXPECT_EQ(r["action"], "导出PDF");
  EXPECT_EQ(r["pdf_sha256"], SHA_ABC);
  EXPECT_EQ(r["pages"], 3);
  EXPECT_EQ(r["count"], 2);
  // -35.125 lies exactly halfway between two cents and is recorded as -35.12, not as -35.13.
  EXPECT_DOUBLE_EQ(r["total"].get<double>(), -35.12);
  EXPECT_EQ(r["source_fingerprint"], source_fingerprint(items));
  EXPECT_EQ(r["sources"][0], (Json{{"path", "/s/a.png"}, {"size", 10}, {"sha256", items[0].digest}}));
  // b.png came without a digest, so its content abc was hashed for the record.
  EXPECT_EQ(r["sources"][1]["sha256"], SHA_ABC);
  EXPECT_EQ(r["time"].get<std::string>().size(), 19u);
  // The returned record is the same as the one parsed from the file, so callers need not read the
  // file again.
  EXPECT_EQ(r, entry.record);
}

// A missing output file does not prevent the record. Its digest is left empty, as it is for a
// print without any output path.
TEST(LogExport, DeletedOutputHasEmptyDigest) {
  testing::TempDir dir;
  AppSupportAt support(dir / "support");
  const AuditEntry entry = log_export(AUDIT_ACTION_LEDGER, (dir / "gone.csv").string(), {}, 0.0, 0);
  EXPECT_TRUE(entry.written);
  EXPECT_EQ(entry.record["pdf_sha256"], "");
  EXPECT_EQ(log_export(AUDIT_ACTION_PRINT, "", {}, 0.0, 1).record["pdf_sha256"], "");
}

TEST(LogExport, UnwritableAppSupportIsReportedNotThrown) {
  testing::TempDir dir;
  // A plain file with the folder's name makes it impossible to create the folder or the audit file
  // in it.
  testing::write_file(dir / "support", "a file where the folder should be");
  AppSupportAt support(dir / "support");
  AuditEntry entry;
  EXPECT_NO_THROW(entry = log_export(AUDIT_ACTION_PDF, "", {}, 12.0, 1, "批次"));
  EXPECT_FALSE(entry.written);
  EXPECT_EQ(audit_status_note(entry), " · 审计记录未写入");
  EXPECT_EQ(entry.record["batch"], "批次") << "the record is returned all the same";
  EXPECT_EQ(testing::read_file(dir / "support"), "a file where the folder should be");
}

TEST(LogExport, RollsToTheNewestHalfPastTheLimit) {
  testing::TempDir dir;
  AppSupportAt support(dir / "support");
  const fs::path file = dir / "support" / "audit.jsonl";
  std::string text;
  // Fills the file to one line below the limit, so the first export reaches it exactly and the
  // second passes it.
  for (int i = 1; i <= MAX_AUDIT_LINES - 1; ++i) text += "{\"n\":" + std::to_string(i) + "}\n";
  testing::write_file(file, text);

  ASSERT_TRUE(log_export(AUDIT_ACTION_PDF, "", {}, 0.0, 1, "第5000行").written);
  EXPECT_EQ(lines_of(file).size(), 5000u) << "exactly at the limit nothing is cut";

  ASSERT_TRUE(log_export(AUDIT_ACTION_PDF, "", {}, 0.0, 1, "第5001行").written);
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 2500u);
  // Of 5001 lines the newest 2500 stay, so 2501 are dropped and the first one left is number 2502.
  // The record of the first export then stands last but one, at index 2498.
  EXPECT_EQ(lines.front(), "{\"n\":2502}");
  EXPECT_EQ(parse_json(lines[2498])["batch"], "第5000行");
  EXPECT_EQ(parse_json(lines.back())["batch"], "第5001行") << "newest last";
  EXPECT_TRUE(find_leftover_temp_files(file.parent_path()).empty());
}

TEST(LogExport, AnUnfinishedLastLineDoesNotSwallowTheRecord) {
  testing::TempDir dir;
  AppSupportAt support(dir / "support");
  const fs::path file = dir / "support" / "audit.jsonl";
  // The second line is cut off without a line break, as after an interrupted write. The new record
  // has to begin on a line of its own, which makes three lines.
  testing::write_file(file, "{\"n\":1}\n{\"half");
  ASSERT_TRUE(log_export(AUDIT_ACTION_PDF, "", {}, 0.0, 1, "新").written);
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(parse_json(lines[2])["batch"], "新");
}

}  // namespace
}  // namespace velmora
