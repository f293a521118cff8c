/*
 * Checks how a question, its options and a state become one row of token ids, and how logits
 * become probabilities. A tiny tokenizer with one id per letter makes lengths and positions
 * countable by hand. An uncut row is [CLS], the head, [SEP], a [MASK] before each option, [SEP],
 * the state and a final [SEP]; marker_pos records where the option masks are. The temperature
 * depends on question type and number of options, and divides the logits in the softmax.
 */
#include "model/decision_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// Specials 0..4; "noul" 5, "question" 6, ":" 7; letters a..z from 8.
WordPieceTokenizer letters() {
  nlohmann::json vocab = nlohmann::json::object();
  int next = 0;
  // Ids follow the order of this list, and the constants below must match them.
  for (const char* s : {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]", "noul", "question", ":"}) vocab[s] = next++;
  // There are no ## pieces, so letters written together become one [UNK]; the test texts separate
  // them with blanks.
  for (char c = 'a'; c <= 'z'; ++c) vocab[std::string(1, c)] = next++;
  nlohmann::json added = nlohmann::json::array();
  // Listing [MASK] as an added token makes it recognised inside raw text, which the scrubbing test
  // depends on.
  for (const char* s : {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"}) added.push_back({{"id", vocab[s]}, {"content", s}});
  return parse_wordpiece_tokenizer({{"added_tokens", added},
                                    {"normalizer", {{"type", "BertNormalizer"}}},
                                    {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
                                    {"model", {{"type", "WordPiece"}, {"vocab", vocab}}}});
}

// The order is [CLS], [SEP], [MASK], [PAD].
constexpr SpecialTokens SPECIAL{2, 3, 4, 0};
constexpr std::int64_t CLS = 2, SEP = 3, MASK = 4, NOUL = 5, QUESTION = 6, COLON = 7;
std::int64_t letter(char c) { return 8 + (c - 'a'); }

// Gives n tokens: words('a', 3) is "a a a", and n = 0 gives an empty text.
std::string words(char c, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + c;
  return out;
}

TEST(DecisionSequence, HeadOptionsAndState) {
  const auto seq = build_sequence(letters(), SPECIAL, {}, "noul", "q", {"a", "b"}, Json("c"));
  const std::vector<std::int64_t> expected{CLS, NOUL, QUESTION, COLON, letter('q'), SEP, MASK, letter('a'),
                                           MASK, letter('b'), SEP, letter('c'), SEP};
  EXPECT_EQ(seq.ids, expected);
  EXPECT_EQ(seq.marker_pos, (std::vector<std::int64_t>{6, 8}));
}

TEST(DecisionSequence, Cuts) {
  struct Row {
    const char* name;
    SequenceLimits limits;
    std::string question;
    std::vector<std::string> options;
    std::string state;
    std::size_t length;
    std::size_t markers;
    bool ends_with_sep;
  };
  // Lengths are written as sums of their parts. With max_len 20, 11 tokens precede the state, so 8
  // letters and [SEP] fill the row. With max_len 8 the second marker, at index 8, falls off. The
  // limit of 48 excludes the marker (49 in all), while the minimum of 4 includes it. A head budget
  // of 30, less 4 for two one-letter options with their markers, leaves 26.
  const Row rows[] = {
      {"a short case is not cut", {512, 192}, "q", {"a", "b"}, "c", 13, 2, true},
      {"a long state fills the room and keeps the final separator", {20, 192}, "q", {"a", "b"}, words('c', 30), 20, 2,
       true},
      {"a head reaching max_len loses the separator and the options beyond it", {8, 192}, "q", {"a", "b"}, "c", 8, 1,
       false},
      {"options are cut to 48 tokens", {512, 192}, "q", {words('a', 60)}, "", 4 + 2 + 49 + 1 + 1, 1, true},
      {"a tight head budget cuts each option to at least 4 tokens", {512, 20}, "q", {words('a', 60), words('b', 60)},
       "", 6 + 4 + 4 + 1 + 1, 2, true},
      {"the head is cut to its budget", {512, 30}, words('q', 40), {"a", "b"}, "", 1 + 26 + 1 + 4 + 1 + 1, 2, true},
      {"the head keeps at least 8 tokens", {512, 12}, words('q', 40), {"a", "b"}, "", 1 + 8 + 1 + 4 + 1 + 1, 2, true},
  };
  for (const auto& r : rows) {
    const auto seq = build_sequence(letters(), SPECIAL, r.limits, "noul", r.question, r.options, Json(r.state));
    EXPECT_EQ(seq.ids.size(), r.length) << r.name;
    EXPECT_EQ(seq.marker_pos.size(), r.markers) << r.name;
    EXPECT_EQ(!seq.ids.empty() && seq.ids.back() == SEP, r.ends_with_sep) << r.name;
    // A marker kept from beyond the cut would make at() throw, so stale positions are caught too.
    for (auto pos : seq.marker_pos) EXPECT_EQ(seq.ids.at(static_cast<std::size_t>(pos)), MASK) << r.name;
  }
}

TEST(DecisionSequence, MaskInsideATextIsReplacedByASpace) {
  EXPECT_EQ(scrub_mask("a[MASK]b[MASK]"), "a b ");
  // The blank matters: with the mask simply deleted, "cd" would be one unknown word instead of two
  // letters.
  const auto seq = build_sequence(letters(), SPECIAL, {}, "noul", "q[MASK]r", {"a"}, Json("c[MASK]d"));
  EXPECT_EQ(std::count(seq.ids.begin(), seq.ids.end(), MASK), 1) << "only the option's own marker";
  const std::vector<std::int64_t> tail(seq.ids.end() - 3, seq.ids.end());
  EXPECT_EQ(tail, (std::vector<std::int64_t>{letter('c'), letter('d'), SEP}));
}

TEST(DecisionSequence, StateSerialisation) {
  struct Row {
    const char* name;
    Json state;
    std::string expected;
  };
  // z goes in before a, so a type that sorts its keys would print them the other way round.
  Json ordered = Json::object();
  ordered["z"] = 1;
  ordered["a"] = true;
  const Row rows[] = {
      {"a text stays as it is", Json("付款 35.00"), "付款 35.00"},
      {"keys keep their order, blanks after separators", ordered, R"({"z": 1, "a": true})"},
      {"non-ASCII is written as it is, controls escaped", Json{{"ocr_text", "转账\n\"x\""}},
       R"({"ocr_text": "转账\n\"x\""})"},
      {"floats in their shortest exact form", Json::array({1.0, 1e-05, 1e16, 0.1, 123456789.125, 0.0001, -2.5}),
       "[1.0, 1e-05, 1e+16, 0.1, 123456789.125, 0.0001, -2.5]"},
      {"no value and nested objects", Json{{"a", nullptr}, {"b", Json::object()}, {"c", Json::array()}},
       R"({"a": null, "b": {}, "c": []})"},
  };
  for (const auto& r : rows) EXPECT_EQ(state_text(r.state), r.expected) << r.name;
}

TEST(DecisionSequence, Temperatures) {
  EXPECT_DOUBLE_EQ(temperature_for("noul", 2), 1.983399510383606);
  EXPECT_DOUBLE_EQ(temperature_for("noul", 3), 1.0) << "no bucket and no default";
  EXPECT_DOUBLE_EQ(temperature_for("choice", 2), 1.0);
  // A single option shares the bucket "2"; the remaining pairs test the edges where one bucket
  // gives way to the next.
  const std::pair<std::size_t, const char*> buckets[] = {{1, "2"}, {2, "2"}, {3, "3-5"}, {5, "3-5"},
                                                         {6, "6-10"}, {10, "6-10"}, {11, "11+"}};
  for (const auto& [n, bucket] : buckets) EXPECT_EQ(option_bucket(n), bucket) << n;
  EXPECT_EQ(qtype_code("noul"), 2);
  EXPECT_EQ(qtype_code("other"), -1);
}

TEST(DecisionSequence, SoftmaxIsScaledByTheTemperature) {
  // (2 - 0) / 2 = 1, so the second option gets 1 / (1 + e^-1) = 0.731.
  const auto p = calibrated_softmax({0.0, 2.0}, 2.0);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(p[1], 1.0 / (1.0 + std::exp(-1.0)), 1e-12);
  EXPECT_NEAR(p[0] + p[1], 1.0, 1e-12);
  // exp(1000) overflows to infinity, and infinity divided by infinity is NaN; after the
  // subtraction the exponents are -1 and 0.
  const auto big = calibrated_softmax({1000.0, 1001.0}, 1.0);
  EXPECT_TRUE(std::isfinite(big[0]) && std::isfinite(big[1])) << "the largest value is subtracted first";
}

}  // namespace
}  // namespace velmora
