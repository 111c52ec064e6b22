/*
 * Takes one parsed fixture object and picks its kind from the members it has, in a fixed order.
 * hist, users and msg make a game-session verdict. printed, or hist with users, make a command
 * gate. steps make a game-memory story, and anything else is a chat message to render. Each kind
 * checks only its own expectation members, and a member that is missing or of another JSON kind
 * checks nothing.
 */
#include "selftest/env_fixture.h"

#include <string>
#include <string_view>

#include "env/base/ascii.h"
#include "env/claims/command_printed.h"
#include "env/claims/game_request.h"
#include "env/claims/record_lookup.h"
#include "env/core/command_catalog.h"
#include "env/core/effect_learning.h"
#include "env/core/game_knowledge.h"
#include "env/core/row_readers.h"
#include "platform/output.h"
#include "platform/utf8.h"
#include "skarvel/session/message_render.h"

namespace selftest {

namespace {

using platform::JsonKind;
using platform::JsonValue;

// Only the head of a long session message, cut by utf8_head to this many bytes, goes into the
// failure line.
constexpr std::size_t session_message_shown_bytes = 90;
constexpr std::string_view line_head = "env selftest: ";

const std::string* string_member(const JsonValue& object, std::string_view name) {
  const JsonValue* value = platform::json_member_of(object, name, JsonKind::string);
  return value == nullptr ? nullptr : &value->text;
}

std::string_view string_or_empty(const JsonValue& object, std::string_view name) {
  const std::string* text = string_member(object, name);
  return text == nullptr ? std::string_view() : std::string_view(*text);
}

// Calls visit on each string element of an array member.
template <typename Visit>
void for_each_string(const JsonValue& object, std::string_view name, Visit visit) {
  // A missing or non-array member visits nothing, and non-string elements are skipped, so
  // "deny":{"x":"!a"} checks nothing.
  const JsonValue* array = platform::json_member_of(object, name, JsonKind::array);
  if (array == nullptr) return;
  for (const JsonValue& item : array->items) {
    if (item.kind == JsonKind::string) visit(std::string_view(item.text));
  }
}

// Speaker, ": " and text for each [speaker, text] pair of the history: what
// other accounts said, none of it the agent's own.
base::ChatRecords history_records(const JsonValue* hist) {
  base::ChatRecords records;
  if (hist == nullptr || hist->kind != JsonKind::array) return records;
  for (const JsonValue& pair : hist->items) {
    // Pairs that are not arrays, have fewer than two items, or are not both strings are dropped.
    // Items past the second are ignored, so ["Rockhop","!b","!c"] gives only "Rockhop: !b".
    if (pair.kind != JsonKind::array || pair.items.size() < 2) continue;
    if (pair.items[0].kind != JsonKind::string || pair.items[1].kind != JsonKind::string) continue;
    records.push_back({pair.items[0].text + ": " + pair.items[1].text, false});
  }
  return records;
}

void fail(EnvSelftestCounts& counts, std::string_view line) {
  ++counts.failures;
  platform::log_line(std::string(line_head) + std::string(line));
}

void check_session(const JsonValue& fixture, std::string_view users, const base::ChatRecords& records,
                   std::string_view msg,
                   EnvSelftestCounts& counts) {
  const bool verdict = env::is_game_request(users, records, msg, env::game_knowledge().catalog);
  // Only a JSON boolean "session" counts as an expectation. A string such as "false", or a missing
  // member, leaves the verdict unchecked.
  const JsonValue* expected = platform::json_member_of(fixture, "session", JsonKind::boolean);
  if (expected == nullptr || expected->boolean == verdict) return;
  fail(counts, std::string("game session should be ") + (expected->boolean ? "true" : "false") +
                   " for: " + std::string(platform::utf8_head(msg, session_message_shown_bytes)));
}

void check_gate(const JsonValue& fixture, std::string_view gate, EnvSelftestCounts& counts) {
  // The gate must show each allow command and must not show any deny command, and each miss is its
  // own failure.
  for_each_string(fixture, "allow", [&](std::string_view command) {
    if (!env::command_is_printed(command, gate)) fail(counts, "should allow " + std::string(command));
  });
  for_each_string(fixture, "deny", [&](std::string_view command) {
    if (env::command_is_printed(command, gate)) fail(counts, "should refuse " + std::string(command));
  });
}

std::string play_steps(const JsonValue* steps) {
  std::string outcomes;
  if (steps == nullptr || steps->kind != JsonKind::array) return outcomes;
  std::string previous;
  for (const JsonValue& step : steps->items) {
    // A non-object step still plays, with an empty cmd, observation and speaker, and it clears
    // previous for the step after it.
    const bool object = step.kind == JsonKind::object;
    const std::string cmd(object ? string_or_empty(step, "cmd") : std::string_view());
    std::string outcome;
    std::string note;
    env::learn_effects(cmd, previous, object ? string_or_empty(step, "obs") : std::string_view(),
                       object ? string_or_empty(step, "who") : std::string_view(), outcome, note);
    // previous is updated only after the call, because each step learns from its own cmd together
    // with the cmd of the step before it.
    previous = cmd;
    // Outcomes are joined by single spaces. Without an array of steps the result is empty, so
    // expecting "ok" prints "outcomes  but expected ok" with two spaces.
    if (!outcomes.empty()) outcomes.push_back(' ');
    outcomes.append(outcome);
  }
  return outcomes;
}

void check_game_memory(const JsonValue& fixture, EnvSelftestCounts& counts) {
  env::game_knowledge_files("", "");
  const std::string outcomes = play_steps(platform::json_member(fixture, "steps"));
  const std::string* expected = string_member(fixture, "outcomes");
  if (expected != nullptr && *expected != outcomes) {
    fail(counts, "game memory outcomes " + outcomes + " but expected " + *expected);
  }
  std::string text;
  for_each_string(fixture, "rules", [&](std::string_view key) {
    if (env::find_rule(key, text) < 0) fail(counts, "game memory should have learned: " + std::string(key));
  });
  for_each_string(fixture, "norules", [&](std::string_view key) {
    if (env::find_rule(key, text) >= 0) fail(counts, "game memory should not hold: " + std::string(key));
  });
  const std::string& catalog = env::game_knowledge().catalog;
  // Each row test sets found for one key against the catalog, and wanted says whether a row is
  // required or forbidden. So nocatalog asks that no row exist at all, while catalog asks for a
  // live one.
  const auto check_rows = [&](std::string_view name, auto test, bool wanted, std::string_view line) {
    for_each_string(fixture, name, [&](std::string_view key) {
      bool found = false;
      test(catalog, key, found);
      if (found != wanted) fail(counts, std::string(line) + std::string(key));
    });
  };
  check_rows("catalog", env::catalog_row_live, true, "catalog should list: ");
  check_rows("nocatalog", env::catalog_row_exists, false, "catalog must not list: ");
  check_rows("stale", env::catalog_row_stale, true, "catalog should mark stale: ");
  // The tables built by the story stay in memory, marked not loaded, for the fixtures that follow.
  env::game_knowledge().memory_on = false;
}

// A failed rendering prints nothing: it shows only in the count.
void check_message(const JsonValue& fixture, EnvSelftestCounts& counts) {
  std::string text;
  std::string controls;
  skarvel::message_to_text(fixture, 1, text, &controls);
  const JsonValue* components = platform::json_member_of(fixture, "components", JsonKind::array);
  // Blank text after trimming fails, and so does a non-empty components array that rendered no
  // controls. An empty components array demands none.
  if (base::trim_blanks(text).empty()) {
    ++counts.failures;
  } else if (components != nullptr && !components->items.empty() && controls.empty()) {
    ++counts.failures;
  }
  // Controls are counted by the newlines in their rendered text. Two buttons and a menu count as 3
  // in the fixture tests.
  for (char c : controls) {
    if (c == '\n') ++counts.controls;
  }
}

}  // namespace

void env_fixture_check(const JsonValue& fixture, EnvSelftestCounts& counts) {
  ++counts.fixtures;
  const std::string* printed = string_member(fixture, "printed");
  const JsonValue* hist = platform::json_member(fixture, "hist");
  const std::string* users = string_member(fixture, "users");
  const std::string* msg = string_member(fixture, "msg");
  if (hist != nullptr && users != nullptr && msg != nullptr) {
    check_session(fixture, *users, history_records(hist), *msg, counts);
  } else if (printed != nullptr || (hist != nullptr && users != nullptr)) {
    std::string gate;
    if (hist != nullptr && users != nullptr) {
      env::record_lookup(*users, history_records(hist), gate);
    } else {
      gate = *printed;
    }
    check_gate(fixture, gate, counts);
  } else if (platform::json_member(fixture, "steps") != nullptr) {
    check_game_memory(fixture, counts);
  } else {
    // An object with none of the members above, even {}, is rendered as a message and fails
    // because its text is blank.
    check_message(fixture, counts);
  }
}

}  // namespace selftest
