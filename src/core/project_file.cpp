/*
 * Turns a project into JSON text and back, saving through the atomic output and, on loading,
 * replacing the parser's error with one that names the path.
 */
#include "core/project_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/atomic_output.h"
#include "core/json_values.h"

namespace velmora {

std::string project_file_text(const Project& project) { return dump_json(project.to_dict(), 2); }

void save_project(const Project& project, const std::filesystem::path& path) {
  atomic_write_text(path, project_file_text(project));
}

Project load_project(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取工程文件：" + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  Json map;
  try {
    map = parse_json(ss.str());
  } catch (const std::exception& e) {
    throw std::runtime_error("工程文件不是有效的 JSON：" + path.string());
  }
  // Valid JSON that is not an object still loads and gives a default project.
  return Project::from_dict(map);
}

}  // namespace velmora
