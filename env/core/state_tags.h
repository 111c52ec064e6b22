#pragma once
// The run's state text: the player's values as the game's replies showed them,
// LF-ended lines "key=value", one per key, the line updated last standing last.

#include <string>
#include <string_view>

namespace env {

// Merges the state tags ("s key=value" lines) of the tag lines into state,
// which it replaces whole: each key's line moves to the end with its new
// value. For a key the state held with another value (both read as decimal
// numbers, 0 when one is not), appends to note "<key> <change>", the change
// rounded to hundredths with a '+' when it rose ("coins +5.0, hp -2.75"),
// items joined by ", ". Event, money and wait tags are skipped.
void merge_state_tags(std::string_view tags, std::string& state, std::string& note);

// For every non-empty line that begins with key (exact bytes), appends the
// rest of the line to value, without a separator; appends every other
// non-empty line and LF to rest.
void split_keyed_lines(std::string_view lines, std::string_view key, std::string& value, std::string& rest);

}  // namespace env
