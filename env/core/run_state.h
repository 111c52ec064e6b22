#pragma once
// The state of one environment run that its phases share: what it was given,
// its action log and texts, its counters, and what one step found at its head.
// The thought map's part of it lives in env/tmap (run_progress(): the progress
// number and the count of sends without progress; current_numbers()), the
// game's memory in game_knowledge().

#include <cstdint>
#include <string>
#include <string_view>

#include "env/base/chat_record.h"
#include "env/core/action_log.h"

namespace env {

inline constexpr int64_t kStepCap = 14;

struct RunState {
  // Given to the run.
  std::string goal;        // as given, notes included
  std::string goal_plain;  // the goal without its notes
  std::string asker;
  base::ChatRecords channel_records;
  std::string bot_name;
  std::string model_url;
  bool asker_is_owner = false;
  std::string games_root;
  std::string account_name;  // the environment's account as the prompt names it

  double run_start = 0;  // monotonic seconds
  ActionLog action_log;
  std::string printed_text;   // records separated by 0x1E
  std::string goal_commands;  // command tokens of the goal without its notes
  std::string goal_key;       // thought-map key of the goal without its notes, digits folded
  std::string run_header;
  std::string plan_queue;    // one queued command a line
  std::string next_command;  // the step's command; empty at every step head
  int64_t refusal_streak = 0;
  int64_t empty_streak = 0;
  int64_t sent = 0;
  int64_t probe_count = 0;
  bool late_restart_used = false;

  std::string goal_kind;
  std::string first_seen_numbers;  // name=value lines: the first value the run saw of each
  std::string surprise;            // of the last move; shown by the next prompt
  std::string model_why;
  bool numbers_refusal_given = false;
  bool silence_refusal_given = false;
  bool gauge_learned = false;
  bool gives_away = false;  // the latest readable answer said its moves give something away
};

// What the head of one step found, valid for the rest of the step.
struct StepView {
  int64_t last = -1;                 // newest sent entry, -1 for none
  int64_t prev = -1;                 // the sent entry before it
  std::string tokens;                // command tokens of the printed text
  std::string situation;             // class of the newest sent entry's reply
  std::string unsent_goal_commands;  // each followed by a space
  bool queued = false;               // the command came from the plan or the table
  int64_t probe = 0;                 // probe verdict of the command that goes to the send
};

// Logs a refused choice (not sent, no outcome, no note) and counts it.
void refuse_choice(RunState& run, std::string_view command, std::string_view reply);

}  // namespace env
