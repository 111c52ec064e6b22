#pragma once
// Chat messages flattened to plain text. People write plain content; game bots
// answer with embeds (cards) and components (rows of buttons and menus). The
// text shows each piece on a line of its own and marks every control inline: one
// that can be pressed as " <label>", any other as " (label)". The controls that
// can be pressed also come out as ControlLines, which a later "<label>" command
// of an environment run looks up to press them.

#include <cstdint>
#include <string>

#include "platform/json.h"

namespace skarvel {

// One pressable control (a button, or one option of a select menu): written as
// label TAB message id TAB custom_id TAB option value (empty for a button) LF.
struct ControlLine {
  std::string label;
  int64_t message_id = 0;
  std::string custom_id;
  std::string value;
};

// Appends the line. TAB, CR and LF inside a field become a blank, so text from a
// game can never forge a second control line or shift a field.
void append_control_line(const ControlLine& line, std::string& out);

// Appends the rendering of `message` to `text`: its "content", then for each
// embed its author name, title, description, field names and values and footer
// text, each non-blank piece on its own line; then one line per row of
// "components", every control preceded by a blank. What `text` already holds
// counts for the line breaks. One ControlLine per pressable control (a
// "custom_id" that is a string, "disabled" not true) carrying `message_id` goes
// to `controls`, or to standard output when `controls` is null. Members of the
// wrong kind are skipped; nothing is cut.
void message_to_text(const platform::JsonValue& message, int64_t message_id, std::string& text,
                     std::string* controls);

}  // namespace skarvel
