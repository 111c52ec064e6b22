#pragma once
// What a person's text holds, read by Unicode's data (through ICU) in every
// script. A letter is a character of General Category L and a digit one of
// Nd; a word is a run of letters, digits, underscores and the marks that sit
// on them (a mark belongs to the character before it), so a word ends at any
// other character: a blank, "，", "、", "…", "—" as much as ",". Case is
// compared through Unicode's full case folding ("Хелпер" and "хелпер" are one
// name, "STRASSE" and "straße" one word). Text that is no well-formed UTF-8
// is read with each ill-formed byte as a character of its own that is no
// letter and folds only to itself.
//
// Readers of machine text (JSON, HTTP, command tokens of a game's protocol)
// and the English keyword lists keep their own byte rules (text_match.h).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Where an occurrence stands in the text, in bytes of the text itself.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool is_letter_or_digit(char32_t c);

// A letter, a digit, a mark or "_".
bool is_word_character(char32_t c);

// The length in bytes of the character that starts at byte `at` (at least 1;
// 0 at the text's end).
std::size_t character_bytes(std::string_view text, std::size_t at);

// True when some character of the text is a letter or a digit.
bool holds_letter_or_digit(std::string_view text);

// True when no word goes on across byte `at` from the left: it is the text's
// start, or the character that ends there is no word character.
bool word_open_at(std::string_view text, std::size_t at);

// True when no word goes on across byte `at` to the right: it is the text's
// end, or the character that starts there is no word character.
bool word_closed_at(std::string_view text, std::size_t at);

// The first word that starts at or after byte `from`: a maximal run of word
// characters.
std::optional<TextSpan> next_word(std::string_view text, std::size_t from);

// The text under full case folding.
std::string case_folded(std::string_view text);

// The first occurrence of the needle that starts at or after byte `from` and
// that matches under full case folding, made of whole characters of the text
// ("ss" occurs in "straße" as its "ß", never as half of it). An empty needle
// occurs nowhere. Time linear in the lengths of the text and the needle.
std::optional<TextSpan> find_folded(std::string_view text, std::string_view needle, std::size_t from = 0);

bool contains_folded(std::string_view text, std::string_view needle);

// The first occurrence (find_folded) that stands as a whole word: no word
// goes on across its start nor its end. Occurrences are tried left to right,
// overlapping ones included.
std::optional<TextSpan> find_folded_word(std::string_view text, std::string_view needle);

bool equals_folded(std::string_view a, std::string_view b);

// The length in bytes of the text's opening part that matches the prefix,
// or nothing when the text does not begin with it.
std::optional<std::size_t> folded_prefix_bytes(std::string_view text, std::string_view prefix);

// The length in bytes of the text's closing part that matches the suffix, or
// nothing when the text does not end with it.
std::optional<std::size_t> folded_suffix_bytes(std::string_view text, std::string_view suffix);

// The text with every occurrence of the needle (find_folded, left to right,
// without overlap) replaced by the replacement, which is never scanned again.
// An empty needle gives a plain copy.
std::string replaced_folded(std::string_view text, std::string_view needle, std::string_view replacement);

}  // namespace base
