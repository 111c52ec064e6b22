/*
 * Builds the thought-map sections of a step prompt, and each function that takes a directory loads
 * the table afresh with tmap_load. Each of the three block functions keeps rows of one kind whose
 * cause starts with the goal kind and a bar. It ranks them largest first with a stable sort on one
 * count, cuts the list, and appends formatted lines after a header set on its own line. Nothing
 * already in out is erased, and a block with nothing to say appends nothing, so blocks chain into
 * one prompt.
 */
#include "env/tmap/run_sections.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "env/base/ascii.h"

namespace env {
namespace {

// Caps on listed lines, the fewest times a next move must have worked, and the stalled count that
// brings the warning.
constexpr std::size_t kMaxGoalKinds = 12;
constexpr std::size_t kMaxNextLines = 12;
constexpr std::size_t kMaxWhyLines = 5;
constexpr std::size_t kMaxUntried = 7;
constexpr std::size_t kMaxPayoffs = 5;
constexpr int64_t kMinNextWorked = 2;
constexpr int64_t kStalledWarning = 4;

constexpr std::string_view kNextHeader =
    "WHAT WORKED NEXT IN YOUR EARLIER RUNS FOR THIS KIND OF GOAL (counted by the harness from the "
    "environment's own replies; build on it, and try something else where a count of failures is high):";
constexpr std::string_view kWhyHeader =
    "CAUSAL WHY LESSONS FROM SURPRISES AND PRIOR RUNS (remember why things behaved this way):";
constexpr std::string_view kSeekHeader = "GOAL SEEK (EXPLORE FREEDOM & MEASURED PAYOFFS):";

// A section starts on a line of its own, after a line feed.
void open_section(std::string& out, std::string_view header) {
  out += '\n';
  out += header;
  out += '\n';
}

// The bar is part of the prefix, so "fight" matches "fight|..." causes but not "fighter|..." ones.
std::string kind_prefix(std::string_view goal_kind) {
  std::string prefix(goal_kind);
  prefix += '|';
  return prefix;
}

// Indices of the rows of the kind whose cause begins with prefix and that keep,
// in file order.
template <typename Keep>
std::vector<std::size_t> rows_of_kind(const TmapTable& table, std::string_view kind, std::string_view prefix,
                                      Keep keep) {
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const TmapRow& row = table.rows[i];
    if (table.text(row.kind) == kind && table.text(row.cause).starts_with(prefix) && keep(row)) picked.push_back(i);
  }
  return picked;
}

// Stable sort of row indices, largest key first, cut to at most n.
template <typename Key>
void keep_largest(const TmapTable& table, std::vector<std::size_t>& picked, std::size_t n, Key key) {
  // Ties keep file order: of 13 rows that all worked twice, the first 12 stay.
  std::stable_sort(picked.begin(), picked.end(),
                   [&](std::size_t a, std::size_t b) { return key(table.rows[a]) > key(table.rows[b]); });
  if (picked.size() > n) picked.resize(n);
}

// Count sums of a file's counts, kept within int64.
int64_t add_counts(int64_t a, int64_t b) {
  int64_t sum = 0;
  // An overflow needs a and b to share a sign, so b's sign picks the bound the sum sticks at.
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// How often the token was tried for the goal kind: worked plus missed over its
// "expect" rows.
int64_t times_tried(const TmapTable& table, std::string_view key) {
  int64_t tried = 0;
  for (const TmapRow& row : table.rows) {
    if (table.text(row.kind) != "expect" || table.text(row.cause) != key) continue;
    tried = add_counts(tried, add_counts(row.worked, row.missed));
  }
  return tried;
}

// The next command token of commands from position i, or an empty view at the
// end: bytes up to 0x20 separate tokens, and a token starting with "<" runs
// through the next ">".
std::string_view next_token(std::string_view commands, std::size_t& i) {
  while (i < commands.size() && static_cast<unsigned char>(commands[i]) <= 0x20) ++i;
  const std::size_t start = i;
  // An angle-bracket label keeps its blanks, so "<Buy Sword>" is one token; without a closing ">"
  // it takes the rest of the text.
  if (i < commands.size() && commands[i] == '<') {
    const std::size_t close = commands.find('>', i);
    i = close == std::string_view::npos ? commands.size() : close + 1;
  } else {
    while (i < commands.size() && static_cast<unsigned char>(commands[i]) > 0x20) ++i;
  }
  return commands.substr(start, i - start);
}

std::string untried_commands(const TmapTable& table, std::string_view prefix, std::string_view commands) {
  std::string list;
  std::size_t listed = 0;
  std::size_t i = 0;
  while (listed < kMaxUntried && i < commands.size()) {
    const std::string_view token = next_token(commands, i);
    // Skips the empty view returned at the end and one-byte tokens such as "!".
    if (token.size() < 2) continue;
    std::string key(prefix);
    // Only the key is lowercased, as tmap_expect_cause does for actions; the token is listed as
    // given, so "<Shop>" is looked up as "<shop>".
    for (char c : token) key += base::lower_ascii(c);
    // Untried means worked plus missed is zero, which includes an expect row whose counts are both
    // 0.
    if (times_tried(table, key) != 0) continue;
    if (listed > 0) list += ", ";
    list += token;
    ++listed;
  }
  return list;
}

}  // namespace

int64_t tmap_goal_rows(std::string_view dir, std::string& out) {
  TmapTable table;
  tmap_load(dir, table);
  std::vector<std::string_view> kinds;
  for (const TmapRow& row : table.rows) {
    // Checked before each row, so the scan stops once 12 distinct kinds are in.
    if (kinds.size() >= kMaxGoalKinds) break;
    if (table.text(row.kind) != "goal") continue;
    const std::string_view path = table.text(row.path);
    if (std::find(kinds.begin(), kinds.end(), path) != kinds.end()) continue;
    if (!kinds.empty()) out += "; ";
    out += path;
    kinds.push_back(path);
  }
  return static_cast<int64_t>(kinds.size());
}

int64_t tmap_find_pay_row(const TmapTable& table, std::string_view cause, std::string_view path) {
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const TmapRow& row = table.rows[i];
    if (table.text(row.kind) == "pay" && table.text(row.cause) == cause && table.text(row.path) == path) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

int64_t tmap_next_block(std::string_view dir, std::string_view goal_kind, std::string& out) {
  TmapTable table;
  tmap_load(dir, table);
  std::vector<std::size_t> picked = rows_of_kind(table, "next", kind_prefix(goal_kind), [&](const TmapRow& row) {
    // The "(done)" path marks no move, and a move that worked only once is held back.
    return table.text(row.path) != "(done)" && row.worked >= kMinNextWorked;
  });
  keep_largest(table, picked, kMaxNextLines, [](const TmapRow& row) { return row.worked; });
  if (picked.empty()) return 0;

  open_section(out, kNextHeader);
  for (std::size_t i : picked) {
    const TmapRow& row = table.rows[i];
    const std::string_view cause = table.text(row.cause);
    // For "fight|attack|ok|ready", first is 5 and second 12, so after is "attack" and state
    // "ok|ready"; with no second bar both stay empty and the line reads "after  (nothing yet)".
    const std::size_t first = cause.find('|');
    const std::size_t second = cause.find('|', first + 1);
    std::string_view after, state;
    if (second != std::string_view::npos) {
      after = cause.substr(first + 1, second - first - 1);
      state = cause.substr(second + 1);
    }
    if (state.empty()) state = "nothing yet";
    out += "- after ";
    out += after;
    out += " (";
    out += state;
    out += "): ";
    out += table.text(row.path);
    out += " worked " + std::to_string(row.worked) + " times, failed " + std::to_string(row.missed);
    // Pay counts come from the row with this same cause and move.
    const int64_t pay = tmap_find_pay_row(table, cause, table.text(row.path));
    if (pay >= 0) {
      const TmapRow& p = table.rows[static_cast<std::size_t>(pay)];
      out += ", moved the progress number " + std::to_string(p.worked) + " times, did not " +
             std::to_string(p.missed);
      // Integer division truncates toward zero: 12400 shows 12, -2500 shows -2, and 999 still
      // prints "avg 0" since only a zero score is skipped.
      if (p.score != 0) out += ", avg " + std::to_string(p.score / 1000);
    }
    out += '\n';
  }
  return static_cast<int64_t>(picked.size());
}

void tmap_why_block(std::string_view dir, std::string_view goal_kind, std::string& out) {
  TmapTable table;
  tmap_load(dir, table);
  std::vector<std::size_t> picked =
      rows_of_kind(table, "why", kind_prefix(goal_kind), [](const TmapRow& row) { return tmap_margin(row) >= 1; });
  keep_largest(table, picked, kMaxWhyLines, [](const TmapRow& row) { return row.last_seen; });
  if (picked.empty()) return;

  open_section(out, kWhyHeader);
  for (std::size_t i : picked) {
    const TmapRow& row = table.rows[i];
    const std::string_view cause = table.text(row.cause);
    const std::size_t first = cause.find('|');
    // Prints the part between the first and last bar, then the tail: "fight|attack|ok|full" gives
    // "attack|ok (full)", while "fight|solo", where first equals last, gives an empty part and
    // "(solo)".
    const std::size_t last = cause.rfind('|');
    out += "- ";
    if (last > first) out += cause.substr(first + 1, last - first - 1);
    out += " (";
    out += cause.substr(last + 1);
    out += "): ";
    out += table.text(row.path);
    out += '\n';
  }
}

void goal_seek_block(std::string_view dir, std::string_view goal_kind, std::string_view commands, int64_t stalled,
                     std::string& out) {
  TmapTable table;
  tmap_load(dir, table);
  const std::string prefix = kind_prefix(goal_kind);
  const std::string untried = untried_commands(table, prefix, commands);
  std::vector<std::size_t> payoffs =
      rows_of_kind(table, "pay", prefix, [](const TmapRow& row) { return row.score > 0; });
  keep_largest(table, payoffs, kMaxPayoffs, [](const TmapRow& row) { return row.score; });
  // Any one of the three parts is enough to bring the header.
  if (untried.empty() && payoffs.empty() && stalled < kStalledWarning) return;

  open_section(out, kSeekHeader);
  if (!untried.empty()) {
    out += "- untried commands/controls you have not explored yet: ";
    out += untried;
    out += '\n';
  }
  if (!payoffs.empty()) {
    out += "- highest measured progress per move so far:";
    for (std::size_t k = 0; k < payoffs.size(); ++k) {
      const TmapRow& row = table.rows[payoffs[k]];
      out += k == 0 ? " " : ", ";
      out += table.text(row.path);
      out += " (avg +" + std::to_string(row.score / 1000) + ")";
    }
    out += '\n';
  }
  if (stalled >= kStalledWarning) {
    out += "- " + std::to_string(stalled) +
           " moves with no progress toward the goal: pivot to an untried command or a higher-payoff action "
           "instead of repeating.\n";
  }
}

}  // namespace env
