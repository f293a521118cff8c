// The freedesktop Trash: where files go, their info records, taken names, undo, and the places a
// file must never end up (a folder relative to the working directory).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "core/trash.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
  // A null value removes the variable for the length of the test. The old value is copied before
  // the change, because the pointer from getenv may not survive setenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // A variable that did not exist before is removed again and not left empty, since code can treat
  // the two differently.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

private:
  // Kept as a pointer and not copied, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Runs the test body from `dir` and returns to where it was.
class ScopedCwd {
public:
  // The old folder is saved before the body runs. Declare this after the TempDir, so that it is
  // destroyed first and the process has left the folder when the TempDir goes.
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

private:
  fs::path old_;
};

// A default-constructed iterator is the end iterator, so equality means there are no entries. A
// missing folder gives false, because the first test stops the iterator from being opened on it.
bool is_empty_dir(const fs::path& p) { return fs::is_directory(p) && fs::directory_iterator(p) == fs::directory_iterator(); }

TEST(Trash, PathIsPercentEncodedByteByByte) {
  struct Row {
    const char* name;
    std::string input, expected;
  } rows[] = {
      {"plain ASCII stays", "/home/u/pay_01-a.png", "/home/u/pay_01-a.png"},
      {"space and percent are escaped", "/tmp/a b/100%.png", "/tmp/a%20b/100%25.png"},
      {"Chinese is escaped as UTF-8 bytes", "/tmp/发票.png", "/tmp/%E5%8F%91%E7%A5%A8.png"},
      {"invalid UTF-8 bytes are escaped as they are", std::string("/tmp/\xff.png"), "/tmp/%FF.png"},
  };
  // Slashes stay as they are because they separate the parts of the path. Each byte of a Chinese
  // character is escaped on its own, so one character becomes three escapes, such as %E5%8F%91.
  for (const Row& r : rows) EXPECT_EQ(trash_path_encode(r.input), r.expected) << r.name;
}

TEST(Trash, HomeWithoutLocalShareGetsAPrivateTrashAndNothingLandsInTheWorkingFolder) {
  testing::TempDir dir;
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "cwd");
  testing::write_file(dir / "shots" / "微信 支付.png", "png bytes");
  ScopedEnv home("HOME", (dir / "home").c_str());
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedCwd cwd(dir / "cwd");

  std::tm tm{};
  // The year counts from 1900 and the month from 0, so 11 is December; -1 lets mktime work out
  // daylight saving. The time is taken as local, and so is DeletionDate in the record, so the
  // expected text does not depend on the zone.
  tm.tm_year = 2026 - 1900, tm.tm_mon = 11, tm.tm_mday = 18, tm.tm_hour = 9, tm.tm_min = 5, tm.tm_sec = 7, tm.tm_isdst = -1;
  const TrashResult r = move_to_trash(dir / "shots" / "微信 支付.png", std::mktime(&tm));
  ASSERT_TRUE(r.moved) << r.reason;

  const fs::path trash = dir / "home" / ".local" / "share" / "Trash";
  EXPECT_EQ(r.in_trash, trash / "files" / "微信 支付.png");
  // The suffix is added to the full file name, extension included, so the record can be found from
  // the name in files.
  EXPECT_EQ(r.info_file, trash / "info" / "微信 支付.png.trashinfo");
  EXPECT_FALSE(fs::exists(dir / "shots" / "微信 支付.png"));
  EXPECT_EQ(testing::read_file(r.in_trash), "png bytes");
  struct stat st {};
  ASSERT_EQ(::stat(trash.c_str(), &st), 0);
  // The mask leaves the permission bits. 0700 keeps other users out of the deleted files.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(testing::read_file(r.info_file),
            "[Trash Info]\nPath=" + trash_path_encode((dir / "shots" / "微信 支付.png").string()) +
                "\nDeletionDate=2026-12-18T09:05:07\n");
  // These bytes are written out by hand, so the check does not lean on trash_path_encode as the
  // one above does.
  EXPECT_NE(testing::read_file(r.info_file).find("%E5%BE%AE%E4%BF%A1%20"), std::string::npos);
  EXPECT_TRUE(is_empty_dir(dir / "cwd")) << "nothing may be made relative to the working folder";
}

TEST(Trash, XdgDataHomeHoldsTheTrashAndARelativeOneIsIgnored) {
  testing::TempDir dir;
  testing::write_file(dir / "a.png", "a");
  testing::write_file(dir / "b.png", "b");
  fs::create_directories(dir / "cwd");
  ScopedEnv home("HOME", (dir / "home").c_str());
  ScopedCwd cwd(dir / "cwd");
  {
    // The inner block ends before the next guard on the same variable is made, so that guard saves
    // the original value and not this one.
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    EXPECT_EQ(move_to_trash(dir / "a.png").in_trash, dir / "data" / "Trash" / "files" / "a.png");
  }
  ScopedEnv data("XDG_DATA_HOME", "relative/data");
  // A relative XDG_DATA_HOME would be taken from the working folder, so it is ignored and the
  // folder under HOME is used.
  EXPECT_EQ(move_to_trash(dir / "b.png").in_trash, dir / "home" / ".local" / "share" / "Trash" / "files" / "b.png");
  EXPECT_TRUE(is_empty_dir(dir / "cwd"));
}

