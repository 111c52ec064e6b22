/*
 * Learns the game's command catalogue from each reply and answers lookups on catalogue tables.
 * catalog_add keeps only the tokens whose usage the reply shows, and when there are none it
 * returns early, leaving the catalogue untouched. Otherwise it builds one source for them with
 * listing_source, lets the row helpers refresh old rows and add new ones into a fresh table, and
 * swaps that table into the shared knowledge. Stale rows are archived only when that table exceeds
 * kCatalogCap.
 */
#include "env/core/command_catalog.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/claims/command_tokens.h"
#include "env/claims/join_slash.h"
#include "env/core/catalog_rows.h"
#include "env/core/game_knowledge.h"
#include "env/core/table_fields.h"
#include "platform/clock.h"
#include "platform/utf8.h"

namespace env {

namespace {

constexpr std::size_t source_head_bytes = 60;
constexpr std::size_t source_part_bytes = 40;
constexpr std::size_t page_lines_looked_at = 2;
constexpr std::string_view full_reason = "catalog full: stale command";

std::string listing_source(std::string_view reply, std::string_view sent) {
  std::string source;
  std::size_t lines_seen = 0;
  bool page_found = false;
  for_each_row(reply, [&](std::string_view raw) {
    const std::string_view line = base::trim_blanks(raw);
    // Blank lines are not counted; after the first line and two more, the rest is ignored, so a
    // "#" line on the fourth non-blank line is never used.
    if (line.empty() || lines_seen > page_lines_looked_at) return;
    if (lines_seen++ == 0) {
      source.append(platform::utf8_head(line, source_head_bytes));
    } else if (!page_found && line.front() == '#') {
      page_found = true;
      source.append(" / ").append(platform::utf8_head(line, source_part_bytes));
    }
  });
  // A first line that itself contains " / " also keeps the sent command out. The sent command is
  // cut to 40 bytes before flattening, so its flattened form can be longer.
  if (source.find(" / ") == std::string::npos && !sent.empty()) {
    source.append(" | ");
    join_slash(platform::utf8_head(sent, source_part_bytes), source);
  }
  return source;
}

// The catalogue without its stale rows, each handed to the archive.
std::string without_stale_rows(std::string_view catalog) {
  std::string kept;
  for_each_row(catalog, [&](std::string_view row) {
    if (tab_field(row, 3) == "stale") {
      archive_rows(full_reason, row);
    } else {
      kept.append(row).push_back('\n');
    }
  });
  return kept;
}

template <typename Test>
void find_row(std::string_view table, std::string_view key, bool& found, Test status_ok) {
  for_each_row(table, [&](std::string_view row) {
    // found is only set, never reset, so several lookups can share one flag.
    if (tab_field(row, 0) == key && status_ok(tab_field(row, 3))) found = true;
  });
}

}  // namespace

void catalog_add(std::string_view reply, std::string_view sent) {
  const int64_t now = platform::wall_unix_seconds();
  std::string tokens;
  command_tokens(reply, tokens);
  std::string found;
  int64_t count = 0;
  for_each_command_token(tokens, [&](std::string_view token) {
    std::string usage;
    std::string what;
    if (!find_command_usage(reply, token, usage, what)) return;
    found.append(token).push_back(base::kRecordEnd);
    ++count;
  });
  if (count == 0) return;

  GameKnowledge& knowledge = game_knowledge();
  const std::string source = listing_source(reply, sent);
  std::string catalog;
  std::string refreshed;
  catalog_refresh_rows(knowledge.catalog, found, reply, catalog, count, source, now, refreshed);
  catalog_add_new_rows(tokens, found, refreshed, reply, catalog, source, now);
  std::size_t rows = 0;
  for_each_row(catalog, [&](std::string_view) { ++rows; });
  // Only stale rows leave, so a catalogue of live rows stays above the cap.
  knowledge.catalog = rows > kCatalogCap ? without_stale_rows(catalog) : std::move(catalog);
}

void catalog_row_exists(std::string_view table, std::string_view key, bool& found) {
  find_row(table, key, found, [](std::string_view) { return true; });
}

void catalog_row_live(std::string_view table, std::string_view key, bool& found) {
  find_row(table, key, found, [](std::string_view status) { return status == "live"; });
}

void catalog_row_stale(std::string_view table, std::string_view key, bool& found) {
  find_row(table, key, found, [](std::string_view status) { return status == "stale"; });
}

}  // namespace env
