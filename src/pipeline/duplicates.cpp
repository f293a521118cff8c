/*
 * Finds vouchers that appear more than once and marks them in two stages. Items sharing a file
 * digest or transaction number are linked into confirmed groups (level 2); what remains is
 * compared by picture signature, with a model deciding borderline pairs, and forms suspected
 * groups (level 1). One keeper is then chosen per confirmed group, the others can be unticked, and
 * a summary is written for the user. The marks stay on the items, where the later split into kept
 * and dropped reads them.
 */
#include "pipeline/duplicates.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "core/base64.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "layout/grid_geometry.h"
#include "image/image_hash.h"
#include "model/decision_model.h"

namespace velmora {

namespace {

const char* const REASON_DIGEST = "文件内容完全相同";
const char* const REASON_TXN = "同一笔交易（交易单号相同）";
const char* const REASON_PICTURE = "图像几乎一样（重新压缩/另存过的同一张）";
// Distances above NEAR_DUPLICATE_DIFF, up to this multiple of it, are left to the model.
constexpr double BORDERLINE_FACTOR = 1.5;

// Keeper order: the largest file first, then natural file-name order.
bool keeper_before(const ShotItem& a, const ShotItem& b) {
  if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
  return natural_key(a.name()) < natural_key(b.name());
}

// Needs at least one member, as the result of min_element is dereferenced. On a full tie the
// member listed first wins.
std::size_t keeper_of(const std::vector<ShotItem>& items, const std::vector<std::size_t>& members) {
  return *std::min_element(members.begin(), members.end(),
                           [&](std::size_t a, std::size_t b) { return keeper_before(items[a], items[b]); });
}

// Disjoint sets over item indices: two items belong together when `find` gives the same root.
struct UnionFind {
  std::vector<std::size_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void unite(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    // The smaller index becomes the root, so the result does not depend on the order of the links
    // within a pair.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

Json record_of(const ShotItem& it) {
  return Json{{"amount", it.amount}, {"txn", it.txn}, {"merchant", it.merchant}, {"when", it.when}, {"kind", it.kind}};
}

std::string display_names(const std::vector<ShotItem>& items, const std::vector<std::size_t>& members,
                          std::size_t limit) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < members.size() && i < limit; ++i) names.push_back(clean_filename(items[members[i]].name()));
  return join(names, "、") + (members.size() > limit ? "…" : "");
}

// A failing model must not stop the whole check: its error counts as no answer.
bool model_says_same(const YesNoModel& model, const Json& state) {
  // Stays empty when the model throws. No answer, or one that is not finite, counts as "not the
  // same", so the pair is not marked.
  std::optional<double> p;
  try {
    p = model ? model(state, SAME_TRANSACTION_QUESTION) : noul(state, SAME_TRANSACTION_QUESTION);
  } catch (const std::exception& error) {
    get_logger("duplicates")->warn("查重模型出错：{}", error.what());
  }
  return p && std::isfinite(*p) && *p > MODEL_SAME_ABOVE;
}

}  // namespace

DuplicateCheck mark_duplicates(std::vector<ShotItem>& items, bool apply, const YesNoModel& model) {
  DuplicateCheck result;
  std::vector<std::size_t> looked;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Failed items take no part in the comparison and are not counted in the total.
    if (items[i].failed()) continue;
    items[i].dup = 0;
    items[i].dup_group = 0;
    looked.push_back(i);
  }
  result.total = static_cast<int>(looked.size());

  // Records a group and marks its members; fewer than two members make no group. Numbers start at
  // 1 because 0 on an item means no group, so group n is result.groups[n - 1].
  auto form = [&](int level, const char* reason, std::vector<std::size_t> members) {
    if (members.size() < 2) return;
    const int number = static_cast<int>(result.groups.size()) + 1;
    for (std::size_t m : members) {
      items[m].dup = std::max(items[m].dup, level);
      items[m].dup_group = number;
    }
    result.groups.push_back(DuplicateGroup{level, reason, std::move(members)});
  };

