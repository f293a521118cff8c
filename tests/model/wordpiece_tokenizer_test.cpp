/*
 * Builds a small BERT-style tokenizer definition in memory and checks the ids it produces, the
 * lookup of single tokens, and the refusal of definitions or files that cannot be used. Special
 * tokens are recognised in the raw text; the rest is normalised, split into words and matched
 * against the longest pieces, so the expected ids depend on the settings as well as on the
 * vocabulary.
 */
#include "model/wordpiece_tokenizer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.h"

namespace velmora {
namespace {

nlohmann::json definition() {
  nlohmann::json vocab = nlohmann::json::object();
  // The index is the id, so a new piece belongs at the end; the first five also become the added
  // tokens.
  const char* pieces[] = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]", "hello", "world", "un", "##aff",
                          "##able", "中", "国", ",", "cafe", "!", "ａ", "１"};
  for (std::size_t i = 0; i < std::size(pieces); ++i) vocab[pieces[i]] = i;
  nlohmann::json added = nlohmann::json::array();
  for (int id = 0; id < 5; ++id) added.push_back({{"id", id}, {"content", pieces[id]}, {"special", true}});
  // With strip_accents null, accent stripping follows lowercase, which is why "Café" must become
  // "cafe".
  return {{"added_tokens", added},
          {"normalizer", {{"type", "BertNormalizer"}, {"lowercase", true}, {"strip_accents", nullptr}}},
          {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
          {"model", {{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"vocab", vocab}}}};
}

TEST(WordPieceTokenizer, EncodesLikeBert) {
  const auto tok = parse_wordpiece_tokenizer(definition());
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::int64_t> expected;
  };
  // "unxyz" starts with the known piece "un", but a tail without a piece turns the whole word into
  // one [UNK], not 7 and 1. A zero-width space vanishes without splitting the word, whereas an
  // ideographic space separates words.
  const Row rows[] = {
      {"punctuation splits words and case is folded", "Hello, World!", {5, 12, 6, 14}},
      {"a word is cut into the longest pieces", "unaffable", {7, 8, 9}},
      {"ideographs are split apart", "中国", {10, 11}},
      {"accents are stripped", "Café", {13}},
      {"a word with no pieces is unknown", "xyz", {1}},
      {"a word whose tail has no piece is unknown as a whole", "unxyz", {1}},
      {"special tokens are taken from the raw text", "hello[MASK]world", {5, 4, 6}},
      {"format characters are removed", "hel\u200blo", {5}},
      {"blanks of every kind separate words", "hello\u3000\tworld", {5, 6}},
      {"full-width letters fold to full-width lower case", "Ａ １", {15, 16}},
      {"empty text", "", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(encode(tok, r.text), r.expected) << r.name;
}

TEST(WordPieceTokenizer, FindsSpecialTokensAndVocabulary) {
  const auto tok = parse_wordpiece_tokenizer(definition());
  EXPECT_EQ(token_id(tok, "[MASK]"), 4);
  EXPECT_EQ(token_id(tok, "cafe"), 13);
  EXPECT_EQ(token_id(tok, "[NOPE]"), std::nullopt);
}

TEST(WordPieceTokenizer, WithoutLowercaseCaseIsKept) {
  auto def = definition();
  def["normalizer"] = {{"type", "BertNormalizer"}, {"lowercase", false}};
  const auto tok = parse_wordpiece_tokenizer(def);
  // "Hello" is not in the vocabulary as written, so it becomes [UNK], id 1.
  EXPECT_EQ(encode(tok, "Hello hello"), (std::vector<std::int64_t>{1, 5}));
}

TEST(WordPieceTokenizer, RefusesWhatItCannotReproduce) {
  struct Row {
    const char* name;
    const char* pointer;
    nlohmann::json value;
    const char* message;
  };
  const Row rows[] = {
      {"another model type", "/model/type", "BPE", "tokenizer 不是 WordPiece：BPE"},
      {"an unknown normalizer", "/normalizer", {{"type", "Precompiled"}}, "tokenizer 不支持的 normalizer：Precompiled"},
      {"an unknown pre-tokenizer", "/pre_tokenizer", {{"type", "Metaspace"}}, "tokenizer 不支持的 pre_tokenizer：Metaspace"},
  };
  for (const auto& r : rows) {
    auto def = definition();
    // The pointer replaces one node in a fresh definition, so the rows do not affect each other.
    def[nlohmann::json::json_pointer(r.pointer)] = r.value;
    try {
      parse_wordpiece_tokenizer(def);
      ADD_FAILURE() << r.name << ": accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), r.message) << r.name;
    }
  }
}

TEST(WordPieceTokenizer, BrokenFileGivesAMessage) {
  testing::TempDir dir;
  testing::write_file(dir / "tokenizer.json", "{not json");
  // The JSON library's parse error is not a std::runtime_error, so the loader has to convert it
  // for this check to pass.
  EXPECT_THROW(load_wordpiece_tokenizer(dir / "tokenizer.json"), std::runtime_error);
  EXPECT_THROW(load_wordpiece_tokenizer(dir / "missing.json"), std::runtime_error);
}

}  // namespace
}  // namespace velmora
