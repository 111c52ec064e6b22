#pragma once
// Learning after a sent reply: one reusable operational fact taken from the
// turn that the reply turn left for learning.

#include <string_view>

namespace orlem {

// Consumes the turn the last reply turn left for learning, if any: asks the
// model at env_chat_url (the environment and judge model) for one general
// sentence the turn's tool results proved, and stores an accepted one in the
// persona's memory, checked by the judge at model_chat_url.
void extract_fact(std::string_view env_chat_url, std::string_view model_chat_url);

}  // namespace orlem
