/*
 * Converts between text, doubles and JSON values with std::from_chars and std::to_chars, which
 * ignore the process locale. Both text parsers trim blanks, accept a leading plus and write their
 * output argument only on full success. The two double formatters turn nan and infinity into zero,
 * so they never emit text that is not a number.
 */
#include "core/json_values.h"

#include <charconv>
#include <cmath>

namespace velmora {

namespace {
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
}  // namespace

bool parse_number_text(std::string_view text, double& out) {
  text = trim(text);
  // std::from_chars accepts a minus but rejects a plus, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed: "12abc" stops at "a" and fails, leaving out untouched.
  if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parse_integer_text(std::string_view text, std::int64_t& out) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return false;
  out = v;
  return true;
}

std::string format_double(double value) {
  if (!std::isfinite(value)) return "0.0";
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, p);
  // 5.0 comes out of to_chars as "5" and gets ".0", so it reads back as a float; "1e+30" already
  // has an exponent and stays.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) value = 0.0;
  char buf[128];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string s(buf, p);
  // -0.001 with two decimals gives "-0.00"; with no digit other than zero the sign is dropped,
  // giving "0.00".
  if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string text_of_number(const nlohmann::ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) return format_double(value.get<double>());
  if (value.is_null()) return "None";
  return value.dump();
}

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json parse_json(std::string_view text) {
  return nlohmann::ordered_json::parse(text.begin(), text.end());
}

std::optional<std::array<double, 4>> four_numbers(const nlohmann::ordered_json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!value[i].is_number()) return std::nullopt;
    out[i] = value[i].get<double>();
    if (!std::isfinite(out[i])) return std::nullopt;
  }
  return out;
}

}  // namespace velmora
