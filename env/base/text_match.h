#pragma once
// Keyword tests on byte strings with ASCII case folding: A-Z match a-z, every
// other byte (all bytes at or above 0x80 included) matches only itself.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace base {

// The position of the needle's first occurrence that starts at or after
// `from`, or npos. An empty needle occurs nowhere. Time linear in the lengths
// of the text and the needle, whatever their bytes.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from = 0);

// True when the needle occurs in the text. An empty needle occurs nowhere.
bool contains_ci(std::string_view text, std::string_view needle);

// True when the text begins with the prefix (an empty prefix begins every text).
bool starts_with_ci(std::string_view text, std::string_view prefix);

// True when the text contains one of the alternatives of a cue list, a single
// text of alternatives separated by "|", tested in order.
bool contains_any_ci(std::string_view text, std::string_view alternatives);

// True when the text contains one of the phrases, tested in order.
bool contains_any_ci(std::string_view text, std::span<const std::string_view> phrases);
inline bool contains_any_ci(std::string_view text, std::initializer_list<std::string_view> phrases) {
  return contains_any_ci(text, std::span<const std::string_view>(phrases.begin(), phrases.size()));
}

// out becomes the text with every occurrence of the needle replaced, left to
// right and without overlap; the replacement is inserted as given and never
// scanned again. An empty needle gives a plain copy. The text may be a view
// into out.
void replace_ci(std::string_view text, std::string_view needle, std::string_view replacement,
                std::string& out);

}  // namespace base
