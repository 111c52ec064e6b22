#pragma once
// Three one-word questions to the judge model about a message or a draft. Each
// is one call at temperature "0.0" with no retry, and each fails open: a call
// that gives no answer reads as the harmless verdict (false, 0, nothing).

#include <string>
#include <string_view>

namespace reply {

// True when the judge says the message asks about the bot itself (its model,
// vision set-up, memory, hardware, host, settings or abilities): "yes" in the
// first 4 bytes of the trimmed answer.
bool self_info_gate(std::string_view judge_url, std::string_view bot_name, std::string_view message);

// Verdicts of check_claimed_inability.
inline constexpr int kShouldHaveActed = 2;     // it should have operated the game
inline constexpr int kShouldHaveUsedTool = 1;  // it should have searched, fetched or run code
inline constexpr int kInabilityFine = 0;

// Whether the draft declines or claims what the bot's tools would have done.
// The game account, when not empty, is named on a CHANNEL line first. Reads
// "act", then "tool", in the first 4 bytes of the trimmed answer.
int check_claimed_inability(std::string_view judge_url, std::string_view message, std::string_view draft,
                            std::string_view game_account);

// Appends the judge's trimmed answer, cut to 8 bytes, to out: one of "tool",
// "off", "fake" or "no" when the judge keeps to its words. tools_run is the
// turn's tool log and people the names seen in the channel history; empty ones
// are sent as "none" and "unknown". A failed call appends nothing.
void check_reply_fit(std::string_view judge_url, std::string_view speaker, std::string_view question,
                     std::string_view draft, std::string_view tool_state, std::string_view tools_run,
                     std::string_view people, std::string& out);

}  // namespace reply
