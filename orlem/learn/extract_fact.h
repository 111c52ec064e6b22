#pragma once
// Learning after a sent reply: one reusable operational fact taken from the
// turn that the last reply turn left for learning (set_pending_learn).

#include <string_view>

namespace orlem {

// Takes the waiting turn, if any (at most once): updates the author's style
// note, then, when the turn may teach a lesson, asks the model at env_chat_url
// (the environment and judge model) for one general sentence that the turn's
// tool results proved, and stores an accepted one in the persona's memory,
// judged at model_chat_url; a stored lesson logs "<persona> [DWEL learned]: ...".
void extract_fact(std::string_view env_chat_url, std::string_view model_chat_url);

}  // namespace orlem
