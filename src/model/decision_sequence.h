// How a question for the decision model becomes one token sequence: the head (question type and
// text), one option after another (each opened by "[MASK]"), then the case's state, within the
// bundle's token budgets; the state's text form; and the temperatures that calibrate the answers.
//
// Pure functions; any thread. `build_sequence` never throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "model/wordpiece_tokenizer.h"

namespace velmora {

/// Question type codes the graph receives in "qtype".
inline constexpr std::int64_t QTYPE_CHOICE = 0;
inline constexpr std::int64_t QTYPE_SCORE = 1;
inline constexpr std::int64_t QTYPE_NOUL = 2;

/// Option tokens kept after each "[MASK]".
inline constexpr std::size_t OPTION_TOKEN_MAX = 48;
/// Below this head budget the options are shortened.
inline constexpr std::size_t HEAD_MIN_BUDGET = 16;
/// Shortest an option is cut to ("[MASK]" included).
inline constexpr std::size_t OPTION_MIN_TOKENS = 4;
/// Shortest the head is cut to.
inline constexpr std::size_t HEAD_MIN_TOKENS = 8;

/// Default option texts of a yes/no question.
inline constexpr const char* NOUL_FALSE_TEXT = "no, the statement does not hold";
inline constexpr const char* NOUL_TRUE_TEXT = "yes, the statement holds";

/// Ids of the four special tokens.
struct SpecialTokens {
  std::int64_t cls = 0;
  std::int64_t sep = 0;
  std::int64_t mask = 0;
  std::int64_t pad = 0;
};

/// Token budgets of a bundle ("duza_config.json").
struct SequenceLimits {
  std::size_t max_len = 512;       ///< longest whole sequence
  std::size_t head_max_len = 192;  ///< budget of question plus options
};

/// One built sequence and the positions of its options' "[MASK]" tokens that survived the cut.
struct TokenSequence {
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> marker_pos;
};

/// The question type code of a type name ("choice", "score", "noul"); -1 when unknown.
std::int64_t qtype_code(std::string_view type);
/// The temperature that scales the logits of a question of `type` with `options` options: the
/// entry of its option bucket ("2", "3-5", "6-10", "11+"), else the type's default, else 1.0.
double temperature_for(std::string_view type, std::size_t options);
/// "2", "3-5", "6-10" or "11+".
std::string option_bucket(std::size_t options);

/// Every "[MASK]" in `text` replaced by a space.
std::string scrub_mask(std::string_view text);
/// The state as text: compact JSON with ", " and ": ", keys in stored order, non-ASCII as is,
/// floating-point numbers in their shortest exact form (1.0, 1e-05, 1e+16).
std::string serialise_state(const Json& state);
/// A string state as it is, anything else serialised.
std::string state_text(const Json& state);

/// The sequence "[CLS]" head "[SEP]" options "[SEP]" state "[SEP]", cut as the budgets ask; an
/// option position cut off by `max_len` is left out of `marker_pos`.
TokenSequence build_sequence(const WordPieceTokenizer& tokenizer, const SpecialTokens& special,
                             const SequenceLimits& limits, std::string_view type, std::string_view question,
                             const std::vector<std::string>& options, const Json& state);

/// Softmax of `logits` divided by `temperature` (largest value subtracted first).
std::vector<double> calibrated_softmax(const std::vector<double>& logits, double temperature);

}  // namespace velmora
