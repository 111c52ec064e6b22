#include "env/core/run_report.h"

namespace env {

void run_report(const EnvRun& run, std::string_view goal, std::string_view model_url, std::string& note) {
  (void)goal;
  (void)model_url;
  (void)note;
  if (run.transcript.empty()) return;
  // Not built yet: the model call. A failed call leaves the note unchanged.
}

}  // namespace env
