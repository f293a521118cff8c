// Packing items into the flat slot list, and where dropped files land.
#include "layout/zone_slots.h"

#include <algorithm>

namespace velmora {

namespace {

bool locked(const ZoneLocks& locks, int page, int zone) {
  const auto it = locks.find({page, zone});
  return it != locks.end() && it->second;
}

int max_locked_page(const ZoneLocks& locks) {
  int m = -1;
  for (const auto& [key, on] : locks)
    if (on) m = std::max(m, key.first);
  return m;
}

// Page and frame arithmetic over the flat slot list. Pages past the known lists repeat the last
// entry; page starts are computed on demand.
class SlotMap {
public:
  struct Frame {
    int page = 0;
    int zone = 0;
    long long start = 0;  // first slot of the frame
    long long end = 0;    // one past its last slot
    int cols = 1;
    int rows = 1;
  };

  explicit SlotMap(const SlotLayout& layout) : caps_(layout.caps_by_page), cols_(layout.cols_by_page) {
    if (caps_.empty()) caps_.push_back({1, 1});
    if (cols_.empty()) cols_.push_back({1, 1});
    for (auto& c : caps_) {
      c.first = std::max(0, c.first);
      c.second = std::max(0, c.second);
      if (c.first + c.second == 0) c.first = 1;  // a page always holds at least one slot
    }
    starts_.push_back(0);
  }

  FramePair caps(int page) const { return caps_[std::min<std::size_t>(page, caps_.size() - 1)]; }
  FramePair cols(int page) const { return cols_[std::min<std::size_t>(page, cols_.size() - 1)]; }
  int frame_cap(int page, int zone) const { return zone == 0 ? caps(page).first : caps(page).second; }
  int known_pages() const { return static_cast<int>(caps_.size()); }

  int page_of(long long slot) {
    while (starts_.back() <= slot) {
      const auto c = caps(static_cast<int>(starts_.size()) - 1);
      starts_.push_back(starts_.back() + c.first + c.second);
    }
    return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), slot) - starts_.begin()) - 1;
  }

  Frame frame_of(long long slot) {
    Frame f;
    f.page = page_of(slot);
    const auto c = caps(f.page);
    const long long page_start = starts_[static_cast<std::size_t>(f.page)];
    f.zone = slot - page_start < c.first ? 0 : 1;
    f.start = page_start + (f.zone == 0 ? 0 : c.first);
    const int cap = f.zone == 0 ? c.first : c.second;
    f.end = f.start + cap;
    const auto k = cols(f.page);
    f.cols = std::max(1, f.zone == 0 ? k.first : k.second);
    f.rows = std::max(1, cap / f.cols);
    return f;
  }

private:
  std::vector<FramePair> caps_;
  std::vector<FramePair> cols_;
  std::vector<long long> starts_;  // first slot of each page seen so far, plus the next page's
};

class Packer {
public:
  Packer(const std::vector<SlotRequest>& seq, const SlotLayout& layout, const ZoneLocks& locks)
      : seq_(seq), map_(layout), locks_(locks) {
    const auto c0 = map_.caps(0);
    unit_ = std::max(1, c0.first + c0.second);
  }

