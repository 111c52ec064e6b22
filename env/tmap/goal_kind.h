#pragma once
// The kind of a game goal: a short text that stays the same however the person
// words the request, under which the thought map files what it learned.

#include <string>
#include <string_view>

namespace env {

inline constexpr std::string_view kCheckStatusKind = "check status";

// Recognises the one built-in kind from the goal alone: a key of at most three
// words beginning with a status prefix ("?stats", "?money", "?bal", "?top",
// "?inv", "?help"), or a status phrase ("what is my", "check my balance", ...)
// without an action word ("play", "earn", ...; substrings count, so "display"
// cancels). On true "check status" is appended to out; on false nothing is.
bool goal_kind(std::string_view goal, std::string& out);

}  // namespace env
