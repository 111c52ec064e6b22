#include "model/persona_notes.h"

namespace model {

// STAND-IN: the per-user notes are not built yet, so no note is learned and
// personas.tsv is never written. The real update replaces this body; callers
// keep this signature.
void style_profile_update(std::string_view model_chat_url, std::string_view judge_chat_url,
                          std::string_view store_dir, std::string_view bot_name, std::string_view user,
                          std::string_view message, std::string_view reply) {
  (void)model_chat_url;
  (void)judge_chat_url;
  (void)store_dir;
  (void)bot_name;
  (void)user;
  (void)message;
  (void)reply;
}

}  // namespace model
