/*
 * Table tests of merge_state_tags and split_keyed_lines over the state text, the moved lines and
 * the change note.
 */
#include "env/core/state_tags.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(MergeStateTags, Table) {
  const struct {
    const char* label;
    std::string tags;
    std::string state;
    std::string merged;
    std::string note;
  } rows[] = {
      {"a rise", "s coins=10\n", "coins=5\n", "coins=10\n", "coins +5.0"},
      {"a fall to hundredths", "s hp=7.25\n", "hp=10\n", "hp=7.25\n", "hp -2.75"},
      {"rounded to hundredths", "s hp=1.006\n", "hp=1\n", "hp=1.006\n", "hp +0.01"},
      {"a key first seen goes last", "s gems=2\n", "coins=5\nhp=3\n", "coins=5\nhp=3\ngems=2\n", ""},
      {"an unchanged value moves last", "s coins=5\n", "coins=5\nhp=3\n", "hp=3\ncoins=5\n", ""},
      {"other tags ignored", "e earned=5\ne wait=14\ns coins\nsx\n", "coins=5\n", "coins=5\n", ""},
      {"a money state tag", "s balance $=500\n", "balance $=450\n", "balance $=500\n", "balance $ +50.0"},
      {"several items", "s a=2\ns b=1\n", "a=1\nb=3\n", "a=2\nb=1\n", "a +1.0, b -2.0"},
      {"a repeated key keeps one line", "s a=2\ns a=4\n", "", "a=4\n", "a +2.0"},
      {"a number that reads as 0", "s a=x\n", "a=3\n", "a=x\n", "a -3.0"},
      {"key prefix of another key", "s hp=4\n", "hpmax=9\nhp=2\n", "hpmax=9\nhp=4\n", "hp +2.0"},
      {"empty lines of the state drop", "s a=1\n", "\nb=2\n\n", "b=2\na=1\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string state = row.state;
    std::string note;
    merge_state_tags(row.tags, state, note);
    EXPECT_EQ(state, row.merged);
    EXPECT_EQ(note, row.note);
  }
}

// The values "1" and "3" join into "13", the empty line drops, and "ab=4" stays in the rest with
// an LF added.
TEST(SplitKeyedLines, ValuesJoinedAndTheRestKept) {
  std::string value;
  std::string rest;
  split_keyed_lines("a=1\n\nb=2\na=3\nab=4", "a=", value, rest);
  EXPECT_EQ(value, "13");
  EXPECT_EQ(rest, "b=2\nab=4\n");
}

}  // namespace
}  // namespace env
