// Normalised file names for screenshots: "<date>_<type>_<amount>元.<ext>" built from what was
// recognised, so that a folder of payment pictures sorts by the day of the transfer. Renaming
// never replaces a file: each rename refuses a taken name in one step and moves on to the next
// number, so a file that appears under the target name meanwhile stays as it is.
//
// File names are bytes: the rename works on the real path, also for names that are not valid
// UTF-8. Pure functions except `normalise_names`, which renames files; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records.h"

namespace velmora {

/// Longest prefix of a normalised name, in characters.
inline constexpr std::size_t NAME_PREFIX_MAX = 56;
/// Numbered names run from "_2" to this number.
inline constexpr int NAME_NUMBER_MAX = 99;

/// Short form of a recognised type name ("微信支付…" → "微信账单"); "付款截图" when empty.
std::string short_type_name(std::string_view kind);

/// The prefix of `item`'s normalised name: date (first 8 digits of the recognised time), type
/// and "%s元" joined by "_", else the cleaned file name; a "第N笔" marker of the file name in
/// front; forbidden characters removed, trimmed, at most 56 characters. Empty when nothing is
/// left or the file name is not valid UTF-8 and nothing was recognised.
std::string normalised_prefix(const ShotItem& item);

/// The lower-case extension of `file_name` with its dot; ".png" when it has none.
std::string normalised_extension(std::string_view file_name);

/// True when `item` (enabled, directly in `folder`) has a normalised name it does not carry yet.
bool wants_normalising(const ShotItem& item, const std::filesystem::path& folder);

/// What to do about renaming after a scan or drop.
enum class RenameChoice { ask, rename, keep };

/// `asked`: the user answered the one-time question; `on`: the auto-rename switch. The self-test
/// never asks and renames only what the user already agreed to.
RenameChoice rename_choice(bool asked, bool on, bool selftest);

/// Renames the enabled items' files that lie directly in `folder` to their normalised names and
/// updates the items' paths; returns (old path, new path) of each rename. Names already
/// normalised stay; a numbered name moves to the bare name when that is free; with no free name
/// among the bare one and "_2" … "_99", or when the rename fails, the item keeps its file.
std::vector<std::pair<std::string, std::string>> normalise_names(std::vector<ShotItem*> items,
                                                                 const std::filesystem::path& folder);

}  // namespace velmora