TEST(Trash, ATakenNameGetsANumberAndUndoBringsEachFileBack) {
  testing::TempDir dir;
  ScopedEnv home("HOME", (dir / "home").c_str());
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  testing::write_file(dir / "x" / "bill.png", "first");
  testing::write_file(dir / "y" / "bill.png", "second");
  testing::write_file(dir / "z" / "bill.png", "third");
  const TrashResult a = move_to_trash(dir / "x" / "bill.png");
  const TrashResult b = move_to_trash(dir / "y" / "bill.png");
  const TrashResult c = move_to_trash(dir / "z" / "bill.png");
  ASSERT_TRUE(a.moved && b.moved && c.moved);
  EXPECT_EQ(a.in_trash.filename(), "bill.png");
  // The number goes before the extension and starts at 2, so the file keeps its type.
  EXPECT_EQ(b.in_trash.filename(), "bill_2.png");
  EXPECT_EQ(c.in_trash.filename(), "bill_3.png");
  EXPECT_EQ(b.info_file.filename(), "bill_2.png.trashinfo");
  EXPECT_NE(testing::read_file(b.info_file).find("Path=" + trash_path_encode((dir / "y" / "bill.png").string()) + "\n"),
            std::string::npos);

  std::string reason;
  ASSERT_TRUE(restore_from_trash(b.in_trash, dir / "y" / "bill.png", reason)) << reason;
  EXPECT_EQ(testing::read_file(dir / "y" / "bill.png"), "second");
  EXPECT_FALSE(fs::exists(b.in_trash));
  // Undo removes the record together with the file; a record left behind would describe a file
  // that is no longer in the Trash. The record of the first file is not touched.
  EXPECT_FALSE(fs::exists(b.info_file));
  EXPECT_TRUE(fs::exists(a.info_file));

  // A file that has taken the old place is never replaced: the trashed one stays in the Trash.
  testing::write_file(dir / "x" / "bill.png", "newer");
  EXPECT_FALSE(restore_from_trash(a.in_trash, dir / "x" / "bill.png", reason));
  EXPECT_NE(reason.find("原位置已有同名文件"), std::string::npos);
  EXPECT_EQ(testing::read_file(dir / "x" / "bill.png"), "newer");
  EXPECT_TRUE(fs::exists(a.in_trash));
  // A refused undo has to leave both the file and its record, or a later attempt would have
  // nothing to work from.
  EXPECT_TRUE(fs::exists(a.info_file));
}

TEST(Trash, AMissingFileOrNoHomeIsRefusedWithAReason) {
  testing::TempDir dir;
  fs::create_directories(dir / "cwd");
  ScopedCwd cwd(dir / "cwd");
  {
    ScopedEnv home("HOME", (dir / "home").c_str());
    const TrashResult r = move_to_trash(dir / "gone.png");
    EXPECT_FALSE(r.moved);
    EXPECT_NE(r.reason.find("找不到文件"), std::string::npos) << r.reason;
  }
  // A relative HOME and no XDG_DATA_HOME: the home Trash cannot be told, so the file's own file
  // system is asked (its top folder), never the working folder.
  testing::write_file(dir / "kept.png", "k");
  ScopedEnv home("HOME", "relative-home");
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  const TrashResult r = move_to_trash(dir / "kept.png");
  // Whether the file system of the temporary folder can take a Trash depends on the machine, so
  // both results are accepted. A refusal must leave the file and give a reason; a move must give
  // an absolute path that can be undone.
  if (!r.moved) {
    EXPECT_TRUE(fs::exists(dir / "kept.png"));
    EXPECT_FALSE(r.reason.empty());
  } else {
    EXPECT_TRUE(r.in_trash.is_absolute());
    std::string reason;
    // Restoring also clears the test's file out of a Trash that may lie outside the temporary
    // folder.
    EXPECT_TRUE(restore_from_trash(r.in_trash, dir / "kept.png", reason)) << reason;
  }
  EXPECT_TRUE(is_empty_dir(dir / "cwd"));
}

TEST(Trash, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash) {
  testing::TempDir dir;
  ScopedEnv home("HOME", (dir / "home").c_str());
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  fs::create_directories(dir / "home");
  struct stat home_st {}, shm_st {};
  // The device number tells file systems apart. If both folders are on the same one, the home
  // Trash would take the file and this test would prove nothing, so it is skipped.
  if (::stat("/dev/shm", &shm_st) != 0 || ::access("/dev/shm", W_OK) != 0 ||
      ::stat((dir / "home").c_str(), &home_st) != 0 || home_st.st_dev == shm_st.st_dev)
    GTEST_SKIP() << "no writable second file system at /dev/shm";
  // The process id keeps test runs at the same moment from using each other's file.
  const fs::path file = fs::path("/dev/shm") / ("velmora_trash_test_" + std::to_string(::getpid()) + ".png");
  testing::write_file(file, "elsewhere");
  const TrashResult r = move_to_trash(file);
  const fs::path own_trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
  if (r.moved) {
    // Going up three levels leaves files/name, then files, then the Trash folder itself:
    // /dev/shm/.Trash-1000/files/a.png leads to /dev/shm.
    EXPECT_EQ(r.in_trash.parent_path().parent_path().parent_path(), fs::path("/dev/shm")) << r.in_trash;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(dir / "home" / ".local" / "share" / "Trash" / "files" / file.filename()));
    std::string reason;
    EXPECT_TRUE(restore_from_trash(r.in_trash, file, reason)) << reason;
  } else {
    EXPECT_TRUE(fs::exists(file)) << "a file that no Trash takes stays where it is";
  }
  std::error_code ec;
  fs::remove(file, ec);
  // The folder may hold files that the user has deleted, so it is removed when both of its parts
  // are empty and otherwise stays.
  if (fs::exists(own_trash) && is_empty_dir(own_trash / "files") && is_empty_dir(own_trash / "info"))
    fs::remove_all(own_trash, ec);
}

}  // namespace
}  // namespace velmora
