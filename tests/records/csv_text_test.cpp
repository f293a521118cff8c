/*
 * Pins how values become CSV text. Cells from a table go through csv_field one at a time, covering
 * quoting, the apostrophe put before text that a spreadsheet could read as a formula, and number
 * formatting. A second test joins cells with csv_record and checks the line ending and the cell
 * made from a missing number.
 */
#include "records/csv_text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CsvText, Fields) {
  struct Row {
    std::string name;
    CsvCell cell;
    std::string expected;
  };
  // The apostrophe lands inside the quotes when a field needs both, as with the leading carriage
  // return. The guard depends on the cell's type: the text -2+3 gets it, while the double -35.0
  // stays a number.
  const std::vector<Row> rows{
      {"plain text stays bare", std::string("账单.png"), "账单.png"},
      {"a comma quotes the field", std::string("a,b.png"), "\"a,b.png\""},
      {"inner quotes are doubled", std::string("say \"hi\""), "\"say \"\"hi\"\"\""},
      {"a line feed quotes the field", std::string("a\nb"), "\"a\nb\""},
      {"a formula gets an apostrophe", std::string("=HYPERLINK(\"x\")"), "\"'=HYPERLINK(\"\"x\"\")\""},
      {"a plus sign gets an apostrophe", std::string("+86 123"), "'+86 123"},
      {"a minus sign in text gets an apostrophe", std::string("-2+3"), "'-2+3"},
      {"an at sign gets an apostrophe", std::string("@SUM(A1)"), "'@SUM(A1)"},
      {"a leading tab gets an apostrophe", std::string("\tx"), "'\tx"},
      {"a leading carriage return gets an apostrophe and quotes", std::string("\rx"), "\"'\rx\""},
      {"a minus inside text is harmless", std::string("a-b"), "a-b"},
      {"empty text", std::string(), ""},
      {"empty cell", std::monostate{}, ""},
      {"negative numbers stay numbers", -35.0, "-35.0"},
      {"a half", -1280.5, "-1280.5"},
      {"large whole amounts keep fixed notation", 100000.0, "100000.0"},
      {"a million", 1234567.89, "1234567.89"},
      {"cents", 0.1, "0.1"},
      {"negative zero", -0.0, "0.0"},
      {"whole numbers have no fraction", 12LL, "12"},
  };
  for (const auto& row : rows) EXPECT_EQ(csv_field(row.cell), row.expected) << row.name;
}

TEST(CsvText, RecordsEndWithCrLf) {
  // The empty cell keeps its place between two commas, so 1.5 stays in the third column.
  EXPECT_EQ(csv_record({std::string("a"), std::monostate{}, 1.5, 2LL}), "a,,1.5,2\r\n");
  EXPECT_EQ(csv_record({}), "\r\n");
  EXPECT_EQ(csv_number_or_empty(std::nullopt), CsvCell{});
  EXPECT_EQ(csv_number_or_empty(3.0), CsvCell{3.0});
}

}  // namespace
}  // namespace velmora
