#pragma once
// The skills that fit a task, for the prompt of the reply that answers it.

#include <cstdint>
#include <string>
#include <string_view>

namespace orlem {

// Scores every live skill of context "chat" or of this context against the
// task's keywords: (wins + 1) x similarity / (wins + losses + 2), nothing below
// similarity 0.35. The best three (the newer first among equal scores) each
// add one line to lines_out ("- [<topic word>] asked: ... | worked: ..." or,
// for a pitfall, "... | went wrong: ... | next time: ...") and their key and a
// LF to keys_out. Gives how many were recalled.
int64_t skills_recall(std::string_view memory_dir, std::string_view context, std::string_view task,
                      std::string& lines_out, std::string& keys_out);

}  // namespace orlem
