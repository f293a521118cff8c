// The learning profile: the program's memory of how the user wants each kind of screenshot
// cropped. A JSON object from type fingerprint to entry (display name, action count, files seen,
// mean edge correction of the automatic crop, optionally a whole remembered crop), kept in
// "ai_profile.json" in the app-support folder and rewritten whole.
//
// Rectangles are ratios (left, top, right, bottom); an offset is the per-edge difference user
// minus automatic. Keys beginning with "__" are metadata and skipped by every operation except
// `clear_all`.
//
// Thread rules: the profile is a plain value owned by its caller. Reading functions take it const
// and may run on several analysis workers at once as long as nobody writes it meanwhile; every
// changing function must be called by the owner alone (the owner's lock, if it shares the
// profile). Nothing here throws: unreadable files load empty, failed saves print one line.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/locations.h"
#include "core/records.h"

namespace velmora {

inline constexpr int MIN_SAMPLES_TO_APPLY = 2;
inline constexpr double MIN_OFFSET_TO_APPLY = 0.0015;
inline constexpr double MAX_LEARN_DELTA = 0.2;
inline constexpr std::size_t MAX_SEEN_PATHS = 400;
inline constexpr double CROP_MIN_SIDE = 0.08;
inline constexpr double AUTO_SLACK = 0.02;

/// Per-edge correction (left, top, right, bottom).
using CropOffset = std::array<double, 4>;

/// What `migrate_legacy_names` did.
struct LegacyMigration {
  int moved = 0;
  std::vector<std::pair<std::string, std::string>> pairs;  ///< (old key, new key)
};

/// The profile stored in `path`, migrated (composite keys, size buckets, type names, action
/// counts); empty when missing, unreadable or not an object (one console line when damaged).
Json load_profile(const std::filesystem::path& path = ai_profile_file());
/// Writes the whole profile atomically (2-space indent); a failure prints "保存识别画像失败：…".
void save_profile(const Json& profile, const std::filesystem::path& path = ai_profile_file());

/// Records that the type was met on `paths` (one sighting when absent); returns the number of new
/// sightings. Does not raise "count".
int note_seen(Json& profile, const std::string& fingerprint,
              const std::optional<std::vector<std::string>>& paths = std::nullopt,
              const std::optional<std::string>& name = std::nullopt);
/// Renamed files stay the files seen: each old path in an entry's seen list becomes its new path
/// (kept once). Returns how many seen paths changed.
int rename_seen(Json& profile, const std::vector<std::pair<std::string, std::string>>& renames);
/// Records one user action on the type; returns the new "count".
int note_action(Json& profile, const std::string& fingerprint,
                const std::optional<std::vector<std::string>>& paths = std::nullopt,
                const std::optional<std::string>& name = std::nullopt);
/// The user renamed the type: the entry's "name" becomes `name` (replacing the old one) and one
/// action is recorded for `paths`; returns the new "count", 0 for an empty fingerprint or name.
int rename_kind(Json& profile, const std::string& fingerprint, const std::string& name,
                const std::optional<std::vector<std::string>>& paths = std::nullopt);
/// Averages the correction user − automatic into the type's offset; false when nothing was
/// learned (missing input, no change, or an edge moved by more than MAX_LEARN_DELTA).
bool learn_from_adjustment(Json& profile, const std::string& fingerprint, const std::optional<RatioRect>& automatic,
                           const std::optional<RatioRect>& user, const std::optional<std::string>& name = std::nullopt);
/// Marks the type confirmed: one sample then suffices.
void confirm_kind(Json& profile, const std::string& fingerprint, const std::optional<std::string>& name = std::nullopt);
/// Stores a whole crop for the type, with the pixel size and the automatic rectangle it was made
/// on; false when the rectangle is not valid.
bool remember_crop(Json& profile, const std::string& fingerprint, const std::optional<RatioRect>& rect, int width = 0,
                   int height = 0, const std::optional<std::string>& name = std::nullopt,
                   const std::optional<RatioRect>& automatic = std::nullopt);

/// The entry under the unchanged key, else under its bucketed form; null when there is none.
const Json* entry_for(const Json& profile, const std::string& fingerprint);
/// The offset to apply to the type, when it has enough samples and is neither negligible nor
/// too large.
std::optional<CropOffset> offset_for(const Json& profile, const std::string& fingerprint);
/// `rect` moved by `offset`, kept inside the image and at least 0.05 wide and tall.
RatioRect apply_offset(const RatioRect& rect, const CropOffset& offset);
/// The remembered whole crop that applies to the item (same bucket, same pixel size, same
/// automatic-crop layout), or absent.
std::optional<RatioRect> crop_for_item(const Json& profile, const ShotItem& item);
/// True when either rectangle is absent or every edge differs by at most AUTO_SLACK.
bool same_layout(const std::optional<RatioRect>& automatic, const std::optional<RatioRect>& reference);
/// Forgets the learned offset (a remembered crop stays in force).
void reset_kind(Json& profile, const std::string& fingerprint);
/// Empties the whole profile, metadata included.
void clear_all(Json& profile);
/// Moves entries stored under coarse type names of older versions to the fingerprints the items
/// (or, without items, the profile's own fingerprint keys) give for those names.
LegacyMigration migrate_legacy_names(Json& profile, const std::vector<ShotItem>* items = nullptr);
/// The fingerprint a composite type text such as 微信支付〔1088x2368·H150〕 carries, or empty.
std::string fingerprint_from_kind(const std::string& kind);
/// `rect` cleaned for storing: edges kept inside the image, at least CROP_MIN_SIDE wide and tall,
/// 5 decimals; absent when it is not valid.
std::optional<RatioRect> clean_rect(const std::optional<RatioRect>& rect);

}  // namespace velmora
