#include "reply/chat_turns.h"

#include <string>

#include "env/base/ascii.h"
#include "model/people_roster.h"
#include "model/self_mark.h"
#include "model/turn_markers.h"
#include "reply/review/output_cleanup.h"

namespace reply {

namespace {

enum class Role { user, model };

struct ChatLine {
  Role role;
  std::string text;  // as it goes into the prompt, before the markers are broken up
};

bool continues_record(std::string_view line) { return line.empty() || base::is_trim_blank(line.front()); }

ChatLine chat_line(std::string_view line, std::string_view bot_name, Role current) {
  std::string_view label = model::speaker_label(line);
  if (label.size() + 1 >= line.size()) label = {};  // nothing after the colon: no label here
  Role role = Role::user;
  if (!label.empty()) {
    role = base::equals_ci(label, bot_name) ? Role::model : Role::user;
  } else if (continues_record(line)) {
    role = current;
  }
  ChatLine out{role, {}};
  if (role == Role::model) {
    out.text = label.empty() ? line : base::trim_blanks(line.substr(label.size() + 1));
    strip_reasoning_tags(out.text);
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && !continues_record(line)) {
    // The speaker stays as written: someone who goes by the bot's name is not
    // the bot ("nevo (user 5): ...").
    out.text = line.substr(0, colon + 1);
    model::mark_self_author(line.substr(colon + 1), bot_name, out.text);
  } else {
    model::mark_self_author(line, bot_name, out.text);
  }
  return out;
}

}  // namespace

void recent_chat_lines(model::PrefixSlot& slot, std::string_view lead_text, std::string_view transcript,
                       std::string_view bot_name, std::string_view final_text) {
  slot.prompt = slot.prefix_text;
  model::append_outside_text(slot, base::trim_blanks(lead_text));

  Role current = Role::user;
  while (!transcript.empty()) {
    const std::size_t end = transcript.find('\n');
    const ChatLine line = chat_line(transcript.substr(0, end), bot_name, current);
    transcript = end == std::string_view::npos ? std::string_view() : transcript.substr(end + 1);

    if (line.role != current) {
      slot.prompt += line.role == Role::model ? slot.user_to_assistant : slot.assistant_to_user;
      current = line.role;
    } else if (slot.prompt.size() > slot.prefix_text.size()) {
      slot.prompt += '\n';
    }
    model::append_outside_text(slot, line.text);
  }

  if (slot.prompt.size() > slot.prefix_text.size()) slot.prompt += slot.assistant_to_user;
  model::append_outside_text(slot, base::trim_blanks(final_text));
  slot.prompt += slot.generation_tail;
}

}  // namespace reply
