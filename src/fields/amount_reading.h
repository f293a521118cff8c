// Amount reading: how much money a screenshot shows and in which direction. Reads the amount in
// Chinese capital numerals and in digits from the recognised lines, compares the two, decides
// the direction from signs and words (and, when both are silent, from the optional decision
// model), and keeps everything per file content in the amount cache together with the
// transaction number, time and merchant.
//
// All functions may run on several analysis workers at once; the amount cache guards itself and
// recognition runs outside its lock. Nothing here throws: a failed recognition, an unreadable
// image or text without an amount give no result.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/records.h"
#include "fields/amount_cache.h"
#include "ocr/ocr_line.h"

namespace velmora {

/// The amount of one screenshot.
struct AmountResult {
  double value = 0.0;       ///< yuan, always >= 0
  std::string text;         ///< the piece of the line it was read from (digits: sign and yuan sign included)
  double signed_value = 0.0;  ///< +value income, -value expense or undecided; 0 only from old cache entries
  double confidence = 0.0;  ///< line confidence (digits) or 0.5 (capital numerals)
  double alt_value = 0.0;   ///< the other reading when digits and capitals disagree
  bool mismatch = false;    ///< digits and capitals disagree and the capitals were kept: check it
  bool fragment = false;    ///< the capital reading lost its beginning
};

/// Confidence given to a capital-numeral reading.
inline constexpr double UPPER_CONFIDENCE = 0.5;
/// Differences up to the larger of these are no disagreement.
inline constexpr double MISMATCH_RATIO = 0.1;
inline constexpr double MISMATCH_ABS = 0.5;
/// Up to this many unrelated lines may sit between the pieces of one capital-numeral amount.
inline constexpr int UPPER_GROUP_GAP = 2;
/// The decision model sees at most this many characters.
inline constexpr std::size_t MODEL_TEXT_MAX = 140;
/// The recognised text kept in a cache entry ("_text") is cut to this many characters.
inline constexpr std::size_t CACHE_TEXT_MAX = 2000;
/// The question put to the decision model when signs and words say nothing.
inline constexpr const char* DIRECTION_QUESTION = "这笔金额是支出（付款/转出/扣款），而不是收入（到账/转入/退款）吗？";

/// Probability that the answer to a yes/no question about a state is yes; absent when no model.
using DirectionModel = std::function<std::optional<double>(const std::string& question, const Json& state)>;
/// The lines of the image at `path`, at the fast level (`accurate` false) or the accurate one.
using LineRecognizer = std::function<OcrLines(const std::filesystem::path& path, bool accurate)>;

/// -1 expense, +1 income, 0 undecided for one line: the sign that begins `matched` wins, then
/// expense words, then income words.
int line_direction(std::string_view line, std::string_view matched);
/// Direction the decision model gives for an excerpt of the lines' direction words: expense
/// above 0.7, income below 0.3, else (or without a model) 0. An empty `model` asks the installed one.
int model_direction(const OcrLines& lines, const DirectionModel& model = {});
/// The excerpt the model sees: lines with a direction word joined by blanks, else the start of
/// the text; at most 140 characters.
std::string direction_excerpt(const std::string& text);

/// True when both values are positive numbers that differ by more than the larger of 0.5 yuan
/// and 10 % of the larger value.
bool amounts_disagree(double a, double b);
/// The best amount written in digits, or absent.
std::optional<AmountResult> parse_numeric_amount(const OcrLines& lines, const DirectionModel& model = {});
/// The best amount written in capital numerals (pieces broken over lines are joined), or absent.
std::optional<AmountResult> parse_upper_amount(const OcrLines& lines, const DirectionModel& model = {});
/// Capitals preferred to digits; a disagreement marks the result, a capital fragment that
/// disagrees gives way to the digits. Absent without lines or without any amount.
std::optional<AmountResult> parse_amount(const OcrLines& lines, const DirectionModel& model = {});

/// Check code of a result: 1 for a mismatch, else 2 for a fragment, else 0 (also without result).
int amount_check_code(const std::optional<AmountResult>& result);

/// The seven result members in stored order.
Json to_dict(const AmountResult& result);
/// A result from a stored entry; missing or unconvertible members take their defaults, numbers
/// that are not finite count as missing, and a missing "signed" is inferred from the sign of "text".
AmountResult from_dict(const Json& entry);

struct ReadAmountOptions {
  /// Shared amount cache; none: nothing is looked up or remembered.
  AmountCache* cache = nullptr;
  /// Key of this image in the cache; empty: no lookup and no store.
  std::string cache_key;
  /// Also read the transaction number.
  bool with_txn = true;
  /// Read the amount from the accurate pass first (landscape receipts).
  bool need_accurate = false;
  /// The image is a long statement: when its lines show several transaction cards, only the
  /// first card is read.
  bool long_image = false;
  /// Text recognition; empty: the on-device recogniser when it is available.
  LineRecognizer recognize;
  /// Decision model for undecided directions; empty: the installed one.
  DirectionModel model;
};

/// The amount of the image at `path` and its transaction number (empty when none). A cache entry
/// with a non-zero value answers without recognition; otherwise the fast pass is read, the
/// accurate pass only when an escalation rule asks, and the cache entry is written.
std::pair<std::optional<AmountResult>, std::string> read_amount(const std::filesystem::path& path,
                                                                const ReadAmountOptions& options = {});

}  // namespace velmora
