#pragma once
// ReplayAdapter: the record through which a replayed reply turn reaches its
// recorded game. It stands where a live turn has its ChannelAdapter: the
// replay runner builds one for every run of a scenario, the environment run
// answers the commands it sends from the recorded fixture lines, and the
// channel-history tool reads the game's text from it. The runner reads the
// counters afterwards.
//
// The bounded texts never grow past their capacity: a writer tests the room
// first and leaves the value as it is when the addition would not fit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skarvel {

inline constexpr std::size_t replay_name_max_bytes = 63;
inline constexpr std::size_t replay_last_command_max_bytes = 127;
inline constexpr std::size_t replay_last_answer_max_bytes = 1999;
inline constexpr std::size_t replay_sent_log_capacity = 4000;
inline constexpr std::size_t replay_game_text_start_bytes = 50000;
inline constexpr std::size_t replay_game_text_capacity = 60000;
// The replay clock's reading before the first "{up}" of a scenario.
inline constexpr int64_t replay_clock_start = 603;

struct ReplayAdapter {
  std::string channel_code;  // the scenario's name, at most replay_name_max_bytes
  std::string game_account;  // the first line of the scenario's game accounts, at most replay_name_max_bytes
  int64_t send_count = 0;
  int64_t clock = replay_clock_start;
  int64_t invented = 0;  // commands sent that neither the game's text nor its catalogue offered
  int64_t inferred = 0;
  int64_t dup_sends = 0;     // commands sent again that got the same answer again
  std::string last_command;  // at most replay_last_command_max_bytes
  std::string last_answer;   // at most replay_last_answer_max_bytes
  std::string sent_log;      // each command sent and LF, below replay_sent_log_capacity
  std::string game_text;     // records separated by 0x1E, below replay_game_text_capacity
  std::string fixture_text;  // the fixture lines, one JSON object a line
};

// A fresh record for one run: the name and the first line of the game
// accounts cut at UTF-8 boundaries, the game-account lines cut to 50000 bytes,
// every counter at its start.
ReplayAdapter make_replay_adapter(std::string_view scenario_name, std::string_view game_accounts,
                                  std::string_view game_account_lines, std::string_view fixture_text);

// Appends the byte 0x1E and the record to game_text when the text stays below
// its capacity; false, with nothing changed, otherwise.
bool replay_add_game_text(ReplayAdapter& adapter, std::string_view record);

}  // namespace skarvel
