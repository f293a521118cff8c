/*
 * Pins how an OFD container is opened and read: locations written in its parts resolve to entry
 * names, entries are inflated on request from memory, and damaged or oversized input ends in an
 * OfdError. Most archives are built in memory by zip_bytes from pairs of name and content; the
 * file size test writes to disk because open_file takes a path. Refusals are recognised by a
 * fragment of their Chinese message, so rewording a message means changing the rows here as well.
 */
#include "ofd/ofd_archive.h"

#include <gtest/gtest.h>

#include "fixtures/ofd_fixtures.h"
#include "ofd/ofd_error.h"
#include "test_support.h"

namespace velmora::ofd {
namespace {

using testing::OfdEntries;
using testing::zip_bytes;

// A location is resolved part by part against the folder in base. From "Doc_0/Tpls/", the location
// "../Res/a.png" drops Tpls and gives "Doc_0/Res/a.png". From "Doc_0/", the first ".." of
// "../../etc/passwd" drops Doc_0 and the second finds nothing left to drop, so the result is
// nullopt rather than a name cut back to the root.
TEST(OfdArchive, LocationsAreNormalisedWithoutLeavingTheArchive) {
  struct Row {
    const char* name;
    const char* base;
    const char* location;
    // No value means that the location names no entry, which covers a climb above the root as well
    // as a location of blanks.
    std::optional<std::string> want;
  };
  const std::vector<Row> rows = {
      {"relative to the naming part", "Doc_0/", "Pages/Page_0/Content.xml", "Doc_0/Pages/Page_0/Content.xml"},
      {"a leading slash counts from the root", "Doc_0/Signs/", "/Doc_0/Signs/Sign_0/Signature.xml",
       "Doc_0/Signs/Sign_0/Signature.xml"},
      {"dot parts and doubled slashes vanish", "Doc_0/", "./Res//qrcode.png", "Doc_0/Res/qrcode.png"},
      {"back slashes are separators", "", "Doc_0\\Document.xml", "Doc_0/Document.xml"},
      {"a step back stays inside", "Doc_0/Tpls/", "../Res/a.png", "Doc_0/Res/a.png"},
      {"climbing above the root is refused", "Doc_0/", "../../etc/passwd", std::nullopt},
      {"an absolute climb is refused", "", "/../x.xml", std::nullopt},
      {"stray spaces around the location", "", "  OFD.xml\n", "OFD.xml"},
      {"an empty location names nothing", "Doc_0/", "   ", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(resolve_location(row.base, row.location), row.want) << row.name;
  // The trailing slash stays, so the result can serve directly as the base of resolve_location; an
  // entry at the root gives the empty base.
  EXPECT_EQ(folder_of("Doc_0/Pages/Page_0/Content.xml"), "Doc_0/Pages/Page_0/");
  EXPECT_EQ(folder_of("OFD.xml"), "");
}

TEST(OfdArchive, EntriesAreReadInMemoryByName) {
  const Archive archive = Archive::open_bytes(zip_bytes({{"OFD.xml", "<a/>"}, {"Doc_0/Res/x.bin", "12345"}}));
  EXPECT_TRUE(archive.contains("OFD.xml"));
  EXPECT_TRUE(archive.contains("/Doc_0/Res/x.bin"));
  EXPECT_TRUE(archive.contains("doc_0/res/X.BIN")) << "case differs only";
  EXPECT_EQ(archive.read("Doc_0/Res/x.bin"), "12345");
  // The total moves with read and not with contains: five bytes are those of "12345", while the
  // four of "<a/>" were looked up but not inflated.
  EXPECT_EQ(archive.inflated_bytes(), 5u);
  // Names come in the order of writing; sorted by bytes, Doc_0 would stand before OFD.xml.
  EXPECT_EQ(archive.names(), (std::vector<std::string>{"OFD.xml", "Doc_0/Res/x.bin"}));
  try {
    archive.read("Doc_0/missing.xml");
    FAIL() << "a missing entry must throw";
  } catch (const OfdError& e) {
    EXPECT_EQ(std::string(e.what()), "缺少 Doc_0/missing.xml");
  }
}

TEST(OfdArchive, AnEntryNamedToClimbOutIsNeverReachable) {
  const Archive archive = Archive::open_bytes(zip_bytes({{"OFD.xml", "<a/>"}, {"../../outside.txt", "x"}}));
  // Opening succeeds all the same: the climbing name is dropped from the list and the other
  // entries stay usable.
  EXPECT_FALSE(archive.contains("../../outside.txt"));
  EXPECT_EQ(archive.names(), std::vector<std::string>{"OFD.xml"});
}

TEST(OfdArchive, DamagedAndEmptyFilesAreRefusedWithAReason) {
  // Half of the file is missing its end, where a zip keeps the central directory that lists the
  // entries.
  const std::string good = zip_bytes({{"OFD.xml", std::string(2000, 'x')}});
  struct Row {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"not a zip at all", "this is plain text, no archive", "不是有效的 OFD 文件"},
      {"cut short", good.substr(0, good.size() / 2), "不是有效的 OFD 文件"},
      {"empty", "", "是空文件"},
  };
  for (const Row& row : rows) {
    try {
      Archive::open_bytes(row.bytes);
      ADD_FAILURE() << row.name << " was opened";
    } catch (const OfdError& e) {
      EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << row.name << ": " << e.what();
    }
  }
}

TEST(OfdArchive, LimitsRefuseBombsBeforeTheyInflate) {
  // Each row is built to be refused for its own reason. Four entries pass the count of 3. The 5000
  // spaces pass 1000 for one entry and also 1500 in total, and the message about the entry is the
  // one expected. Two entries of 900 are each allowed, but together they make 1800.
  ArchiveLimits limits;
  limits.max_entries = 3;
  limits.max_entry_bytes = 1000;
  limits.max_total_bytes = 1500;
  struct Row {
    const char* name;
    OfdEntries entries;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"too many entries", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, "条目过多"},
      {"one entry inflates too far", {{"a", std::string(5000, ' ')}}, "解压后过大"},
      {"all entries together inflate too far", {{"a", std::string(900, ' ')}, {"b", std::string(900, ' ')}},
       "总大小超过上限"},
  };
  for (const Row& row : rows) {
    const std::string bytes = zip_bytes(row.entries);
    // The small compressed size shows that the refusal must come from the number of entries or
    // their inflated size.
    EXPECT_LT(bytes.size(), 1000u) << row.name << ": the archive itself is small";
    try {
      Archive::open_bytes(bytes, limits);
      ADD_FAILURE() << row.name << " was opened";
    } catch (const OfdError& e) {
      EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << row.name << ": " << e.what();
    }
  }
}

TEST(OfdArchive, ReadsCountTowardsTheTotal) {
  ArchiveLimits limits;
  limits.max_total_bytes = 1000;
  limits.max_entry_bytes = 1000;
  // One entry of 600 bytes is within both limits, so opening passes. The first read brings the
  // total to 600, and the second would bring it to 1200, over 1000. Reading the same entry again
  // therefore counts again, and a caller that needs the content twice should keep it.
  const Archive archive = Archive::open_bytes(zip_bytes({{"a", std::string(600, 'a')}}), limits);
  EXPECT_EQ(archive.read("a").size(), 600u);
  EXPECT_THROW(archive.read("a"), OfdError) << "the second read passes the total";
}

TEST(OfdArchive, AFileOverTheSizeLimitIsNotRead) {
  testing::TempDir dir;
  // The content is no zip either, so getting the size message shows that the size is checked
  // before the content.
  testing::write_file(dir / "big.ofd", std::string(4096, 'x'));
  ArchiveLimits limits;
  limits.max_file_bytes = 1024;
  try {
    Archive::open_file(dir / "big.ofd", limits);
    FAIL();
  } catch (const OfdError& e) {
    EXPECT_NE(std::string(e.what()).find("文件过大"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Archive::open_file(dir / "missing.ofd"), OfdError);
}

}  // namespace
}  // namespace velmora::ofd
