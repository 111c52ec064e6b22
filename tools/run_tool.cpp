/*
 * Routes a named tool call through a fixed table. run_tool scans the rows in order and compares
 * names case-blind. The first match's lambda passes its tool the parts of a shared ToolCall that
 * it takes, and the tool appends to out. known_tool_name walks the same table, so a name is known
 * exactly when run_tool would run it. list_tools appends a fixed text kept by hand, not built from
 * the table.
 */
#include "tools/run_tool.h"

#include "env/base/ascii.h"
#include "tools/calculator.h"
#include "tools/clock_tool.h"
#include "tools/count_tally.h"
#include "tools/delegate_subagent.h"
#include "tools/raror_kb.h"
#include "tools/self_info.h"
#include "tools/session_values.h"
#include "tools/skill_playbook.h"
#include "tools/task_flow.h"
#include "tools/tier0_recall.h"
#include "tools/vesk_kb.h"
#include "tools/vesk_gen.h"
#include "tools/web_fetch.h"
#include "tools/web_search.h"
#include "tools/workspace_files.h"
#include "tools/zrc_run.h"

namespace tools {
namespace {

// What a row may hand its tool; each row picks what its tool takes, in the
// order that tool takes it.
struct ToolCall {
  // Borrowed views, valid only during the run_tool call, so no tool may keep them.
  std::string_view argument;
  std::string_view model_base_url;
  std::string_view workspace_base;
  // A reference, so each tool appends straight to the caller's string.
  std::string& out;
};

struct ToolRow {
  std::string_view name;
  // A plain function pointer: captureless lambdas convert to it, which lets the table be
  // constexpr.
  void (*run)(const ToolCall& call);
};

constexpr std::string_view kChannelHistoryNote =
    "channel_history runs directly on the active Raror channel socket inside llm_reply.";

// Fixed text, not derived from kTools; it also names remember, which has no row.
constexpr std::string_view kToolList =
    "Available tools (24 native Zorlan tools + parallel multi-call batching):\n"
    "- eval_expression(expression), count_tally(items), zrc_run(code) [multi-file workspace + auto-repair]\n"
    "- read_file(path[:start-end]), write_file(file\\ncontent), edit_file(file\\n<<<OLD...===...>>>NEW), "
    "list_directory(path), search_files(query)\n"
    "- delegate_subagent(role|goal [|| role2|goal2]) [22-step Spine specialist subagents on Slot 2]\n"
    "- skill_playbook(save:slug\\n# Title... | search:kw | list) [procedural Markdown playbooks]\n"
    "- task_flow(add:goal | step:id:note | done:id | list) [persistent TaskFlow goals]\n"
    "- vesk_gen(prompt) [local GPU SFW image generation + Raror upload], vesk_kb(product), raror_kb(topic)\n"
    "- channel_history(query), web_search(query), web_fetch(url), tier0_recall(keywords), remember(fact), "
    "session_set(k=v), session_get(k), get_time(tz), self_info(), list_tools()";

// The rows stand in the order in which names are compared. A tool that this
// program does not carry yet has no row, so its name gets the unknown-tool
// answer; its row goes in at the place its comment keeps. `remember` and `act`
// never have a row: the reply turn handles them before it calls here.
constexpr ToolRow kTools[] = {
    {"eval_expression", [](const ToolCall& c) { eval_expression(c.argument, c.out); }},
    {"count_tally", [](const ToolCall& c) { count_tally(c.argument, c.out); }},
    {"web_search",
     [](const ToolCall& c) {
       // Any text web_search appended stays in place; the fallback line goes after it.
       if (!web_search(c.argument, c.out)) c.out += "No web search results returned.";
     }},
    {"web_fetch", [](const ToolCall& c) { web_fetch(c.argument, c.out); }},
    {"read_file", [](const ToolCall& c) { read_file(c.argument, c.workspace_base, c.out); }},
    {"write_file", [](const ToolCall& c) { write_file(c.argument, c.workspace_base, c.out); }},
    {"edit_file", [](const ToolCall& c) { edit_file(c.argument, c.workspace_base, c.out); }},
    {"list_directory", [](const ToolCall& c) { list_directory(c.argument, c.workspace_base, c.out); }},
    {"search_files", [](const ToolCall& c) { search_files(c.argument, c.workspace_base, c.out); }},
    {"session_set", [](const ToolCall& c) { session_set(c.argument, c.workspace_base, c.out); }},
    {"session_get", [](const ToolCall& c) { session_get(c.argument, c.workspace_base, c.out); }},
    {"get_time", [](const ToolCall& c) { get_time(c.out); }},
    {"list_tools", [](const ToolCall& c) { list_tools(c.out); }},
    {"channel_history", [](const ToolCall& c) { c.out += kChannelHistoryNote; }},
    {"vesk_kb", [](const ToolCall& c) { vesk_kb(c.argument, c.out); }},
    {"raror_kb", [](const ToolCall& c) { raror_kb(c.argument, c.out); }},
    {"tier0_recall",
     [](const ToolCall& c) {
       // tier0_recall takes the workspace as an owned string, so a copy is made here. A result of
       // 0 adds the fallback line.
       if (tier0_recall(std::string(c.workspace_base), c.argument, c.out) == 0)
         c.out += "No high-confidence Tier 0 match for that query.";
     }},
    {"self_info", [](const ToolCall& c) { self_info(c.model_base_url, c.out); }},
    {"zrc_run", [](const ToolCall& c) { zrc_run(c.argument, c.workspace_base, c.model_base_url, c.out); }},
    {"skill_playbook", [](const ToolCall& c) { skill_playbook(c.workspace_base, c.argument, c.out); }},
    {"task_flow", [](const ToolCall& c) { task_flow(c.workspace_base, c.argument, c.out); }},
    {"delegate_subagent",
     [](const ToolCall& c) { delegate_subagent(c.model_base_url, c.workspace_base, c.argument, c.out); }},
    {"vesk_gen", [](const ToolCall& c) { vesk_gen(c.argument, c.out); }},
};

}  // namespace

// Names compare by equals_ci alone, with no trimming, so "eval_expression " with a trailing blank
// is unknown.
void run_tool(std::string_view name, std::string_view argument, std::string_view model_base_url,
              std::string_view workspace_base, std::string& out) {
  const ToolCall call{argument, model_base_url, workspace_base, out};
  for (const ToolRow& row : kTools) {
    // The first equal row wins. Every name in the table is distinct, so the order only sets how
    // many compares a name costs.
    if (base::equals_ci(name, row.name)) {
      row.run(call);
      return;
    }
  }
  // The name goes back exactly as given, case and blanks kept.
  out += "Unknown tool: ";
  out += name;
  out += ". Call list_tools() to see all available tools.";
}

std::string_view known_tool_name(std::string_view name) {
  for (const ToolRow& row : kTools) {
    // Returns the row's literal, which lives for the whole program, so the view never dangles.
    if (base::equals_ci(name, row.name)) return row.name;
  }
  return {};
}

void list_tools(std::string& out) { out += kToolList; }

}  // namespace tools
