#pragma once
// One chat turn of the web chat page: the conversation the page posts is
// answered through the robot laws, the reasoning spine, the thought map and
// tier-0 recall by the model server, and a turn that got an answer is written
// back into the thought map and the texel cube that the chat agent shares
// under its default persona name.

#include <string>
#include <string_view>

namespace trennit {

// The persona text that opens every system prompt.
extern const std::string_view web_persona_text;

inline constexpr std::size_t kForwardedWindow = 20;     // last elements of "messages" sent upstream
inline constexpr int64_t kUpstreamDeadlineMs = 215000;

// Appends exactly one outcome text to reply: the model's answer, a refusal, or
// an error text ("Invalid JSON request.", "Upstream vantle_serve error (HTTP
// <status>).", "Upstream JSON parse error.", "Empty reply.").
void relay_chat_turn(const std::string& upstream_url, std::string_view body, const std::string& dwel_dir,
                     std::string& reply);

// For the start: a writer killed in the middle of an atomic rewrite leaves its
// temporary file beside the table or face it rewrote. Removes those whose
// writer no longer runs from the two folders a chat turn writes into.
void remove_dead_writers_files();

}  // namespace trennit
