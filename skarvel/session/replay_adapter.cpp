/*
 * Builds the per-run ReplayAdapter, cutting its name, account and starting game text at UTF-8
 * boundaries, and appends records to the game text only while it stays below capacity.
 */
#include "skarvel/session/replay_adapter.h"

#include "platform/utf8.h"

namespace skarvel {

ReplayAdapter make_replay_adapter(std::string_view scenario_name, std::string_view game_accounts,
                                  std::string_view game_account_lines, std::string_view fixture_text) {
  ReplayAdapter adapter;
  adapter.channel_code = std::string(platform::utf8_head(scenario_name, replay_name_max_bytes));
  const std::string_view first_account = game_accounts.substr(0, game_accounts.find('\n'));
  adapter.game_account = std::string(platform::utf8_head(first_account, replay_name_max_bytes));
  adapter.game_text = std::string(platform::utf8_head(game_account_lines, replay_game_text_start_bytes));
  adapter.fixture_text = std::string(fixture_text);
  return adapter;
}

bool replay_add_game_text(ReplayAdapter& adapter, std::string_view record) {
  // The separator byte counts: 59990 + 1 + 8 is 59999, below 60000, so the record fits, but after
  // that even an empty record makes 60000 and is refused.
  if (adapter.game_text.size() + 1 + record.size() >= replay_game_text_capacity) return false;
  adapter.game_text.push_back('\x1E');
  adapter.game_text.append(record);
  return true;
}

}  // namespace skarvel
