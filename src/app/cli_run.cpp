#include "app/cli_run.h"

#include <cstdio>
#include <filesystem>

#include "app/cli_options.h"
#include "app/progress_bar.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "pipeline/folder_scan.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

void out_line(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void err_line(const std::string& s) {
  std::fflush(stdout);
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  CliOptions options;
  try {
    options = parse_cli_options(args);
  } catch (const CliExit& e) {
    std::fputs(e.out.c_str(), stdout);
    std::fputs(e.err.c_str(), stderr);
    return e.status;
  }
  Project project = build_project(options);
  auto log = get_logger("velmora");
  log->info("启动 {}（命令行）", build_info().text);

  std::error_code ec;
  if (!fs::is_directory(project.src_dir, ec)) {
    err_line("找不到文件夹：" + project.src_dir);
    return 2;
  }
  out_line("扫描：" + project.src_dir);
  const Recursion recursion = options.recursive ? Recursion::Yes : Recursion::Auto;
  project.items = scan_folder(project.src_dir, recursion);
  auto progress = console_progress(stdout);
  const int total = static_cast<int>(project.items.size());
  for (int i = 0; i < total; ++i) {
    auto& item = project.items[static_cast<std::size_t>(i)];
    if (item.note.empty()) item.digest = file_digest(item.path);
    progress(i + 1, total, item.name());
  }
  out_line("");
  if (project.items.empty()) {
    err_line("这个文件夹里没有找到图片。");
    return 1;
  }
  std::vector<std::string> failed;
  for (const auto& item : project.items)
    if (!item.note.empty()) failed.push_back(item.name());
  out_line("共 " + std::to_string(project.items.size()) + " 个文件");
  if (!failed.empty()) {
    std::vector<std::string> first(failed.begin(), failed.begin() + std::min<std::size_t>(5, failed.size()));
    out_line("有 " + std::to_string(failed.size()) + " 个文件读取失败：" + join(first, "、"));
  }
  // Analysis, layout and export join this run as those stages are built; until then nothing is
  // written and the run says so instead of pretending.
  err_line("此版本尚未包含排版与导出：没有写出任何文件。");
  return 1;
}

}  // namespace velmora
