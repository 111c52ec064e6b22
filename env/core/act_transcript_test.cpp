#include "env/core/act_transcript.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

// The tool record's "sent" part as the reply turn writes it from the list:
// items in order, ", " between them, " x<n>" for an item sent more than once.
std::string sent_part(const std::string& transcript) {
  std::string list;
  act_distinct_commands(transcript, list);
  std::string out;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = list.find(kActItemEnd, start);
    int64_t count = 0;
    act_command_match(transcript, list, start, end, count);
    if (!out.empty()) out += ", ";
    out += list.substr(start, end - start);
    if (count > 1) out += " x" + std::to_string(count);
    start = end + 1;
  }
  return out;
}

std::string sent_commands(const std::string& transcript) {
  int64_t counter = 0;
  std::string out;
  act_sent_commands(transcript, counter, out);
  return out;
}

std::string reply_lines(const std::string& transcript) {
  std::string out;
  act_reply_lines(transcript, out);
  return out;
}

std::string ten_commands() {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "> c" + std::to_string(i) + "\nok\n";
  return text;
}

TEST(ActTranscript, ReadingsOfATranscript) {
  struct Row {
    const char* label;
    std::string transcript;
    const char* sent;     // act_sent_commands
    const char* replies;  // act_reply_lines
    const char* listed;   // the sent part built from the list and the counts
  };
  const Row rows[] = {
      {"the example run", "> look\nA hall.\n> north\nA door.\n> north\nLocked.\n> take lamp\nTaken.\n",
       "look; north; north; take lamp", "A hall.\nA door.\nLocked.\nTaken.\n", "look, north x2, take lamp"},
      {"no command lines", "the game\n\n  spoke\n", "", "the game\n  spoke\n", ""},
      {"seven commands at most", ten_commands(), "c1; c2; c3; c4; c5; c6; c7",
       "ok\nok\nok\nok\nok\nok\nok\nok\nok\nok\n", "c1, c2, c3, c4, c5, c6, c7, c8, c9, c10"},
      {"letter case: listed once as first sent, counted exactly", "> look\n> LOOK\n> look\n", "look; LOOK; look", "",
       "look x2"},
      {"blanks and tabs around a command", ">  \t!work \t\n> !work\n", "!work; !work", "", "!work x2"},
      {"an empty command is still a command: two empty items, each counting both", "> \n> \n>\n", "; ", ">\n",
       " x2,  x2"},
      {"reply lines keep leading blanks and CR", "> a\n  two\r\n\n", "a", "  two\r\n", "a"},
      {"a game line starting with '> ' is a command", "> a\n> quoted by the game\n", "a; quoted by the game", "",
       "a, quoted by the game"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(sent_commands(row.transcript), row.sent);
    EXPECT_EQ(reply_lines(row.transcript), row.replies);
    EXPECT_EQ(sent_part(row.transcript), row.listed);
  }
}

TEST(ActTranscript, TheListStopsAt377BytesButCountsGoOn) {
  // Items of ten bytes (nine and the end byte): the 38th carries the list from
  // 370 to 380 bytes, and later new commands are left out.
  std::string transcript;
  for (int i = 0; i < 40; ++i) transcript += "> command" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  transcript += "> command00\n";
  std::string list;
  act_distinct_commands(transcript, list);
  EXPECT_EQ(list.size(), 380u);
  EXPECT_NE(list.find("command37"), std::string::npos);
  EXPECT_EQ(list.find("command38"), std::string::npos);
  EXPECT_EQ(list.substr(0, 9), "command00");
  int64_t count = 0;
  act_command_match(transcript, list, 0, 9, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sent_part(transcript).substr(0, 16), "command00 x2, co");
}

TEST(ActTranscript, CountsAddToTheCallersCount) {
  const std::string transcript = "> go\n> go\n";
  const std::string list = std::string("go") + kActItemEnd;
  int64_t count = 5;
  act_command_match(transcript, list, 0, 2, count);
  EXPECT_EQ(count, 7);
  int64_t counter = 6;
  std::string out = "x";
  act_sent_commands(transcript, counter, out);
  EXPECT_EQ(out, "x; go");
  EXPECT_EQ(counter, 7);
}

}  // namespace
}  // namespace env
