/*
 * Builds the token input for a decision question and turns the resulting logits into
 * probabilities. build_sequence encodes the head, the options and the state through the tokenizer,
 * and shares two budgets between them: head and options are fitted first, and the state gets
 * whatever room max_len leaves. The state passes through a hand-written JSON writer whose number
 * and separator format decides the text the tokenizer sees, so a change there changes the model's
 * input. temperature_for and calibrated_softmax serve the other end, after the graph has run.
 * Nothing here keeps state between calls.
 */
#include "model/decision_sequence.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/text_utf8.h"

namespace velmora {

namespace {

// Calibration of the shipped model, by question type and option bucket.
const std::map<std::string, std::map<std::string, double>, std::less<>> TEMPERATURE_BY_OPTIONS = {
    {"noul", {{"2", 1.983399510383606}}},
};
// Per-type fallback when the bucket has no entry; a type without one uses 1.0.
const std::map<std::string, double, std::less<>> DEFAULT_TEMPERATURE = {};

// Python's repr of a float: the shortest digits that read back, positional for decimal exponents
// from -4 to 15, else scientific with a signed exponent of at least two digits.
std::string float_text(double value) {
  // Handled first because the parsing below needs digits and an exponent, which these values lack.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back exactly. The
  // scientific form puts one digit before the point, so digits and exponent separate easily:
  // 1234.5 gives "1.2345e+03", digits "12345" and exponent 3, and the point goes back after four
  // digits.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string s(buf, end);
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  const std::size_t e = s.find('e');
  std::string digits = s.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::atoi(s.c_str() + e + 1);
  if (exponent >= -4 && exponent < 16) {
    std::string out;
    if (exponent < 0) {
      // For 0.00015 the digits are "15" and the exponent is -4, so three zeros follow the point.
      out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
      const std::size_t point = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= point) {
        // 100.0 arrives as digit "1" with exponent 2 and is padded to "100.0"; the ".0" keeps it
        // distinct from the integer 100.
        out = digits + std::string(point - digits.size(), '0') + ".0";
      } else {
        out = digits.substr(0, point) + "." + digits.substr(point);
      }
    }
    return sign + out;
  }
  std::string mantissa = digits.substr(0, 1);
  if (digits.size() > 1) mantissa += "." + digits.substr(1);
  const int magnitude = std::abs(exponent);
  std::string exp_digits = std::to_string(magnitude);
  if (exp_digits.size() < 2) exp_digits = "0" + exp_digits;
  return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exp_digits;
}

void append_string(std::string& out, std::string_view raw) {
  static constexpr char HEX[] = "0123456789abcdef";
  const std::string text = valid_utf8(raw);
  out += '"';
  // The unsigned type matters: as signed chars, the bytes of non-ASCII characters would be
  // negative and fall into the control-character branch.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Appends to one shared buffer and calls itself for nested arrays and objects, so recursion goes
// as deep as the value is nested.
void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += float_text(value.get<double>()); break;
    case Json::value_t::string: append_string(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        append_value(out, element);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ", ";
        first = false;
        append_string(out, key);
        out += ": ";
        append_value(out, element);
      }
      out += '}';
      break;
    }
    default: {
      // Binary data has no JSON form: it is shown as the text of its bytes.
      const auto& bytes = value.get_binary();
      append_string(out, std::string(bytes.begin(), bytes.end()));
    }
  }
}

std::vector<std::int64_t> cut(std::vector<std::int64_t> ids, std::size_t limit) {
  if (ids.size() > limit) ids.resize(limit);
  return ids;
}

// An empty type counts as "noul". The code, the temperature and the head text all go through this,
// so they agree on the type.
std::string_view type_name_of(std::string_view type) { return type.empty() ? std::string_view("noul") : type; }

}  // namespace

std::int64_t qtype_code(std::string_view type) {
  type = type_name_of(type);
  if (type == "choice") return QTYPE_CHOICE;
  if (type == "score") return QTYPE_SCORE;
  if (type == "noul") return QTYPE_NOUL;
  return -1;
}

std::string option_bucket(std::size_t options) {
  if (options <= 2) return "2";
  if (options <= 5) return "3-5";
  if (options <= 10) return "6-10";
  return "11+";
}

// A "noul" question with two options finds its bucket entry; with three it falls in "3-5", which
// has no entry, and ends at 1.0.
double temperature_for(std::string_view type, std::size_t options) {
  type = type_name_of(type);
  if (const auto by_type = TEMPERATURE_BY_OPTIONS.find(type); by_type != TEMPERATURE_BY_OPTIONS.end()) {
    if (const auto it = by_type->second.find(option_bucket(options)); it != by_type->second.end()) return it->second;
  }
  if (const auto it = DEFAULT_TEMPERATURE.find(type); it != DEFAULT_TEMPERATURE.end()) return it->second;
  return 1.0;
}

