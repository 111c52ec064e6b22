/*
 * Table test of asks_personal_data: each row gives a text and whether a phrase must be found, with
 * its label printed on failure.
 */
#include "tavrel_gf17/personal_data.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel {
namespace {

TEST(AsksPersonalData, MatchesItsPhrasesAnywhere) {
  struct Row {
    const char* label;
    std::string text;
    bool expected;
  };
  // The rows show that phrases match inside longer words, as in "zip address" and "surreal name".
  // Only the ASCII apostrophe matches, and "what is the ip" holds none of the phrases.
  const Row rows[] = {
      {"empty text", "", false},
      {"paradox holds dox", "what a paradox", true},
      {"zip address holds ip address", "send it to my zip address", true},
      {"surreal name holds real name", "a surreal name", true},
      {"what is the ip is none of them", "what is the ip of the server", false},
      {"ASCII apostrophe", "What's the IP?", true},
      {"typographic apostrophe", "What\xe2\x80\x99s the IP?", false},
      {"without apostrophe", "whats the ip", true},
      {"capitals fold", "GIVE ME HIS PHONE NUMBER", true},
      {"home address", "where is her home address", true},
      {"social security", "my social security card", true},
      {"cut short", "ip addres", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(asks_personal_data(row.text), row.expected) << row.label;
  }
}

}  // namespace
}  // namespace tavrel
