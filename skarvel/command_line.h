#pragma once
// The command-line modes of `skarvel`. Only argument 1 names a mode, compared
// byte for byte: no case folding, no prefix, no "=" form.

#include <string>
#include <string_view>
#include <vector>

#include "skarvel/settings.h"

namespace skarvel {

inline constexpr std::string_view scrub_mode = "--scrub-orlem";
inline constexpr std::string_view selftest_mode = "--selftest";
inline constexpr std::string_view replay_mode = "--replay";
inline constexpr std::string_view gui_mode = "--gui";

// True when argument 1 (after the program path) is exactly the mode name.
bool mode_chosen(const std::vector<std::string>& arguments, std::string_view mode);

// ai_root + "/zorlan/env/fixtures.jsonl", for the start-up self-test and --selftest.
std::string fixtures_path(std::string_view ai_root);

// Each mode gives the process exit status.
// The memory scrub of both personas, "Kestel" then "Nevo": 0, or 1 when a
// file of either could not be saved.
int run_scrub_mode();
// env_selftest, then tools_selftest only when it passed: 0 when both passed, else 1.
int run_selftest_mode(const AgentSettings& settings);
// replay_scenarios on argument 2: 0, or 1 when there is none (one line says
// what it wants), no readable scenario file or no hold on the pending queue.
int run_replay_mode(const std::vector<std::string>& arguments, const AgentSettings& settings);
// The GUI session: 0 whatever the run did.
int run_gui_mode(const std::vector<std::string>& arguments, const AgentSettings& settings);

}  // namespace skarvel
