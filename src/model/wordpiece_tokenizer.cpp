/*
 * Turns a tokenizer definition in JSON into a plain settings value, then uses that value to turn
 * text into token ids. Loading parses the file, copies the vocabulary and added tokens, and
 * reduces the normalizer and pre-tokenizer nodes to a few switches. Encoding scans the raw text
 * for added tokens; each stretch between them is normalised per code point, split into words and
 * cut into vocabulary pieces, with ids appended to one output vector in text order. Matching of
 * added tokens works on UTF-8 bytes, the later steps on code points.
 */
#include "model/wordpiece_tokenizer.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/text_utf8.h"
#include "model/wordpiece_tables.h"

namespace velmora {

namespace {

using JsonDoc = nlohmann::json;

// An empty result stands for a missing or non-string type. The model check accepts it, while both
// step readers reject it and print the whole node instead.
std::string type_of(const JsonDoc& node) {
  if (!node.is_object()) return {};
  const auto it = node.find("type");
  return (it != node.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// A value of another kind counts as absent, so "strip_accents": null yields the fallback.
bool flag(const JsonDoc& node, const char* key, bool fallback) {
  const auto it = node.find(key);
  return (it != node.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

// Only switches are recorded, so the order of steps in a "Sequence" is not kept: `normalise`
// applies its own fixed order. An unknown step throws, since skipping it would give ids the model
// does not expect.
void read_normalizer(const JsonDoc& node, WordPieceTokenizer& t) {
  if (node.is_null()) return;
  const std::string type = type_of(node);
  if (type == "BertNormalizer") {
    t.clean_text = flag(node, "clean_text", true);
    t.split_chinese = flag(node, "handle_chinese_chars", true);
    t.lowercase = flag(node, "lowercase", true);
    // Without an explicit setting accents follow the lower-case switch, as in BERT.
    t.strip_accents = flag(node, "strip_accents", t.lowercase);
  } else if (type == "Lowercase") {
    t.lowercase = true;
  } else if (type == "StripAccents") {
    t.strip_accents = true;
  } else if (type == "NFD" || type == "NFC" || type == "NFKC" || type == "NFKD") {
    // Decomposition only matters for stripping accents, which works on composed letters here.
  } else if (type == "Sequence") {
    const auto it = node.find("normalizers");
    if (it != node.end() && it->is_array())
      for (const auto& child : *it) read_normalizer(child, t);
  } else {
    throw std::runtime_error("tokenizer 不支持的 normalizer：" + (type.empty() ? node.dump() : type));
  }
}

void read_pre_tokenizer(const JsonDoc& node, WordPieceTokenizer& t) {
  if (node.is_null()) return;
  const std::string type = type_of(node);
  if (type == "BertPreTokenizer") {
    // "WhitespaceSplit" below sets nothing because `split_words` cuts at blanks under any setting.
    t.split_punctuation = true;
  } else if (type == "WhitespaceSplit") {
  } else if (type == "Sequence") {
    const auto it = node.find("pretokenizers");
    if (it != node.end() && it->is_array())
      for (const auto& child : *it) read_pre_tokenizer(child, t);
  } else {
    throw std::runtime_error("tokenizer 不支持的 pre_tokenizer：" + (type.empty() ? node.dump() : type));
  }
}

// Each code point passes all steps before the next is read. Accents go before case, so with both
// switches on "É" becomes "E" and then "e".
std::u32string normalise(const WordPieceTokenizer& t, std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (t.clean_text) {
      if (c == 0 || c == 0xFFFD || is_unicode_control(c)) continue;
      if (is_unicode_whitespace(c)) c = U' ';
    }
    if (t.strip_accents) {
      if (is_combining_mark(c)) continue;
      c = base_letter(c);
    }
    if (t.lowercase) c = lower_letter(c);
    if (t.split_chinese && is_cjk_ideograph(c)) {
      // The spaces make `split_words` isolate the ideograph: "a中b" becomes "a 中 b", three words.
      // Doubled spaces between neighbours do no harm, as empty words are not stored.
      out += U' ';
      out += c;
      out += U' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::u32string> split_words(const WordPieceTokenizer& t, const std::u32string& text) {
  std::vector<std::u32string> words;
  std::u32string current;
  auto flush = [&] {
    if (!current.empty()) words.push_back(std::move(current));
    // A moved-from string has an unspecified value, so it must be cleared before it collects the
    // next word.
    current.clear();
  };
  for (char32_t c : text) {
    if (is_unicode_whitespace(c)) {
      flush();
    } else if (t.split_punctuation && is_unicode_punctuation(c)) {
      flush();
      words.emplace_back(1, c);
    } else {
      current += c;
    }
  }
  flush();
  return words;
}

// Greedy longest match: with "un" and "##able" as the only fitting entries, "unable" shrinks from
// the right until "un" hits, then restarts at index 2 and finds "##able". There is no backtracking
// to a shorter earlier piece.
void encode_word(const WordPieceTokenizer& t, const std::u32string& word, std::vector<std::int64_t>& out) {
  const auto unk = t.vocab.find(t.unk_token);
  auto unknown = [&] {
    if (unk != t.vocab.end()) out.push_back(unk->second);
  };
  // Counted in code points, not bytes. The limit also bounds the search: 100 characters need at
  // most 100 + 99 + ... + 1 = 5050 lookups.
  if (word.size() > t.max_input_chars_per_word) return unknown();
  // Held back until the whole word is cut, so a failure halfway emits one unknown id and no stray
  // pieces.
  std::vector<std::int64_t> pieces;
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t end = word.size();
    std::optional<std::int64_t> found;
    while (end > start) {
      std::string piece = to_utf8(word.substr(start, end - start));
      if (start > 0) piece = t.continuing_prefix + piece;
      if (const auto it = t.vocab.find(piece); it != t.vocab.end()) {
        found = it->second;
        break;
      }
      --end;
    }
    if (!found) return unknown();
    pieces.push_back(*found);
    start = end;
  }
  out.insert(out.end(), pieces.begin(), pieces.end());
}

void encode_plain(const WordPieceTokenizer& t, std::string_view text, std::vector<std::int64_t>& out) {
  if (text.empty()) return;
  for (const auto& word : split_words(t, normalise(t, to_u32(text)))) encode_word(t, word, out);
}

// ASCII blanks only, which makes it usable on single bytes: every byte of a multi-byte UTF-8
// character is 0x80 or above and cannot match.
bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

WordPieceTokenizer parse_wordpiece_tokenizer(const JsonDoc& definition) {
  if (!definition.is_object()) throw std::runtime_error("tokenizer.json 不是 JSON 对象");
  const auto model = definition.find("model");
  if (model == definition.end() || !model->is_object()) throw std::runtime_error("tokenizer.json 缺少 model");
  const std::string type = type_of(*model);
  // Files written by older versions leave the type out when it is WordPiece-shaped.
  if (!type.empty() && type != "WordPiece")
    throw std::runtime_error("tokenizer 不是 WordPiece：" + type);
  const auto vocab = model->find("vocab");
  if (vocab == model->end() || !vocab->is_object()) throw std::runtime_error("tokenizer.json 缺少词表");

  WordPieceTokenizer t;
  t.vocab.reserve(vocab->size());
  for (const auto& [piece, id] : vocab->items())
    if (id.is_number_integer()) t.vocab.emplace(piece, id.get<std::int64_t>());
  if (const auto it = model->find("unk_token"); it != model->end() && it->is_string()) t.unk_token = it->get<std::string>();
  if (const auto it = model->find("continuing_subword_prefix"); it != model->end() && it->is_string())
    t.continuing_prefix = it->get<std::string>();
  // A negative or fractional limit is ignored and the default stays.
  if (const auto it = model->find("max_input_chars_per_word"); it != model->end() && it->is_number_unsigned())
    t.max_input_chars_per_word = it->get<std::size_t>();

  if (const auto it = definition.find("added_tokens"); it != definition.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (!entry.is_object()) continue;
      const auto content = entry.find("content");
      const auto id = entry.find("id");
      if (content == entry.end() || !content->is_string() || id == entry.end() || !id->is_number_integer()) continue;
      AddedToken token{content->get<std::string>(), id->get<std::int64_t>(), flag(entry, "lstrip", false),
                       flag(entry, "rstrip", false)};
      // An empty content would match at every position in `encode` without advancing it, and the
      // scan would never end.
      if (!token.content.empty()) t.added.push_back(std::move(token));
    }
  }
  // Longest first, so that a token containing another one wins at the same position.
  std::stable_sort(t.added.begin(), t.added.end(),
                   [](const AddedToken& a, const AddedToken& b) { return a.content.size() > b.content.size(); });

  // An absent key gives a null node, which both readers take as "no steps".
  read_normalizer(definition.value("normalizer", JsonDoc()), t);
  read_pre_tokenizer(definition.value("pre_tokenizer", JsonDoc()), t);
  return t;
}

WordPieceTokenizer load_wordpiece_tokenizer(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取 tokenizer：" + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  JsonDoc definition;
  try {
    definition = JsonDoc::parse(text.str());
  } catch (const std::exception& error) {
    throw std::runtime_error("tokenizer.json 无法解析：" + std::string(error.what()));
  }
  // Outside the try block, so its own messages are not wrapped as parse errors.
  return parse_wordpiece_tokenizer(definition);
}

// Exact comparison without normalisation; an added token wins over a vocabulary entry of the same
// text.
std::optional<std::int64_t> token_id(const WordPieceTokenizer& tokenizer, std::string_view token) {
  for (const auto& added : tokenizer.added)
    if (added.content == token) return added.id;
  if (const auto it = tokenizer.vocab.find(std::string(token)); it != tokenizer.vocab.end()) return it->second;
  return std::nullopt;
}

std::vector<std::int64_t> encode(const WordPieceTokenizer& tokenizer, std::string_view raw) {
  const std::string text = valid_utf8(raw);
  std::vector<std::int64_t> out;
  std::size_t segment = 0;  // start of the text not yet encoded
  std::size_t pos = 0;
  while (pos < text.size()) {
    const AddedToken* hit = nullptr;
    for (const auto& added : tokenizer.added) {
      // Near the end `compare` sees only the bytes left, so a longer token simply differs.
      if (text.compare(pos, added.content.size(), added.content) == 0) {
        hit = &added;
        break;
      }
    }
    if (!hit) {
      ++pos;
      continue;
    }
    std::size_t before_end = pos;
    // Stops at `segment`, so text already consumed is not touched. In "a [MASK] b" with lstrip the
    // hit is at 2, `before_end` drops to 1 and only "a" is encoded before the id.
    if (hit->lstrip)
      while (before_end > segment && is_blank_byte(text[before_end - 1])) --before_end;
    encode_plain(tokenizer, std::string_view(text).substr(segment, before_end - segment), out);
    out.push_back(hit->id);
    pos += hit->content.size();
    if (hit->rstrip)
      while (pos < text.size() && is_blank_byte(text[pos])) ++pos;
    segment = pos;
  }
  // The tail after the last hit, or the whole text without one; it may be empty.
  encode_plain(tokenizer, std::string_view(text).substr(segment), out);
  return out;
}

}  // namespace velmora
