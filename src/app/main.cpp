// Mode dispatch: help wins over everything, then the command-line run, the window self-test and
// the window.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/cli_run.h"
#include "core/field_table.h"

using namespace velmora;

namespace {

bool has(const std::vector<std::string>& args, const std::string& a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

int window_unavailable(const char* what) {
  std::fprintf(stderr, "%s：此版本没有图形界面（not available in this build），请使用 velmora --cli。\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    verify_shot_fields();
  } catch (const SchemaIncomplete& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
  if (has(args, "--help") || has(args, "-h")) {
    const std::string text = mode_summary_text() + "\n" + cli_help_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (has(args, "--cli")) {
    args.erase(std::remove(args.begin(), args.end(), std::string("--cli")), args.end());
    return run_cli(args);
  }
  if (has(args, "--ui-selftest")) return window_unavailable("界面自检");
  return window_unavailable("图形界面");
}