  // Confirmed: items linked by a shared digest or a shared transaction number, followed through
  // every link, so a file copied once and screenshotted again still leaves one voucher.
  UnionFind links(items.size());
  std::map<std::string, std::vector<std::size_t>> by_digest, by_txn;
  // The maps iterate in key order; these lists keep the order in which keys were first met, so
  // group numbers follow the item list.
  std::vector<std::string> digest_order, txn_order;
  for (std::size_t i : looked) {
    if (!items[i].digest.empty()) {
      auto& v = by_digest[items[i].digest];
      if (v.empty()) digest_order.push_back(items[i].digest);
      v.push_back(i);
    }
    if (!items[i].txn.empty()) {
      auto& v = by_txn[items[i].txn];
      if (v.empty()) txn_order.push_back(items[i].txn);
      v.push_back(i);
    }
  }
  // Linking each member to the first of its list is enough. If A and B share a digest and B and C
  // a transaction number, all three end up with one root.
  for (const auto* index : {&by_digest, &by_txn})
    for (const auto& [key, members] : *index)
      for (std::size_t m : members) links.unite(members.front(), m);
  auto component_of = [&](std::size_t first) {
    std::vector<std::size_t> members;
    const std::size_t root = links.find(first);
    for (std::size_t i : looked)
      if (links.find(i) == root) members.push_back(i);
    return members;
  };
  for (const auto& d : digest_order) {
    const auto& members = by_digest[d];
    // The members may already be marked through another digest: with copies {0, 1} and {2, 3}, and
    // 1 and 2 sharing a transaction number, the first digest forms a group of all four and the
    // second is skipped.
    if (members.size() >= 2 && items[members.front()].dup == 0) form(2, REASON_DIGEST, component_of(members.front()));
  }
  // Components holding a shared digest are marked by now, so the groups formed here are held
  // together by transaction numbers alone.
  for (const auto& t : txn_order) {
    std::vector<std::size_t> unmarked;
    for (std::size_t m : by_txn[t])
      if (items[m].dup == 0) unmarked.push_back(m);
    if (unmarked.size() >= 2) form(2, REASON_TXN, component_of(unmarked.front()));
  }

  // Suspected: look-alike pictures, always compared against the cluster's first item.
  std::vector<std::size_t> candidates;
  std::map<std::size_t, std::vector<std::uint8_t>> sigs;
  for (std::size_t i : looked) {
    // Confirmed items are left out, so a look-alike never pulls one into a second group.
    if (items[i].dup != 0 || items[i].sig.empty()) continue;
    candidates.push_back(i);
    sigs[i] = base64_decode(items[i].sig).value_or(std::vector<std::uint8_t>{});
  }
  std::vector<bool> used(items.size(), false);
  for (std::size_t ai = 0; ai < candidates.size(); ++ai) {
    const std::size_t a = candidates[ai];
    if (used[a]) continue;
    std::vector<std::size_t> cluster{a};
    // A `b` that is passed over stays unused and can still join or start a later cluster.
    for (std::size_t bi = ai + 1; bi < candidates.size(); ++bi) {
      const std::size_t b = candidates[bi];
      if (used[b]) continue;
      const ShotItem &A = items[a], &B = items[b];
      // An amount of 0 counts as unknown and rules nothing out: 25.00 against 25.50 is skipped,
      // 25.00 against 0 goes on to the picture comparison.
      if (A.amount != 0 && B.amount != 0 && std::fabs(A.amount - B.amount) > 0.01) continue;
      // Pictures of which nothing was read (invoice pages whose text could not be read, blank
      // forms) look alike by their layout; that they agree on having no amount and no number is
      // no evidence that they show the same transaction.
      auto nothing_read = [](const ShotItem& it) { return it.amount == 0 && it.txn.empty(); };
      if (nothing_read(A) && nothing_read(B)) continue;
      // Two different transaction numbers outweigh any likeness of the pictures.
      if (!A.txn.empty() && !B.txn.empty() && A.txn != B.txn) continue;
      const double distance = signature_distance(sigs[a], sigs[b]);
      bool same = distance <= NEAR_DUPLICATE_DIFF;
      if (!same && distance <= NEAR_DUPLICATE_DIFF * BORDERLINE_FACTOR) {
        same = model_says_same(model, Json{{"a", record_of(A)}, {"b", record_of(B)}});
      }
      if (same) {
        cluster.push_back(b);
        used[b] = true;
      }
    }
    if (cluster.size() > 1) {
      used[a] = true;
      form(1, REASON_PICTURE, cluster);
    }
  }