  SlotList run(int total_slots) {
    total_slots = std::max(0, total_slots);
    const long long limit = static_cast<long long>(total_slots) + static_cast<long long>(seq_.size());
    std::vector<std::size_t> hinted;
    std::vector<long long> claimed;  // sorted hints already taken
    long long highest = -1;
    for (std::size_t k = 0; k < seq_.size(); ++k) {
      const auto& h = seq_[k].hint;
      if (!h || *h < 0 || *h >= limit) continue;
      auto pos = std::lower_bound(claimed.begin(), claimed.end(), *h);
      if (pos != claimed.end() && *pos == *h) continue;  // a duplicate hint loses to the earlier item
      claimed.insert(pos, *h);
      hinted.push_back(k);
      highest = std::max<long long>(highest, *h);
    }
    slots_.assign(static_cast<std::size_t>(std::max<long long>(total_slots, highest + 1)), EMPTY_SLOT);

    // Larger spans first so that a 2 × 2 item finds its block before single cells fill it.
    std::stable_sort(hinted.begin(), hinted.end(), [&](std::size_t a, std::size_t b) {
      const auto area = [&](std::size_t k) { return seq_[k].span.first * seq_[k].span.second; };
      if (area(a) != area(b)) return area(a) > area(b);
      return *seq_[a].hint < *seq_[b].hint;
    });
    std::vector<bool> placed(seq_.size(), false);
    for (std::size_t k : hinted) placed[k] = place_hinted(seq_[k]);
    for (std::size_t k = 0; k < seq_.size(); ++k)
      if (!placed[k]) place_auto(seq_[k]);
    return std::move(slots_);
  }

private:
  long long size() const { return static_cast<long long>(slots_.size()); }
  int& at(long long i) { return slots_[static_cast<std::size_t>(i)]; }
  void extend_to(long long end) {
    if (size() < end) slots_.resize(static_cast<std::size_t>(end), EMPTY_SLOT);
  }
  void grow() { slots_.resize(slots_.size() + static_cast<std::size_t>(unit_), EMPTY_SLOT); }

  void put(const SlotRequest& r, const std::vector<long long>& cells) {
    at(cells[0]) = r.id;
    for (std::size_t i = 1; i < cells.size(); ++i) at(cells[i]) = MERGED;
  }
  void put_full(const SlotRequest& r, const SlotMap::Frame& f) {
    extend_to(f.end);
    at(f.start) = r.id;
    for (long long i = f.start + 1; i < f.end; ++i) at(i) = MERGED;
  }

  // Cells of the block an item of `span` wants at slot i; just (i) when the block would leave the
  // list or the frame.
  std::vector<long long> block_cells(long long i, std::pair<int, int> span) {
    const SlotMap::Frame f = map_.frame_of(i);
    const long long local = i - f.start;
    const long long row = local / f.cols;
    const long long col = local % f.cols;
    const bool two_cols = span.first >= 2 && col + 1 < f.cols;
    const bool two_rows = span.second >= 2 && row + 1 < f.rows;
    std::vector<long long> cells{i};
    if (two_cols) cells.push_back(i + 1);
    if (two_rows) cells.push_back(i + f.cols);
    if (two_cols && two_rows) cells.push_back(i + f.cols + 1);
    for (long long c : cells)
      if (c >= size() || c >= f.end) return {i};
    return cells;
  }

  bool all_empty(long long from, long long to) {
    for (long long i = from; i < std::min(to, size()); ++i)
      if (at(i) != EMPTY_SLOT) return false;
    return true;
  }

  bool place_hinted(const SlotRequest& r) {
    const long long h = *r.hint;
    if (r.full_bleed) {
      const SlotMap::Frame f = map_.frame_of(h);
      extend_to(f.end);
      if (!all_empty(f.start, f.end)) return false;
      put_full(r, f);
      return true;
    }
    std::vector<long long> cells = block_cells(h, r.span);
    if (cells.size() > 1 && !std::all_of(cells.begin(), cells.end(), [&](long long c) { return at(c) == EMPTY_SLOT; }))
      cells = {h};
    if (at(cells[0]) != EMPTY_SLOT) {
      const SlotMap::Frame f = map_.frame_of(h);
      long long free = -1;
      for (long long i = f.start; i < std::min(f.end, size()); ++i)
        if (at(i) == EMPTY_SLOT) {
          free = i;
          break;
        }
      if (free < 0) return false;
      cells = {free};
    }
    put(r, cells);
    return true;
  }

  // First empty slot at or after the group's cursor in an unlocked frame of the group, or −1.
  // Slots only ever fill, so the cursor never has to move back.
  long long next_free(int group) {
    long long s = free_cursor_[group];
    while (s < size()) {
      if (at(s) != EMPTY_SLOT) {
        ++s;
        continue;
      }
      const SlotMap::Frame f = map_.frame_of(s);
      if (f.zone != group || locked(locks_, f.page, f.zone)) {
        s = f.end;
        continue;
      }
      free_cursor_[group] = s;
      return s;
    }
    free_cursor_[group] = s;
    return -1;
  }

