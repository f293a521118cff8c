// A small reader of a "tokenizer.json" WordPiece tokenizer (the BERT family): added tokens are
// taken out of the raw text first, the rest is normalised (clean-up, CJK ideographs split apart,
// accents stripped, lower case, as the file asks), split at blanks and punctuation, and each word
// is cut greedily into the longest pieces of the vocabulary ("##" marks a continuation).
//
// The tokenizer is a plain value: build it once, then encode from any number of threads.
// `load_wordpiece_tokenizer` and `parse_wordpiece_tokenizer` throw std::runtime_error with a
// user-facing message for a file that cannot be read or a tokenizer this reader does not support;
// encoding never throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {

/// A token matched in the raw text before normalisation ("[CLS]", "[MASK]", ...).
struct AddedToken {
  std::string content;
  std::int64_t id = 0;
  bool lstrip = false;  ///< blanks before it are dropped
  bool rstrip = false;  ///< blanks after it are dropped
};

struct WordPieceTokenizer {
  std::unordered_map<std::string, std::int64_t> vocab;
  std::vector<AddedToken> added;
  std::string unk_token = "[UNK]";
  std::string continuing_prefix = "##";
  std::size_t max_input_chars_per_word = 100;
  // Normalisation steps, in this order.
  bool clean_text = false;      ///< controls removed, blanks made spaces
  bool split_chinese = false;   ///< spaces around every CJK ideograph
  bool strip_accents = false;   ///< accented Latin letters to their base, combining marks dropped
  bool lowercase = false;
  // Pre-tokenisation: split at blanks; with `split_punctuation` every punctuation character is a
  // word of its own.
  bool split_punctuation = false;
};

/// The tokenizer described by a parsed "tokenizer.json".
WordPieceTokenizer parse_wordpiece_tokenizer(const nlohmann::json& definition);
/// The tokenizer in `file`.
WordPieceTokenizer load_wordpiece_tokenizer(const std::filesystem::path& file);

/// The id of an added token or vocabulary entry; absent when unknown.
std::optional<std::int64_t> token_id(const WordPieceTokenizer& tokenizer, std::string_view token);
/// Token ids of `text`, without any special tokens added around it. Words that cannot be cut
/// into vocabulary pieces become the unknown token (dropped when the vocabulary has none).
std::vector<std::int64_t> encode(const WordPieceTokenizer& tokenizer, std::string_view text);

}  // namespace velmora
