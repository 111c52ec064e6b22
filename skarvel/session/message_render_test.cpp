/*
 * Tests message_to_text on fixed JSON: a game card, the order of embed pieces, a table of edge
 * cases, how text already held affects line breaks, a negative id, and control lines logged when
 * no controls string is given.
 */
#include "skarvel/session/message_render.h"

#include <gtest/gtest.h>

#include <string>

namespace skarvel {
namespace {

struct Rendered {
  std::string text;
  std::string controls;
};

// Parses the JSON and renders it with message id 77 unless another is given. A parse failure fails
// the expectation and returns the text as passed in, with empty controls.
Rendered render(const std::string& json, std::string text = "", int64_t id = 77) {
  const std::optional<platform::JsonValue> message = platform::json_parse(json);
  EXPECT_TRUE(message.has_value()) << json;
  Rendered out{std::move(text), ""};
  if (message) message_to_text(*message, id, out.text, &out.controls);
  return out;
}

TEST(MessageToText, GameCardWithARowOfControls) {
  const Rendered out = render(R"({"content":"Choose your move",
    "embeds":[{"title":"Level 2","fields":[{"name":"HP","value":"12"}]}],
    "components":[{"components":[{"label":"Attack","custom_id":"atk"},
      {"label":"Flee","custom_id":"flee","disabled":true},
      {"label":"Rules","url":"https://example.org/rules"}]}]})");
  // Attack is pressable, Flee is disabled, and Rules has no custom_id, so it shows in parentheses
  // with its url; only Attack yields a control line.
  EXPECT_EQ(out.text, "Choose your move\nLevel 2\nHP\n12\n <Attack> (Flee) (Rules https://example.org/rules)");
  EXPECT_EQ(out.controls, "Attack\t77\tatk\t\n");
}

TEST(MessageToText, EmbedPiecesInOrder) {
  const Rendered out = render(R"({"embeds":[
    {"footer":{"text":"f1"},"description":"d1","title":"t1","author":{"name":"a1"},
     "fields":[{"value":"v1","name":"n1"},{"name":"n2"}]},
    {"author":"plain string","title":"t2"}]})");
  // The keys of the first embed come in shuffled order, yet the output follows the renderer's
  // fixed order. The second embed's author is a string, so only its title shows.
  EXPECT_EQ(out.text, "a1\nt1\nd1\nn1\nv1\nn2\nf1\nt2");
}

