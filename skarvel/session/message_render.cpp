/*
 * Flattens one chat message object into text: its content first, then each embed's pieces, then a
 * line per component row with every control marked inline. Pieces are appended through
 * env::component_field. Each pressable control also yields a ControlLine, which goes to the
 * caller's string or is logged.
 */
#include "skarvel/session/message_render.h"

#include <string_view>
#include <vector>

#include "env/base/log_text.h"
#include "env/claims/component_field.h"
#include "platform/output.h"

namespace skarvel {
namespace {

using platform::JsonKind;
using platform::JsonValue;

// Callers treat a null result as a missing member.
const JsonValue* member_of(const JsonValue& object, std::string_view key, JsonKind kind) {
  return platform::json_member_of(object, key, kind);
}

// A row's controls and a menu's options are taken from an array, or from the
// members of an object, in order.
std::vector<const JsonValue*> elements(const JsonValue* value) {
  std::vector<const JsonValue*> out;
  // Null, or a value of any other kind, gives an empty list, so a missing row or options member
  // renders no controls.
  if (value == nullptr) return out;
  if (value->kind == JsonKind::array) {
    for (const JsonValue& item : value->items) out.push_back(&item);
  } else if (value->kind == JsonKind::object) {
    for (const auto& member : value->members) out.push_back(&member.second);
  }
  return out;
}

const std::vector<JsonValue>& array_items(const JsonValue& object, std::string_view key) {
  // The static empty vector lets a missing or non-array member still be returned by reference,
  // with nothing dangling.
  static const std::vector<JsonValue> none;
  const JsonValue* array = member_of(object, key, JsonKind::array);
  return array == nullptr ? none : array->items;
}

// The child must be an object; an author given as a plain string adds nothing.
void line_step_of_child(const JsonValue& object, std::string_view child, std::string_view key, std::string& text) {
  const JsonValue* inner = member_of(object, child, JsonKind::object);
  if (inner != nullptr) env::component_field(*inner, key, text);
}

void render_embed(const JsonValue& embed, std::string& text) {
  line_step_of_child(embed, "author", "name", text);
  env::component_field(embed, "title", text);
  env::component_field(embed, "description", text);
  for (const JsonValue& field : array_items(embed, "fields")) {
    env::component_field(field, "name", text);
    env::component_field(field, "value", text);
  }
  line_step_of_child(embed, "footer", "text", text);
}

// In a field every separator byte becomes a blank; a line bound for standard
// output loses every other byte below 0x20 too.
void write_control_line(const ControlLine& line, bool for_log, std::string& out) {
  const auto append_field = [&](std::string_view field) {
    if (for_log) {
      out += base::log_safe(field);
    } else {
      base::append_one_line(field, out);
    }
  };
  append_field(line.label);
  out.push_back('\t');
  out.append(std::to_string(line.message_id));
  out.push_back('\t');
  append_field(line.custom_id);
  out.push_back('\t');
  append_field(line.value);
  if (!for_log) out.push_back('\n');  // log_line ends the line itself
}

void emit_control(const ControlLine& line, std::string* controls) {
  // With a controls string the line joins it; without one it is built apart and logged as a line
  // of its own.
  if (controls != nullptr) {
    write_control_line(line, false, *controls);
    return;
  }
  std::string printed;
  write_control_line(line, true, printed);
  platform::log_line(printed);
}

void render_control(const JsonValue& control, int64_t message_id, std::string& text, std::string* controls) {
  const JsonValue* custom_id = member_of(control, "custom_id", JsonKind::string);
  const JsonValue* label = member_of(control, "label", JsonKind::string);
  const JsonValue* disabled = member_of(control, "disabled", JsonKind::boolean);
  const JsonValue* url = member_of(control, "url", JsonKind::string);
  // A string custom_id is required, and only a boolean true disabled blocks pressing, so
  // "disabled":"true" as a string still counts as pressable.
  const bool pressable = custom_id != nullptr && !(disabled != nullptr && disabled->boolean);
  const std::vector<const JsonValue*> options = elements(platform::json_member(control, "options"));
  for (const JsonValue* option : options) {
    const JsonValue* option_label = member_of(*option, "label", JsonKind::string);
    const JsonValue* option_value = member_of(*option, "value", JsonKind::string);
    // Options lacking a string label or value are skipped, and so is every option of a control
    // that cannot be pressed: a disabled menu renders nothing.
    if (option_label == nullptr || option_value == nullptr || !pressable) continue;
    text.append(" <").append(option_label->text).append(">");
    emit_control({option_label->text, message_id, custom_id->text, option_value->text}, controls);
  }
  // A control with options never falls back to its own label, even when every option was skipped;
  // a control without a label adds nothing.
  if (!options.empty() || label == nullptr) return;
  if (pressable) {
    text.append(" <").append(label->text).append(">");
    emit_control({label->text, message_id, custom_id->text, ""}, controls);
    return;
  }
  // Not pressable: shown in parentheses, with its url after a blank when it has one, and no
  // ControlLine.
  text.append(" (").append(label->text);
  if (url != nullptr) text.append(" ").append(url->text);
  text.append(")");
}

}  // namespace

void append_control_line(const ControlLine& line, std::string& out) { write_control_line(line, false, out); }

void message_to_text(const JsonValue& message, int64_t message_id, std::string& text, std::string* controls) {
  if (message.kind != JsonKind::object) return;
  env::component_field(message, "content", text);
  for (const JsonValue& embed : array_items(message, "embeds")) render_embed(embed, text);
  for (const JsonValue& row : array_items(message, "components")) {
    const std::vector<const JsonValue*> row_controls = elements(platform::json_member(row, "components"));
    // The break comes when text is non-empty and the row lists controls, even if none of them
    // renders; a missing or empty controls member adds none.
    if (!text.empty() && !row_controls.empty()) text.push_back('\n');
    for (const JsonValue* control : row_controls) render_control(*control, message_id, text, controls);
  }
}

}  // namespace skarvel
