// Mode dispatch: help wins over everything, then the command-line run, the version, the window
// self-test and the window.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/cli_run.h"
#include "app/window_args.h"
#include "core/field_table.h"
#include "core/logging.h"
#include "core/memory_use.h"
#include "ocr/runtime_telemetry.h"

#ifdef VELMORA_HAVE_UI
#include "ui/shell/ui_run.h"
#endif

using namespace velmora;

namespace {

bool has(const std::vector<std::string>& args, const std::string& a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

int start_window(int& argc, char** argv, const std::vector<std::string>& args) {
  const WindowArgs window = parse_window_args(args);
#ifdef VELMORA_HAVE_UI
  WindowStart start;
  start.selftest_path = window.selftest_path;
  start.start_folder = window.start_folder;
  return run_window(argc, argv, start);
#else
  std::fprintf(stderr, "%s：此版本没有图形界面（not available in this build），请使用 velmora --cli。\n",
               window.selftest ? "界面自检" : "图形界面");
  return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread or runtime environment exists: the OCR runtime must never report usage.
  switch_off_runtime_telemetry();
  tune_allocator();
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
    return run_cli(args);  // its option parser answers --version itself
  }
  if (window_version_asked(args)) {
    std::printf("velmora %s\n", APP_VERSION);
    return 0;
  }
  return start_window(argc, argv, args);
}
