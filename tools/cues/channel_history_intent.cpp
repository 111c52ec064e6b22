#include "tools/cues/channel_history_intent.h"

#include <array>

#include "env/base/text_match.h"

namespace tools {

namespace {

// "past few " and "last few " keep their blank: "the past few" at the end of a
// text asks for nothing.
constexpr std::array<std::string_view, 34> kHistoryPhrases = {
    "channel history", "chat history",   "search history",  "search the channel",
    "search messages", "earlier messages", "previous messages", "past messages",
    "24 hour",         "24h",            "48h",             "72h",
    "hours ago",       "hour ago",       "days ago",        "yesterday",
    "last night",      "last week",      "past week",       "last month",
    "past month",      "before you woke", "since you woke", "earlier today",
    "in here earlier", "past few ",      "last few ",       "scroll up",
    "look back",       "catch me up",    "missed today",    "what did we talk about",
    "what happened earlier", "what happened in here",
};

}  // namespace

bool wants_channel_history(std::string_view text) {
  for (const std::string_view phrase : kHistoryPhrases) {
    if (base::contains_ci(text, phrase)) return true;
  }
  return false;
}

}  // namespace tools
