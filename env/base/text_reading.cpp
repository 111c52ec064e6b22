#include "env/base/text_reading.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace base {

namespace {

// One character of the text: its code point, or a negative value for an
// ill-formed sequence, and its length in bytes (at least 1).
struct Character {
  UChar32 code = -1;
  std::size_t bytes = 1;
};

int32_t clamped(std::size_t n) { return static_cast<int32_t>(std::min<std::size_t>(n, INT32_MAX)); }

Character character_at(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + at);
  const int32_t length = clamped(text.size() - at);
  int32_t next = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, next, length, c);
  return {c, static_cast<std::size_t>(next)};
}

// The character that ends at byte `end` (end > 0).
Character character_before(std::string_view text, std::size_t end) {
  // A character is at most four bytes: decoding starts there.
  const std::size_t start = end > 4 ? end - 4 : 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + start);
  int32_t at = static_cast<int32_t>(end - start);
  UChar32 c = 0;
  U8_PREV(bytes, 0, at, c);
  return {c, end - start - static_cast<std::size_t>(at)};
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The full case folding of one character in UTF-16 units (no character folds
// to more than three); the length 0 when ICU fails.
struct FoldedUnits {
  std::array<UChar, 8> units{};
  int32_t length = 0;
};

FoldedUnits folded_units(UChar32 c) {
  std::array<UChar, 2> source{};
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source.data(), source_length, c);
  FoldedUnits folded;
  UErrorCode status = U_ZERO_ERROR;
  folded.length = u_strFoldCase(folded.units.data(), folded.units.size(), source.data(), source_length,
                                U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) folded.length = 0;
  return folded;
}

// The characters past ASCII whose folding holds an ASCII letter ("\u212a"
// Kelvin sign to "k", "\u00df" to "ss", "\ufb01" to "fi"), from ICU's data
// once for the process.
const USet* folding_into_ascii() {
  static const USet* set = [] {
    UErrorCode status = U_ZERO_ERROR;
    USet* changing = uset_openEmpty();
    uset_applyIntPropertyValue(changing, UCHAR_CHANGES_WHEN_CASEFOLDED, 1, &status);
    USet* found = uset_openEmpty();
    for (int32_t item = 0; U_SUCCESS(status) && item < uset_getItemCount(changing); ++item) {
      UChar32 first = 0;
      UChar32 last = 0;
      if (uset_getItem(changing, item, &first, &last, nullptr, 0, &status) != 0) continue;  // strings: none here
      for (UChar32 c = std::max<UChar32>(first, 0x80); c <= last; ++c) {
        const FoldedUnits folded = folded_units(c);
        for (int32_t k = 0; k < folded.length; ++k)
          if (folded.units[static_cast<std::size_t>(k)] < 0x80) uset_add(found, c);
      }
    }
    uset_close(changing);
    uset_freeze(found);
    return found;
  }();
  return set;
}

// The first bytes of those characters in UTF-8 (a handful).
const std::array<bool, 256>& lead_bytes_into_ascii() {
  static const std::array<bool, 256> leads = [] {
    std::array<bool, 256> table{};
    const USet* set = folding_into_ascii();
    UErrorCode status = U_ZERO_ERROR;
    for (int32_t item = 0; item < uset_getItemCount(set); ++item) {
      UChar32 first = 0;
      UChar32 last = 0;
      if (uset_getItem(set, item, &first, &last, nullptr, 0, &status) != 0 || U_FAILURE(status)) continue;
      for (UChar32 c = first; c <= last; ++c) {
        std::array<uint8_t, 4> bytes{};
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes.data(), length, c);
        table[bytes[0]] = true;
      }
    }
    return table;
  }();
  return leads;
}

// True when an ASCII needle meets the text only where the text is ASCII: no
// character of it folds into ASCII. Then ASCII folding of the text itself
// finds what full folding finds, at the same places.
bool ascii_needle_reads_bytes(std::string_view text, std::string_view needle) {
  if (!is_ascii(needle)) return false;
  const USet* into_ascii = folding_into_ascii();
  const bool* leads = lead_bytes_into_ascii().data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    if (!leads[bytes[at]]) {
      ++at;
      continue;
    }
    const Character c = character_at(text, at);
    if (c.code >= 0 && uset_contains(into_ascii, c.code) != 0) return false;
    at += c.bytes;
  }
  return true;
}

void append_utf8(UChar32 c, std::string& out) {
  std::array<uint8_t, 4> bytes{};
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes.data(), length, c);
  out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(length));
}

// Appends the full case folding of one well-formed character.
void append_folded(UChar32 c, std::string& out) {
  if (c < 0x80) {
    out.push_back(lower_ascii(static_cast<char>(c)));
    return;
  }
  const FoldedUnits folded = folded_units(c);
  if (folded.length == 0) {
    append_utf8(c, out);
    return;
  }
  for (int32_t at = 0; at < folded.length;) {
    UChar32 part = 0;
    U16_NEXT(folded.units.data(), at, folded.length, part);
    append_utf8(part, out);
  }
}

