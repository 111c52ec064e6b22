/*
 * Tests record_lookup on records built from 0x1E-joined text. It checks key folding, trimming,
 * empty values, record order, unmatched names, and that the agent's own records are skipped.
 */
#include "env/claims/record_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "env/base/chat_record_testing.h"

namespace env {
namespace {

TEST(RecordLookup, Table) {
  const base::ChatRecords records =
      base::chat_records("kestel: !work\x1eNevo:  hi \x1e" "no colon here\x1e\x1e" "dicebot:\x1e");
  struct Row {
    const char* label;
    std::string names;
    std::string expected;
  };
  const Row rows[] = {
      {"keys compare without case", "Kestel", "!work\x1e"},
      {"value is trimmed", "Nevo", "hi\x1e"},
      {"empty value still ends its record", "dicebot", "\x1e"},
      {"each record at most once with two matching names", "nevo\nNEVO", "hi\x1e"},
      {"records keep their order, not the names' order", "nevo\n\nkestel", "!work\x1ehi\x1e"},
      {"a record without a colon never matches", "no colon here", ""},
      {"names are not trimmed", "nevo ", ""},
      {"no names", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Starting from existing text shows that the function only appends.
    std::string out = "old\x1e";
    record_lookup(row.names, records, out);
    EXPECT_EQ(out, "old\x1e" + row.expected);
  }
}

TEST(RecordLookup, KeyIsEverythingBeforeTheFirstColon) {
  std::string out;
  // The second record begins with a blank, so its key " sam" does not match "sam". The first keeps
  // "10:30" because only the first colon splits.
  record_lookup("sam", base::chat_records("sam: time is 10:30\x1e sam: spaced key\x1e"), out);
  EXPECT_EQ(out, "time is 10:30\x1e");
}

// Whose record it is comes from its flag: the agent's own never count as a
// listed account's, whatever name they are shown under.
TEST(RecordLookup, TheAgentsOwnRecordsNeverCount) {
  const base::ChatRecords records = {{"Rockhop: !work", true}, {"Rockhop: !fish", false}};
  std::string out;
  record_lookup("Rockhop", records, out);
  EXPECT_EQ(out, "!fish\x1e");
}

}  // namespace
}  // namespace env
