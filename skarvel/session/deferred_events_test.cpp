/*
 * Checks the record layout, the length mark and cut, and record parsing across edge cases, with
 * the module globals reset before and after each test.
 */
#include "skarvel/session/deferred_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skarvel/session/module_globals.h"

namespace skarvel {
namespace {

class DeferredEvents : public ::testing::Test {
 protected:
  // init_globals empties the buffer through cut_deferred_events(0), so no test sees records
  // another left behind.
  void SetUp() override { init_globals(); }
  void TearDown() override { init_globals(); }
};

TEST_F(DeferredEvents, RecordIsNameSeparatorPayloadEnd) {
  defer_event("new-message", "[{}]");
  EXPECT_EQ(take_deferred_events(), std::string("new-message\x1F[{}]\x1E"));
  EXPECT_EQ(deferred_events_length(), 0u) << "taking leaves the buffer empty";
  EXPECT_EQ(take_deferred_events(), "");
}

TEST_F(DeferredEvents, CutBackRemovesExactlyWhatWasAppendedSince) {
  defer_event("session-info", "[{\"id\":1}]");
  const std::string before = std::string("session-info\x1F[{\"id\":1}]\x1E");
  // The mark is taken after the first record, so the cut must keep that record and drop only the
  // second.
  const std::size_t mark = deferred_events_length();
  defer_event("new-message", "[{\"content\":\"stop\"}]");
  cut_deferred_events(mark);
  EXPECT_EQ(take_deferred_events(), before);
}

TEST_F(DeferredEvents, RecordsAreReadInOrderWithTheirEdgeCases) {
  struct Row {
    const char* label;
    std::string buffer;
    std::vector<std::pair<std::string, std::string>> records;
  };
  // Each row gives a buffer and the name and payload pairs expected in order. The lone 0x1E gives
  // one empty pair, because the loop enters once, at position 0 of a size-1 buffer.
  const std::vector<Row> rows = {
      {"two records", std::string("a\x1F[1]\x1E" "b\x1F[2]\x1E"), {{"a", "[1]"}, {"b", "[2]"}}},
      {"no name separator: whole record is the name", std::string("lonely\x1E"), {{"lonely", ""}}},
      {"last record without its end", std::string("a\x1F[1]\x1E" "b\x1F[2]"), {{"a", "[1]"}, {"b", "[2]"}}},
      {"second 0x1F stays in the payload", std::string("a\x1F[\x1F]\x1E"), {{"a", "[\x1F]"}}},
      {"empty record", std::string("\x1E"), {{"", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::pair<std::string, std::string>> seen;
    std::size_t position = 0;
    // Ends once position reaches or passes the size; after an unterminated last record it sits one
    // past the end.
    while (position < row.buffer.size()) {
      const DeferredRecord record = next_deferred_record(row.buffer, position);
      seen.emplace_back(record.name, record.payload);
    }
    EXPECT_EQ(seen, row.records);
  }
}

}  // namespace
}  // namespace skarvel
