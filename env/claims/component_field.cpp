/*
 * Appends a non-blank string member of a JSON object to the output as a line of its own.
 */
#include "env/claims/component_field.h"

namespace env {
namespace {

bool is_blank_text(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && (c < 0x09 || c > 0x0D)) return false;
  }
  return true;
}

}  // namespace

void component_field(const platform::JsonValue& object, std::string_view key, std::string& out) {
  const platform::JsonValue* member = platform::json_member_of(object, key, platform::JsonKind::string);
  if (member == nullptr || is_blank_text(member->text)) return;
  // An empty output, or one already ending in a line feed such as "x\n", gets no separator.
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  out.append(member->text);
}

}  // namespace env
