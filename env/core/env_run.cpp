#include "env/core/env_run.h"

namespace env {

void env_run(EnvAdapter& adapter, std::string_view goal, std::string_view asker,
             std::string_view channel_text, std::string_view printed_text, std::string_view bot_name,
             bool asker_is_owner, std::string_view model_url, EnvRun& out) {
  (void)adapter;
  (void)goal;
  (void)asker;
  (void)channel_text;
  (void)printed_text;
  (void)bot_name;
  (void)asker_is_owner;
  (void)model_url;
  // Not built yet: the step loop. The run ends before its first step, as a run
  // whose adapter cannot play does.
  out.ended += "adapter (env run not built yet)";
}

}  // namespace env
