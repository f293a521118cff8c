// Searching the item list: a query of blank-separated tokens, every one of which must match.
// "科目:" and "类型:" look inside the subject and the type name, "金额>" compares the amount,
// and any other token is looked for in the file name, type name, subject and merchant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace velmora {

/// The query cut at blanks; full-width spaces and full-width commas count as blanks.
std::vector<std::string> search_tokens(std::string_view query);
/// True when the item matches every token (always true without tokens).
bool item_matches(const ShotItem& item, const std::vector<std::string>& tokens);
/// Indexes of the items matching the query, in list order.
std::vector<int> search_items(const std::vector<ShotItem>& items, std::string_view query);
/// "餐费 3 张 · 未归类 1 张": the (up to) four largest subject groups among `hits`, the larger
/// first and equal ones in list order.
std::string search_hit_groups(const std::vector<ShotItem>& items, const std::vector<int>& hits);

}  // namespace velmora
