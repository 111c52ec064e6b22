#pragma once
// The intent classes of a chat message and the tool whose result each one
// fetches before the model answers. A message is sorted by fixed keyword lists
// tested in a fixed order; the first list that matches decides.

#include <array>
#include <string>
#include <string_view>

namespace env {

struct IntentRoute {
  std::string_view label;
  std::string_view tool;  // empty: none of its own
};

// In the order the classifier tests them. exact_calc fetches count_tally for a
// tally question (asks_for_tally) and eval_expression otherwise; env_act calls
// act only in a game session.
inline constexpr std::array<IntentRoute, 13> kIntentRoutes = {{
    {"self_arch", "self_info"},
    {"env_act", "act"},
    {"seq_gen", ""},
    {"exact_calc", "eval_expression"},
    {"repo_fetch", "web_fetch"},
    {"chan_hist", "channel_history"},
    {"time_check", "get_time"},
    {"raror_docs", "raror_kb"},
    {"vesk_docs", "vesk_kb"},
    {"image_gen", "vesk_gen"},
    {"code_synth", ""},
    {"live_lookup", "web_search"},
    {"direct_reason", ""},
}};

// Every label but code_synth and direct_reason: a learned route never
// overrides these.
bool is_explicit_intent(std::string_view label);

// True when the message names a tally ("win rate", "how many", "average", ...),
// so that exact_calc counts rather than evaluates.
bool asks_for_tally(std::string_view message);

// Appends the intent label of the message to out. name is the persona name
// (may be empty); game is true in a game session.
void tmap_classify_intent(std::string_view name, std::string_view message, bool game, std::string& out);

}  // namespace env
