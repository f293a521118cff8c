/*
 * Describes the fields of ShotItem in a table and uses it to move items to and from JSON. A row's
 * flags say what a field is used for; entries_where turns one flag into a list of rows, and
 * read_into or collect walks such a list. Both pass values through coerce, which brings loosely
 * typed JSON to the row's declared type, and reach the member by name through get_item_field or
 * set_item_field. verify_shot_fields compares the table with the model's own field list and throws
 * when names or types differ. The tables are built on first use and stay constant.
 */
#include "core/field_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "core/json_values.h"

namespace velmora {

namespace {

// Type categories the conversions work with.
enum class Shape { Text, Integer, Unsigned, Number, Boolean, Rect, Triple, OptionalInt };

// Makes two spellings of a type comparable: "std::optional< velmora::PinFrame >" becomes
// "optional<PinFrame>". Both shape_of and verify_against depend on it, because table and model may
// write a type differently.
std::string normalise_type(std::string t) {
  t.erase(std::remove_if(t.begin(), t.end(), [](unsigned char c) { return std::isspace(c); }), t.end());
  for (const std::string prefix : {"std::", "velmora::"}) {
    for (auto pos = t.find(prefix); pos != std::string::npos; pos = t.find(prefix)) t.erase(pos, prefix.size());
  }
  return t;
}

// int and int64_t share one shape; coerce tells them apart again for the range check. An unknown
// type raises std::logic_error, not ConversionError, so read_into lets it through even when it is
// not strict: it means a bad table row, not bad data.
Shape shape_of(const std::string& kind) {
  const std::string t = normalise_type(kind);
  if (t == "string") return Shape::Text;
  if (t == "int" || t == "int64_t") return Shape::Integer;
  if (t == "uint64_t") return Shape::Unsigned;
  if (t == "double") return Shape::Number;
  if (t == "bool") return Shape::Boolean;
  if (t == "optional<RatioRect>") return Shape::Rect;
  if (t == "optional<PinFrame>") return Shape::Triple;
  if (t == "optional<int>") return Shape::OptionalInt;
  throw std::logic_error("field table: unknown type " + kind);
}

// Rows choose only cache and carry, in that order; the flag before them is true for every row.
FieldSpec entry(std::string name, std::string kind, Json def, bool cache, bool carry, std::string why) {
  return FieldSpec{std::move(name), std::move(kind), std::move(def), true, cache, carry, std::move(why)};
}

// Row order is the order in which the name and entry lists come out. A row ending in true, false
// is cached but not carried (width); false, true is carried but not cached (rect); full_bleed is
// both. A new model field needs a row here, or verify_shot_fields throws.
std::vector<FieldSpec> build_table() {
  // The optional fields take JSON null as their default, which from_json_value turns into an empty
  // optional.
  const Json null;
  return {
      entry("path", "std::string", "", false, false, "the key itself"),
      entry("width", "int", 0, true, false, "image fact, costs a decode"),
      entry("height", "int", 0, true, false, "image fact, costs a decode"),
      entry("mtime", "double", 0.0, false, false, "re-read from the file at every scan"),
      entry("size_bytes", "std::int64_t", 0, false, false, "re-read from the file at every scan"),
      entry("rect", "std::optional<RatioRect>", null, false, true, "the user's crop must survive a rescan"),
      entry("auto_rect", "std::optional<RatioRect>", null, false, true, "restoring the automatic crop needs it"),
      entry("manual", "bool", false, false, true, "marks hand work"),
      entry("rotate_deg", "int", 0, false, true, "hand work"),
      entry("off_x", "double", 0.0, false, true, "hand work"),
      entry("off_y", "double", 0.0, false, true, "hand work"),
      entry("scale", "double", 1.0, false, true, "hand work"),
      entry("enabled", "bool", true, false, true, "the user's choice"),
      entry("group", "int", 0, false, true, "the user's frame choice"),
      entry("order", "double", 0.0, false, true, "the user's manual order"),
      entry("slot_hint", "std::optional<int>", null, false, true, "dragged position"),
      entry("pin_frame", "std::optional<PinFrame>", null, false, true, "lock position"),
      entry("full_bleed", "bool", false, true, true, "invoice fact; also kept when analysis is skipped"),
      entry("amount", "double", 0.0, true, false, "recognition result"),
      entry("amount_text", "std::string", "", true, false, "recognition result"),
      entry("amount_conf", "double", 0.0, true, false, "recognition result"),
      entry("amount_alt", "double", 0.0, true, true, "second reading, checked by the user"),
      entry("amount_check", "int", 0, true, true, "check state the user may have cleared"),
      entry("signed", "double", 0.0, true, false, "recognition result"),
      entry("txn", "std::string", "", true, false, "recognition result"),
      entry("when", "std::string", "", true, false, "recognition result"),
      entry("merchant", "std::string", "", true, false, "recognition result"),
      entry("text_lines", "std::string", "", true, false, "recognition result: placed lines for the PDF's text layer"),
      entry("kind", "std::string", "", true, false, "classifier result"),
      entry("kind_score", "double", 0.0, true, false, "classifier result"),
      entry("fingerprint", "std::string", "", true, false, "classifier result"),
      entry("learned", "bool", false, false, true, "a learned crop was applied to the carried rect"),
      entry("size_remembered", "bool", false, true, true, "a size template was applied"),
      entry("photo", "bool", false, true, true, "flag the user may have cleared"),
      entry("digest", "std::string", "", true, false, "costs reading the whole file"),
      entry("phash", "std::uint64_t", 0, true, false, "costs a decode"),
      entry("sig", "std::string", "", true, false, "costs a decode"),
      entry("subject", "std::string", "", false, true, "the user's subject choice"),
      entry("note", "std::string", "", false, false, "recomputed by every scan"),
      entry("dup", "int", 0, false, false, "recomputed by every duplicate check"),
      entry("dup_group", "int", 0, false, false, "recomputed by every duplicate check"),
  };
}

// `out` may already be written when this returns false, as with an infinite number, so callers use
// it only after true.
bool json_to_double(const Json& v, double& out) {
  if (v.is_boolean()) {
    out = v.get<bool>() ? 1.0 : 0.0;
    return true;
  }
  if (v.is_number()) {
    out = v.get<double>();
    return std::isfinite(out);
  }
  if (v.is_string()) return parse_number_text(v.get_ref<const std::string&>(), out);
  return false;
}

bool json_to_int64(const Json& v, std::int64_t& out) {
  if (v.is_boolean()) {
    out = v.get<bool>() ? 1 : 0;
    return true;
  }
  if (v.is_number_integer()) {
    // The unsigned case is read with its own type first, since the JSON library stores signed and
    // unsigned integers separately.
    out = v.is_number_unsigned() ? static_cast<std::int64_t>(v.get<std::uint64_t>()) : v.get<std::int64_t>();
    return true;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The bound lies just under 2^63 (about 9.223e18), so the cast below stays within range.
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return false;
    out = static_cast<std::int64_t>(std::trunc(d));
    return true;
  }
  if (v.is_string()) return parse_integer_text(v.get_ref<const std::string&>(), out);
  return false;
}

[[noreturn]] void fail(const FieldSpec& e, const Json& v) {
  // The replace handler keeps dump from throwing its own error on text that is not valid UTF-8, so
  // the caller still gets a ConversionError.
  throw ConversionError("字段 " + e.name + " 的值无法转换：" + v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The array must have exactly n elements, and one bad element rejects it whole; the error shows
// the full array. With `integers` set, [1.9, 2, true] becomes [1, 2, 1].
Json number_list(const FieldSpec& e, const Json& v, std::size_t n, bool integers) {
  if (!v.is_array() || v.size() != n) fail(e, v);
  Json out = Json::array();
  for (const auto& x : v) {
    if (integers) {
      std::int64_t i = 0;
      if (!json_to_int64(x, i)) fail(e, v);
      out.push_back(i);
    } else {
      double d = 0;
      if (!json_to_double(x, d)) fail(e, v);
      out.push_back(d);
    }
  }
  return out;
}

template <typename T>
Json to_json_value(const T& v) {
  return Json(v);
}
// These overloads win over the template for optional members, so an empty optional becomes JSON
// null instead of going through the generic conversion.
Json to_json_value(const std::optional<RatioRect>& v) { return v ? Json(*v) : Json(); }
Json to_json_value(const std::optional<PinFrame>& v) { return v ? Json(*v) : Json(); }
Json to_json_value(const std::optional<int>& v) { return v ? Json(*v) : Json(); }

template <typename T>
void from_json_value(const Json& v, T& out) {
  // get throws the JSON library's own error on a wrong type, which is why read_into coerces the
  // value first.
  out = v.get<T>();
}
// For optional members null is a value of its own: it clears the member.
void from_json_value(const Json& v, std::optional<RatioRect>& out) {
  if (v.is_null()) out.reset();
  else out = v.get<RatioRect>();
}
void from_json_value(const Json& v, std::optional<PinFrame>& out) {
  if (v.is_null()) out.reset();
  else out = v.get<PinFrame>();
}
void from_json_value(const Json& v, std::optional<int>& out) {
  if (v.is_null()) out.reset();
  else out = v.get<int>();
}

}  // namespace

// The table is built once, on the first call, and lives until the program ends. That keeps the
// pointers given out by entries_where and spec_of valid.
const std::vector<FieldSpec>& shot_fields() {
  static const std::vector<FieldSpec> table = build_table();
  return table;
}

// A separate table for another set of names; spec_of and the flag lists look only at shot_fields,
// even for names found in both, such as txn.
const std::vector<FieldSpec>& amount_fields() {
  static const std::vector<FieldSpec> table = {
      entry("value", "double", 0.0, false, false, "amount, absolute value"),
      entry("text", "std::string", "", false, false, "the amount as read"),
      entry("signed", "double", 0.0, false, false, "amount with direction"),
      entry("confidence", "double", 0.0, false, false, "recognition confidence"),
      entry("txn", "std::string", "", false, false, "transaction number"),
      entry("when", "std::string", "", false, false, "transaction time"),
      entry("merchant", "std::string", "", false, false, "merchant"),
  };
  return table;
}

// The macro list yields each key with its type as source text, so this list follows the model
// without being kept by hand.
std::vector<RecordField> shot_item_record_fields() {
  return {
#define VELMORA_RECORD_FIELD(member, key, type, def) RecordField{key, #type},
      VELMORA_SHOT_ITEM_FIELDS(VELMORA_RECORD_FIELD)
#undef VELMORA_RECORD_FIELD
  };
}

namespace {
// The member pointer selects which flag is tested, so one loop serves all three name lists.
std::vector<std::string> names_where(bool FieldSpec::*flag) {
  std::vector<std::string> out;
  for (const auto& e : shot_fields())
    if (e.*flag) out.push_back(e.name);
  return out;
}
}  // namespace

std::vector<std::string> persist_names() { return names_where(&FieldSpec::persist); }
std::vector<std::string> cache_names() { return names_where(&FieldSpec::cache); }
std::vector<std::string> carry_names() { return names_where(&FieldSpec::carry); }

std::vector<const FieldSpec*> entries_where(bool FieldSpec::*flag) {
  std::vector<const FieldSpec*> out;
  for (const auto& e : shot_fields())
    if (e.*flag) out.push_back(&e);
  return out;
}

// Returns null for a name without a row, so callers must check before using the result.
const FieldSpec* spec_of(const std::string& name) {
  for (const auto& e : shot_fields())
    if (e.name == name) return &e;
  return nullptr;
}

Json coerce(const FieldSpec& e, const Json& v) {
  // Null passes for every type here; whether the field may be null is decided in read_into.
  if (v.is_null()) return Json();
  switch (shape_of(e.kind)) {
    case Shape::Rect:
      return number_list(e, v, 4, false);
    case Shape::Triple:
      return number_list(e, v, 3, true);
    case Shape::Boolean:
      if (v.is_boolean()) return v.get<bool>();
      if (v.is_number()) return v.get<double>() != 0.0;
      // Text counts as true whenever it is not empty, so "0" gives true, while the number 0 gives
      // false.
      if (v.is_string()) return !v.get_ref<const std::string&>().empty();
      fail(e, v);
    case Shape::Integer:
    case Shape::OptionalInt: {
      std::int64_t i = 0;
      if (!json_to_int64(v, i)) fail(e, v);
      // Only int64_t may leave the 32-bit range: 3000000000 is accepted for size_bytes but refused
      // for width.
      if (normalise_type(e.kind) != "int64_t" && (i > INT32_MAX || i < INT32_MIN)) fail(e, v);
      return i;
    }
    case Shape::Unsigned: {
      // Read directly because values above the signed 64-bit maximum, possible for phash, would
      // turn negative in json_to_int64 and be refused below.
      if (v.is_number_unsigned()) return v.get<std::uint64_t>();
      std::int64_t i = 0;
      if (!json_to_int64(v, i) || i < 0) fail(e, v);
      return static_cast<std::uint64_t>(i);
    }
    case Shape::Number: {
      double d = 0;
      if (!json_to_double(v, d)) fail(e, v);
      return d;
    }
    case Shape::Text:
      if (v.is_string()) return v;
      if (v.is_array() || v.is_object()) fail(e, v);
      // Booleans are handled before the last line so that text_of_number does not receive them.
      if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
      return text_of_number(v);
  }
  fail(e, v);
}

// Copies the listed fields from `map` into `target` and returns the names it set. A missing key
// leaves the member as it was, and so does an unusable value unless `strict` is set. In strict
// mode the first bad value throws, and fields set before it stay changed. A `map` that is not an
// object reads nothing, without an error.
std::vector<std::string> read_into(ShotItem& target, const Json& map, const std::vector<const FieldSpec*>& entries,
                                   bool strict) {
  std::vector<std::string> read;
  if (!map.is_object()) return read;
  for (const FieldSpec* e : entries) {
    auto it = map.find(e->name);
    if (it == map.end()) continue;
    try {
      Json value = coerce(*e, *it);
      if (value.is_null() && shape_of(e->kind) != Shape::Rect && shape_of(e->kind) != Shape::Triple &&
          shape_of(e->kind) != Shape::OptionalInt)
        fail(*e, *it);  // only the optional fields accept null
      set_item_field(target, e->name, value);
      read.push_back(e->name);
    } catch (const ConversionError&) {
      if (strict) throw;
    }
  }
  return read;
}

// The counterpart of read_into: every listed field gets a key in the result, even when it has no
// value.
Json collect(const ShotItem& source, const std::vector<const FieldSpec*>& entries) {
  Json out = Json::object();
  for (const FieldSpec* e : entries) {
    const Json v = get_item_field(source, e->name);
    if (v.is_null()) {
      // The explicit null matters: read_into clears an optional member on null but would leave an
      // old value standing if the key were absent.
      out[e->name] = nullptr;
      continue;
    }
    try {
      out[e->name] = coerce(*e, v);
    } catch (const ConversionError&) {
      // A double that is not finite fails in coerce and is stored as the row's default, so a NaN
      // `scale` is written as 1.0 and the other fields are still saved.
      out[e->name] = e->default_value;
    }
  }
  return out;
}

// Gathers every mismatch before throwing, so one run reports missing rows, surplus rows and
// differing types together. Since both lists go into sorted maps, row order plays no part and the
// names are reported alphabetically.
void verify_against(const std::string& record_name, const std::vector<RecordField>& record,
                    const std::vector<FieldSpec>& entries) {
  std::map<std::string, std::string> rec, tab;
  for (const auto& f : record) rec[f.name] = f.kind;
  for (const auto& e : entries) tab[e.name] = e.kind;
  std::vector<std::string> missing, extra;
  for (const auto& [n, k] : rec)
    if (!tab.count(n)) missing.push_back(n);
  for (const auto& [n, k] : tab)
    if (!rec.count(n)) extra.push_back(n);
  std::ostringstream msg;
  bool bad = false;
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "、" : "") + v[i];
    return s;
  };
  msg << "字段清单 SHOT_FIELDS（src/core/field_table.cpp）与数据模型（" << record_name << "）对不上：";
  if (!missing.empty()) {
    bad = true;
    msg << "\n  · 模型里新增了字段但没在 SHOT_FIELDS 里登记：" << join(missing)
        << "\n    请在 SHOT_FIELDS 里补上这些字段，并写明 persist/cache/carry 的理由；"
        << "\n    否则该字段会从工程文件、扫描缓存和重扫搬移里悄悄消失。";
  }
  if (!extra.empty()) {
    bad = true;
    msg << "\n  · SHOT_FIELDS 里登记了模型上不存在的字段：" << join(extra) << "\n    请把它们从清单里删掉。";
  }
  for (const auto& [n, k] : rec) {
    auto it = tab.find(n);
    // A name without a row was already reported as missing. Types are compared normalised, but the
    // message shows both as they were written.
    if (it == tab.end() || normalise_type(it->second) == normalise_type(k)) continue;
    bad = true;
    msg << "\n  · 字段 " << n << " 的类型声明不一致：清单写 " << it->second << "，模型注解是 " << k
        << "\n    请让清单里的类型与模型一致。";
  }
  if (bad) throw SchemaIncomplete(msg.str());
}

// Returns silently when table and model agree and throws SchemaIncomplete otherwise.
void verify_shot_fields() { verify_against("ShotItem", shot_item_record_fields(), shot_fields()); }

// The macro expands to one comparison per model field. An unknown key gives null, just as an empty
// optional does, so null alone does not prove that the field exists.
Json get_item_field(const ShotItem& item, const std::string& key) {
#define VELMORA_GET_FIELD(member, k, type, def) \
  if (key == k) return to_json_value(item.member);
  VELMORA_SHOT_ITEM_FIELDS(VELMORA_GET_FIELD)
#undef VELMORA_GET_FIELD
  return Json();
}

// Expects a value already coerced to the field's type. Returns false for an unknown key and leaves
// the item unchanged.
bool set_item_field(ShotItem& item, const std::string& key, const Json& value) {
#define VELMORA_SET_FIELD(member, k, type, def) \
  if (key == k) {                               \
    from_json_value(value, item.member);        \
    return true;                                \
  }
  VELMORA_SHOT_ITEM_FIELDS(VELMORA_SET_FIELD)
#undef VELMORA_SET_FIELD
  return false;
}

}  // namespace velmora
