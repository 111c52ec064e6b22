#pragma once
// Learning a skill from a graded turn or a follow-up: a new skill, or a patch
// of the newest live skill of the same context and kind whose task is close.

#include <string>
#include <string_view>

namespace orlem {

// Stores the lesson for the task (speaker labels and mentions stripped) in the
// skills store of memory_dir from the source, patching a skill of the same
// context and kind at keyword similarity 0.7 or more (it keeps its key, wins
// and losses), else under a new key "skill.<topic>.[pit_]<slug>". The key
// learned or matched is appended to keys_out with a LF. False, with nothing
// written, for an empty lesson, a task without keywords, or a patch that would
// change nothing, and false for a row that could not be written; a written row is committed as "skill <key> from <source>" and
// logged as "skills: learned|patched <kind> <key>".
bool skill_learn(std::string_view memory_dir, std::string_view context, std::string_view task,
                 std::string_view lesson, std::string_view went_wrong, std::string_view source,
                 std::string_view kind, std::string& keys_out);

}  // namespace orlem
