// Unicode character classes the WordPiece tokenizer needs to split and fold text the way the
// decision model's own tokenizer did: punctuation, controls, white space, CJK ideographs,
// combining marks, simple lower case and accent stripping of Latin letters.
//
// Pure functions over constant tables; any thread. Nothing throws.
#pragma once

namespace velmora {

/// ASCII symbols and every character of the Unicode punctuation categories.
bool is_unicode_punctuation(char32_t c);
/// Control, format and private-use characters, except tab, line feed and carriage return.
bool is_unicode_control(char32_t c);
/// Blank characters (ASCII white space and the Unicode space separators).
bool is_unicode_whitespace(char32_t c);
/// The CJK ideograph blocks that are split into single characters.
bool is_cjk_ideograph(char32_t c);
/// Combining diacritical marks (dropped when accents are stripped).
bool is_combining_mark(char32_t c);
/// The simple lower-case form of a letter (Latin, Greek, Cyrillic, full-width); others unchanged.
char32_t lower_letter(char32_t c);
/// The base letter of an accented Latin letter (é → e); others unchanged.
char32_t base_letter(char32_t c);

}  // namespace velmora
