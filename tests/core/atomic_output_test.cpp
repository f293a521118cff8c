#include "core/atomic_output.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(AtomicOutput, FailureLeavesOldFileAndNoTemp) {
  testing::TempDir dir;
  const fs::path target = dir / "ledger.csv";
  testing::write_file(target, "old bytes");
  EXPECT_THROW(atomic_output(target,
                             [](std::ostream& out) {
                               out << "half of the new";
                               throw std::runtime_error("disk full");
                             }),
               std::runtime_error);
  EXPECT_EQ(testing::read_file(target), "old bytes");
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());

  {
    AtomicFile f(target);
    f.write("partial");
    EXPECT_EQ(f.temp_path().extension(), ".csv") << "the temporary keeps the extension";
  }  // destroyed without commit
  EXPECT_EQ(testing::read_file(target), "old bytes");
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());

  EXPECT_THROW(atomic_save_path(target, [](const fs::path& p) { throw std::runtime_error("encoder failed"); }),
               std::runtime_error);
  EXPECT_EQ(testing::read_file(target), "old bytes");
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
}

TEST(AtomicOutput, WritesAndCreatesFolders) {
  testing::TempDir dir;
  const fs::path target = dir / "new" / "deep" / "a.json";
  atomic_write_text(target, "{}");
  EXPECT_EQ(testing::read_file(target), "{}");
  atomic_write_bytes(target, "second");
  EXPECT_EQ(testing::read_file(target), "second");
  atomic_save_path(dir / "img.png", [](const fs::path& p) { testing::write_file(p, "png"); });
  EXPECT_EQ(testing::read_file(dir / "img.png"), "png");
}

TEST(AtomicOutput, UnwritableFolderThrowsAndChangesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  testing::TempDir dir;
  testing::write_file(dir / "ro" / "a.txt", "keep");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_ANY_THROW(atomic_write_text(dir / "ro" / "a.txt", "new"));
  EXPECT_EQ(testing::read_file(dir / "ro" / "a.txt"), "keep");
}

TEST(UniqueNames, Paths) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", "");
  testing::write_file(dir / "a_2.pdf", "");
  EXPECT_EQ(unique_path(dir / "a.pdf"), dir / "a_3.pdf");
  EXPECT_EQ(unique_path(dir / "b.pdf"), dir / "b.pdf");
  fs::remove(dir / "a.pdf");
  EXPECT_EQ(unique_path(dir / "a.pdf"), dir / "a.pdf");
  testing::write_file(dir / "x.tar.gz", "");
  EXPECT_EQ(unique_path(dir / "x.tar.gz"), dir / "x.tar_2.gz");

  fs::create_directories(dir / "batch");
  testing::write_file(dir / "batch_2", "a file does not take a folder name");
  EXPECT_EQ(unique_dir(dir / "batch"), dir / "batch_2");
  EXPECT_EQ(unique_dir(dir / "other"), dir / "other");

  EXPECT_EQ(unique_in_dir(dir.path(), "x", "png", {"x.png"}), dir / "x_2.png");
  EXPECT_EQ(unique_in_dir(dir.path(), "y", ".png", {}), dir / "y.png");
}

TEST(UniqueNames, SafeStem) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"separators removed, blanks and dots stripped", " ../a:b ", "ab"},
      {"only dots", "...", "图"},
      {"empty", "", "图"},
      {"all nine unsafe characters", "a/\\:*?\"<>|b", "ab"},
      {"cut counts characters", std::string("报销报销报销"), "报销报"},
  };
  for (const auto& r : rows) {
    const std::size_t limit = std::string(r.name) == "cut counts characters" ? 3 : 40;
    EXPECT_EQ(safe_stem(r.in, limit), r.out) << r.name;
  }
}

}  // namespace
}  // namespace velmora
