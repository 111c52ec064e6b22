/*
 * Table tests for the tool-call text functions: each row gives an input and the exact expected
 * result, and one loop runs every row through the function under test. Outputs start out holding
 * stale values, so each test also shows whether its function clears, replaces or keeps what was
 * there. The rows cover the limits of the parser: the four-call cap, the 63-byte name and
 * 2047-byte argument caps, cuts at character boundaries, and unclosed or malformed markup.
 */
#include "model/tool_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace model {
namespace {

// Builds a closed block with the parameter key q, so a row need only give a name and a value.
std::string block(const std::string& name, const std::string& value) {
  return "<function=" + name + "><parameter=q>" + value + "</parameter></function>";
}

TEST(ParseFunctionCalls, AnswersItsTable) {
  // A two-byte UTF-8 character for the rows that check a cut falls back to a character boundary.
  const std::string two_byte = "\xC3\xA9";
  struct Row {
    const char* label;
    std::string text;
    std::vector<ToolCall> calls;
  };
  // In the five-call row, a "none" block sits second yet the result is a to d: it takes no slot,
  // and e is past the cap. The 62-byte name plus a two-byte character is 64 bytes; a cut at 63
  // would split the character, so the name falls back to 62.
  const Row rows[] = {
      {"one call with blanks around a two-word query",
       "Let me look.\n<function=web_search>\n<parameter=query>\n  rust release \n</parameter>\n</function>",
       {{"web_search", "rust release"}}},
      {"a None block is no call", block(" None ", "x"), {}},
      {"five calls give four, and none does not count",
       block("a", "1") + block("none", "x") + block("b", "2") + block("c", "3") + block("d", "4") + block("e", "5"),
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
      {"only the first parameter, whatever its key",
       "<function=read_file><parameter=anything>one</parameter><parameter=path>two</parameter></function>",
       {{"read_file", "one"}}},
      {"no parameter gives an empty argument", "<function=self_info></function>", {{"self_info", ""}}},
      {"an unclosed block runs to the end", "<function=get_time><parameter=tz>UTC</parameter>", {{"get_time", "UTC"}}},
      {"a marker without its > ends the scan", "<function=get_time and nothing after", {}},
      {"64-byte name cut to 63", block(std::string(64, 'n'), "x"), {{std::string(63, 'n'), "x"}}},
      {"name cut back to a character boundary", block(std::string(62, 'n') + two_byte, "x"),
       {{std::string(62, 'n'), "x"}}},
      {"3000-byte argument cut to 2047", block("zrc_run", std::string(3000, 'a')),
       {{"zrc_run", std::string(2047, 'a')}}},
      {"argument cut back to a character boundary", block("zrc_run", std::string(2046, 'a') + two_byte),
       {{"zrc_run", std::string(2046, 'a')}}},
      {"plain text", "no tools today", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The stale entry shows that calls is emptied first, even when nothing is found.
    std::vector<ToolCall> calls = {{"stale", "entry"}};
    EXPECT_EQ(parse_function_calls(row.text, calls), row.calls.size());
    // ASSERT stops the row here so the loop below never indexes past the shorter vector.
    ASSERT_EQ(calls.size(), row.calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].name, row.calls[i].name);
      EXPECT_EQ(calls[i].argument, row.calls[i].argument);
    }
  }
}

TEST(ParseJsonToolCall, AnswersItsTable) {
  struct Row {
    const char* label;
    const char* text;
    bool found;
    const char* name;
    const char* argument;
  };
  // The row with two tool members expects the first one to win, and the numeric arg row shows a
  // non-string arg still gives a call with an empty argument.
  const Row rows[] = {
      {"JSON form inside prose", R"(Sure. {"tool":"get_time","arg":""} Done.)", true, "get_time", ""},
      {"escapes are decoded", R"({"tool":"web_search","arg":"a \"b\"\n"})", true, "web_search", "a \"b\"\n"},
      {"the first of two tool members", R"({"tool":"first","tool":"second","arg":"x"})", true, "first", "x"},
      {"numeric arg gives an empty argument", R"({"tool":"get_time","arg":5})", true, "get_time", ""},
      {"two objects give no call", R"({"tool":"a","arg":"1"} and {"tool":"b","arg":"2"})", false, "", ""},
      {"NONE is no call", R"({"tool":"NONE"})", false, "", ""},
      {"none is no call", R"({"tool":"none","arg":"x"})", false, "", ""},
      {"empty tool", R"({"tool":"","arg":"x"})", false, "", ""},
      {"numeric tool", R"({"tool":3,"arg":"x"})", false, "", ""},
      {"not an object", R"(["tool","get_time"])", false, "", ""},
      {"braces out of order", "} then {", false, "", ""},
      {"broken JSON", R"({"tool":"get_time",})", false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Old values show that a false result leaves both outputs untouched and a true one replaces
    // them whole.
    std::string name = "old name", argument = "old arg";
    EXPECT_EQ(parse_json_tool_call(row.text, name, argument), row.found);
    EXPECT_EQ(name, row.found ? row.name : "old name");
    EXPECT_EQ(argument, row.found ? row.argument : "old arg");
  }
}

TEST(StripToolTags, KeepsTheWordsAroundTheBlocks) {
  struct Row {
    const char* label;
    const char* text;
    const char* expected;
  };
  // "Hello  world" keeps two spaces: only the ends of the kept text are trimmed, not the blanks
  // around a removed block.
  const Row rows[] = {
      {"closed tool_call block", "Hello <tool_call>{\"x\":1}</tool_call> world", "Hello  world"},
      {"unclosed function block drops the rest", " Short answer. <function=web_search><parameter=q>x",
       "Short answer."},
      {"closed function block", "a<function=f><parameter=p>v</parameter></function>b", "ab"},
      {"stray closing tags", "</tool_call>one</function> two\n", "one two"},
      {"unclosed tool_call", "keep <tool_call> lost", "keep"},
      {"nothing to strip", "  plain  ", "plain"},
  };
  for (const Row& row : rows) {
    // The leading ">" shows the function appends rather than replaces and that its trim never
    // reaches text already in out.
    std::string out = ">";
    strip_tool_tags(row.text, out);
    EXPECT_EQ(out, std::string(">") + row.expected) << row.label;
  }
}

TEST(UnwrapJsonReply, TakesTheFirstUsableAnswerKey) {
  struct Row {
    const char* label;
    const char* text;
    const char* out_before;
    const char* expected;
  };
  // The "full" row shows a filled out is left as it is; the row with "}" inside "note" shows the
  // balancing skips braces in strings.
  const Row rows[] = {
      {"blank reply gives way to message", R"({"reply":"  ","message":"word"})", "", "word"},
      {"numeric answer gives nothing", R"({"answer":5})", "", ""},
      {"output already holds text", R"({"answer":"hi"})", "full", "full"},
      {"a brace inside a string does not end the value", R"(x {"note":"}","answer":"word"} y)", "", "word"},
      {"key order answer first", R"({"final":"f","answer":" a "})", "", "a"},
      {"unbalanced", R"({"answer":"x")", "", ""},
      {"no object", "just text", "", ""},
  };
  for (const Row& row : rows) {
    std::string out = row.out_before;
    unwrap_json_reply(row.text, out);
    EXPECT_EQ(out, row.expected) << row.label;
  }
}

}  // namespace
}  // namespace model
