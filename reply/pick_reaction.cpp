/*
 * Chooses an emoji reaction for a chat message and returns 3 for a request, 2 for a keyword group
 * match, 1 for the thumbs-up fallback, and 0 for none. The checks run in a fixed order: too short
 * or command-like, then sorrow words, then a request addressed to the bot, then kGroups in order,
 * then the fallback. The first check that decides ends the call. The parity of number picks
 * between the two emoji of a group.
 */
#include "reply/pick_reaction.h"

#include <cstddef>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/claims/command_tokens.h"

namespace reply {

using base::trim_blanks;

namespace {

using base::contains_ci;

using Keywords = std::vector<std::string_view>;

// Each group offers two emoji, and the parity of the caller's number chooses between them.
struct KeywordGroup {
  Keywords keywords;
  const char* odd_emoji;
  const char* even_emoji;
};

// Sad news gets no emoji at all, whatever else the message holds.
const Keywords kSorrow = {":(",      "sad",     "depress",  "unemploy", "died",  "funeral",
                          "ending it", "suicide", "hospital", "cancer",   "grief", "crying"};

// These count only when the message is addressed; the trailing blank keeps "react " from matching
// "reacting".
const Keywords kRequest = {"react ", "react to", "drop a reaction", "give this a "};

// Tried in this order; the first group with a match decides.
const KeywordGroup kGroups[] = {
    {{"lmao", "lmfao", "rofl", "haha", "hilarious", "😂", "🤣", "good joke"}, "🤣", "😂"},
    {{"impressive", "insane", "cracked", "let's go", "lets go", "shipped", "it works", "nailed it", "melt you",
      "huge win", "hell yeah"},
     "⚡", "🔥"},
    {{"thank", "appreciate", "clutch", "got us covered", "legend", "awesome"}, "🫡", "🤝"},
    {{"vulkan", "zorlan", "shader", "compiler", "kernel", "benchmark", "0!", "theorem", "lora"}, "⚡", "🧠"},
    {{"wait what", "plot twist", "no way", "👀"}, "👀", "👀"},
    {{"good morning", "welcome", "waking up"}, "👋", "👋"},
};

// Trimmed messages under 3 bytes get nothing, and the fallback needs 12 bytes, so a short
// addressed line like "hi bot" (6 bytes) gets no reaction.
constexpr std::size_t kMinBytes = 3;
constexpr std::size_t kFallbackMinBytes = 12;

// The first four-byte UTF-8 sequence in the emoji planes (U+1F000 to U+1F9FF).
std::string_view first_emoji(std::string_view text) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // k + 4 <= size keeps all four reads in range, and the continuation bytes must lie in 0x80 to
  // 0xBF, so a cut-off sequence is skipped.
  for (std::size_t k = 0; k + 4 <= text.size(); ++k) {
    if (byte(k) == 0xF0 && byte(k + 1) >= 0x9F && byte(k + 1) <= 0xA7 && byte(k + 2) >= 0x80 &&
        byte(k + 2) <= 0xBF && byte(k + 3) >= 0x80 && byte(k + 3) <= 0xBF) {
      return text.substr(k, 4);
    }
  }
  return {};
}

std::string_view requested_emoji(std::string_view text) {
  const std::string_view named = first_emoji(text);
  if (!named.empty()) return named;
  // With no emoji in the request, "fire" is tried before "laugh", and 🫡 is the default.
  if (contains_ci(text, "fire")) return "🔥";
  if (contains_ci(text, "laugh")) return "😂";
  return "🫡";
}

}  // namespace

int pick_reaction(std::string_view text, bool addressed, int64_t number, std::string& emoji) {
  // emoji is cleared first, so every return of 0 leaves it empty.
  emoji.clear();
  const std::string_view message = trim_blanks(text);
  // The message is trimmed before it is measured, so blanks do not count toward either minimum.
  if (message.size() < kMinBytes || env::looks_like_command(message)) return 0;
  // Sorrow is checked before requests, so even "react to this, my dog died" gets nothing.
  if (base::contains_any_ci(message, kSorrow)) return 0;
  if (addressed && base::contains_any_ci(message, kRequest)) {
    emoji = requested_emoji(message);
    return 3;
  }
  // For a "haha" message, a number of 7 gives 🤣 and 8 gives 😂.
  const bool odd = (number & 1) != 0;
  for (const KeywordGroup& group : kGroups) {
    if (base::contains_any_ci(message, group.keywords)) {
      emoji = odd ? group.odd_emoji : group.even_emoji;
      return 2;
    }
  }
  if (addressed && message.size() >= kFallbackMinBytes) {
    emoji = "👍";
    return 1;
  }
  return 0;
}

}  // namespace reply
