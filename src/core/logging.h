// The run log: "logs/velmora.log" in the app-support folder, rotated at 2 MiB with five backups
// (velmora.log.1 ... .5), level from VELMORA_LOG_LEVEL (default INFO), and the build information
// shown in the About box and the first line of every run.
//
// Loggers may be used from any thread; one record is written whole. Nothing here ever throws:
// a log file that cannot be written turns into standard error, then into nothing.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

namespace velmora {

inline constexpr const char* APP_VERSION = "1.3.0";
inline constexpr std::size_t LOG_MAX_BYTES = 2097152;
inline constexpr int LOG_BACKUP_COUNT = 5;

/// The logger "velmora" (purpose "velmora") or its child "velmora.<purpose>"; the first call sets
/// logging up.
std::shared_ptr<spdlog::logger> get_logger(const std::string& purpose = "velmora");
/// app support / "logs".
std::filesystem::path log_dir();
/// The last `limit` lines of the log file; empty when it cannot be read.
std::vector<std::string> recent_lines(std::size_t limit = 200);
/// "<type>: <message>" for an exception.
std::string describe_exception(const std::exception& error);
/// Level named by VELMORA_LOG_LEVEL (DEBUG, INFO, WARNING/WARN, ERROR, CRITICAL/FATAL, NOTSET).
spdlog::level::level_enum level_from_env();

/// Version, commit, date, dirty flag, display text and start time; computed once per process.
struct BuildInfo {
  std::string version;
  std::string commit;
  std::string date;
  bool dirty = false;
  std::string text;
  std::string started;
};
const BuildInfo& build_info();
/// Builds the info from a source folder (git asked with a 3 s limit); used by build_info.
BuildInfo compute_build_info(const std::filesystem::path& source_dir);

}  // namespace velmora
