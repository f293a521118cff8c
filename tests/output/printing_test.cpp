/*
 * Checks the printing helpers at two levels: functions that only turn text into values, and calls
 * that start lp and lpstat as child processes. The second kind runs against shell scripts that
 * FakeCups puts first on PATH, so the replies are fixed and no real printer is used. PATH belongs
 * to the whole process, so each test that changes it puts the saved value back.
 */
#include "output/printing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A disabled printer is still listed. The indented detail line, a "printer" line without a name
// and a line that merely starts with "printers" add nothing.
TEST(Printing, ParseLpstat) {
  EXPECT_EQ(parse_printer_list("printer HP_LaserJet is idle.  enabled since Mon\n"
                               "\tAlerts: none\n"
                               "printer Office-2 disabled since Tue\n"
                               "printer\n"
                               "printers are fine\n"),
            (std::vector<std::string>{"HP_LaserJet", "Office-2"}));
  EXPECT_EQ(parse_default_printer("system default destination: HP_LaserJet\n"), "HP_LaserJet");
  EXPECT_FALSE(parse_default_printer("no system default destination\n"));
  EXPECT_FALSE(parse_default_printer(""));
}

TEST(Printing, LpArgumentsInOrder) {
  PrintOptions o;
  o.printer = "HP";
  o.copies = 2;
  o.duplex = true;
  // Only printer, copies and duplex were set, so the media, quality and resolution entries come
  // from the defaults of PrintOptions. The file must stay last.
  EXPECT_EQ(lp_arguments("/tmp/a.pdf", o),
            (std::vector<std::string>{"-d", "HP", "-o", "media=A4", "-o", "print-quality=5", "-o", "Resolution=600dpi",
                                      "-o", "sides=two-sided-long-edge", "-n", "2", "/tmp/a.pdf"}));
  PrintOptions plain;
  plain.quality = "normal";
  plain.media = "";
  plain.fit = true;
  const auto a = lp_arguments("rel.pdf", plain);
  // With no printer there is no "-d", and empty media and normal quality add no options, so the
  // fit-to-page pair comes first.
  EXPECT_EQ(a.front(), "-o");
  EXPECT_EQ(a[1], "fit-to-page");
  EXPECT_TRUE(fs::path(a.back()).is_absolute()) << "the file is passed as an absolute path";
}

TEST(Printing, MediaFollowsPageSize) {
  EXPECT_EQ(media_for_page("A4 竖版 (210×297)"), "A4");
  EXPECT_EQ(media_for_page("A3 横版 (420×297)"), "A3");
  EXPECT_EQ(media_for_page("A5 竖版 (148×210)"), "A5");
  EXPECT_EQ(media_for_page("Letter 横版 (279×216)"), "Letter");
  EXPECT_EQ(media_for_page("B5 竖版 (176×250)"), "iso_b5_176x250mm");
}

TEST(Printing, PrinterNamesAreCheckedBeforeAnythingRuns) {
  // An empty name is refused as well, unlike the unset printer in MissingLpIsAMessageNotACrash,
  // which gets as far as launching lp.
  for (const char* bad : {"", "-oraw", "My Printer", "a\tb", "x\ny"}) {
    PrintOptions o;
    o.printer = bad;
    const auto [ok, msg] = print_file("/tmp/a.pdf", o);
    EXPECT_FALSE(ok) << bad;
    EXPECT_NE(msg.find("打印机名称"), std::string::npos) << msg;
  }
  EXPECT_EQ(printer_name_problem("HP_LaserJet-M1"), "");
  EXPECT_EQ(printer_name_problem("办公室打印机"), "");
}

// Fake CUPS tools on PATH: lp prints its arguments or rejects the job; lpstat answers in English
// only when LC_ALL=C.
class FakeCups : public ::testing::Test {
protected:
  testing::TempDir bin;
  std::string saved_path = std::getenv("PATH");
  void SetUp() override {
    // The script reads the printer from $2, so it relies on "-d" and the name being the first two
    // arguments.
    tool("lp", "#!/bin/sh\nif [ \"$2\" = Broken ]; then echo 'lp: The printer or class does not exist.' >&2; exit 1; fi\n"
               "echo \"request id is $2-7 ($*)\"\n");
    tool("lpstat", "#!/bin/sh\n[ \"$LC_ALL\" = C ] || { echo '打印机 HP 空闲'; exit 0; }\n"
                   "case \"$1\" in -p) echo 'printer HP is idle.'; echo 'printer Lab disabled';;\n"
                   "-d) echo 'no system default destination';; esac\n");
    ::setenv("PATH", (bin.path().string() + ":" + saved_path).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }
  void tool(const std::string& name, const std::string& body) {
    testing::write_file(bin / name, body);
    ::chmod((bin / name).c_str(), 0755);
  }
};

TEST_F(FakeCups, ListsPrintersInTheCLocale) {
  ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_EQ(list_printers(), (std::vector<std::string>{"HP", "Lab"}));
  EXPECT_EQ(default_printer(), "HP") << "no default: the first printer";
  ::unsetenv("LC_ALL");
}

TEST_F(FakeCups, PrintReportsLpsMessages) {
  PrintOptions o;
  o.printer = "HP";
  // The path holds a blank, and the closing bracket in the expected text shows that it was the
  // last argument.
  auto [ok, msg] = print_file("/tmp/报销 单.pdf", o);
  EXPECT_TRUE(ok);
  EXPECT_NE(msg.find("request id is HP-7"), std::string::npos) << msg;
  EXPECT_NE(msg.find(" /tmp/报销 单.pdf)"), std::string::npos) << msg;
  o.printer = "Broken";
  std::tie(ok, msg) = print_file("/tmp/a.pdf", o);
  EXPECT_FALSE(ok);
  EXPECT_EQ(msg, "lp: The printer or class does not exist.");
}

TEST(Printing, MissingLpIsAMessageNotACrash) {
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  const auto [ok, msg] = print_file("/tmp/a.pdf", {});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(ok);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(msg.rfind("调用打印命令失败：", 0), 0u) << msg;
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_TRUE(list_printers().empty());
  EXPECT_FALSE(default_printer());
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace velmora
