#pragma once
// The short first-person progress note on a finished run.

#include <string>
#include <string_view>

#include "env/core/env_run.h"

namespace env {

// Appends a progress note to `note` with one model call; appends nothing when
// the run's transcript is empty or the model call fails.
void run_report(const EnvRun& run, std::string_view goal, std::string_view model_url, std::string& note);

}  // namespace env