TEST(MessageToText, EdgeTable) {
  struct Row {
    const char* label;
    std::string json;
    std::string text;
    std::string controls;
  };
  // Each row gives the message JSON and the text and control lines expected, rendered into empty
  // text with id 77.
  const Row rows[] = {
      {"blank content only", R"({"content":"  \t "})", "", ""},
      {"content of another kind, embeds still render", R"({"content":5,"embeds":[{"title":"T"}]})", "T", ""},
      {"empty title adds no line", R"({"content":"hi","embeds":[{"title":"","description":"x"}]})", "hi\nx", ""},
      {"string ending in a line feed, then a row",
       R"({"content":"a\n","embeds":[{"title":"b"}],"components":[{"components":[{"label":"Go","custom_id":"g"}]}]})",
       "a\nb\n <Go>", "Go\t77\tg\t\n"},
      {"a value ending in LF leaves an empty line before a row",
       R"({"content":"a\n","components":[{"components":[{"label":"Go","custom_id":"g"}]}]})", "a\n\n <Go>",
       "Go\t77\tg\t\n"},
      {"empty label with a custom id", R"({"components":[{"components":[{"label":"","custom_id":"c"}]}]})",
       " <>", "\t77\tc\t\n"},
      {"disabled as a string is still pressable",
       R"({"components":[{"components":[{"label":"A","custom_id":"a","disabled":"true"}]}]})", " <A>",
       "A\t77\ta\t\n"},
      {"disabled false is pressable",
       R"({"components":[{"components":[{"label":"A","custom_id":"a","disabled":false}]}]})", " <A>",
       "A\t77\ta\t\n"},
      {"custom id and url: pressable, url ignored",
       R"({"components":[{"components":[{"label":"A","custom_id":"a","url":"u"}]}]})", " <A>", "A\t77\ta\t\n"},
      {"disabled link button",
       R"({"components":[{"components":[{"label":"A","custom_id":"a","url":"u","disabled":true}]}]})", " (A u)",
       ""},
      {"disabled button without url",
       R"({"components":[{"components":[{"label":"A","custom_id":"a","disabled":true}]}]})", " (A)", ""},
      {"menu: option without a value is skipped",
       R"({"components":[{"components":[{"custom_id":"m","label":"Pick","options":[
         {"label":"One","value":"1"},{"label":"Two"},{"label":"Three","value":"3"}]}]}]})",
       " <One> <Three>", "One\t77\tm\t1\nThree\t77\tm\t3\n"},
      {"disabled menu renders nothing, not even its label",
       R"({"components":[{"components":[{"custom_id":"m","label":"Pick","disabled":true,
         "options":[{"label":"One","value":"1"}]}]}]})",
       "", ""},
      {"empty options: the control shows as a button",
       R"({"components":[{"components":[{"custom_id":"m","label":"Pick","options":[]}]}]})", " <Pick>",
       "Pick\t77\tm\t\n"},
      {"options as an object with members",
       R"({"components":[{"components":[{"custom_id":"m","options":{"x":{"label":"One","value":"1"}}}]}]})",
       " <One>", "One\t77\tm\t1\n"},
      {"row without components", R"({"content":"a","components":[{"label":"A","custom_id":"a"}]})", "a", ""},
      {"row with an empty array", R"({"content":"a","components":[{"components":[]}]})", "a", ""},
      {"row whose controls render nothing still adds its line feed",
       R"({"content":"a","components":[{"components":[{"type":2}]}]})", "a\n", ""},
      {"two rows", R"({"content":"a","components":[{"components":[{"label":"A","custom_id":"1"}]},
         {"components":[{"label":"B","custom_id":"2"}]}]})",
       "a\n <A>\n <B>", "A\t77\t1\t\nB\t77\t2\t\n"},
      {"not an object", R"(["content"])", "", ""},
      {"separators in fields cannot forge a control line",
       R"({"components":[{"components":[{"label":"A\tB","custom_id":"c\n9\tx","options":[
         {"label":"L\r","value":"v\tw"}]}]}]})",
       " <L\r>", "L \t77\tc 9 x\tv w\n"},
  };
  // Among the rows, a row's break is pushed even after a trailing LF, which leaves an empty line.
  // The text keeps a label's CR while its control line blanks it, and a disabled menu hides even
  // its label.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Rendered out = render(row.json);
    EXPECT_EQ(out.text, row.text);
    EXPECT_EQ(out.controls, row.controls);
  }
}

// Empty text gets no break before a row, and text already held gets one. For content, a trailing
// LF in the old text is not doubled.
TEST(MessageToText, WhatTheTextHeldCountsForLineBreaks) {
  const std::string row = R"({"components":[{"components":[{"label":"A","custom_id":"a"}]}]})";
  EXPECT_EQ(render(row, "").text, " <A>");
  EXPECT_EQ(render(row, "old").text, "old\n <A>");
  EXPECT_EQ(render(R"({"content":"new"})", "old").text, "old\nnew");
  EXPECT_EQ(render(R"({"content":"new"})", "old\n").text, "old\nnew");
}

TEST(MessageToText, NegativeIdInControlLine) {
  // The id goes through std::to_string, so a negative one keeps its minus sign.
  EXPECT_EQ(render(R"({"components":[{"components":[{"label":"A","custom_id":"a"}]}]})", "", -5).controls,
            "A\t-5\ta\t\n");
}

TEST(MessageToText, WithoutControlsTextTheLinesGoToStandardOutput) {
  // The label carries the byte 0x01.
  const platform::JsonValue message =
      *platform::json_parse(R"({"components":[{"components":[{"label":"A\u0001","custom_id":"a"}]}]})");
  std::string text;
  // With a null controls pointer the line reaches standard output showing 0x01 as a blank and
  // ending in LF, while the text keeps the byte raw.
  testing::internal::CaptureStdout();
  message_to_text(message, 9, text, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "A \t9\ta\t\n");
  EXPECT_EQ(text, " <A\x01>");
}

}  // namespace
}  // namespace skarvel
