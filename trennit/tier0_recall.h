#pragma once
// Tier-0 recall of the web chat server: the passages of the eight tier-0
// knowledge banks in the texel corpus folder that best match the user's
// latest message. A bank is a text file tier0_<name>.dwel and its index
// tier0_<name>.idx.json (the agent's name for it, tier0_<name>.dwel.idx.json,
// is read when that one is missing), whose "entries" give passages as byte
// ranges of the text. Poisoned passages and passages that break the robot laws
// are never recalled. The banks are read afresh on every call.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trennit {

// In the order they are read; on equal scores the earlier bank ranks higher.
inline constexpr std::array<std::string_view, 8> kTier0Banks = {
    "conservative_civics", "ethics_natural_law", "engineering_code", "dictionaries",
    "encyclopedia",        "math_science",       "legal",            "history_lit"};

inline constexpr std::size_t kTier0EntriesPerBank = 1500;
inline constexpr std::size_t kTier0RecallBytes = 700;
inline constexpr std::string_view kTier0Separator = "\n\n---\n\n";

// The sum of the lengths of the query's words (runs of A-Z, a-z, 0-9, "_") of
// 3 bytes or more that occur in the passage, ASCII case folded; a repeated
// word counts each time.
int64_t query_word_score(std::string_view query, std::string_view passage);

// Appends the best passage and, when another scored above 0, the separator
// and the second best, each cut to 700 bytes; returns the best score, 0 (and
// out unchanged) when nothing scored. Never fails; writes nothing.
int64_t recall_tier0_banks(const std::string& dir, std::string_view query, std::string& out);

}  // namespace trennit