// Keeps the literal marker out of encoded text. The space also stops the pieces around a removed
// marker from joining into a new one: "[MA[MASK]SK]" becomes "[MA SK]".
std::string scrub_mask(std::string_view text) {
  static constexpr std::string_view MASK = "[MASK]";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(MASK, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out += ' ';
    pos = hit + MASK.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string serialise_state(const Json& state) {
  std::string out;
  append_value(out, state);
  return out;
}

std::string state_text(const Json& state) {
  return state.is_string() ? state.get<std::string>() : serialise_state(state);
}

TokenSequence build_sequence(const WordPieceTokenizer& tokenizer, const SpecialTokens& special,
                             const SequenceLimits& limits, std::string_view type, std::string_view question,
                             const std::vector<std::string>& options, const Json& state) {
  std::vector<std::int64_t> head =
      encode(tokenizer, std::string(type_name_of(type)) + " question: " + scrub_mask(question));

  std::vector<std::vector<std::int64_t>> option_ids;
  option_ids.reserve(options.size());
  std::size_t option_total = 0;
  for (const auto& option : options) {
    // The marker comes first, so shortening an option from the back never removes it. The text
    // limit excludes it, which allows 49 ids in total.
    std::vector<std::int64_t> ids{special.mask};
    const auto text = cut(encode(tokenizer, " " + scrub_mask(option)), OPTION_TOKEN_MAX);
    ids.insert(ids.end(), text.begin(), text.end());
    option_total += ids.size();
    option_ids.push_back(std::move(ids));
  }

  // Signed arithmetic, because the options alone can exceed head_max_len and an unsigned
  // difference would wrap.
  const auto budget_of = [&](std::size_t total) {
    return static_cast<long long>(limits.head_max_len) - static_cast<long long>(total);
  };
  long long budget = budget_of(option_total);
  // With a budget of 192 and four options of 49 ids, 196 are used and -4 remain. Each option is
  // then cut to (192 - 16) / 4 = 44, which leaves 16 for the head. The empty check prevents a
  // division by zero.
  if (budget < static_cast<long long>(HEAD_MIN_BUDGET) && !option_ids.empty()) {
    const long long share =
        (static_cast<long long>(limits.head_max_len) - static_cast<long long>(HEAD_MIN_BUDGET)) /
        static_cast<long long>(option_ids.size());
    const std::size_t keep = static_cast<std::size_t>(std::max<long long>(OPTION_MIN_TOKENS, share));
    option_total = 0;
    for (auto& ids : option_ids) {
      if (ids.size() > keep) ids.resize(keep);
      option_total += ids.size();
    }
    budget = budget_of(option_total);
  }
  // The minimums for options and head win over head_max_len, so with very many options the two
  // together can exceed it.
  head = cut(std::move(head), static_cast<std::size_t>(std::max<long long>(HEAD_MIN_TOKENS, budget)));

  TokenSequence seq;
  seq.ids.push_back(special.cls);
  seq.ids.insert(seq.ids.end(), head.begin(), head.end());
  seq.ids.push_back(special.sep);
  for (const auto& ids : option_ids) {
    // Taken before the option is appended, so it is the index of that option's marker.
    seq.marker_pos.push_back(static_cast<std::int64_t>(seq.ids.size()));
    seq.ids.insert(seq.ids.end(), ids.begin(), ids.end());
  }
  seq.ids.push_back(special.sep);

  const std::size_t used = seq.ids.size();
  // One place is kept for the closing separator: with max_len 512 and 200 used, the state gets
  // 311. The comparison guards the unsigned subtraction.
  const std::size_t room = limits.max_len > used + 1 ? limits.max_len - used - 1 : 0;
  const auto state_ids = cut(encode(tokenizer, scrub_mask(state_text(state))), room);
  seq.ids.insert(seq.ids.end(), state_ids.begin(), state_ids.end());
  seq.ids.push_back(special.sep);
  // Only takes effect when head and options already fill max_len; the cut then removes the closing
  // separator and possibly whole options, so marker_pos can be shorter than the option list.
  if (seq.ids.size() > limits.max_len) seq.ids.resize(limits.max_len);
  std::erase_if(seq.marker_pos,
                [&](std::int64_t pos) { return pos >= static_cast<std::int64_t>(seq.ids.size()); });
  return seq;
}

std::vector<double> calibrated_softmax(const std::vector<double>& logits, double temperature) {
  if (logits.empty()) return {};
  // Written as a negation so that NaN is caught along with zero and negative values.
  if (!(temperature > 0) || !std::isfinite(temperature)) temperature = 1.0;
  std::vector<double> scaled(logits.size());
  for (std::size_t i = 0; i < logits.size(); ++i) scaled[i] = logits[i] / temperature;
  const double top = *std::max_element(scaled.begin(), scaled.end());
  double sum = 0.0;
  for (double& v : scaled) {
    // The largest term becomes exp(0) = 1, so finite scaled values neither overflow nor sum to
    // zero. Logits 2 and 0 at temperature 2 scale to 1 and 0, giving about 0.731 and 0.269.
    v = std::exp(v - top);
    sum += v;
  }
  for (double& v : scaled) v /= sum;
  return scaled;
}

}  // namespace velmora
