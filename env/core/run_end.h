#pragma once
// What a finished run leaves behind: a lesson on what it achieved in the
// game's lessons table, the game's last-run record (last.tsv, which the next
// run's prompt shows), the transcript in the run's record and, after three or
// more sends, the model's review of the game's open ideas against the run.

#include <cstdint>
#include <string>

#include "env/core/action_log.h"
#include "env/core/env_run.h"
#include "env/core/run_state.h"

namespace env {

// Appends to the transcript each sent entry's command and reply, in log order
// (every entry when nothing was sent). With T entries listed, the k-th reply
// is cut to 97 bytes when k + 7 <= T, else to 477 when k + 2 <= T, else to 977,
// each at a character boundary.
void run_transcript(const ActionLog& log, int64_t sent, RunTranscript& out);

// The end sequence, once per run after its stop; `out` holds ended, secs,
// sent and run_facts already. Fills out.transcript.
void run_end(EnvAdapter& adapter, const RunState& run, EnvRun& out);

}  // namespace env
