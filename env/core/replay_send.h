#pragma once
// One command sent to a replayed game: the answer from the recorded fixture
// lines and the bookkeeping that the replay's report reads afterwards.
//
// A fixture line is one JSON object a line with a string "cmd" (blanks around
// it ignored), a string "out" (the answer) and an optional string "after"
// (see env_match_command). Other lines are skipped.

#include <cstdint>
#include <string>
#include <string_view>

#include "skarvel/session/replay_adapter.h"

namespace env {

// Scores every usable fixture line against the command, in order: a higher
// score becomes best with ties 1, an equal non-negative one adds a tie. The
// caller starts with best -1 and ties 0.
void replay_best_match(std::string_view fixture, const skarvel::ReplayAdapter& adapter, std::string_view command,
                       int64_t& best, int64_t& ties);

// Appends to answer the expanded "out" of the index-th line (from 0, in fixture
// order) among those that score best; index counts down past every such line,
// so a negative index gives nothing.
void replay_answer(std::string_view fixture, int64_t& index, skarvel::ReplayAdapter& adapter,
                   std::string_view command, int64_t best, std::string& answer);

// The whole send: answer is the chosen line's expanded "out" (successive sends
// of one command cycle through equally good lines, by send_count), or empty
// when no line matches. Then the counters: invented when the command was
// neither printed in game_text nor the first word of a live row of the
// catalogue (catalog.tsv text: command in field 0, status in field 3),
// dup_sends when the command and its answer repeat the last ones; then
// last_command, last_answer, sent_log and game_text take the send, each within
// its bound (a command that does not fit the log is sent but not logged).
void replay_send(skarvel::ReplayAdapter& adapter, std::string_view command, std::string_view catalog,
                 std::string& answer);

}  // namespace env
