#include "reply/chat_turns.h"

#include <string>

#include "env/base/ascii.h"
#include "model/self_mark.h"
#include "model/turn_markers.h"
#include "reply/review/output_cleanup.h"

namespace reply {

namespace {

enum class Role { user, model };

// A record as it goes into the prompt, before the markers are broken up.
std::string turn_text(const base::ChatRecord& record, std::string_view bot_name) {
  std::string text;
  const std::size_t colon = record.text.find(':');
  if (record.own) {
    text = base::trim_blanks(colon == std::string::npos ? std::string_view(record.text)
                                                        : std::string_view(record.text).substr(colon + 1));
    strip_reasoning_tags(text);
  } else if (colon != std::string::npos) {
    // The speaker stays as written: someone who goes by the bot's name is not
    // the bot ("nevo (user 5): ...").
    text = record.text.substr(0, colon + 1);
    model::mark_self_author(std::string_view(record.text).substr(colon + 1), bot_name, text);
  } else {
    model::mark_self_author(record.text, bot_name, text);
  }
  return text;
}

}  // namespace

void recent_chat_lines(model::PrefixSlot& slot, std::string_view lead_text, const base::ChatRecords& transcript,
                       std::string_view bot_name, std::string_view final_text) {
  slot.prompt = slot.prefix_text;
  model::append_outside_text(slot, base::trim_blanks(lead_text));

  Role current = Role::user;
  for (const base::ChatRecord& record : transcript) {
    const Role role = record.own ? Role::model : Role::user;
    if (role != current) {
      slot.prompt += role == Role::model ? slot.user_to_assistant : slot.assistant_to_user;
      current = role;
    } else if (slot.prompt.size() > slot.prefix_text.size()) {
      slot.prompt += '\n';
    }
    model::append_outside_text(slot, turn_text(record, bot_name));
  }

  if (slot.prompt.size() > slot.prefix_text.size()) slot.prompt += slot.assistant_to_user;
  model::append_outside_text(slot, base::trim_blanks(final_text));
  slot.prompt += slot.generation_tail;
}

}  // namespace reply