  // The keeper is counted too: three copies of one file give 3 confirmed duplicates, of which two
  // are surplus.
  for (std::size_t i : looked) {
    if (items[i].dup == 2) ++result.duplicates;
    if (items[i].dup == 1) ++result.suspects;
  }

  int unticked = 0;
  std::vector<std::size_t> keepers;
  for (const auto& g : result.groups) {
    // Suspected groups are never unticked; that choice stays with the user.
    if (g.level != 2) continue;
    const std::size_t keeper = keeper_of(items, g.items);
    keepers.push_back(keeper);
    for (std::size_t m : g.items) {
      if (m == keeper) continue;
      if (!apply) {
        ++unticked;
      } else if (items[m].enabled) {
        items[m].enabled = false;
        ++unticked;
      }
    }
  }

  if (result.duplicates == 0 && result.suspects == 0) {
    result.text = "查重完成：" + std::to_string(result.total) + " 张里没有发现重复，可以放心导出。";
    return result;
  }
  std::vector<std::string> parts;
  if (result.duplicates) parts.push_back("确认重复 " + std::to_string(result.duplicates) + " 张");
  if (result.suspects) parts.push_back("疑似重复 " + std::to_string(result.suspects) + " 张");
  std::vector<std::string> details;
  // Only the first two groups are spelled out, with up to three names each, to keep the message
  // short.
  for (std::size_t g = 0; g < result.groups.size() && g < 2; ++g) {
    const auto& grp = result.groups[g];
    details.push_back(std::to_string(g + 1) + ") " + grp.reason + " ×" + std::to_string(grp.count()) + "（" +
                      (grp.level == 2 ? "确认" : "疑似") + "：" + display_names(items, grp.items, 3) + "）");
  }
  result.text = "查重完成：" + std::to_string(result.total) + " 张里发现 " + join(parts, "、") + "。" + join(details, " ");
  if (unticked > 0) {
    result.text += "每组只留一张（" + display_names(items, keepers, 2) + "），另外 " + std::to_string(unticked) +
                   " 张已自动取消勾选、并用红框标出；想打回来的话在左边勾上即可。";
  } else {
    result.text += "红框标出来的就是重复项，取消勾选即可不打印。";
  }
  return result;
}

// Works from the marks left by mark_duplicates and picks keepers by the same rule. `kept` follows
// the item order and includes suspected duplicates; `dropped` is ordered by group number. Whether
// an item is ticked plays no part.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_confirmed_duplicates(
    const std::vector<ShotItem>& items) {
  std::map<int, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].dup == 2 && items[i].dup_group != 0) groups[items[i].dup_group].push_back(i);
  std::vector<bool> dropped_flag(items.size(), false);
  std::vector<std::size_t> kept, dropped;
  for (const auto& [number, members] : groups) {
    // A group of which only one member is still in the list loses nothing.
    if (members.size() < 2) continue;
    const std::size_t keeper = keeper_of(items, members);
    for (std::size_t m : members)
      if (m != keeper) {
        dropped_flag[m] = true;
        dropped.push_back(m);
      }
  }
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!dropped_flag[i]) kept.push_back(i);
  return {kept, dropped};
}

}  // namespace velmora
