/*
 * Checks which addresses may go to the desktop's opener and that an accepted one arrives as a
 * single unchanged argument. A table drives the address check and the argument builder, while
 * FakeOpener replaces xdg-open with a recording script to follow an address through the real
 * launch.
 */
#include "output/url_opening.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(UrlOpening, OnlyWebAddressesAreHandedOnAsOneArgument) {
  struct Row {
    const char* name;
    std::string address;
    // An empty optional means refused; otherwise this is the address with outer blanks trimmed and
    // its capitals kept.
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"https address", "https://inv-veri.chinatax.gov.cn/?fphm=1&je=2", "https://inv-veri.chinatax.gov.cn/?fphm=1&je=2"},
      {"http address in capitals, trimmed", "  HTTP://Example.com/a ", "HTTP://Example.com/a"},
      {"shell characters stay part of the one argument", "https://a.example/x?a=1;rm${IFS}-rf&b=$(id)|`id`",
       "https://a.example/x?a=1;rm${IFS}-rf&b=$(id)|`id`"},
      {"non-ASCII path", "https://例子.cn/发票", "https://例子.cn/发票"},
      {"a local file", "file:///etc/passwd", std::nullopt},
      {"a script address", "javascript:alert(1)", std::nullopt},
      {"a payment scheme", "wxp://f2f0abc", std::nullopt},
      {"an option for the opener", "--help", std::nullopt},
      {"a program path", "/usr/bin/xterm", std::nullopt},
      {"no host", "https://", std::nullopt},
      {"an empty host", "http:///etc/passwd", std::nullopt},
      {"a blank inside", "https://a.example/x y", std::nullopt},
      {"a line break inside", "https://a.example/x\n--new-window", std::nullopt},
      {"a control character inside", std::string("https://a.example/\x1b[2J"), std::nullopt},
      {"invalid UTF-8", std::string("https://a.example/\xff"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(openable_web_address(row.address), row.expected) << row.name;
    const auto argv = web_opener_argv(row.address);
    if (row.expected) {
      ASSERT_TRUE(argv.has_value()) << row.name;
      EXPECT_EQ(*argv, (std::vector<std::string>{"xdg-open", *row.expected})) << row.name;
    } else {
      EXPECT_FALSE(argv.has_value()) << row.name;
      // Called for refused rows only: this test leaves PATH alone, so an accepted address would
      // start the real xdg-open.
      EXPECT_FALSE(open_web_address(row.address)) << row.name;
    }
  }
}

// A fake opener on PATH that records how many arguments it got and what they were.
class FakeOpener : public ::testing::Test {
protected:
  testing::TempDir bin;
  std::string saved_path = std::getenv("PATH");
  void SetUp() override {
    const fs::path script = bin / "xdg-open";
    // Writes the argument count and then one argument per line to a temporary name, and renames it
    // afterwards. The file "args" therefore appears only once it is complete, which is what
    // recorded() waits for.
    testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + (bin / "args.tmp").string() +
                                    "\"\nmv \"" + (bin / "args.tmp").string() + "\" \"" + (bin / "args").string() +
                                    "\"\n");
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (bin.path().string() + ":" + saved_path).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }
  /// What the opener recorded; waits for the detached child to finish writing.
  std::string recorded() {
    // Polls at most 500 times with 20 ms between, about ten seconds, so an opener that never runs
    // cannot hang the test.
    for (int i = 0; i < 500 && !fs::exists(bin / "args"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return testing::read_file(bin / "args");
  }
};

TEST_F(FakeOpener, TheAddressArrivesUnchangedAndNothingElseRuns) {
  // If a shell parsed this address, ${IFS} would expand to blanks and touch would create the file
  // "pwned". Its absence, together with the recorded count of 1, shows that the text was passed on
  // as plain data.
  const std::string address = "https://a.example/x?a=1;touch${IFS}" + (bin / "pwned").string() + "&b=$(id)";
  ASSERT_TRUE(open_web_address(address));
  EXPECT_EQ(recorded(), "1\n" + address + "\n");
  EXPECT_FALSE(fs::exists(bin / "pwned"));
}

TEST_F(FakeOpener, RefusedAddressesNeverReachTheOpener) {
  EXPECT_FALSE(open_web_address("file:///etc/passwd"));
  // Starts with a dash, so the opener could take it for an option.
  EXPECT_FALSE(open_web_address("-a Preview"));
  EXPECT_FALSE(fs::exists(bin / "args"));
}

}  // namespace
}  // namespace velmora
