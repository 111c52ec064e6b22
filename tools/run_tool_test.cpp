/*
 * Checks run_tool's routing from outside. Names fold only ASCII letters and are never trimmed,
 * remember and act stay unknown, each routed tool's own answer comes back, and answers follow
 * earlier text. The calculator and tally answers are expected from direct calls, so these rows
 * check routing, not those tools' output.
 */
#include "tools/run_tool.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/calculator.h"
#include "tools/count_tally.h"
#include "tools/workspace_test_support.h"

namespace tools {
namespace {

// A copy of run_tool's list text; a change to one must be made to both.
const std::string kToolList =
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

const std::string kChannelHistoryNote =
    "channel_history runs directly on the active Raror channel socket inside llm_reply.";

// The same unknown-tool wording run_tool builds.
std::string unknown(const std::string& name) {
  return "Unknown tool: " + name + ". Call list_tools() to see all available tools.";
}

std::string direct_eval(const std::string& expression) {
  std::string out;
  eval_expression(expression, out);
  return out;
}

std::string direct_tally(const std::string& items) {
  std::string out;
  count_tally(items, out);
  return out;
}

TEST(RunTool, NamesMatchByLengthAndFoldedLettersOnly) {
  workspace_test::ScratchBase scratch;
  ASSERT_TRUE(scratch.ok());
  // The high bytes of ś are not folded, so "list_tool" plus ś is unknown. The file, session, zrc
  // and image rows show the matched tool's own refusal text reaching out.
  const struct {
    const char* label;
    std::string name;
    std::string argument;
    std::string expected;
  } rows[] = {
      {"calculator, mixed case", "EVAL_Expression", "(33 * 12) + 5?", direct_eval("(33 * 12) + 5?")},
      {"counting", "Count_Tally", "win win lose", direct_tally("win win lose")},
      {"trailing blank", "eval_expression ", "1+1", unknown("eval_expression ")},
      {"leading blank", " list_tools", "", unknown(" list_tools")},
      {"empty name", "", "x", unknown("")},
      {"remember is the reply turn's", "remember", "the sky is blue", unknown("remember")},
      {"act is the reply turn's", "act", "play", unknown("act")},
      {"high bytes compare exactly", "list_tool\xC5\x9B", "", unknown("list_tool\xC5\x9B")},
      {"list, any argument", "list_tools", "everything please", kToolList},
      {"list, folded", "LIST_TOOLS", "", kToolList},
      {"history note, any argument", "channel_history", "did bob say hi in the last 2 hours", kChannelHistoryNote},
      {"history note, folded", "Channel_History", "", kChannelHistoryNote},
      {"file tool, folded", "READ_FILE", "../x",
       "read_file refused: path must be a relative filename inside your scratch workspace (no /, .., or ~)."},
      {"session tool, folded", "Session_Get", "odds", "(session empty)"},
      {"compile-and-run, folded", "ZRC_Run", " ```vesk\n  \n``` ", "zrc_run error: empty Zorlan code."},
      {"image tool, folded", "Vesk_GEN", " ab ", "vesk_gen error: provide a descriptive safe-for-work image prompt."},
  };
  for (const auto& row : rows) {
    std::string out;
    run_tool(row.name, row.argument, "", scratch.base, out);
    EXPECT_EQ(out, row.expected) << row.label;
  }
  // Guards the first row: if the calculator itself returned an error, matching it would not show a
  // real result.
  ASSERT_FALSE(direct_eval("(33 * 12) + 5?").starts_with("error"));
}

TEST(RunTool, KnownNamesComeBackInTheirOwnCase) {
  const struct {
    std::string name;
    std::string known;
  } rows[] = {
      {"GET_TIME", "get_time"},
      {"get_time ", ""},
      {"remember", ""},
      {"act", ""},
      {"no_such_tool", ""},
      {"", ""},
  };
  // Only an exact-length, letter-folded match returns the table's lower-case name.
  for (const auto& row : rows) EXPECT_EQ(known_tool_name(row.name), row.known) << row.name;
}

TEST(RunTool, ToolListIsEightLinesWithLiteralBackslashN) {
  std::string out;
  list_tools(out);
  EXPECT_EQ(out, kToolList);
  // Eight lines with no final line feed: the \n inside write_file(file\ncontent) is a backslash
  // and an n, not a line break.
  EXPECT_EQ(workspace_test::line_count(out), 8);
  EXPECT_FALSE(out.ends_with("\n"));
}

TEST(RunTool, AnswersGoAfterWhatTheOutputAlreadyHeld) {
  // ok() is not asserted here, though the file rows need the scratch workspace.
  workspace_test::ScratchBase scratch;
  const struct {
    std::string name;
    std::string argument;
    std::string answer;
  } rows[] = {
      {"no_such_tool", "", unknown("no_such_tool")},
      {"channel_history", "", kChannelHistoryNote},
      {"list_tools", "", kToolList},
      {"eval_expression", "6*7", direct_eval("6*7")},
      {"write_file", "n.txt\nhi", "ok: wrote 2 bytes to workspace/n.txt"},
      {"read_file", "n.txt", "hi"},
      {"session_set", "k=v", "ok: session[k] saved."},
  };
  // Rows run in order on one scratch base, so read_file gets the "hi" the write_file row stored.
  for (const auto& row : rows) {
    std::string out = "earlier answer\n";
    // None of these rows' tools is handed the model URL, so it is never contacted.
    run_tool(row.name, row.argument, "http://127.0.0.1:1", scratch.base, out);
    EXPECT_EQ(out, "earlier answer\n" + row.answer) << row.name;
  }
}

}  // namespace
}  // namespace tools
