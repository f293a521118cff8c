// The command line's options and how they become a Project.
//
// `parse_cli_options` throws CliExit for --help/--version and for every parser error (status 2
// with the usage and the error on standard error), so the caller only maps it to an exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

struct CliOptions {
  std::string src;
  std::string out;
  std::string name;
  bool recursive = false;
  // crop
  std::string preset = "通用（推荐）";
  std::optional<int> ink_tol;
  std::optional<double> status_ratio;
  bool no_chrome = false;
  std::optional<int> pad;
  bool keep_manual = false;
  // layout
  std::string page = "A4 竖版 (210×297)";
  int cols = 0;
  int rows = 0;
  int dpi = 300;
  std::optional<double> gap;
  std::optional<double> margin;
  std::string caption = "index";
  std::string title;
  std::string sort = "name";
  bool reverse = false;
  bool no_border = false;
  bool no_page_number = false;
  // output
  bool pdf = false;
  bool no_pdf = false;
  bool png = false;
  bool cropped = false;
  bool no_halves = false;
  std::optional<double> gutter;
  bool jpeg = false;
  /// The PDF without its invisible, searchable text layer.
  bool no_text_layer = false;
  bool allow_duplicates = false;
  bool print = false;
  std::optional<std::string> printer;
  int copies = 1;
  bool duplex = false;
  bool save_project = false;
};

/// Ends option handling with a status: text goes to standard output (status 0) or error (else).
struct CliExit {
  int status = 0;
  std::string out;
  std::string err;
};

/// Parses the command-line run's arguments (without the program name and without --cli).
CliOptions parse_cli_options(const std::vector<std::string>& args);
/// The option parser's help text (program "velmora", four blocks of options).
std::string cli_help_text();
/// The mode summary printed before the option help.
std::string mode_summary_text();
/// Builds the project of a command-line run; creates the default folders (failures ignored).
Project build_project(const CliOptions& options);
/// A name that cannot write outside the output folder: no separators, not "." or "..", no
/// control characters; surrounding blanks removed.
std::string clean_pdf_name(const std::string& name);

}  // namespace velmora
