/*
 * Finds and judges "expect" rows, whose cause is a situation, a bar and the action trimmed of
 * ASCII whitespace with A to Z lowercased. tmap_row_margin loads the table and hands off to
 * tmap_row_margin_in, which appends the expected reply and returns the row's margin, or
 * kTmapNoExpectation when there is no row. is_blocking_status calls a reply blocking only when its
 * row has a margin of at least 2 and its path is exactly one of five status words.
 */
#include "env/tmap/tmap_expect.h"

#include <array>

#include "env/base/log_text.h"
#include "env/tmap/row_relevance.h"

namespace env {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string tmap_expect_cause(std::string_view situation, std::string_view action) {
  while (!action.empty() && is_ascii_space(action.front())) action.remove_prefix(1);
  while (!action.empty() && is_ascii_space(action.back())) action.remove_suffix(1);
  std::string cause(situation);
  cause.push_back('|');
  // Only ASCII A to Z are lowercased, and the situation is kept as given: "fight" with " LOOK\n"
  // gives "fight|look".
  for (char c : action) cause.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
  return cause;
}

int64_t tmap_expect_lookup(const TmapTable& table, std::string_view situation, std::string_view action) {
  return tmap_lookup(table, "expect", tmap_expect_cause(situation, action));
}

int64_t tmap_row_margin(std::string_view dir, std::string_view situation, std::string_view action,
                        std::string& expected) {
  TmapTable table;
  tmap_load(dir, table);
  return tmap_row_margin_in(table, situation, action, expected);
}

int64_t tmap_row_margin_in(const TmapTable& table, std::string_view situation, std::string_view action,
                           std::string& expected) {
  const int64_t i = tmap_expect_lookup(table, situation, action);
  if (i < 0) return kTmapNoExpectation;
  const TmapRow& row = table.rows[static_cast<std::size_t>(i)];
  base::append_one_line(table.text(row.path), expected);
  return tmap_margin(row);
}

bool is_blocking_status(const TmapTable& table, std::string_view first, std::string_view second) {
  static constexpr std::array<std::string_view, 5> kBlocking = {"fail", "need", "none", "wait", "ok|full"};
  const int64_t i = tmap_expect_lookup(table, first, second);
  if (i < 0) return false;
  const TmapRow& row = table.rows[static_cast<std::size_t>(i)];
  if (tmap_margin(row) < 2) return false;
  const std::string_view path = table.text(row.path);
  for (std::string_view word : kBlocking) {
    if (path == word) return true;
  }
  return false;
}

}  // namespace env