  // First unlocked frame of the group that starts inside the list and is entirely empty.
  std::optional<SlotMap::Frame> next_empty_frame(int group) {
    long long s = frame_cursor_[group];
    while (s < size()) {
      const SlotMap::Frame f = map_.frame_of(s);
      if (f.zone == group && !locked(locks_, f.page, f.zone) && all_empty(f.start, f.end)) {
        frame_cursor_[group] = f.start;
        return f;
      }
      s = f.end;
    }
    return std::nullopt;
  }

  // Growing the list can still bring a frame of this group: pages past the known list repeat
  // the last entry, so a group whose frame has capacity 0 there never gets one.
  bool can_grow_for(int group) {
    if (map_.page_of(size()) < map_.known_pages() - 1) return true;
    return map_.frame_cap(map_.known_pages() - 1, group) > 0;
  }

  void place_auto(const SlotRequest& r) {
    int group = r.group != 0 ? 1 : 0;
    for (;;) {
      if (r.full_bleed) {
        if (auto f = next_empty_frame(group)) {
          put_full(r, *f);
          return;
        }
      } else {
        const long long s = next_free(group);
        if (s >= 0) {
          std::vector<long long> cells = block_cells(s, r.span);
          if (!std::all_of(cells.begin(), cells.end(), [&](long long c) { return at(c) == EMPTY_SLOT; }))
            cells = {s};
          put(r, cells);
          return;
        }
      }
      if (can_grow_for(group)) grow();
      else group = 1 - group;
    }
  }

  const std::vector<SlotRequest>& seq_;
  SlotMap map_;
  const ZoneLocks& locks_;
  int unit_ = 1;
  SlotList slots_;
  long long free_cursor_[2] = {0, 0};
  long long frame_cursor_[2] = {0, 0};
};

}  // namespace

SlotList pack_slots(const std::vector<SlotRequest>& sequence, int total_slots, const SlotLayout& layout,
                    const ZoneLocks& locks) {
  return Packer(sequence, layout, locks).run(total_slots);
}

std::vector<DropTarget> drop_slot_assignments(const DropRequest& request, std::span<const FramePair> caps_by_page,
                                              FrameFills& per_box, const ZoneLocks& locks) {
  const int per_page = std::max(1, request.zones_per_page);
  int page = std::max(0, request.page);
  int zone = ((request.zone % per_page) + per_page) % per_page;
  auto capacity = [&](int p, int z) {
    if (z > 1) return 0;
    if (caps_by_page.empty()) return 1;
    const FramePair c = caps_by_page[std::min<std::size_t>(static_cast<std::size_t>(p), caps_by_page.size() - 1)];
    return std::max(0, z == 0 ? c.first : c.second);
  };
  auto advance = [&] {
    if (request.spill && ++zone < per_page) return;
    if (request.spill) zone = 0;
    ++page;
  };
  const int lock_page = max_locked_page(locks);
  std::vector<DropTarget> out;
  for (int i = 0; i < request.count; ++i) {
    const bool want_full = static_cast<std::size_t>(i) < request.full.size() && request.full[i];
    // Pages past every known one are all alike: once the search has walked through one of them
    // without finding room, no later page has any.
    int last_known = std::max({page, static_cast<int>(caps_by_page.size()) - 1, lock_page});
    for (const auto& [key, fill] : per_box) last_known = std::max(last_known, key.first);
    bool found = false;
    while (page <= last_known + 1) {
      if (!locked(locks, page, zone)) {
        const auto it = per_box.find({page, zone});
        const FrameFill fill = it == per_box.end() ? FrameFill{} : it->second;
        const int cap = capacity(page, zone);
        const bool accepts = !fill.full && cap > 0 && (want_full ? fill.count == 0 : fill.count < cap);
        if (accepts) {
          per_box[{page, zone}] = want_full ? FrameFill{1, true} : FrameFill{fill.count + 1, fill.full};
          out.push_back({page, zone, want_full ? 0 : fill.count});
          found = true;
          break;
        }
      }
      advance();
    }
    if (!found) break;
  }
  return out;
}

}  // namespace velmora
