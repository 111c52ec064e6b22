#pragma once
// One run of a goal against one interactive environment, reached through an
// adapter, and the record of what happened.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "env/base/chat_record.h"
#include "env/core/act_transcript.h"

namespace env {

// The record that env_run fills; callers start it empty.
struct EnvRun {
  std::string ended;        // at most 64 bytes: why the run ended
  double secs = 0;          // run time in seconds, up to the stop
  int64_t sent = 0;         // commands that went through the adapter
  std::string state_notes;  // at most 399 bytes: the model's latest notes on the state
  RunTranscript transcript;  // each command sent with its reply (act_transcript.h)
  std::string run_facts;    // the RUN FACTS of the final state
};

// What one model call of a run sends.
struct EnvModelCall {
  std::string_view model_url;
  std::string_view system_text;
  std::string_view user_text;
  std::string_view json_schema;
  std::string_view temperature;
  std::string_view context_text;  // answered "Ready." when not empty
};

// A stop request that came while a command was on its way.
enum class SendStop {
  none,
  // Nothing went out: the step is no send.
  withheld,
  // The command went out, but the stop ended the wait for its answer: what
  // came by then is no verdict on it, and the run learns nothing from it.
  answer_cut,
};

// The environment a run plays against. Each adapter kind binds these once
// (env_adapter.h); the run never asks which kind it has.
struct EnvAdapter {
  // The folder under which each environment keeps its knowledge, made when
  // missing; "" when there is none.
  std::function<std::string(std::string_view bot_name)> games_root;
  // The environment's name: its knowledge folder's name under the games root.
  std::function<std::string()> game_name;
  // The account that the prompt says answers the run's commands; "" leaves the
  // prompt's ENVIRONMENT section out.
  std::function<std::string()> account_name;
  // Sends the command and collects what came back: reply is the step's reply,
  // authors who answered (one a line). False when the environment cannot be
  // reached; the failure words are then in reply.
  std::function<bool(std::string_view command, std::string& reply, std::string& authors)> send;
  // True when the model answered, with its answer; late_text and late_authors
  // get game text that arrived while the model was thinking.
  std::function<bool(const EnvModelCall& call, std::string& answer, std::string& late_text, std::string& late_authors)>
      model_call;
  // What a person's stop did to the latest send, when one came during it: the
  // next head ends the run then. May be empty (no stop reaches the adapter).
  std::function<SendStop()> send_stop;
  // Records one printed-text addition in the adapter's own copy; may be empty.
  std::function<void(std::string_view record)> keep_printed;
};

// Plays the goal to one of its stop reasons and fills `out`: ended, secs, sent,
// run_facts and state_notes. The run's phases log "env ..." lines on standard
// output. Never ends the process: every failure becomes a value of `ended`.
// The goal may carry notes (" (your plan: ...", " (from past tries: ...") that
// only the prompt's goal line shows. A run the owner did not ask for never
// sends a command that gives money or items away. channel_records: the
// channel's records the turn saw, oldest first.
void env_run(EnvAdapter& adapter, std::string_view goal, std::string_view asker,
             const base::ChatRecords& channel_records,
             std::string_view printed_text, std::string_view bot_name, bool asker_is_owner, std::string_view model_url,
             EnvRun& out);

}  // namespace env
