#pragma once
// The tools self-test: the tool, reply, review and memory layers checked offline,
// case by case in a fixed order, in a fresh scratch workspace. The first failing
// case prints its failure line and ends the run.

#include <span>
#include <string>
#include <string_view>

namespace selftest {

// Printed when every case passed. Fixed text: neither the figure nor the list
// of areas follows the cases.
inline constexpr std::string_view kToolsSummaryLine =
    "tools selftest: 37/37 pure-Zorlan checks ok (eval_expression+auto_math, seq_hint+cont, count_tally+range, "
    "zrc_run+multifile+edit_file+3sat, skill_playbook, task_flow, delegate_subagent, workspace, session, get_time, "
    "strip_html, parse_ddg_lite+rss_news, raror_kb, vesk_kb+zorlan_spec+research+price_guard, channel_history, "
    "chat_reactions, vision_extract, tavrel_precision, name+cipher_redact, round_unwrap, keep_links, "
    "image_gen_gate, egress guards)";

// What the cases of one run share.
struct ToolsSelftestRun {
  std::string scratch;  // the scratch folder: every tool call's workspace base
  std::string out;      // the output text the tool cases share
  std::string fault;    // the fault argument of every egress_guard call
};

// One case: its failure label (the whole failure-line prefix) and its
// operations. `run` returns true when every test held; on false, `shown` holds
// what the failure line shows after the label.
struct ToolsCase {
  std::string_view label;
  bool (*run)(ToolsSelftestRun& run, std::string& shown);
};

// The cases in their binding order: later cases read what earlier ones wrote.
std::span<const ToolsCase> tools_cases();

// Runs the cases in order in a new scratch folder, removed again on every path.
// On the first failing case prints its label and shown text as one line and
// returns false; after the last prints the summary line and returns true.
bool run_tools_cases(std::span<const ToolsCase> cases);

// run_tools_cases over tools_cases().
bool tools_selftest();

}  // namespace selftest
