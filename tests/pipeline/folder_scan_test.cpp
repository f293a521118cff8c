/*
 * Runs scan_folder, make_items, is_image_file and the digest functions against real files in a
 * temporary folder that each test fills for itself. The files hold a few bytes of text rather than
 * pictures, so selection here rests on names and places, not on content. The scan results are then
 * fed to existing_digests, which maps each digest to a path.
 */
#include "pipeline/folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Strips the temporary folder, whose path differs between runs, and sorts, so comparisons do not
// depend on scan order. Order has its own test below.
std::vector<std::string> relative_names(const std::vector<ShotItem>& items, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(fs::path(it.path).lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FolderScan, RecursionRules) {
  testing::TempDir dir;
  testing::write_file(dir / "a.PNG", "x");
  testing::write_file(dir / ".hidden.png", "x");
  testing::write_file(dir / "b.txt", "x");
  testing::write_file(dir / "x" / "c.jpg", "x");
  testing::write_file(dir / ".secret" / "d.jpg", "x");
  // The top folder holds an image, so Auto behaves like No and leaves out x/c.jpg. The hidden file
  // and the hidden folder stay out in all three modes, Yes included.
  EXPECT_EQ(relative_names(scan_folder(dir.path(), Recursion::Auto), dir.path()), std::vector<std::string>{"a.PNG"});
  EXPECT_EQ(relative_names(scan_folder(dir.path(), Recursion::No), dir.path()), std::vector<std::string>{"a.PNG"});
  EXPECT_EQ(relative_names(scan_folder(dir.path(), Recursion::Yes), dir.path()),
            (std::vector<std::string>{"a.PNG", "x/c.jpg"}));
}

TEST(FolderScan, AutoSearchesSubfoldersOfAnImagelessFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "notes.txt", "x");
  testing::write_file(dir / "m1" / "a.heic", "x");
  testing::write_file(dir / "m1" / "deep" / "b.webp", "x");
  testing::write_file(dir / ".cache" / "c.png", "x");
  // If the scan followed this link, the files of m1 would turn up a second time under link/.
  fs::create_directory_symlink(dir / "m1", dir / "link");
  EXPECT_EQ(relative_names(scan_folder(dir.path(), Recursion::Auto), dir.path()),
            (std::vector<std::string>{"m1/a.heic", "m1/deep/b.webp"}));
}

TEST(FolderScan, OrderSizesAndMissingFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "b.png", "12345");
  testing::write_file(dir / "a.jpg", "1");
  testing::write_file(dir / "中.pdf", "12");
  const auto items = scan_folder(dir.path(), Recursion::No);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name(), "a.jpg");
  EXPECT_EQ(items[1].name(), "b.png");
  EXPECT_EQ(items[2].name(), "中.pdf");
  EXPECT_EQ(items[1].size_bytes, 5);
  // Counted in seconds from 1970, 1e9 falls in 2001, so a file written just now must lie above it.
  EXPECT_GT(items[1].mtime, 1e9);
  EXPECT_TRUE(scan_folder(dir / "missing", Recursion::Yes).empty());
  EXPECT_TRUE(scan_folder("", Recursion::Auto).empty());

  // A path that cannot be read still yields an item, with a note and size 0, so the caller can
  // show the failure instead of losing the file.
  const auto gone = make_items({dir / "gone.png"});
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].note, "文件不可读");
  EXPECT_EQ(gone[0].size_bytes, 0);
}

TEST(FolderScan, SupportedExtensions) {
  for (const char* n : {"a.bmp", "a.GIF", "a.pdf", "a.HEIC", "a.webp", "a.png", "a.tiff", "a.tif", "a.jpg", "a.JPEG",
                        "a.heif", "a.jfif", "a.ofd", "a.OFD"})
    EXPECT_TRUE(is_image_file(n)) << n;
  // Only the last extension counts, which rules out a.png.bak, and a bare "png" has no dot and so
  // no extension.
  for (const char* n : {"a.txt", "png", "a.png.bak", "a.svg", ""}) EXPECT_FALSE(is_image_file(n)) << n;
}

TEST(FolderScan, Digests) {
  testing::TempDir dir;
  testing::write_file(dir / "a.png", "same bytes");
  testing::write_file(dir / "b.png", "same bytes");
  testing::write_file(dir / "empty.png", "");
  EXPECT_EQ(file_digest(dir / "a.png"), file_digest(dir / "b.png"));
  // An empty file still has a digest, which keeps it apart from the empty string returned for a
  // missing file or a folder.
  EXPECT_EQ(file_digest(dir / "empty.png"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(file_digest(dir / "none.png"), "");
  EXPECT_EQ(file_digest(dir.path()), "") << "a folder cannot be read as a file";

  const auto items = scan_folder(dir.path(), Recursion::No);
  const auto all = existing_digests(items);
  // Three files give two entries, because a.png and b.png share one digest.
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(file_digest(dir / "a.png")), (dir / "b.png").string()) << "a later item replaces the path";
  EXPECT_EQ(existing_digests(items, {1200}).size(), 0u);
  EXPECT_EQ(existing_digests(items, {0}).size(), 1u);
}

}  // namespace
}  // namespace velmora
