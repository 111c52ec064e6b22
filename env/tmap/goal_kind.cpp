/*
 * Decides whether a free-text goal is the built-in "check status" kind. The goal is first
 * normalised with tmap_key, then tested twice against fixed lists: a status prefix on a short key,
 * or a status phrase with no action word.
 */
#include "env/tmap/goal_kind.h"

#include <algorithm>
#include <array>

#include "env/base/text_match.h"
#include "env/tmap/tmap_key.h"

namespace env {

using base::contains_any_ci;

namespace {

// These are compared only with the start of the key, so "?topaz" still counts as "?top".
constexpr std::array<std::string_view, 6> kStatusPrefixes = {"?stats", "?money", "?bal", "?top", "?inv", "?help"};
constexpr std::string_view kStatusPhrases =
    "what is my|how much do i|check my stats|show my stats|check my balance|what are my stats";
constexpr std::string_view kActionWords = "play|earn|catch up|hire|buy|get to|reach";
// Keys longer than this skip the prefix test, but they can still pass the phrase test.
constexpr std::size_t kMaxPrefixWords = 3;

}  // namespace

bool goal_kind(std::string_view goal, std::string& out) {
  std::string key;
  tmap_key(goal, true, key);
  if (key.empty()) return false;
  // A key has single blanks between words and none at its ends.
  const std::size_t words = static_cast<std::size_t>(std::count(key.begin(), key.end(), ' ')) + 1;
  bool status = false;
  if (words <= kMaxPrefixWords) {
    for (std::string_view prefix : kStatusPrefixes) {
      if (key.starts_with(prefix)) status = true;
    }
  }
  // Both lists are "|"-separated substrings matched without regard to case. "display" contains
  // "play" and so cancels "what is my".
  if (!status) status = contains_any_ci(key, kStatusPhrases) && !contains_any_ci(key, kActionWords);
  if (status) out += kCheckStatusKind;
  return status;
}

}  // namespace env
