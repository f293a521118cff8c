// Atomic output and unique names: the only way the system writes a file.
//
// A file is written into a temporary file (prefix ".velmora_tmp_") in the target's own folder,
// flushed and forced to disk, then renamed over the target in one step, so the target always holds
// either the complete old version or the complete new one. Unique names make sure a new file never
// silently replaces a user's file.
//
// A new file in a user folder reserves its name in the final step: the rename refuses to replace
// an existing file, and a taken name moves on to the next number, so two runs writing the same
// name at the same time each keep a complete file of their own. Every name is fitted to the file
// system's limit of 255 bytes by shortening the stem at a character boundary.
//
// Leftover temporary files of killed runs are removed the first time a process writes into a
// folder, when they are older than an hour; only names with our prefix are touched.
//
// No shared state but the set of folders already cleaned (under a lock); every function may be
// called from any thread. Write failures throw std::system_error / std::runtime_error after the
// temporary file has been removed.
#pragma once

#include <chrono>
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
/// Longest file name in bytes (Linux NAME_MAX).
inline constexpr std::size_t FILE_NAME_MAX = 255;
/// Temporary files older than this are leftovers of a killed run.
inline constexpr std::chrono::seconds STALE_TEMP_AGE{3600};

/// What committing does when the target's name is taken.
enum class OnExisting {
  replace,  ///< the target is replaced in one step (files the program owns, chosen save paths)
  number,   ///< never replaced: the first free name of stem, stem_2, stem_3, ... is taken
};

/// A temporary file that becomes the target on `commit`; destroying it uncommitted removes it.
class AtomicFile {
public:
  /// Creates the target's folder and a fresh temporary file beside the target. `suffix` defaults
  /// to the target's extension (".tmp" without one).
  explicit AtomicFile(const std::filesystem::path& target, const std::string& suffix = "",
                      OnExisting existing = OnExisting::replace);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends bytes; throws on a write error.
  void write(std::string_view bytes);
  /// Bytes written so far.
  std::uint64_t position() const { return written_; }
  /// Flushes, forces to disk, closes and puts the file in place; returns the final path (the
  /// target, or its numbered name when the target was taken and numbering was asked for).
  std::filesystem::path commit();
  /// Closes and deletes the temporary file; the target is untouched. Never throws.
  void abort() noexcept;
  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }
  bool done() const { return done_; }

private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  OnExisting existing_ = OnExisting::replace;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool done_ = false;
};

/// Moves `from` to `to` unless `to` exists, in one step; false when `to` is taken (an existing
/// file is never replaced). Throws std::system_error on any other failure.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Runs `writer` on a stream into a temporary file and commits when it returns; if it throws,
/// the target is untouched and the error goes on to the caller.
void atomic_output(const std::filesystem::path& path, const std::function<void(std::ostream&)>& writer,
                   const std::string& suffix = "");
/// One-call byte write; returns the path written (the target with its name fitted).
std::filesystem::path atomic_write_bytes(const std::filesystem::path& path, std::string_view bytes,
                                         OnExisting existing = OnExisting::replace);
/// One-call UTF-8 text write; temporary suffix is the target's extension or ".json".
std::filesystem::path atomic_write_text(const std::filesystem::path& path, std::string_view text,
                                        OnExisting existing = OnExisting::replace);
/// For writers that take only a path: `save` is called with the temporary path, then the result
/// takes the target's place. Temporary suffix: `suffix`, else the target's extension, else ".tmp".
/// Returns the final path.
std::filesystem::path atomic_save_path(const std::filesystem::path& path,
                                       const std::function<void(const std::filesystem::path&)>& save,
                                       const std::string& suffix = "", OnExisting existing = OnExisting::replace);
/// Entries of `folder` whose names begin with the temporary prefix (troubleshooting only).
std::vector<std::filesystem::path> find_leftover_temp_files(const std::filesystem::path& folder);
/// Removes the regular files of `folder` whose names begin with the temporary prefix and that
/// were last changed more than `age` ago; returns how many went. Nothing else is touched.
int remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::seconds age = STALE_TEMP_AGE);

/// `stem` + `tail` cut to FILE_NAME_MAX bytes: the stem is shortened at a UTF-8 character
/// boundary so that the tail (suffix, number, extension) stays whole.
std::string fit_file_name(const std::string& stem, const std::string& tail);
/// `path` with its file name fitted (stem shortened, extension kept).
std::filesystem::path fit_path(const std::filesystem::path& path);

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
