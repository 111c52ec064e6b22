#include "selftest/tools_selftest.h"

#include "platform/files.h"
#include "platform/output.h"
#include "platform/temp.h"

namespace selftest {

bool run_tools_cases(std::span<const ToolsCase> cases) {
  ToolsSelftestRun run;
  // Not tested on purpose: without the folder the first writing case fails and
  // shows the tool's own error.
  run.scratch = platform::make_temp_dir("tselftest");
  for (const ToolsCase& one : cases) {
    std::string shown;
    if (one.run(run, shown)) continue;
    std::string line(one.label);
    line += shown;
    platform::log_line(line);
    if (!run.scratch.empty()) platform::remove_tree(run.scratch);
    return false;
  }
  if (!run.scratch.empty()) platform::remove_tree(run.scratch);
  platform::log_line(kToolsSummaryLine);
  return true;
}

bool tools_selftest() { return run_tools_cases(tools_cases()); }

}  // namespace selftest
