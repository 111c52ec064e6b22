/*
 * Turns the shared game knowledge into prompt sections. rule_lines formats the rules, lesson_lines
 * picks the lessons that concern the run's commands, and live_catalog_lines lists the live
 * commands the game printed. game_memory_sections appends either the catalogue alone or the rules
 * then the lessons, each under a fixed heading and only when its listing is not empty. Both
 * listings stop taking rows once they reach listing_max_bytes, so the last row added can carry
 * them past it.
 */
#include "env/core/memory_sections.h"

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/core/game_knowledge.h"
#include "env/core/row_readers.h"
#include "env/core/table_fields.h"

namespace env {

namespace {

constexpr std::size_t listing_max_bytes = 1777;

constexpr std::string_view rules_heading =
    "RULES THIS GAME'S OWN REPLIES TAUGHT YOU IN EARLIER RUNS (follow them: get what a command needs before "
    "sending it, wait out cooldowns, skip dead ends):\n";
constexpr std::string_view lessons_heading =
    "WHAT YOUR MOVES DID BEFORE (situation | move | outcome | effect | times):\n";
constexpr std::string_view catalog_heading =
    "COMMAND CATALOG THE GAME HAS PRINTED (what each command does; you may send them): ";

bool is_token(std::string_view word, std::string_view command_tokens) {
  // Splits the tokens on single blanks and compares each to the word ignoring case, so "!WORK"
  // matches the token "!work".
  return base::any_piece(command_tokens, ' ', [&](std::string_view token) { return base::equals_ci(word, token); });
}

// The heading ends in the bytes that separate it from the listing.
void append_section(std::string& prompt, std::string_view heading, const std::string& listing) {
  // An empty listing leaves out its heading too; otherwise the section starts after a newline.
  if (listing.empty()) return;
  prompt.push_back('\n');
  prompt.append(heading);
  prompt.append(listing);
}

}  // namespace

void game_memory_sections(std::string_view command_tokens, std::string& prompt, bool catalogue) {
  const GameKnowledge& memory = game_knowledge();
  // While memory is off, neither mode appends anything.
  if (!memory.memory_on) return;
  if (catalogue) {
    std::string items;
    live_catalog_lines(memory.catalog, items);
    append_section(prompt, catalog_heading, items);
    return;
  }
  std::string rules;
  rule_lines(memory.rules, rules);
  std::string lessons;
  lesson_lines(memory.lessons, command_tokens, lessons);
  append_section(prompt, rules_heading, rules);
  append_section(prompt, lessons_heading, lessons);
}

void lesson_lines(std::string_view lessons, std::string_view command_tokens, std::string& listing) {
  for_each_row(lessons, [&](std::string_view row) {
    const std::string_view situation = tab_field(row, 0);
    const std::string_view move = tab_field(row, 1);
    // A move without a blank is its own word; an empty move gives an empty word, which never
    // matches.
    const std::string_view word = move.substr(0, move.find(' '));
    // The "goal:" test is case-sensitive, so "Goal: tidy up" is kept only if its move matches a
    // token.
    const bool chosen = (!word.empty() && is_token(word, command_tokens)) || situation.starts_with("goal:");
    // The size is checked before appending, so a listing at 1770 bytes still takes one whole row
    // and then stops; the cap bounds where rows start, not the final size.
    if (!chosen || listing.size() >= listing_max_bytes) return;
    listing.append("- ").append(situation);
    listing.append(" | ").append(move);
    listing.append(" | ").append(tab_field(row, 2));
    listing.append(" | ").append(tab_field(row, 3));
    listing.append(" | ").append(tab_field(row, 4));
    // The 'x' follows the times field even when it is empty, so a three-field row ends in " | x".
    listing.append("x\n");
  });
}

void live_catalog_lines(std::string_view catalog, std::string& listing) {
  for_each_row(catalog, [&](std::string_view row) {
    const std::string_view command = tab_field(row, 0);
    // The status must be exactly "live", and a command starting with '<' is left out.
    if (tab_field(row, 3) != "live" || command.empty() || command.front() == '<') return;
    if (listing.size() >= listing_max_bytes) return;
    listing.append(command);
    const std::string_view usage = tab_field(row, 1);
    // Usage and purpose are added only when present, each with its own separator.
    if (!usage.empty()) listing.append(" ").append(usage);
    const std::string_view what = tab_field(row, 4);
    if (!what.empty()) listing.append(" (").append(what).append(")");
    listing.append("; ");
  });
}

}  // namespace env
