// Atomic output and unique names: the only way the system writes a file.
//
// A file is written into a temporary file (prefix ".velmora_tmp_") in the target's own folder,
// flushed and forced to disk, then renamed over the target in one step, so the target always holds
// either the complete old version or the complete new one. Unique names make sure a new file never
// silently replaces a user's file.
//
// No shared state; every function may be called from any thread. Write failures throw
// std::system_error / std::runtime_error after the temporary file has been removed.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr int INDEX_START = 2;
inline constexpr int INDEX_LIMIT = 10000;

/// A temporary file that becomes the target on `commit`; destroying it uncommitted removes it.
class AtomicFile {
public:
  /// Creates the target's folder and a fresh temporary file beside the target. `suffix` defaults
  /// to the target's extension (".tmp" without one).
  explicit AtomicFile(const std::filesystem::path& target, const std::string& suffix = "");
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends bytes; throws on a write error.
  void write(std::string_view bytes);
  /// Bytes written so far.
  std::uint64_t position() const { return written_; }
  /// Flushes, forces to disk, closes and renames over the target.
  void commit();
  /// Closes and deletes the temporary file; the target is untouched. Never throws.
  void abort() noexcept;
  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }
  bool done() const { return done_; }

private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool done_ = false;
};

/// Runs `writer` on a stream into a temporary file and commits when it returns; if it throws,
/// the target is untouched and the error goes on to the caller.
void atomic_output(const std::filesystem::path& path, const std::function<void(std::ostream&)>& writer,
                   const std::string& suffix = "");
/// One-call byte write.
void atomic_write_bytes(const std::filesystem::path& path, std::string_view bytes);
/// One-call UTF-8 text write; temporary suffix is the target's extension or ".json".
void atomic_write_text(const std::filesystem::path& path, std::string_view text);
/// For writers that take only a path: `save` is called with the temporary path, then the result
/// replaces the target. Temporary suffix: `suffix`, else the target's extension, else ".tmp".
void atomic_save_path(const std::filesystem::path& path,
                      const std::function<void(const std::filesystem::path&)>& save,
                      const std::string& suffix = "");
/// Entries of `folder` whose names begin with the temporary prefix (troubleshooting only).
std::vector<std::filesystem::path> find_leftover_temp_files(const std::filesystem::path& folder);

/// `path` itself if free, else stem_2.ext, stem_3.ext, ... (split at the last dot).
std::filesystem::path unique_path(const std::filesystem::path& path);
/// The same for folders; only existing folders count as taken.
std::filesystem::path unique_dir(const std::filesystem::path& path);
/// A path in `folder` whose name exists neither on disk nor in `taken`.
std::filesystem::path unique_in_dir(const std::filesystem::path& folder, const std::string& stem,
                                    std::string extension, const std::set<std::string>& taken);
/// A usable file-name stem: the nine unsafe characters removed, blanks and dots stripped,
/// cut to `limit` characters; never empty ("图").
std::string safe_stem(const std::string& text, std::size_t limit = 40);

}  // namespace velmora
