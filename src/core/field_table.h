// The item field table: one entry per `ShotItem` field with the flags that say whether it goes
// into the project file (persist), the scan cache (cache) and across a rescan (carry). Every
// reader and writer of those stores takes its field list from here.
//
// The table is immutable. `verify_against` is run once at start-up; a disagreement with the
// record throws `SchemaIncomplete` and the program does not start.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

struct FieldSpec {
  std::string name;
  /// The declared type as written in the record ("int", "std::optional<RatioRect>", ...).
  std::string kind;
  Json default_value;
  bool persist = true;
  bool cache = false;
  bool carry = false;
  std::string why;
};

/// One field of a record as the record declares it: name and written type.
struct RecordField {
  std::string name;
  std::string kind;
};

/// Start-up failure: the field table and the record disagree.
class SchemaIncomplete : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A value that cannot be converted to a field's type.
class ConversionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The table, in table order.
const std::vector<FieldSpec>& shot_fields();
/// The amount-cache entry fields: value, text, signed, confidence, txn, when, merchant.
const std::vector<FieldSpec>& amount_fields();
/// The record's own field list (names and written types, declaration order).
std::vector<RecordField> shot_item_record_fields();

std::vector<std::string> persist_names();
std::vector<std::string> cache_names();
std::vector<std::string> carry_names();
std::vector<const FieldSpec*> entries_where(bool FieldSpec::*flag);

/// The entry of that name, or null.
const FieldSpec* spec_of(const std::string& name);

/// `value` converted to the entry's type; null stays null. Throws ConversionError.
Json coerce(const FieldSpec& entry, const Json& value);

/// Reads the listed entries from `map` into `target`; returns the names read. Strict mode throws
/// ConversionError on the first bad value; lenient mode keeps the target's value and goes on.
std::vector<std::string> read_into(ShotItem& target, const Json& map,
                                   const std::vector<const FieldSpec*>& entries, bool strict);
/// File-ready map of the listed entries in entry order (absent values as null).
Json collect(const ShotItem& source, const std::vector<const FieldSpec*>& entries);

/// Compares a record's fields with the table; throws SchemaIncomplete naming every problem.
void verify_against(const std::string& record_name, const std::vector<RecordField>& record,
                    const std::vector<FieldSpec>& entries);
/// The start-up check for ShotItem against the table.
void verify_shot_fields();

/// Generic access to one item field by stored key (used by the table's readers and writers).
Json get_item_field(const ShotItem& item, const std::string& key);
/// Stores an already coerced value; false for an unknown key.
bool set_item_field(ShotItem& item, const std::string& key, const Json& value);

}  // namespace velmora
