/*
 * Checks the table that describes the fields of ShotItem. One pair of tests compares the table
 * with the record, first as it stands and then on a deliberately altered copy. The others send
 * JSON values through the table into an item and back out again, in both the lenient and the
 * strict mode.
 */
#include "core/field_table.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(FieldTable, MatchesTheRecord) {
  EXPECT_NO_THROW(verify_shot_fields());
  EXPECT_EQ(shot_fields().size(), 41u);
  EXPECT_EQ(cache_names().size(), 21u);
  EXPECT_EQ(carry_names().size(), 19u);
  EXPECT_EQ(persist_names().size(), 41u);
  EXPECT_EQ(shot_fields().front().name, "path");
  EXPECT_EQ(shot_fields().back().name, "dup_group");
}

TEST(FieldTable, MismatchNamesEveryProblem) {
  // This is a copy, so the three mismatches made below (one entry removed, one renamed, one with
  // another type) never reach the shared table.
  auto entries = shot_fields();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const FieldSpec& e) { return e.name == "photo"; }),
                entries.end());
  for (auto& e : entries)
    if (e.name == "merchant") e.name = "merchant_name";
  for (auto& e : entries)
    if (e.name == "width") e.kind = "double";
  try {
    verify_against("ShotItem", shot_item_record_fields(), entries);
    FAIL() << "expected SchemaIncomplete";
  } catch (const SchemaIncomplete& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("与数据模型（ShotItem）对不上："), std::string::npos) << msg;
    // The rename is reported twice: merchant is now missing from the table, and merchant_name is
    // unknown to the record. The missing names share one message.
    EXPECT_NE(msg.find("模型里新增了字段但没在 SHOT_FIELDS 里登记：merchant、photo"), std::string::npos) << msg;
    EXPECT_NE(msg.find("SHOT_FIELDS 里登记了模型上不存在的字段：merchant_name"), std::string::npos) << msg;
    EXPECT_NE(msg.find("字段 width 的类型声明不一致：清单写 double，模型注解是 int"), std::string::npos) << msg;
  }
}

TEST(FieldTable, Coerce) {
  struct Row {
    const char* name;
    const char* field;
    Json value;
    Json expected;  // null with `fails` set means a conversion failure
    bool fails;
  };
  // Numbers are cut toward zero, so 3.7 gives 3, and text that reads as a number gives that
  // number. A rect with two of its four numbers is a failure, not a partly filled value.
  const Row rows[] = {
      {"null rect stays absent", "rect", Json(), Json(), false},
      {"rect list becomes numbers", "rect", Json::array({0, 0, 1, 1}), Json::array({0.0, 0.0, 1.0, 1.0}), false},
      {"numeric text for an integer", "width", "12", 12, false},
      {"fraction truncated", "width", 3.7, 3, false},
      {"non-numeric text fails", "width", "x", Json(), true},
      {"list for a single value fails", "amount", Json::array({1}), Json(), true},
      {"non-empty text is true", "manual", "yes", true, false},
      {"number to text", "txn", 12, "12", false},
      {"pin triple", "pin_frame", Json::array({1, 0, 2}), Json::array({1, 0, 2}), false},
      {"short rect fails", "rect", Json::array({0, 1}), Json(), true},
  };
  for (const auto& r : rows) {
    const FieldSpec* e = spec_of(r.field);
    ASSERT_NE(e, nullptr) << r.name;
    if (r.fails) {
      EXPECT_THROW(coerce(*e, r.value), ConversionError) << r.name;
    } else {
      EXPECT_EQ(coerce(*e, r.value), r.expected) << r.name;
    }
  }
}

TEST(FieldTable, ReadIntoAndCollect) {
  ShotItem it;
  it.width = 9;
  const auto all = entries_where(&FieldSpec::persist);
  // With false as the last argument an unreadable value is skipped: width keeps its 9 and is left
  // out of the returned names. With true, as below, the same text throws.
  const auto names = read_into(it, Json::parse(R"({"width": "x", "height": 5})"), all, false);
  EXPECT_EQ(names, std::vector<std::string>{"height"});
  EXPECT_EQ(it.width, 9);
  EXPECT_EQ(it.height, 5);
  EXPECT_THROW(read_into(it, Json::parse(R"({"width": "x"})"), all, true), ConversionError);

  it.pin_frame = PinFrame{1, 0, 2};
  const Json c = collect(it, all);
  EXPECT_EQ(c["pin_frame"], Json::array({1, 0, 2}));
  EXPECT_TRUE(c["rect"].is_null());
  // Alphabetical order would put amount before path, so this shows that the collected object keeps
  // the order of the table.
  EXPECT_EQ(c.begin().key(), "path");
}

}  // namespace
}  // namespace velmora
