// Duplicate vouchers: identical files and identical transaction numbers are confirmed duplicates;
// look-alike pictures are only suspects. Confirmed groups keep one item (the largest file; ties by
// natural file-name order) so a payment is never counted twice.
//
// Plain functions over the items; nothing here throws.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "model/decision_model.h"

namespace velmora {

/// Largest mean grey-level difference at which two signatures count as the same picture.
inline constexpr double NEAR_DUPLICATE_DIFF = 0.18;
/// The question put to the decision model about a borderline pair (up to 1.5 × the threshold).
inline constexpr const char* SAME_TRANSACTION_QUESTION = "这两条记录是同一笔交易吗？";
/// A borderline pair is a duplicate when the model answers above this probability.
inline constexpr double MODEL_SAME_ABOVE = 0.7;

struct DuplicateGroup {
  int level = 0;  ///< 2 confirmed, 1 suspected
  std::string reason;
  std::vector<std::size_t> items;  ///< indexes into the checked list, in order
  int count() const { return static_cast<int>(items.size()); }
};

struct DuplicateCheck {
  int total = 0;
  int duplicates = 0;
  int suspects = 0;
  std::vector<DuplicateGroup> groups;
  std::string text;
};

/// Marks every item without a note (`dup`, `dup_group`) and reports; with `apply` the non-keepers
/// of confirmed groups are unticked. Borderline look-alikes are put to `model` (empty: the
/// installed decision model); no answer, or a model error (logged), means no duplicate.
DuplicateCheck mark_duplicates(std::vector<ShotItem>& items, bool apply = true, const YesNoModel& model = {});
/// (kept, dropped) indexes: the non-keepers of confirmed groups as marked on the items are dropped.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_confirmed_duplicates(
    const std::vector<ShotItem>& items);

}  // namespace velmora
