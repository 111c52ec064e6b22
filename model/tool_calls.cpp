/*
 * Finds tool calls that a model wrote into its answer, either as function and parameter tags or as
 * one JSON object, and removes call markup or a JSON wrapper from answer text. The tag parser
 * walks function blocks left to right, taking the name between the marker and its ">" and the
 * first parameter value inside the block. The JSON helpers hand a brace span to
 * platform::json_parse and read string members from the parsed value. No function keeps state;
 * each writes only through its output arguments.
 */
#include "model/tool_calls.h"

#include <optional>

#include "model/text_blanks.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace model {

namespace {

constexpr std::string_view kFunctionOpen = "<function=";
constexpr std::string_view kFunctionClose = "</function>";
constexpr std::string_view kParameterOpen = "<parameter=";
constexpr std::string_view kParameterClose = "</parameter>";
constexpr std::string_view kToolCallOpen = "<tool_call>";
constexpr std::string_view kToolCallClose = "</tool_call>";

// Folds only ASCII capitals, so "NONE" and "None" match, while a name with blanks around it
// matches only once trimmed, as parse_function_calls does first.
bool is_none(std::string_view name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char byte = name[i];
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    if (byte != "none"[i]) return false;
  }
  return true;
}

// The first parameter's value inside one call block, trimmed; empty without one.
std::string_view first_parameter(std::string_view block) {
  // Only the first parameter tag counts, and its key is skipped by jumping to its ">"; a missing
  // ">" or closing tag gives an empty argument, never a partial one.
  std::size_t open = block.find(kParameterOpen);
  if (open == std::string_view::npos) return {};
  std::size_t gt = block.find('>', open + kParameterOpen.size());
  if (gt == std::string_view::npos) return {};
  std::size_t close = block.find(kParameterClose, gt + 1);
  if (close == std::string_view::npos) return {};
  return trim_blanks(block.substr(gt + 1, close - gt - 1));
}

// The end of the balanced value that opens at `open`, just after its closing
// bracket; nullopt when the text ends first.
std::optional<std::size_t> balanced_end(std::string_view text, std::size_t open) {
  // Braces and brackets share one depth without being checked to pair, and bytes inside strings
  // are skipped; a backslash in a string skips the byte after it, so an escaped quote does not end
  // the string. Example: in {"a":"}"} the "}" in the string is ignored and the end is just after
  // the last brace.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    char byte = text[i];
    if (in_string) {
      if (byte == '\\') ++i;
      else if (byte == '"') in_string = false;
      continue;
    }
    if (byte == '"') {
      in_string = true;
    } else if (byte == '{' || byte == '[') {
      ++depth;
    } else if (byte == '}' || byte == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace

std::size_t parse_function_calls(std::string_view text, std::vector<ToolCall>& calls) {
  calls.clear();
  std::size_t p = 0;
  // Blocks with an empty or "none" name are never pushed, so they take no slot toward
  // kMaxToolCalls.
  while (p < text.size() && calls.size() < kMaxToolCalls) {
    std::size_t open = text.find(kFunctionOpen, p);
    if (open == std::string_view::npos) break;
    std::size_t gt = text.find('>', open + kFunctionOpen.size());
    // Without a ">" after the marker no name can be read, so the scan ends instead of looking for
    // a later block.
    if (gt == std::string_view::npos) break;
    std::string_view name = trim_blanks(text.substr(open + kFunctionOpen.size(), gt - open - kFunctionOpen.size()));
    std::size_t close = text.find(kFunctionClose, gt + 1);
    // An unclosed block runs to the end of the text, and the scan stops after it.
    std::size_t block_end = close == std::string_view::npos ? text.size() : close;
    std::string_view argument = first_parameter(text.substr(gt + 1, block_end - gt - 1));
    if (!name.empty() && !is_none(name)) {
      // utf8_head cuts back to a character boundary, so a multi-byte character straddling byte 63
      // or 2047 is dropped whole.
      calls.push_back({std::string(platform::utf8_head(name, kToolNameMaxBytes)),
                       std::string(platform::utf8_head(argument, kToolArgumentMaxBytes))});
    }
    p = close == std::string_view::npos ? text.size() : close + kFunctionClose.size();
  }
  return calls.size();
}

bool parse_json_tool_call(std::string_view text, std::string& name, std::string& argument) {
  // Prose before and after the object stays outside the span; text like "} then {" has the last
  // "}" before the first "{" and is rejected without parsing.
  std::size_t first = text.find('{');
  std::size_t last = text.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return false;
  // A second object after the first makes the span no single value: no call.
  std::optional<platform::JsonValue> root = platform::json_parse(text.substr(first, last - first + 1));
  if (!root || root->kind != platform::JsonKind::object) return false;
  std::optional<std::string> tool = platform::json_string_member(*root, "tool");
  // A tool member that is missing, not a string, empty or "none" in any ASCII case gives no call;
  // name and argument are assigned only after this, so they stay untouched.
  if (!tool || tool->empty() || is_none(*tool)) return false;
  std::optional<std::string> arg = platform::json_string_member(*root, "arg");
  name = std::move(*tool);
  // A missing or non-string arg gives an empty argument instead of failing the call.
  argument = arg ? std::move(*arg) : std::string();
  return true;
}

void strip_tool_tags(std::string_view text, std::string& out) {
  // The text is gathered apart so the trim touches only this text, never what out already holds.
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    std::string_view rest = text.substr(at);
    if (rest.starts_with(kToolCallOpen)) {
      std::size_t close = text.find(kToolCallClose, at + kToolCallOpen.size());
      // An unclosed opening block drops everything from it to the end, since the loop stops here.
      if (close == std::string_view::npos) break;
      at = close + kToolCallClose.size();
    } else if (rest.starts_with(kFunctionOpen)) {
      std::size_t close = text.find(kFunctionClose, at + kFunctionOpen.size());
      if (close == std::string_view::npos) break;
      at = close + kFunctionClose.size();
    } else if (rest.starts_with(kToolCallClose)) {
      // Closing tags without an opener are skipped alone, keeping the text on both sides.
      at += kToolCallClose.size();
    } else if (rest.starts_with(kFunctionClose)) {
      at += kFunctionClose.size();
    } else {
      kept += text[at++];
    }
  }
  out += trim_blanks(kept);
}

void unwrap_json_reply(std::string_view text, std::string& out) {
  std::size_t open = text.find('{');
  if (open == std::string_view::npos) return;
  // The object's end is found by balancing, so text after it, even another object, does not spoil
  // the parse.
  std::optional<std::size_t> end = balanced_end(text, open);
  if (!end) return;
  std::optional<platform::JsonValue> root = platform::json_parse(text.substr(open, *end - open));
  if (!root) return;
  // Keys are tried in this fixed order whatever their order in the object; a value that is
  // missing, not a string or blank falls through to the next key.
  for (std::string_view key : {"answer", "reply", "response", "message", "final"}) {
    std::optional<std::string> value = platform::json_string_member(*root, key);
    if (!value) continue;
    std::string_view trimmed = trim_blanks(*value);
    // A non-empty out stops any append, so text already there is never extended.
    if (!trimmed.empty() && out.empty()) {
      out += trimmed;
      return;
    }
  }
}

}  // namespace model
