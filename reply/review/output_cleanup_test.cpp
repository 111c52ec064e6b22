/*
 * Table tests for the reply cleanup steps. Each row feeds its input through one function, either
 * in place on a copy or into an empty out string, and compares the whole result, with the row
 * label as the failure trace. Two further tests chain steps: reasoning removal followed by
 * vocative removal, and strip_json_leaks appending after text already in out.
 */
#include "reply/review/output_cleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace reply {
namespace {

// This is the shared row shape for every table here. The label is shown through SCOPED_TRACE, and
// the input is copied before each call, so the table itself is never changed.
struct Row {
  const char* label;
  std::string input;
  std::string expected;
};

// The rows follow each step in turn: the last close tag first, then a leading "<think>", then the
// four wrappers. The "two wrapper pairs in turn" row relies on <response> being unwrapped before
// <answer>.
TEST(StripReasoningTags, Table) {
  const Row rows[] = {
      {"closed reasoning dropped", "<think>\nstep\n</think>\nYou got it.", "You got it."},
      {"only what follows the last close survives", "a</think>b</think> c ", "c"},
      {"text ending with the close tag becomes empty", "plan</think>", ""},
      {"close tag and only blanks after it", "Thinking...</think> \n\t", ""},
      {"second reasoning form", "x<|/thought|>\n Done.", "Done."},
      {"unclosed reasoning keeps its text", "<think>plan the reply", "plan the reply"},
      {"round block alone keeps its content", "<round>\nFlat rate of zero watts.\n</round>",
       "Flat rate of zero watts."},
      {"round block followed by a line keeps the line",
       "<round>\nThe agency recruits.\n</round>\nThe agency recruits.", "The agency recruits."},
      {"answer block", "<answer>42</answer>", "42"},
      {"words after the block win", "<answer>42</answer> Hope that helps.", "Hope that helps."},
      {"text before the block is lost", "Sure: <answer>42</answer>", "42"},
      {"close tag alone", "x</answer>", "x"},
      {"open tag alone", "<answer>42", "42"},
      {"reasoning then a wrapper", "<think>hmm</think> <final>Yes.</final>", "Yes."},
      {"two wrapper pairs in turn", "<response><answer>7</answer></response>", "7"},
      {"tags in other letter cases stay", "<THINK>a</Answer>", "<THINK>a</Answer>"},
      {"plain text comes back as it was", "  plain text ", "  plain text "},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string text = row.input;
    strip_reasoning_tags(text);
    EXPECT_EQ(text, row.expected);
  }
}

// Uses "<b>" and "</b>" to test text_between_tags on its own. With "<b>1</b><b>2</b>", the first
// round keeps "<b>2</b>" as the text after the block, and the second round keeps "2".
TEST(TextBetweenTags, Table) {
  const Row rows[] = {
      {"no tags: unchanged, not even trimmed", " a b ", " a b "},
      {"several blocks: the last content wins", "<b>1</b><b>2</b>", "2"},
      {"close before any open", "x</b> y", "y"},
      {"open tag must start the text", "a <b>c", "a <b>c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string text = row.input;
    text_between_tags(text, "<b>", "</b>");
    EXPECT_EQ(text, row.expected);
  }
}

// The rows use a six-byte name. The 10-byte and 11-byte rows sit on either side of the
// name-plus-five length floor for the leading rule. The row with only blanks after the address
// keeps its comma, since only the final trim touches it.
TEST(StripSelfVoc, TableForKestel) {
  const Row rows[] = {
      {"leading address, letter raised", "kestel, sure thing", "Sure thing"},
      {"10 bytes: too short for the leading rule", "Kestel, ok", "Kestel, ok"},
      {"11 bytes: long enough", "Kestel, yes", "Yes"},
      {"leading address with nothing after it", "Kestel,      ", "Kestel,"},
      {"inner address and its comma", "Thanks, Kestel, I'll do it", "Thanks I'll do it"},
      {"address at the end", "Sure thing, Kestel", "Sure thing"},
      {"address before a dash of another script", "You got it, Kestel \u2014 no worries there.",
       "You got it \u2014 no worries there."},
      {"after Nevo: a list of names", "Nevo, Kestel and Dax are here", "Nevo, Kestel and Dax are here"},
      {"after Dax: a list of names", "Dax, Kestel and Nevo", "Dax, Kestel and Nevo"},
      {"possessive kept", "Hi, Kestel's idea", "Hi, Kestel's idea"},
      {"longer word kept", "Hi, Kestelbot", "Hi, Kestelbot"},
      {"hyphen continues the word", "Hi, Kestel-bot", "Hi, Kestel-bot"},
      {"no comma, no address", "Hi Kestel", "Hi Kestel"},
      {"result trimmed", "  ok, KESTEL  ", "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string text = row.input;
    strip_self_voc(text, "Kestel");
    EXPECT_EQ(text, row.expected);
  }
}

// An empty name returns before any step runs, so even the blanks at both ends survive.
TEST(StripSelfVoc, EmptyNameChangesNothing) {
  std::string text = "  Kestel, hi, Kestel ";
  strip_self_voc(text, "");
  EXPECT_EQ(text, "  Kestel, hi, Kestel ");
}

// The reply turn's order: reasoning out first, then the vocative.
TEST(OutputCleanup, ReasoningThenVocative) {
  // After reasoning removal the text starts with "You got it". The first byte of the em dash is no
  // word byte, so the comma, blank and name are removed.
  std::string text = "<think>\nstep\n</think>\nYou got it, Kestel \u2014 no worries there.";
  strip_reasoning_tags(text);
  strip_self_voc(text, "Kestel");
  EXPECT_EQ(text, "You got it \u2014 no worries there.");
}

// The rows cover fences, string escapes, nesting and the key rule. Blanks in the middle stay, as
// "Here:  done" shows, because only the ends are trimmed.
TEST(StripJsonLeaks, Table) {
  const Row rows[] = {
      {"tool-call object dropped", "{\"tool\":\"web_search\"} Done.", "Done."},
      {"braces without a key kept", "Use {braces} here", "Use {braces} here"},
      {"object mid-sentence leaves both blanks", "Here: {\"a\":1} done", "Here:  done"},
      {"object inside a fence kept", "```\n{\"a\":1}\n```", "```\n{\"a\":1}\n```"},
      {"after the fence closes objects go again", "```x``` {\"a\":1} y", "```x```  y"},
      {"unclosed object with a key drops the rest", "Answer {\"a\": 1", "Answer"},
      {"a lone brace is kept", "{", "{"},
      {"unclosed without a key is kept", "a { b", "a { b"},
      {"brackets inside strings do not count", "x {\"k\":\"}\"} y", "x  y"},
      {"escaped quote inside a string", "x {\"k\":\"a\\\"}\"} y", "x  y"},
      {"nested objects go whole", "{\"a\":{\"b\":[1,2]}}ok", "ok"},
      {"a key needs its colon right after the quote", "{\"a\" : 1} x", "{\"a\" : 1} x"},
      {"result trimmed", "  hi  ", "hi"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // out starts empty, so the expected value is the whole appended text.
    std::string out;
    strip_json_leaks(row.input, out);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(StripJsonLeaks, AppendsToOut) {
  std::string out = "kept ";
  // The input loses its object and trims to "more", which is appended to "kept " with no separator
  // added.
  strip_json_leaks(" {\"a\":1}more ", out);
  EXPECT_EQ(out, "kept more");
}

}  // namespace
}  // namespace reply
