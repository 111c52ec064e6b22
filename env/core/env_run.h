#pragma once
// One run of a goal against one interactive environment, reached through an
// adapter, and the record of what happened.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/core/gui_adapter.h"

namespace env {

// The record that env_run fills; callers start it empty.
struct EnvRun {
  std::string ended;        // at most 64 bytes: why the run ended
  double secs = 0;          // run time in seconds
  int64_t sent = 0;         // commands that went through the adapter
  std::string state_notes;  // at most 400 bytes
  std::string transcript;   // "> " command lines followed by reply lines
  std::string run_facts;
};

// The environment a run plays against. Each adapter kind binds its operations
// once; the run never asks which kind it has. The chat-channel and replay
// adapters join the GUI adapter here when they are built.
struct EnvAdapter {
  GuiAdapter* gui = nullptr;
};

// Plays the goal to one of its stop reasons and fills `out`; never ends the
// process, every failure becomes a value of `ended`.
void env_run(EnvAdapter& adapter, std::string_view goal, std::string_view asker,
             std::string_view channel_text, std::string_view printed_text, std::string_view bot_name,
             bool asker_is_owner, std::string_view model_url, EnvRun& out);

}  // namespace env
