// What the program has learned, as the window shows it: one history row per learning-profile
// entry, rows grouped by type family (one type met at several pixel sizes is one line), and the
// texts of the side-bar history block, the learned-crop detail and the correction dialog.
//
// Pure functions over a profile value (learning_profile.h); they only read it, so they may run on
// any thread while nobody writes the profile. Nothing here throws.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/records.h"
#include "learning/learning_profile.h"

namespace velmora {

/// An offset edge smaller than this is not a cut.
inline constexpr double CUT_EPS = 0.003;

/// One profile entry.
struct HistoryRow {
  std::string kind;         ///< the entry's "name", else the fingerprint
  std::string fingerprint;  ///< the profile key
  int count = 0;            ///< screenshots seen (its "seen" files) or user actions, whichever is more
  int samples = 0;          ///< learned corrections
  bool applied = false;     ///< samples ≥ MIN_SAMPLES_TO_APPLY or confirmed
  CropOffset offset{};      ///< zeros when absent
  std::string last_seen;    ///< "YYYY-MM-DD HH:MM" or empty
  std::string size_class;
};

/// The rows of one type family.
struct TypeGroup {
  std::string kind;   ///< the family name
  std::string label;  ///< the family name, or the single row's full kind
  int count = 0;      ///< sum of the rows' counts
  int samples = 0;    ///< largest sample count
  bool applied = false;
  std::string last_seen;               ///< latest of the rows (compared as text)
  std::vector<HistoryRow> variants;    ///< largest count first
  std::vector<std::string> fingerprints;
};

/// One row per entry (metadata keys "__…" and non-objects skipped), latest first, then by count.
std::vector<HistoryRow> history_rows(const Json& profile);
/// The rows grouped by `type_family`, groups ordered by count, then last seen, largest first.
std::vector<TypeGroup> type_summary_rows(const Json& profile);

/// Side-bar block: a line per group (at most `limit`), "…还有 N 类", and "共 N 类，点击可批改".
std::string history_text(const Json& profile, std::size_t limit = 7);
/// The learned crop habits per group, for the hover text and the detail dialog.
std::string learned_detail_text(const Json& profile);
/// First line of the correction dialog: "共 N 类 · M 张" or "还没有识别记录".
std::string learning_headline(const Json& profile);
/// "label N 张" for the first `limit` groups, then "…还有 N 类".
std::vector<std::string> learning_types_lines(const Json& profile, std::size_t limit = 6);

/// The cut texts of an offset ("顶部多切 1%", ...); edges moved outwards give none.
std::vector<std::string> offset_cuts(const CropOffset& offset);
/// "已学会·自动套用", "学习中（还需再调 N 次）" or "未学裁剪".
std::string learn_state(bool applied, int samples);
/// The last column of a side-bar line: the first variant's cuts, "已学会", "学习中" or "—".
std::string crop_signal(const TypeGroup& group);
/// "MM-DD HH:MM" of a "YYYY-MM-DD HH:MM" stamp; "-- --" when empty; anything else unchanged.
std::string short_stamp(const std::string& stamp);
/// The row's kind when it differs from the family and its fingerprint when that names a size,
/// joined by " · "; else the fingerprint, the kind or the family.
std::string variant_label(const HistoryRow& row, const std::string& family);

}  // namespace velmora
