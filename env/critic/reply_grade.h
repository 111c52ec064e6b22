#pragma once
// Grading a group-chat reply for delivery: does it give the person what they
// asked for? The judge model answers "done", "partial" or "none" and, short of
// done, one sentence on what to fix. It never judges truth.

#include <string>
#include <string_view>

namespace env {

// The pass test of a grade: true for "done" and "move" (A-Z folded, exactly 4
// bytes) and for the empty grade, which a failed grader leaves.
bool is_done_or_move(std::string_view grade);

// Appends the grade to grade_out and the fix sentence (its first 200 bytes) to
// fix_out; the callers clear both first. recent_chat is the tail of the channel
// transcript, question the person's message and tool_transcript the turn's
// tool log ("- name(args) -> result" lines; the act line also holds "; sent: "
// and the commands it sent). In a game session the reply's command lines are
// graded as moves sent to the game, and a reply of commands only is "move"
// without a model call. A failed call appends nothing: the empty grade passes.
void grade_reply(std::string_view url, std::string_view speaker, std::string_view bot_name,
                 std::string_view recent_chat, std::string_view question, std::string_view tool_transcript,
                 std::string_view reply, bool game_session, std::string& grade_out, std::string& fix_out);

}  // namespace env
