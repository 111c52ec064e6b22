/*
 * Checks log_entry_bounded against exact expected text for entries at, one past and far past the
 * line bound and the byte bound, including a first line too long alone. It also checks each result
 * against both bounds apart from the expected string.
 */
#include "platform/log_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

// `count` lines of `bytes_each` bytes each, line feeds included but the last.
std::string lines(std::size_t count, std::size_t bytes_each) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += '\n';
    // Each line holds bytes_each - 1 letters, so with its line feed it is bytes_each bytes, and
    // the whole text is count * bytes_each - 1 bytes: lines(3, 20) is 59 bytes.
    text += std::string(bytes_each - 1, static_cast<char>('a' + i % 26));
  }
  return text;
}

std::size_t line_count(const std::string& text) {
  // The same count log_entry_bounded uses for what it left out: line feeds plus one, so text
  // without a line feed is one line.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST(LogEntry, AnEntryPastTheBoundKeepsItsFirstWholeLinesAndCountsTheRest) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string long_euros = [&] {
    std::string text;
    while (text.size() < kLogEntryMaxBytes + 100) text += euro;
    return text;
  }();
  // The lone long line is cut at kLogEntryMaxBytes - 64 - 1 = 32703 bytes, leaving room for the
  // count line and the cut line's own line feed; this rounds that down to whole three-byte units.
  const std::size_t euros_kept = (kLogEntryMaxBytes - 65) / 3 * 3;  // whole characters within the room
  struct Case {
    const char* label;
    std::string entry;
    std::string bounded;
  };
  // For "one line past it", 129 lines of 20 bytes keep 127 lines (2540 bytes), leaving 2 lines and
  // 2579 - 2540 = 39 bytes. For "long lines", 33 lines would end at byte 33000, past the 32704
  // room, so 32 are kept and 39999 - 32000 = 7999 bytes are counted.
  const std::vector<Case> cases = {
      {"one plain line", "Nevo heard alice in #general", "Nevo heard alice in #general"},
      {"an empty entry", "", ""},
      {"at the line bound", lines(kLogEntryMaxLines, 20), lines(kLogEntryMaxLines, 20)},
      {"one line past it", lines(kLogEntryMaxLines + 1, 20),
       lines(kLogEntryMaxLines - 1, 20) + "\n... and 2 more lines (39 bytes)"},
      {"a dream of 17,000 changes", lines(17000, 90),
       lines(kLogEntryMaxLines - 1, 90) + "\n... and " + std::to_string(17000 - kLogEntryMaxLines + 1) +
           " more lines (" + std::to_string((17000 - kLogEntryMaxLines + 1) * 90 - 1) + " bytes)"},
      {"at the byte bound", std::string(kLogEntryMaxBytes, 'x'), std::string(kLogEntryMaxBytes, 'x')},
      {"one line a byte past it", std::string(kLogEntryMaxBytes + 1, 'x'),
       std::string(kLogEntryMaxBytes - 65, 'x') + "\n... and 1 more line (66 bytes)"},
      {"long lines past the byte bound", lines(40, 1000),
       lines(32, 1000) + "\n... and 8 more lines (7999 bytes)"},
      {"a long line cut between characters", long_euros,
       long_euros.substr(0, euros_kept) + "\n... and 1 more line (" +
           std::to_string(long_euros.size() - euros_kept) + " bytes)"},
      {"a first line past the bound, then more", std::string(kLogEntryMaxBytes, 'x') + "\nnext",
       std::string(kLogEntryMaxBytes - 65, 'x') + "\n... and 2 more lines (70 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bounded = log_entry_bounded(c.entry);
    EXPECT_EQ(bounded, c.bounded);
    // Each result is checked against both bounds on its own, besides the equality above.
    EXPECT_LE(bounded.size(), kLogEntryMaxBytes);
    EXPECT_LE(line_count(bounded), kLogEntryMaxLines);
  }
}

}  // namespace
}  // namespace platform
