#pragma once
// A graded turn's verdict on the skills it recalled.

#include <cstdint>
#include <string_view>

namespace orlem {

// Counts a win (or a loss) for each distinct key of the LF-separated list that
// names a live skill: a newer row from "env:critic" with the new counts, or,
// once losses reach 3 and exceed twice the wins, the skill's deciding row is
// marked "retired" ("skills: retired <key>"). A skill counts as credited once
// the store holds the change; one that could not be saved (a full disk: the
// write's own log line) is not. When any key was credited the skills store
// is committed as "credit win|loss to <n> skills". Gives the count.
int64_t skills_credit(std::string_view memory_dir, std::string_view keys, bool win);

}  // namespace orlem
