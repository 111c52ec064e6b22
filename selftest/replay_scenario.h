#pragma once
// One recorded chat scenario of a replay: a line of the scenario file, a JSON
// object. Only name, goal and asker are required; members of another JSON
// type count as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The channel history: speaker + ": " + text + 0x1E for each usable hist element.
  std::string history;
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

// The scenario file's folder (up to its last "/", nothing without one), the
// rows member or else the name, and ".jsonl".
std::string replay_fixture_path(std::string_view scenario_path, const ReplayScenario& scenario);

// Runs per scenario: NEVO_REPLAY_RUNS trimmed of blanks and read as a signed
// decimal (no bounds), else 3.
int64_t replay_run_count();

}  // namespace selftest