// A text under case folding, with the place in the text that each folded
// byte comes from: the folding of one character is one piece, and a match
// counts only from the start of a piece to the end of one. Mostly each
// character folds to as many bytes as it has (Cyrillic capitals to small
// letters, Han to itself): then the places are the text's own and no map is
// kept.
struct Folded {
  std::string bytes;
  std::string_view text;
  bool same_places = true;          // every piece as long as its character, all well-formed
  std::vector<std::size_t> origin;  // else, per folded byte, the text byte its character starts at

  bool piece_starts(std::size_t i) const {
    if (i == 0 || i == bytes.size()) return true;
    if (same_places) return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return origin[i] != origin[i - 1];
  }
  std::size_t text_offset(std::size_t i) const {
    if (same_places) return i;
    return i == bytes.size() ? text.size() : origin[i];
  }
};

// Appends the folding of the character at `at`, an ill-formed sequence as its
// own bytes; gives its length in bytes and whether it folded to as many
// well-formed bytes.
std::size_t fold_character(std::string_view text, std::size_t at, std::string& out, bool& same_length) {
  if (static_cast<unsigned char>(text[at]) < 0x80) {
    out.push_back(lower_ascii(text[at]));
    return 1;
  }
  const Character c = character_at(text, at);
  const std::size_t before = out.size();
  if (c.code < 0) {
    out.append(text.substr(at, c.bytes));
    same_length = false;
  } else if (!u_hasBinaryProperty(c.code, UCHAR_CHANGES_WHEN_CASEFOLDED)) {
    out.append(text.substr(at, c.bytes));  // most characters of a text are their own folding
  } else {
    append_folded(c.code, out);
    same_length = same_length && out.size() - before == c.bytes;
  }
  return c.bytes;
}

void fold_into(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  bool same_length = true;
  for (std::size_t at = 0; at < text.size();) at += fold_character(text, at, out, same_length);
}

Folded folded_with_origin(std::string_view text) {
  Folded folded;
  folded.text = text;
  folded.bytes.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size() && folded.same_places) at += fold_character(text, at, folded.bytes, folded.same_places);
  if (folded.same_places) return folded;
  // Some character changed length: each byte's place, folded afresh.
  folded.bytes.clear();
  folded.origin.reserve(text.size() + 16);
  bool ignored = false;
  for (at = 0; at < text.size();) {
    const std::size_t bytes = fold_character(text, at, folded.bytes, ignored);
    folded.origin.resize(folded.bytes.size(), at);
    at += bytes;
  }
  return folded;
}

// Knuth-Morris-Pratt over folded bytes: border[i] is the length of the
// longest proper prefix of needle[0..i] that is also its suffix.
std::vector<std::size_t> borders(std::string_view needle) {
  std::vector<std::size_t> border(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = k;
  }
  return border;
}

// The first occurrence in the folded text, at or after folded byte `from`,
// that begins and ends at piece boundaries; as folded byte positions.
std::optional<TextSpan> find_in_folded(const Folded& text, std::string_view needle,
                                       const std::vector<std::size_t>& border, std::size_t from) {
  const std::string_view bytes = text.bytes;
  for (std::size_t i = from, k = 0; i < bytes.size(); ++i) {
    while (k > 0 && bytes[i] != needle[k]) k = border[k - 1];
    if (bytes[i] == needle[k]) ++k;
    if (k == needle.size()) {
      const std::size_t begin = i + 1 - needle.size();
      if (text.piece_starts(begin) && text.piece_starts(i + 1)) return TextSpan{begin, i + 1};
      k = border[k - 1];
    }
  }
  return std::nullopt;
}

bool is_word_code(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) return is_word_byte(static_cast<char>(c));
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

}  // namespace

