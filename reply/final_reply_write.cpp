/*
 * Asks the model once more for the reply, strips reasoning tags and leaked JSON, and marks it when
 * the server cut it.
 */
#include "reply/final_reply_write.h"

#include "model/model_server.h"
#include "model/raw_completion.h"
#include "reply/review/output_cleanup.h"

namespace reply {

void final_reply_write(model::PrefixSlot& slot, std::string_view chat_url, std::string_view system_text,
                       std::string_view user_text, std::string_view new_text, std::string_view speaker,
                       std::string& out) {
  std::string written;
  // The model's cut counter is read before the call; a change afterwards means this call's reply
  // was cut.
  const uint64_t cuts = model::replies_cut();
  if (!model::final_reply_text(slot, chat_url, system_text, user_text, new_text, speaker, written)) return;
  strip_reasoning_tags(written);
  const std::size_t before = out.size();
  strip_json_leaks(written, out);
  // The mark is added only if strip_json_leaks appended something to out.
  if (model::replies_cut() != cuts && out.size() > before) out += kCutReplyMark;
}

}  // namespace reply
