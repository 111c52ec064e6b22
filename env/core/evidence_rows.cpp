/*
 * Rebuilds TAB-separated evidence tables row by row. Each operation walks its input with
 * for_each_row, copies the rows it leaves alone, rewrites or drops the first row that matches a
 * key, and passes every row that drops out to archive_rows with one of the fixed reasons.
 * with_first_match is the rewrite loop behind demote_contradicted and env_record_add. fold_row
 * adds to a key's row or appends one, and both consolidation and the two merges are built on it.
 * Every result is built in a fresh string and only then moved into out, so a caller may pass a
 * view of out as the input table.
 */
#include "env/core/evidence_rows.h"

#include <algorithm>
#include <vector>

#include "env/core/game_knowledge.h"
#include "env/core/table_fields.h"

namespace env {

namespace {

// The texts archive_rows writes beside each row that leaves a table; the tests compare the archive
// against these exact strings.
constexpr std::string_view contradicted_reason = "demoted: new evidence contradicts it";
constexpr std::string_view consolidated_reason = "consolidated into an any-situation record";
constexpr std::string_view memory_full_reason = "demoted: memory full and it had the least evidence";

// The row must be longer than the key and have a TAB right after it, so key "skip !a" matches
// neither "skip !ab\t…" nor a bare "skip !a" line.
bool matches_key(std::string_view row, std::string_view key) {
  return row.size() > key.size() && row.starts_with(key) && row[key.size()] == '\t';
}

// Appends key, text, the four numbers and LF, TAB-separated.
void append_row(std::string& out, std::string_view key, std::string_view text, int64_t confirmations,
                int64_t contradictions, std::string_view last, std::string_view made) {
  out.append(key).push_back('\t');
  out.append(text).push_back('\t');
  out.append(std::to_string(confirmations)).push_back('\t');
  out.append(std::to_string(contradictions)).push_back('\t');
  out.append(last).push_back('\t');
  out.append(made).push_back('\n');
}

// Field 0 is replaced by "any" and fields 1 to key_width-1 are kept: for width 3,
// "cave\t!mine\tok\t…" gives "any\t!mine\tok". With width 1 every row gets the key "any".
std::string any_key(std::string_view row, std::size_t key_width) {
  std::string key = "any";
  for (std::size_t i = 1; i < key_width; ++i) {
    key.push_back('\t');
    key.append(tab_field(row, i));
  }
  return key;
}

int64_t evidence(std::string_view row, std::size_t key_width) {
  return leading_number(tab_field(row, key_width + 1)) - leading_number(tab_field(row, key_width + 2));
}

// The table rebuilt: every row copied with its LF, but the first row that
// matches the key while found is still false, which sets found and is handed
// to change(row, result) to write (or to leave out).
template <typename Change>
std::string with_first_match(std::string_view table, bool& found, std::string_view key, Change change) {
  std::string result;
  // found belongs to the caller: if it is already true on entry, every row is copied unchanged. A
  // change that appends nothing drops the matched row.
  for_each_row(table, [&](std::string_view row) {
    if (found || !matches_key(row, key)) {
      result.append(row).push_back('\n');
      return;
    }
    found = true;
    change(row, result);
  });
  return result;
}

// Counts only the rows for_each_row yields, so empty lines are not counted against a cap.
std::size_t count_rows(std::string_view table) {
  std::size_t rows = 0;
  for_each_row(table, [&](std::string_view) { ++rows; });
  return rows;
}

}  // namespace

void demote_contradicted(std::string_view table, bool& found, std::string_view key, std::size_t key_width,
                         bool confirm, std::string& out, std::string_view new_text, int64_t now) {
  out = with_first_match(table, found, key, [&](std::string_view row, std::string& result) {
    // Example: "1\t0" and a contradiction give seen 1, against 1, and the row stays. A second
    // contradiction gives against 2, which is above 1, so the row is demoted.
    const int64_t seen = saturating_add(leading_number(tab_field(row, key_width + 1)), confirm ? 1 : 0);
    const int64_t against = saturating_add(leading_number(tab_field(row, key_width + 2)), confirm ? 0 : 1);
    // Only strictly more contradictions demote: a tie keeps the row.
    if (against > seen) {
      // The original bytes are archived and nothing is appended, so the row vanishes from out
      // while found stays true.
      archive_rows(contradicted_reason, row);
      return;
    }
    const std::string_view text = confirm && !new_text.empty() ? new_text : tab_field(row, key_width);
    // The made field is copied as raw text, so a short row gets an empty made field, while last
    // becomes now.
    append_row(result, key, text, seen, against, std::to_string(now), tab_field(row, key_width + 4));
  });
}

double rule_row_score(std::string_view row, std::size_t key_width) {
  const auto seen = static_cast<double>(leading_number(tab_field(row, key_width + 1)));
  const auto against = static_cast<double>(leading_number(tab_field(row, key_width + 2)));
  // With no evidence the score is 0.5. With 2 confirmations and 0 contradictions it is 3/4.
  return (seen + 1) / (seen + against + 2);
}

void env_record_add(std::string_view table, bool& found, std::string_view key, std::string& out,
                    std::string_view new_text, int64_t confirmations, std::size_t key_width,
                    int64_t contradictions, int64_t last, int64_t made) {
  // Unlike demote_contradicted, the text is replaced even when new_text is empty, and both times
  // are rewritten as numbers.
  out = with_first_match(table, found, key, [&](std::string_view row, std::string& result) {
    const int64_t seen = saturating_add(leading_number(tab_field(row, key_width + 1)), confirmations);
    const int64_t against = saturating_add(leading_number(tab_field(row, key_width + 2)), contradictions);
    const int64_t latest = std::max(leading_number(tab_field(row, key_width + 3)), last);
    const int64_t newest_made = std::max(leading_number(tab_field(row, key_width + 4)), made);
    append_row(result, key, new_text, seen, against, std::to_string(latest), std::to_string(newest_made));
  });
}

namespace {

// The row's evidence joins result's first row of the key, or the row is
// appended under the key.
void fold_row(std::string& result, std::string_view key, std::string_view row, std::size_t key_width) {
  // The row's text and four numbers become the evidence added under key, which may differ from the
  // row's own key.
  const std::string_view text = tab_field(row, key_width);
  const int64_t confirmations = leading_number(tab_field(row, key_width + 1));
  const int64_t contradictions = leading_number(tab_field(row, key_width + 2));
  const int64_t last = leading_number(tab_field(row, key_width + 3));
  const int64_t made = leading_number(tab_field(row, key_width + 4));
  bool found = false;
  // table and out both name result. This works because with_first_match finishes the new string
  // before it is assigned.
  env_record_add(result, found, key, result, text, confirmations, key_width, contradictions, last, made);
  // No row of the key yet: the row goes to the end, with its numbers rewritten as read.
  if (!found) append_row(result, key, text, confirmations, contradictions, std::to_string(last), std::to_string(made));
}

// The row's first key_width fields.
std::string_view row_key(std::string_view row, std::size_t key_width) {
  // Example: width 3 and "a\tb\tc\td" find TABs at 1, 3 and 5, giving "a\tb\tc". If there are too
  // few TABs, end becomes npos and the whole row is returned.
  std::size_t end = 0;
  for (std::size_t i = 0; i < key_width && end != std::string_view::npos; ++i) {
    end = row.find('\t', i == 0 ? 0 : end + 1);
  }
  return row.substr(0, end);
}

}  // namespace

void consolidate_any(std::string_view table, std::size_t key_width, std::string& out) {
  std::string result;
  for_each_row(table, [&](std::string_view row) {
    // The comparison is exact, so "Any" and " any" rows are archived too. Every row, archived or
    // not, is still folded below.
    if (tab_field(row, 0) != "any") archive_rows(consolidated_reason, row);
    fold_row(result, any_key(row, key_width), row, key_width);
  });
  out = std::move(result);
}

void evidence_rows_merge(std::string_view older, std::string_view newer, std::size_t key_width, std::string& out) {
  // An empty base holds no rows, so no row counts as grown from base and every newer row folds in
  // whole.
  evidence_rows_merge(older, newer, {}, key_width, out);
}

namespace {

// The table's first row of the key; empty when it has none.
std::string_view first_row_of(std::string_view table, std::string_view key) {
  // A matching row is always longer than the key, so an empty view can only mean no match yet.
  std::string_view found;
  for_each_row(table, [&](std::string_view row) {
    if (found.empty() && matches_key(row, key)) found = row;
  });
  return found;
}

}  // namespace

void evidence_rows_merge(std::string_view older, std::string_view newer, std::string_view base,
                         std::size_t key_width, std::string& out) {
  // Field offsets past the key: 1 confirmations, 2 contradictions, 3 last time, 4 made time.
  const auto number = [&](std::string_view row, std::size_t field) {
    return leading_number(tab_field(row, key_width + field));
  };
  std::string result;
  // Older goes first, whole, so each newer row either joins an older row or follows after all of
  // them.
  for_each_row(older, [&](std::string_view row) { result.append(row).push_back('\n'); });
  for_each_row(newer, [&](std::string_view row) {
    const std::string_view key = row_key(row, key_width);
    const std::string_view was = first_row_of(base, key);
    const std::string_view theirs = first_row_of(older, key);
    // Older's row is base's as it was, or base's with more evidence seen later.
    const bool grew_from_base = !was.empty() && !theirs.empty() &&
                                (theirs == was || (number(theirs, 3) > number(was, 3) &&
                                                   number(theirs, 1) >= number(was, 1) &&
                                                   number(theirs, 2) >= number(was, 2)));
    if (!grew_from_base) {
      fold_row(result, key, row, key_width);
      return;
    }
    // Only what was learned since base goes in, so nothing is counted twice.
    const int64_t seen = std::max<int64_t>(0, saturating_sub(number(row, 1), number(was, 1)));
    const int64_t against = std::max<int64_t>(0, saturating_sub(number(row, 2), number(was, 2)));
    const bool learned = number(row, 3) > number(was, 3);
    // Nothing new since base, so older's row is left exactly as it is.
    if (seen == 0 && against == 0 && !learned) return;
    // newer's text wins only if its last time moved past base's.
    const std::string_view text = learned ? tab_field(row, key_width) : tab_field(theirs, key_width);
    bool found = false;
    env_record_add(result, found, key, result, text, seen, key_width, against, number(row, 3), number(row, 4));
  });
  out = std::move(result);
}

void cap_by_evidence(std::string& table, std::size_t key_width, std::size_t cap) {
  if (count_rows(table) <= cap) return;
  // Folding may already bring the table within the cap; the check after ranking then returns.
  if (key_width > 1) consolidate_any(table, key_width, table);

  struct Ranked {
    std::string_view row;
    int64_t evidence;
    int64_t last;
    std::size_t order;
  };
  std::vector<Ranked> rows;
  for_each_row(table, [&](std::string_view row) {
    // The views point into table, so table must not change until kept is built. order is the row's
    // position in the table.
    rows.push_back({row, evidence(row, key_width), leading_number(tab_field(row, key_width + 3)), rows.size()});
  });
  if (rows.size() <= cap) return;

  // Archive the weakest rows, just enough of them: a cap must never wipe a
  // table of equally supported rows.
  std::vector<Ranked> weakest = rows;
  // Ascending evidence, then oldest last time, then table position: a total order, so the choice
  // of rows is the same on every run.
  std::sort(weakest.begin(), weakest.end(), [](const Ranked& a, const Ranked& b) {
    if (a.evidence != b.evidence) return a.evidence < b.evidence;
    if (a.last != b.last) return a.last < b.last;
    return a.order < b.order;
  });
  std::vector<bool> leaves(rows.size(), false);
  // Exactly rows.size() - cap rows are marked; rows.size() is above cap here, so the subtraction
  // cannot wrap.
  for (std::size_t i = 0; i < rows.size() - cap; ++i) leaves[weakest[i].order] = true;

  std::string kept;
  // Walking rows in table order keeps the kept rows in their original order.
  for (const Ranked& ranked : rows) {
    if (leaves[ranked.order]) {
      archive_rows(memory_full_reason, ranked.row);
    } else {
      kept.append(ranked.row).push_back('\n');
    }
  }
  table = std::move(kept);
}

}  // namespace env