bool is_letter_or_digit(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  return (U_GET_GC_MASK(code) & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

bool is_word_character(char32_t c) { return c <= 0x10FFFF && is_word_code(static_cast<UChar32>(c)); }

std::size_t character_bytes(std::string_view text, std::size_t at) {
  return at >= text.size() ? 0 : character_at(text, at).bytes;
}

bool holds_letter_or_digit(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Character c = character_at(text, at);
    if (c.code >= 0 && is_letter_or_digit(static_cast<char32_t>(c.code))) return true;
    at += c.bytes;
  }
  return false;
}

bool word_open_at(std::string_view text, std::size_t at) {
  return at == 0 || at > text.size() || !is_word_code(character_before(text, at).code);
}

bool word_closed_at(std::string_view text, std::size_t at) {
  return at >= text.size() || !is_word_code(character_at(text, at).code);
}

std::optional<TextSpan> next_word(std::string_view text, std::size_t from) {
  std::size_t at = from;
  while (at < text.size()) {
    const Character c = character_at(text, at);
    if (is_word_code(c.code)) break;
    at += c.bytes;
  }
  if (at >= text.size()) return std::nullopt;
  const std::size_t begin = at;
  while (at < text.size()) {
    const Character c = character_at(text, at);
    if (!is_word_code(c.code)) break;
    at += c.bytes;
  }
  return TextSpan{begin, at};
}

std::string case_folded(std::string_view text) {
  std::string out;
  fold_into(text, out);
  return out;
}

std::optional<TextSpan> find_folded(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || from > text.size()) return std::nullopt;
  const std::string_view rest = text.substr(from);
  if (ascii_needle_reads_bytes(rest, needle)) {
    // Full case folding of ASCII is A to Z lowered.
    const std::size_t at = find_ci(text, needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    return TextSpan{at, at + needle.size()};
  }
  const std::string folded_needle = case_folded(needle);
  const Folded folded = folded_with_origin(rest);
  const std::optional<TextSpan> found = find_in_folded(folded, folded_needle, borders(folded_needle), 0);
  if (!found) return std::nullopt;
  return TextSpan{from + folded.text_offset(found->begin), from + folded.text_offset(found->end)};
}

bool contains_folded(std::string_view text, std::string_view needle) { return find_folded(text, needle).has_value(); }

std::optional<TextSpan> find_folded_word(std::string_view text, std::string_view needle) {
  if (needle.empty()) return std::nullopt;
  if (ascii_needle_reads_bytes(text, needle)) {
    for (std::size_t at = find_ci(text, needle); at != std::string_view::npos; at = find_ci(text, needle, at + 1)) {
      if (word_open_at(text, at) && word_closed_at(text, at + needle.size())) return TextSpan{at, at + needle.size()};
    }
    return std::nullopt;
  }
  const std::string folded_needle = case_folded(needle);
  const Folded folded = folded_with_origin(text);
  const std::vector<std::size_t> border = borders(folded_needle);
  const std::string_view bytes = folded.bytes;
  for (std::size_t i = 0, k = 0; i < bytes.size(); ++i) {
    while (k > 0 && bytes[i] != folded_needle[k]) k = border[k - 1];
    if (bytes[i] == folded_needle[k]) ++k;
    if (k < folded_needle.size()) continue;
    const std::size_t begin = i + 1 - folded_needle.size();
    k = border[k - 1];
    if (!folded.piece_starts(begin) || !folded.piece_starts(i + 1)) continue;
    const TextSpan span{folded.text_offset(begin), folded.text_offset(i + 1)};
    if (word_open_at(text, span.begin) && word_closed_at(text, span.end)) return span;
  }
  return std::nullopt;
}

bool equals_folded(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) return equals_ci(a, b);
  return case_folded(a) == case_folded(b);
}

std::optional<std::size_t> folded_prefix_bytes(std::string_view text, std::string_view prefix) {
  if (ascii_needle_reads_bytes(text, prefix)) {
    if (!starts_with_ci(text, prefix)) return std::nullopt;
    return prefix.size();
  }
  const std::string wanted = case_folded(prefix);
  std::string folded;
  std::size_t at = 0;
  while (folded.size() < wanted.size() && at < text.size()) {
    const Character c = character_at(text, at);
    if (c.code < 0) {
      folded.append(text.substr(at, c.bytes));
    } else {
      append_folded(c.code, folded);
    }
    at += c.bytes;
    if (std::string_view(wanted).substr(0, folded.size()) != std::string_view(folded).substr(0, wanted.size()))
      return std::nullopt;
  }
  if (folded != wanted) return std::nullopt;
  return at;
}

std::optional<std::size_t> folded_suffix_bytes(std::string_view text, std::string_view suffix) {
  if (ascii_needle_reads_bytes(text, suffix)) {
    if (text.size() < suffix.size() || !equals_ci(text.substr(text.size() - suffix.size()), suffix)) return std::nullopt;
    return suffix.size();
  }
  const std::string wanted = case_folded(suffix);
  const Folded folded = folded_with_origin(text);
  if (wanted.size() > folded.bytes.size()) return std::nullopt;
  const std::size_t begin = folded.bytes.size() - wanted.size();
  if (!folded.piece_starts(begin) || std::string_view(folded.bytes).substr(begin) != wanted) return std::nullopt;
  return text.size() - folded.text_offset(begin);
}

std::string replaced_folded(std::string_view text, std::string_view needle, std::string_view replacement) {
  if (needle.empty()) return std::string(text);
  if (ascii_needle_reads_bytes(text, needle)) {
    std::string out;
    replace_ci(text, needle, replacement, out);
    return out;
  }
  const std::string folded_needle = case_folded(needle);
  const Folded folded = folded_with_origin(text);
  const std::vector<std::size_t> border = borders(folded_needle);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::optional<TextSpan> found = find_in_folded(folded, folded_needle, border, 0); found;
       found = find_in_folded(folded, folded_needle, border, found->end)) {
    const std::size_t begin = folded.text_offset(found->begin);
    out.append(text.substr(copied, begin - copied));
    out.append(replacement);
    copied = folded.text_offset(found->end);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace base
