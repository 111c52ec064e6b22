#pragma once
// Per-user persona notes: one short style note per chat user in the store's
// personas.tsv, learned by the model from that user's messages.

#include <string_view>

namespace model {

// The after-reply update of the note of `user`, the author of `message`, to
// which the bot answered `reply`: counts the user's turns and, on some turns,
// asks the model at model_chat_url for a fresh note, which the judge at
// judge_chat_url must allow.
void style_profile_update(std::string_view model_chat_url, std::string_view judge_chat_url,
                          std::string_view store_dir, std::string_view bot_name, std::string_view user,
                          std::string_view message, std::string_view reply);

}  // namespace model
