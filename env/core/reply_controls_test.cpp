/*
 * Table tests for the reply control helpers: which commands count as a control press, how a press
 * is looked up in a TAB-separated store of reply controls, and which answers count as having no
 * words yet.
 */
#include "env/core/reply_controls.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(ReplyControls, ControlCommandsNeedBothBracketsAndALabelByte) {
  EXPECT_TRUE(is_control_command("<a>"));
  EXPECT_TRUE(is_control_command("< Buy Sword >"));
  EXPECT_FALSE(is_control_command("<>"));
  EXPECT_FALSE(is_control_command("<Buy"));
  EXPECT_FALSE(is_control_command("Buy>"));
  EXPECT_FALSE(is_control_command("!work"));
}

TEST(ReplyControls, FindsTheNewestLineWithTheLabel) {
  // Two of the later Fish lines are malformed (one has a non-numeric id, one lacks the value
  // field); the expected results show neither is taken, so the first Fish line, with id 101, wins.
  const std::string store =
      "Work\t101\twork_btn\t\n"
      "Fish\t101\tfish_btn\t\n"
      "Sword\t102\tshop_menu\tsword\n"
      "  WORK \t205\twork_btn_2\t\n"
      "broken line without tabs\n"
      "Fish\tnot-a-number\tfish_x\t\n"
      "Fish\t300\tno_value_field\n";
  struct Row {
    const char* label;
    const char* command;
    int64_t id;
    const char* custom_id;
    const char* value;
  };
  const Row rows[] = {
      {"newer reply, other case, blanks around", "< work >", 205, "work_btn_2", ""},
      {"a select option carries its value", "<sword>", 102, "shop_menu", "sword"},
      {"lines with a bad id or no value field do not count", "<Fish>", 101, "fish_btn", ""},
      {"not on any reply", "<Mine>", -1, "kept", "kept"},
      {"a label is whole, not a prefix", "<Wor>", -1, "kept", "kept"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Both outputs start as "kept" so the rows without a match can show that a miss leaves them
    // untouched.
    std::string custom_id = "kept";
    std::string value = "kept";
    EXPECT_EQ(find_reply_control(store, row.command, custom_id, value), row.id);
    EXPECT_EQ(custom_id, row.custom_id);
    EXPECT_EQ(value, row.value);
  }
}

TEST(ReplyControls, AnAnswerWithoutWords) {
  struct Row {
    const char* text;
    bool lacks;
  };
  // "$5" has a single digit and "a b c ?" only single letters, so neither holds a two-character
  // token; the links contain '/', and the multi-byte row has no ASCII letters at all.
  const Row rows[] = {
      {"", false},
      {"...", true},
      {"\xE2\x80\xA6", true},
      {"a b c ?", true},
      {"https://example.com/x /tmp/file", true},
      {"ok", false},
      {"... loading", false},
      {"$5", true},
      {"+50 coins", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(reply_lacks_words(row.text), row.lacks);
  }
}

}  // namespace
}  // namespace env
