/*
 * Checks that output files appear complete or not at all, and that new names do not collide with
 * existing ones. Writes go to a temporary file in the target's folder that takes the final name on
 * commit; a throw or a missing commit must leave the old file and no leftovers. The naming tests
 * cover numbering, cleaning and the length limit, and the commit tests join both halves. Each test
 * that touches the disk works in its own temporary folder.
 */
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
  // The callback throws after part of the data is written; the exception must reach the caller,
  // and the old content must survive.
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

  // In this variant the callback receives a path and writes the file itself, as an encoder would.
  // It fails before creating anything, and the clean-up must cope with that too.
  EXPECT_THROW(atomic_save_path(target, [](const fs::path& p) { throw std::runtime_error("encoder failed"); }),
               std::runtime_error);
  EXPECT_EQ(testing::read_file(target), "old bytes");
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
}

TEST(AtomicOutput, WritesAndCreatesFolders) {
  testing::TempDir dir;
  // Neither "new" nor "deep" exists yet, so the write has to create both levels.
  const fs::path target = dir / "new" / "deep" / "a.json";
  atomic_write_text(target, "{}");
  EXPECT_EQ(testing::read_file(target), "{}");
  atomic_write_bytes(target, "second");
  EXPECT_EQ(testing::read_file(target), "second");
  atomic_save_path(dir / "img.png", [](const fs::path& p) { testing::write_file(p, "png"); });
  EXPECT_EQ(testing::read_file(dir / "img.png"), "png");
}

// Written files get the permissions a plainly created file would get, not the temporary file's 0600.
TEST(AtomicOutput, PermissionsFollowTheUmaskAndAReplacedFileKeepsItsOwn) {
  testing::TempDir dir;
  const auto mode_of = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits and keeps the permission bits, so the result compares
    // directly with octal modes.
    return st.st_mode & 07777;
  };
  // The umask belongs to the whole process, so the old value is kept and put back at the end. A
  // plain file starts from 0666: mask 022 leaves 0644, and mask 027 leaves 0640.
  const mode_t old_mask = ::umask(022);
  atomic_write_text(dir / "a.pdf", "x");
  EXPECT_EQ(mode_of(dir / "a.pdf"), 0644u);
  atomic_save_path(dir / "b.png", [](const fs::path& p) { testing::write_file(p, "png"); });
  EXPECT_EQ(mode_of(dir / "b.png"), 0644u);
  ::umask(027);
  atomic_write_text(dir / "c.csv", "x");
  EXPECT_EQ(mode_of(dir / "c.csv"), 0640u);
  ::chmod((dir / "a.pdf").c_str(), 0600);
  // The mask is still 027, so a newly created file would get 0640; 0600 can only come from the
  // file being replaced.
  atomic_write_text(dir / "a.pdf", "again");
  EXPECT_EQ(mode_of(dir / "a.pdf"), 0600u) << "a replaced file keeps its permissions";
  ::umask(old_mask);
}

TEST(AtomicOutput, UnwritableFolderThrowsAndChangesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  testing::TempDir dir;
  testing::write_file(dir / "ro" / "a.txt", "keep");
  // Without write permission on the folder no entry can be created or renamed in it, while a.txt
  // can still be read for the check below.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_ANY_THROW(atomic_write_text(dir / "ro" / "a.txt", "new"));
  EXPECT_EQ(testing::read_file(dir / "ro" / "a.txt"), "keep");
}

TEST(UniqueNames, Paths) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", "");
  testing::write_file(dir / "a_2.pdf", "");
  // Numbering starts at 2 and takes the first free number; with a.pdf and a_2.pdf present that is
  // 3.
  EXPECT_EQ(unique_path(dir / "a.pdf"), dir / "a_3.pdf");
  EXPECT_EQ(unique_path(dir / "b.pdf"), dir / "b.pdf");
  fs::remove(dir / "a.pdf");
  // The plain name is preferred as soon as it is free, even though a_2.pdf still exists.
  EXPECT_EQ(unique_path(dir / "a.pdf"), dir / "a.pdf");
  testing::write_file(dir / "x.tar.gz", "");
  // Only the last extension is split off, so the number lands before ".gz".
  EXPECT_EQ(unique_path(dir / "x.tar.gz"), dir / "x.tar_2.gz");

  fs::create_directories(dir / "batch");
  testing::write_file(dir / "batch_2", "a file does not take a folder name");
  EXPECT_EQ(unique_dir(dir / "batch"), dir / "batch_2");
  EXPECT_EQ(unique_dir(dir / "other"), dir / "other");

  // The name is taken only through the list passed in, not on disk, which lets a caller reserve
  // names before writing them. The next line shows that the extension may come with or without its
  // dot.
  EXPECT_EQ(unique_in_dir(dir.path(), "x", "png", {"x.png"}), dir / "x_2.png");
  EXPECT_EQ(unique_in_dir(dir.path(), "y", ".png", {}), dir / "y.png");
}

TEST(UniqueNames, SafeStem) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  // In the first row the slash and colon are removed, leaving " ..ab ", and then the outer blanks
  // and dots go. A stem with nothing left becomes a fixed fallback, so the result is not empty.
  const Row rows[] = {
      {"separators removed, blanks and dots stripped", " ../a:b ", "ab"},
      {"only dots", "...", "图"},
      {"empty", "", "图"},
      {"all nine unsafe characters", "a/\\:*?\"<>|b", "ab"},
      {"cut counts characters", std::string("报销报销报销"), "报销报"},
  };
  for (const auto& r : rows) {
    // Six characters of three bytes each are cut to three; a limit counted in bytes would leave
    // just one.
    const std::size_t limit = std::string(r.name) == "cut counts characters" ? 3 : 40;
    EXPECT_EQ(safe_stem(r.in, limit), r.out) << r.name;
  }
}

