#pragma once
// The finished reply written outside the tool loop's rounds: the model is asked
// once more, with a closing note, and what it wrote is cleaned for chat.

#include <string>
#include <string_view>

#include "model/prefix_slot.h"

namespace reply {

// What ends a reply that the model server cut where its slot was full, so
// that the part sent is not taken for the whole.
inline constexpr std::string_view kCutReplyMark =
    " \xE2\x80\xA6 (cut off here: the model server had no room left for the rest)";

// model::final_reply_text (new_text and the closing note join the raw prompt,
// or one chat call with user_text when the slot is not ready), then the
// answer without reasoning tags and leaked JSON objects is appended to out,
// followed by kCutReplyMark where the server cut it where its slot was full.
// On a failed model call out is left as it was.
void final_reply_write(model::PrefixSlot& slot, std::string_view chat_url, std::string_view system_text,
                       std::string_view user_text, std::string_view new_text, std::string_view speaker,
                       std::string& out);

}  // namespace reply
