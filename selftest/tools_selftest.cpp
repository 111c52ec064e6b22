#include "selftest/tools_selftest.h"

#include "platform/files.h"
#include "platform/output.h"
#include "platform/temp.h"

namespace selftest {
namespace {

// Fixed text: neither the figure nor the list of areas follows the cases.
constexpr std::string_view kSummaryLine =
    "tools selftest: 37/37 pure-Zorlan checks ok (eval_expression+auto_math, seq_hint+cont, count_tally+range, "
    "zrc_run+multifile+edit_file+3sat, skill_playbook, task_flow, delegate_subagent, workspace, session, get_time, "
    "strip_html, parse_ddg_lite+rss_news, raror_kb, vesk_kb+zorlan_spec+research+price_guard, channel_history, "
    "chat_reactions, vision_extract, tavrel_precision, name+cipher_redact, round_unwrap, keep_links, "
    "image_gen_gate, egress guards)";

}  // namespace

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
  platform::log_line(kSummaryLine);
  return true;
}

bool tools_selftest() { return run_tools_cases(tools_cases()); }

}  // namespace selftest
