/*
 * Logs a refused command as unsent and lengthens the refusal streak.
 */
#include "env/core/run_state.h"

namespace env {

void refuse_choice(RunState& run, std::string_view command, std::string_view reply) {
  env_log_action(run.action_log, command, reply, false, "", "");
  ++run.refusal_streak;
}

}  // namespace env
