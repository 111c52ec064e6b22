#pragma once
// Tool calls written into a model answer, and the clean-up of call markup in an
// answer meant for people. Pure text functions: no state, no failure other than
// finding no call.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace model {

inline constexpr std::size_t kMaxToolCalls = 4;
inline constexpr std::size_t kToolNameMaxBytes = 63;
inline constexpr std::size_t kToolArgumentMaxBytes = 2047;

struct ToolCall {
  std::string name;      // never empty, never "none"; at most 63 bytes
  std::string argument;  // the first parameter's value; at most 2047 bytes
};

// Reads up to four calls of the form
// <function=NAME><parameter=KEY>VALUE</parameter></function> into calls
// (emptied first), name and value trimmed and cut at a character boundary;
// a call named "none" (any case) is skipped. Returns the number of calls.
std::size_t parse_function_calls(std::string_view text, std::vector<ToolCall>& calls);

// One call written as a JSON object {"tool": NAME, "arg": TEXT} spanning the
// first "{" to the last "}" of the text. On true name and argument are
// replaced whole; on false both are left as they were.
bool parse_json_tool_call(std::string_view text, std::string& name, std::string& argument);

// Appends the text without its <tool_call> and <function= blocks (an unclosed
// one drops the rest of the text) and stray closing tags, trimmed.
void strip_tool_tags(std::string_view text, std::string& out);

// Appends the trimmed "answer", "reply", "response", "message" or "final"
// string (the first of them that is not blank) of the first balanced JSON
// object in the text, only while out is still empty.
void unwrap_json_reply(std::string_view text, std::string& out);

}  // namespace model