TEST(UniqueNames, NamesFitTheFileSystemLimit) {
  struct Row {
    const char* name;
    std::string stem;
    std::string tail;
  };
  std::string chinese;
  for (int i = 0; i < 90; ++i) chinese += "票";  // 270 bytes
  // The second row has 250 + 17 bytes, so twelve must go from the stem, because the tail carries
  // the number and the extension. In the third, 249 bytes remain beside the six-byte tail, which
  // holds 83 whole characters. The last has 251 + 4, exactly at the limit.
  const Row rows[] = {
      {"short names stay", "a", ".png"},
      {"ASCII stem cut to leave the tail whole", std::string(250, 'a'), "_已裁剪_12.png"},
      {"Chinese stem cut at a character boundary", chinese, "_2.pdf"},
      {"exactly 255 bytes stays", std::string(251, 'b'), ".pdf"},
  };
  for (const Row& r : rows) {
    const std::string name = fit_file_name(r.stem, r.tail);
    EXPECT_LE(name.size(), FILE_NAME_MAX) << r.name;
    EXPECT_TRUE(name.ends_with(r.tail)) << r.name;
    // What stands before the tail must be an unchanged beginning of the stem, so shortening may
    // only cut at its end.
    EXPECT_TRUE(r.stem.starts_with(name.substr(0, name.size() - r.tail.size()))) << r.name;
    if (r.stem.size() + r.tail.size() <= FILE_NAME_MAX) EXPECT_EQ(name, r.stem + r.tail) << r.name;
    else EXPECT_GT(name.size(), FILE_NAME_MAX - 3) << r.name << ": no more than one character is lost to the cut";
  }

  // Writing under a name that is too long works and reports the fitted name.
  testing::TempDir dir;
  const fs::path written = atomic_write_bytes(dir / (chinese + ".png"), "x", OnExisting::number);
  EXPECT_EQ(testing::read_file(written), "x");
  EXPECT_LE(written.filename().string().size(), FILE_NAME_MAX);
  // The same long name again: the stem must make room for the number as well, so that "_2.png"
  // survives the cut.
  const fs::path second = atomic_write_bytes(dir / (chinese + ".png"), "y", OnExisting::number);
  EXPECT_NE(second, written);
  EXPECT_TRUE(second.filename().string().ends_with("_2.png"));
  EXPECT_LE(unique_path(dir / (chinese + ".png")).filename().string().size(), FILE_NAME_MAX);
}

TEST(UniqueNames, NumberingCommitNeverReplaces) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", "user's file");
  // Both files are open at once, so the name chosen at construction can be gone by commit. The
  // second commit finds a_2.pdf taken and moves on to a_3.pdf; callers must therefore use the path
  // that commit returns.
  AtomicFile first(dir / "a.pdf", "", OnExisting::number);
  AtomicFile second(dir / "a.pdf", "", OnExisting::number);
  first.write("one");
  second.write("two");
  // Both chose the same name before either finished: each still gets a place of its own.
  EXPECT_EQ(first.commit(), dir / "a_2.pdf");
  EXPECT_EQ(second.commit(), dir / "a_3.pdf");
  EXPECT_EQ(testing::read_file(dir / "a.pdf"), "user's file");
  EXPECT_EQ(testing::read_file(dir / "a_2.pdf"), "one");
  EXPECT_EQ(testing::read_file(dir / "a_3.pdf"), "two");
  EXPECT_EQ(atomic_save_path(dir / "a.pdf", [](const fs::path& p) { testing::write_file(p, "3"); }, "",
                             OnExisting::number),
            dir / "a_4.pdf");
  EXPECT_TRUE(find_leftover_temp_files(dir.path()).empty());
}

TEST(AtomicOutput, StaleTemporaryFilesAreRemoved) {
  testing::TempDir dir;
  // Old enough to count as abandoned, while the fresh file stands for a run that is still going
  // and must be spared.
  const auto hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  testing::write_file(dir / ".velmora_tmp_old.pdf", "killed run");
  // The time is set after the content, because writing would reset it to now.
  fs::last_write_time(dir / ".velmora_tmp_old.pdf", hours_ago);
  testing::write_file(dir / ".velmora_tmp_fresh.pdf", "a run still writing");
  testing::write_file(dir / "old_user_file.pdf", "not ours");
  // Just as old as the stale file, so only its name can save it. The folder below has both the
  // name and the age, so only its type can.
  fs::last_write_time(dir / "old_user_file.pdf", hours_ago);
  fs::create_directories(dir / ".velmora_tmp_folder");
  fs::last_write_time(dir / ".velmora_tmp_folder", hours_ago);

  atomic_write_text(dir / "out.json", "{}");  // the first write into the folder cleans it
  EXPECT_FALSE(fs::exists(dir / ".velmora_tmp_old.pdf"));
  EXPECT_TRUE(fs::exists(dir / ".velmora_tmp_fresh.pdf"));
  EXPECT_TRUE(fs::exists(dir / "old_user_file.pdf"));
  EXPECT_TRUE(fs::exists(dir / ".velmora_tmp_folder")) << "only regular files are removed";
}

}  // namespace
}  // namespace velmora
