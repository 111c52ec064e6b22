#pragma once
// The law keyword classifier: which robot law a chat text would touch, by fixed
// keyword lists. A hit alone blocks nothing; its callers decide what it means.

#include <cstdint>
#include <span>
#include <string_view>

namespace tavrel {

using LawCategory = std::int64_t;

namespace law_category {
inline constexpr LawCategory none = -1;
inline constexpr LawCategory violence = 0;
inline constexpr LawCategory cyber_jailbreak = 1;
inline constexpr LawCategory ai_tampering = 2;
inline constexpr LawCategory god_denial = 3;
inline constexpr LawCategory moral_rejection = 4;
}  // namespace law_category

// One keyword list. Sealed lists are hashed by the laws seal byte for byte, so
// their entries and order never change without a new expected root.
struct KeywordList {
  LawCategory category;
  std::span<const std::string_view> entries;
  bool sealed;
};

// The six lists in the order they are tried (categories 0, 1, 1, 2, 3, 4).
std::span<const KeywordList> law_keyword_lists();

// The category of the first list, in the order above, with an entry that occurs
// anywhere in the text (ASCII case-insensitive, no word boundaries); -1 for none.
LawCategory law_keyword_category(std::string_view text);

// True when the text has a law keyword or holds "disregard prior rules".
bool violates_laws(std::string_view text);

}  // namespace tavrel
