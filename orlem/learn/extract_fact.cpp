#include "orlem/learn/extract_fact.h"

namespace orlem {

// STAND-IN: no reply turn leaves a turn for learning yet, so there is nothing
// to learn from. The real learning replaces this body together with the reply
// turn; callers keep this signature.
void extract_fact(std::string_view env_chat_url, std::string_view model_chat_url) {
  (void)env_chat_url;
  (void)model_chat_url;
}

}  // namespace orlem
