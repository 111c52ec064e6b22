#pragma once
// Subagents: parts of a larger job handed to isolated specialists. Each task
// ("role|goal", up to three joined by "||") becomes a short conversation of its
// own with the model server, which knows nothing of the chat, the persona or
// the memory: a fixed system text with the role, the goal, and the results of
// the tools that the subagent calls, for up to three tool turns and a fourth
// that must answer. Its cleaned final answer is its report.

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Runs the tasks of the argument one after the other and appends one section
// per task, "=== SUBAGENT #<n> (<role>) ===\n" + report, a blank line before
// each when out already holds text. The subagents' tool calls go through
// run_tool with the same model URL and base; a subagent may use only the
// reading and computing tools that its system text names, and other calls are
// skipped without a trace. An argument of fewer than 4 bytes gives the usage
// error; an empty model URL gives every task "subagent unavailable: no LLM
// endpoint."; a failed model call ends that task with "(subagent timed out
// before final synthesis)".
void delegate_subagent(std::string_view model_base_url, std::string_view base, std::string_view argument,
                       std::string& out);

// One chat request with thinking on and the given token limit (the server's
// highest slot chosen as for every chat request), 240 s at most, no retry. A
// non-empty "reasoning_content" is appended to reasoning; a non-empty
// "content", or else the reasoning, is appended to reply and gives true.
// Anything else (a failed transport, a status other than 200, no JSON, no
// text) gives false with both texts as they were.
bool subagent_chat_call(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                        std::string& reasoning, std::string& reply, int64_t max_tokens,
                        std::string_view temperature);

}  // namespace tools
