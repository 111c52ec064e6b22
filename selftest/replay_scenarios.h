#pragma once
// The replay runner: recorded chat scenarios played through the reply turn
// against the model servers, their game commands answered from recorded
// fixtures, each run scored on standard output.

#include <string>
#include <string_view>

#include "env/claims/agent_names.h"
#include "reply/llm_reply.h"
#include "skarvel/session/replay_adapter.h"

namespace selftest {

// What the runner needs of the chat session, which lives above it: the same
// functions a live message goes through.
// The game-session triage (the agent's names, game accounts, history records,
// what the accounts said, message, reply context, the speaker's last line,
// catalogue).
using ReplayTriage = bool (*)(const env::AgentNames& agent, std::string_view users_text,
                              const base::ChatRecords& records, std::string_view listed_user_lines,
                              std::string_view message, const base::ChatRecord& reply_context,
                              std::string_view prior_line, std::string_view catalog);
// The transcript of a chat turn (records, speaker, request text, out, game
// accounts); a request to go on shows the bot's long lines' endings.
using ReplayChatLines = void (*)(const base::ChatRecords& records, std::string_view speaker,
                                 std::string_view request_text, base::ChatRecords& out, std::string_view users_text);
// The reply turn over the replay adapter.
using ReplayTurn = bool (*)(skarvel::ReplayAdapter& adapter, std::string_view model_chat_url,
                            std::string_view env_chat_url, std::string_view model_base_url, std::string_view bot_name,
                            std::string_view facts_text, std::string_view speaker, std::string_view message,
                            const base::ChatRecord& reply_context, const base::ChatRecords& transcript,
                            std::string_view game_lines, bool asked_by_owner, bool in_game_session,
                            std::string_view texel_dir, reply::ReplyOutcome& outcome);

struct ReplayServices {
  ReplayTriage triage = nullptr;
  ReplayChatLines chat_lines = nullptr;
  ReplayTurn turn = nullptr;
};

// Replays every scenario line of the file at scenario_path, NEVO_REPLAY_RUNS
// times each (3 by default), and prints a REPLAY block per run and the TOTAL
// line. The persona's pending.tsv is emptied before each run and is back as it
// was when the replay ends, with the rows others wrote beside the replay, or
// when SIGINT or SIGTERM ends it (the process then ends by that signal; rows
// written beside it come back at the next start). An unreadable file prints
// "no scenarios at <path>" and gives false; so does a hold on the queue that
// cannot be taken or a queue that cannot be set aside (its one line says why),
// and then no scenario runs and the queue is not touched; and a live queue
// that cannot be emptied for a run (one line), when no further run starts.
// Otherwise true, whatever the scenarios scored.
bool replay_scenarios(const std::string& scenario_path, const std::string& bot_name,
                      const std::string& facts_text, const std::string& model_chat_url,
                      const std::string& env_chat_url, const std::string& model_base_url,
                      const ReplayServices& services);

}  // namespace selftest
