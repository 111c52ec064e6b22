#pragma once
// The replay runner: recorded reply scenarios played against the model servers.

#include <string>

namespace selftest {

// Replays every scenario of the JSON Lines file at scenario_path. An unreadable
// file prints "no scenarios at <path>" and gives false; otherwise true, whatever
// the scenarios scored.
bool replay_scenarios(const std::string& scenario_path, const std::string& bot_name,
                      const std::string& facts_text, const std::string& model_chat_url,
                      const std::string& env_chat_url, const std::string& model_base_url);

}  // namespace selftest
