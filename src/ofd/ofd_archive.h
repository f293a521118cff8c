// The ZIP archive of an OFD file, read in memory with libzip. Entries are looked up by their
// names inside the archive and inflated into strings; nothing is ever extracted, and no name from
// the archive is ever used as a path of the file system.
//
// Hostile archives are refused with limits: the file's size, the number of entries, the size of
// one inflated entry and the inflated bytes of all entries read so far (a ZIP bomb inflates past
// them and is refused before it fills the memory). Declared sizes are checked when the archive is
// opened, and the bytes actually inflated while reading, because a header may lie.
//
// Thread rules: an Archive is used by one thread at a time (libzip's handles are not shared);
// separate Archives of the same file may be read in parallel.
// Throws: OfdError with the user-facing reason from `open_*` and `read`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ofd {

/// Limits on what one OFD file may make the reader hold in memory.
struct ArchiveLimits {
  /// Bytes of the OFD file itself (invoices are tens of kilobytes).
  std::uint64_t max_file_bytes = 64ull << 20;
  /// Entries of the archive.
  std::uint64_t max_entries = 4096;
  /// Inflated bytes of one entry.
  std::uint64_t max_entry_bytes = 32ull << 20;
  /// Inflated bytes of all entries together, declared and actually read.
  std::uint64_t max_total_bytes = 128ull << 20;
};

/// The canonical name of an archive location: separators unified to '/', "." and empty parts
/// dropped, ".." taken back one part; absent when ".." climbs above the archive's root.
std::optional<std::string> normalise_location(std::string_view location);
/// A location as written in an OFD part: starting with '/' it counts from the archive's root,
/// otherwise from `base_dir` (the folder of the part that names it, "" for the root). Absent
/// when it leaves the archive.
std::optional<std::string> resolve_location(std::string_view base_dir, std::string_view location);
/// The folder part of an entry name, with its trailing '/' ("Doc_0/Pages/" for
/// "Doc_0/Pages/Page_0.xml"); "" for an entry at the root.
std::string folder_of(std::string_view entry);

class Archive {
public:
  /// Reads the file into memory (at most `limits.max_file_bytes`) and opens its archive.
  static Archive open_file(const std::filesystem::path& path, const ArchiveLimits& limits = {});
  /// Opens an archive held in memory.
  static Archive open_bytes(std::string bytes, const ArchiveLimits& limits = {});

  /// Whether the archive holds an entry of this (normalised) name; names differing only in case
  /// count as the same when no exact match exists.
  bool contains(std::string_view name) const;
  /// The inflated bytes of an entry. Throws OfdError when it is missing, damaged or over a limit.
  std::string read(std::string_view name) const;
  /// The names of all entries, in archive order.
  std::vector<std::string> names() const;
  /// Inflated bytes handed out so far.
  std::uint64_t inflated_bytes() const;

private:
  struct State;
  explicit Archive(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace velmora::ofd
