#pragma once
// The persona system prompt: who the model is (Nevo or Kestel), the model and
// hardware it runs on, how it talks in the chat, what it never reveals, its
// values, the problem-solving rules that steer its tool use, its own
// architecture, the persona facts and the live facts of its memory store.
// Built afresh for every use, so an edited people file, memory store or
// NEVO_MODEL_NAME counts from the next turn without a restart.
//
// Everything before the persona facts depends only on the bot name, its
// people row, the model identity and the game flag: it stays byte for byte the
// same from turn to turn, which keeps the model server's prefix cache warm.

#include <string>
#include <string_view>

namespace model {

// Appends the whole prompt to `out` (callers pass an empty text). Cannot fail.
// `model_base_url` is only searched for ":8807"; `bot_name` is used as given;
// `facts_text` is the persona facts file's content (may be empty);
// `in_game_session` adds the games rule (the boot warm-up passes false).
void persona_prompt(std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
                    bool in_game_session, std::string& out);

}  // namespace model
