/*
 * Turns a printed command list into catalogue rows. find_command_usage locates a command at word
 * boundaries and pulls out its usage and the description after a middle dot. A refresh then runs
 * in two steps that share the refreshed list: catalog_refresh_rows rewrites, marks stale or copies
 * the existing rows, then catalog_add_new_rows appends found tokens that no row held.
 * catalog_merge_rows separately lays one catalogue's rows over another's.
 */
#include "env/core/catalog_rows.h"

#include <cstddef>
#include <set>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/core/table_fields.h"
#include "platform/utf8.h"

namespace env {

namespace {

constexpr std::size_t usage_max_bytes = 40;
constexpr std::size_t what_max_bytes = 90;
constexpr unsigned char latin1_lead = 0xC2;  // first byte of U+0080..U+00BF, the middle dot among them
constexpr unsigned char middle_dot_tail = 0xB7;

unsigned char at(std::string_view text, std::size_t k) { return static_cast<unsigned char>(text[k]); }

// The byte is compared unsigned. Bytes of 0x80 and above never count as a boundary, while every
// control byte and the blank do.
bool may_precede_command(unsigned char c) {
  switch (c) {
    case '(': case ')': case '[': case ']': case '|': case '/': case '*': case '\'': case '`': case '"':
      return true;
    default:
      return c <= 0x20;
  }
}

// After each match that fails a boundary, the search resumes one byte further on. In "!workshop
// then !work 5", the longer word is skipped and the later "!work" is found.
std::size_t first_occurrence(std::string_view printed, std::string_view token) {
  std::size_t from = 0;
  while (true) {
    const std::size_t p = printed.find(token, from);
    if (p == std::string_view::npos) return p;
    const std::size_t end = p + token.size();
    const bool left_ok = p == 0 || may_precede_command(at(printed, p - 1));
    const bool right_ok = end == printed.size() || !base::is_word_byte(printed[end]);
    if (left_ok && right_ok) return p;
    from = p + 1;
  }
}

// Only ' ' is skipped, so a tab before a label makes it fail. q never passes p, and the label
// itself begins with '<', so a label that opens its line passes.
bool label_heads_line(std::string_view printed, std::size_t p) {
  const std::size_t line_break = printed.rfind('\n', p);
  std::size_t q = line_break == std::string_view::npos ? 0 : line_break + 1;
  while (q < p && printed[q] == ' ') ++q;
  return printed[q] == '<' || printed[q] == '(';
}

bool ends_usage(std::string_view printed, std::size_t q) {
  const unsigned char c = at(printed, q);
  // The 0xC2 lead stops the usage at the middle dot, or at any other character from U+0080 to
  // U+00BF.
  if (c == '\n' || c == ',' || c == '/' || c == '(' || c == latin1_lead) return true;
  return c == '?' && q > 0 && printed[q - 1] == ' ';
}

bool may_start_usage(char c) { return c == '<' || c == '[' || base::is_word_byte(c); }

// From the end of the usage window: the text after a middle dot on the same
// line, or nothing when the line ends first.
void append_description(std::string_view printed, std::size_t q, std::string& what) {
  // The loop needs q+1 in range so that both bytes of the dot can be read. A line break before any
  // dot means there is no description.
  for (; q + 1 < printed.size(); ++q) {
    if (printed[q] == '\n') return;
    if (at(printed, q) == latin1_lead && at(printed, q + 1) == middle_dot_tail) break;
  }
  if (q + 1 >= printed.size()) return;
  std::string_view rest = printed.substr(q + 2);
  rest = rest.substr(0, rest.find('\n'));
  // Trimming comes before the 90-byte cut, so leading blanks use none of the budget.
  what.append(platform::utf8_head(base::trim_blanks(rest), what_max_bytes));
}

bool listed(std::string_view list, std::string_view token) {
  // Items end with kRecordEnd and are compared with A-Z folded. For example, a row "!Shop" matches
  // a found "!shop".
  return base::any_piece(list, base::kRecordEnd, [&](std::string_view item) { return base::equals_ci(item, token); });
}

void add_listed(std::string& list, std::string_view token) { list.append(token).push_back(base::kRecordEnd); }

void append_row(std::string& out, std::string_view command, std::string_view usage, std::string_view source,
                std::string_view status, std::string_view what, std::string_view seen) {
  out.append(command).push_back('\t');
  out.append(usage).push_back('\t');
  out.append(source).push_back('\t');
  out.append(status).push_back('\t');
  out.append(what).push_back('\t');
  out.append(seen).push_back('\n');
}

}  // namespace

bool find_command_usage(std::string_view printed, std::string_view token, std::string& usage, std::string& what) {
  // A label only has its line checked. It never gets a usage or description, even when a dot
  // follows it.
  if (token.empty()) return false;
  const std::size_t p = first_occurrence(printed, token);
  if (p == std::string_view::npos) return false;
  if (token.front() == '<') return label_heads_line(printed, p);
  const std::size_t start = p + token.size();
  std::size_t q = start;
  while (q < printed.size() && q - start < usage_max_bytes && !ends_usage(printed, q)) ++q;
  const std::string_view found = base::trim_blanks(printed.substr(start, q - start));
  // A usage that starts with punctuation such as '-' is dropped. The description search below
  // still starts where the window ended.
  if (!found.empty() && may_start_usage(found.front())) usage.append(found);
  append_description(printed, q, what);
  return true;
}

void catalog_refresh_rows(std::string_view catalog, std::string_view found, std::string_view printed,
                          std::string& new_catalog, int64_t count, std::string_view source, int64_t now,
                          std::string& refreshed) {
  // Fewer than 3 found commands means this text is no listing. Found rows are still refreshed, but
  // sources stay as they are and no row turns stale.
  const bool listing = count >= kListingCommands;
  for_each_row(catalog, [&](std::string_view row) {
    const std::string_view command = tab_field(row, 0);
    if (listed(found, command)) {
      std::string usage;
      std::string what;
      find_command_usage(printed, command, usage, what);
      append_row(new_catalog, command, usage.empty() ? tab_field(row, 1) : std::string_view(usage),
                 listing ? source : tab_field(row, 2), "live", what.empty() ? tab_field(row, 4) : std::string_view(what),
                 std::to_string(now));
      add_listed(refreshed, command);
    } else if (listing && tab_field(row, 2) == source) {
      append_row(new_catalog, command, tab_field(row, 1), tab_field(row, 2), "stale", tab_field(row, 4),
                 tab_field(row, 5));
    } else {
      new_catalog.append(row).push_back('\n');
    }
  });
}

void catalog_add_new_rows(std::string_view tokens, std::string_view found, std::string& refreshed,
                          std::string_view printed, std::string& new_catalog, std::string_view source, int64_t now) {
  for_each_command_token(tokens, [&](std::string_view token) {
    // Skipping tokens already in refreshed drops repeats in the token list, and drops commands
    // that the refresh pass already rewrote.
    if (!listed(found, token) || listed(refreshed, token)) return;
    std::string usage;
    std::string what;
    find_command_usage(printed, token, usage, what);
    append_row(new_catalog, token, usage, source, "live", what, std::to_string(now));
    add_listed(refreshed, token);
  });
}

void catalog_merge_rows(std::string_view older, std::string_view newer, std::string& out) {
  catalog_merge_rows(older, newer, {}, out);
}

void catalog_merge_rows(std::string_view older, std::string_view newer, std::string_view base, std::string& out) {
  // Returns the first row with exactly this command, or an empty view when the table has none.
  const auto row_of = [](std::string_view table, std::string_view command) {
    std::string_view found;
    for_each_row(table, [&](std::string_view row) {
      if (found.empty() && tab_field(row, 0) == command) found = row;
    });
    return found;
  };
  std::string result;
  std::set<std::string_view> taken;  // commands whose row of newer is written
  for_each_row(older, [&](std::string_view row) {
    const std::string_view command = tab_field(row, 0);
    // Only the first row of older for a command can be replaced. Its later duplicates keep their
    // own rows.
    const std::string_view newer_one = taken.contains(command) ? std::string_view() : row_of(newer, command);
    if (!newer_one.empty()) taken.insert(command);
    // A row that grew from the one newer's writer wrote, which it has not
    // changed since, stays older's.
    const std::string_view was = row_of(base, command);
    // Example: base holds "!a…\t10", newer still holds that same row, and older's copy was seen at
    // 12. Older's row stays, and since the command is taken, newer's copy is not appended later.
    const bool unchanged = !was.empty() && newer_one == was &&
                           leading_number(tab_field(row, 5)) >= leading_number(tab_field(was, 5));
    result.append(newer_one.empty() || unchanged ? row : newer_one).push_back('\n');
  });
  for_each_row(newer, [&](std::string_view row) {
    // insert fails for commands already taken, so newer's rows that replaced a row, and newer's
    // own repeats, are left out here.
    if (taken.insert(tab_field(row, 0)).second) result.append(row).push_back('\n');
  });
  // The result is built apart and then moved into out, so older, newer or base may be views of
  // out's own text.
  out = std::move(result);
}

}  // namespace env
