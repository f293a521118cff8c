/*
 * Checks how command-line arguments become options, and options become a project. Arguments go
 * through parse_cli_options, which either returns the options or throws CliExit with a status;
 * build_project then applies limits, defaults and presets to the result. The last test also calls
 * the name cleaning directly, because a PDF name given by the user must not carry path separators
 * into the output path.
 */
#include "app/cli_options.h"

#include <gtest/gtest.h>

#include "core/locations.h"

namespace velmora {
namespace {

CliOptions parse(std::vector<std::string> args) { return parse_cli_options(args); }

// Returns -1 when parsing succeeds, a value no row expects, so a wrongly accepted argument shows
// up as a mismatch.
int exit_status(std::vector<std::string> args) {
  try {
    parse_cli_options(args);
    return -1;
  } catch (const CliExit& e) {
    return e.status;
  }
}

TEST(CliOptions, ExitsWithStatus) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Row rows[] = {
      {"help", {"-h"}, 0},
      {"version", {"--version"}, 0},
      {"unknown option", {"--bogus"}, 2},
      {"value outside the choices", {"--caption", "everything"}, 2},
      {"not a number", {"--dpi", "abc"}, 2},
      {"missing value", {"--src"}, 2},
      {"unknown page", {"--page", "A0"}, 2},
  };
  for (const auto& r : rows) EXPECT_EQ(exit_status(r.args), r.status) << r.name;
}

TEST(CliOptions, ValueAfterOptionIsTakenVerbatim) {
  // The option consumes the next argument even if it looks like an option itself, so the PDF
  // switch must stay off.
  EXPECT_EQ(parse({"--title", "--no-pdf"}).title, "--no-pdf");
  EXPECT_FALSE(parse({"--title", "--no-pdf"}).no_pdf);
}

TEST(CliOptions, BuildProject) {
  // Out-of-range numbers are corrected, not refused: 100 dpi becomes 150 and -3 columns become 0.
  // One gap value fills both directions, the name loses its outer blanks, and "~" expands to the
  // home folder.
  const Project p = build_project(parse({"--dpi", "100", "--cols", "-3", "--rows", "2", "--gap", "4", "--margin", "6",
                                         "--no-halves", "--gutter", "12", "--name", "  报销 ", "--src", "~/in"}));
  EXPECT_EQ(p.layout.dpi, 150);
  EXPECT_EQ(p.layout.cols, 0);
  EXPECT_EQ(p.layout.rows, 2);
  EXPECT_DOUBLE_EQ(p.layout.gap_x, 4);
  EXPECT_DOUBLE_EQ(p.layout.gap_y, 4);
  EXPECT_DOUBLE_EQ(p.layout.margin_left, 6);
  EXPECT_DOUBLE_EQ(p.layout.margin_bottom, 6);
  EXPECT_FALSE(p.layout.two_halves);
  EXPECT_DOUBLE_EQ(p.layout.gutter_mm, 12);
  EXPECT_EQ(p.layout.caption, "index");
  EXPECT_EQ(p.pdf_name, "报销");
  EXPECT_EQ(p.src_dir, (home_dir() / "in").string());
  EXPECT_EQ(p.out_dir, default_output_dir().string());
  EXPECT_TRUE(std::filesystem::is_directory(default_input_dir()));

  const Project d = build_project(parse({}));
  EXPECT_EQ(d.pdf_name, default_pdf_name());
  EXPECT_EQ(d.layout.dpi, 300);
}

TEST(CliOptions, NoChromeWinsOverPresets) {
  for (const char* preset : {"保守：只去掉四周空白", "通用（推荐）", "深色模式截图"}) {
    const Project p = build_project(parse({"--preset", preset, "--no-chrome"}));
    EXPECT_FALSE(p.crop.trim_top_chrome) << preset;
    EXPECT_FALSE(p.crop.force_status_bar) << preset;
  }
  const Project p = build_project(parse({"--preset", "深色模式截图", "--ink-tol", "12", "--pad", "0"}));
  EXPECT_EQ(p.crop.ink_tol, 12);
  EXPECT_EQ(p.crop.pad_px, 0);
  // No argument sets this threshold, so the overrides beside it must leave it alone.
  EXPECT_DOUBLE_EQ(p.crop.row_thr, 0.05);
}

TEST(CliOptions, PdfNameCannotLeaveTheOutputFolder) {
  struct Row {
    const char* in;
    const char* out;
  };
  // Only the separators go, the dots stay: "../../etc/passwd" keeps its two pairs of dots and
  // becomes "....etcpasswd", a plain file name. A name of dots alone becomes empty.
  const Row rows[] = {{"../../etc/passwd", "....etcpasswd"}, {"..", ""}, {".", ""}, {"a\nb\tc", "abc"},
                      {" 报销/三月 ", "报销三月"}};
  for (const auto& r : rows) EXPECT_EQ(clean_pdf_name(r.in), r.out) << r.in;
  // The cleaned name is empty here, which makes build_project fall back to the default name.
  EXPECT_EQ(build_project(parse({"--name", ".."})).pdf_name, default_pdf_name());
}

}  // namespace
}  // namespace velmora
