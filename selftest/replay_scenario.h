#pragma once
// One recorded chat scenario of a replay: a line of the scenario file, a JSON
// object. Only name, goal and asker are required; members of another JSON
// type count as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "env/base/chat_record.h"

namespace selftest {

// A scored list member: its string elements, nullopt for every other element
// (which never matches but still counts). An object member counts as that
// many non-string elements; any other value that is not an array is empty.
using ReplayList = std::vector<std::optional<std::string>>;

struct ReplayScenario {
  std::string name;
  std::string goal;  // the message the agent answers
  std::string asker;
  bool owner = false;
  std::string reply_ctx;
  // The channel history, each usable hist element [speaker, text] in order.
  std::vector<std::pair<std::string, std::string>> history;
  std::optional<std::string> game;  // the game accounts present, one a line
  std::optional<std::string> rows;  // the fixture file's base name
  std::optional<std::string> prev_q;
  std::optional<std::string> prev_reply;
  ReplayList want_text;
  ReplayList forbid_text;
  ReplayList expect;
  ReplayList forbid;
};

// nullopt for a line that does not parse, is not an object, or lacks a string
// name, goal or asker.
std::optional<ReplayScenario> parse_replay_scenario(std::string_view line);

// The scenario's history as the chat session keeps it: speaker, ": " and the
// text; a scenario names the agent by the persona's name (A-Z folded), so
// those lines are its own.
base::ChatRecords replay_records(const ReplayScenario& scenario, std::string_view bot_name);

// The scenario's reply context; it is the agent's own when it begins with the
// persona's name and ": ".
base::ChatRecord replay_reply_context(const ReplayScenario& scenario, std::string_view bot_name);

// The scenario file's folder (up to its last "/", nothing without one), the
// rows member or else the name, and ".jsonl".
std::string replay_fixture_path(std::string_view scenario_path, const ReplayScenario& scenario);

// Runs per scenario: NEVO_REPLAY_RUNS trimmed of blanks and read as a signed
// decimal (no bounds), else 3.
int64_t replay_run_count();

}  // namespace selftest
