#pragma once
// The environment model's turn in a step: the contract with the model (its
// system prompt and the JSON schema of its answer), the call, game text that
// arrives while it thinks, reading and learning from the answer, accepting a
// "done", queuing its plan, and the checks every command passes before it may
// be sent, whether the model chose it now or it was queued.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/core/env_run.h"
#include "env/core/run_state.h"

namespace env {

// The system text of every step call.
extern const std::string_view env_system_prompt;

// The JSON schema of the answer: nine members, all required, written without
// white space.
inline constexpr std::string_view env_reply_schema =
    R"({"type":"object","properties":{)"
    R"("state":{"type":"string","maxLength":377},)"
    R"("why":{"type":"string","maxLength":177},)"
    R"("done":{"type":"boolean"},)"
    R"("next":{"type":"string","maxLength":97},)"
    R"("gives_away":{"type":"boolean"},)"
    R"("plan":{"type":"array","maxItems":12,"items":{"type":"string","maxLength":97}},)"
    R"("kind":{"type":"string","maxLength":27},)"
    R"("gauge":{"type":"string","maxLength":37},)"
    R"("less":{"type":"boolean"}},)"
    R"("required":["state","why","kind","done","next","gives_away","plan","gauge","less"]})";

inline constexpr std::string_view kEnvTemperature = "0.4";

// The model's answer as the run reads it: a member of another JSON type than
// its own counts as absent; the first of two members of one name counts.
struct EnvReply {
  std::optional<std::string> state;
  std::optional<std::string> why;
  std::optional<bool> done;
  std::optional<std::string> next;
  std::optional<bool> gives_away;
  bool has_plan = false;
  std::vector<std::optional<std::string>> plan;  // nullopt for an item that is no string
  std::optional<std::string> kind;
  std::optional<std::string> gauge;
  std::optional<bool> less;
};

// Reads the answer from its first "{" as one JSON value followed by nothing
// but blanks. False for no "{", broken JSON or text after the value.
bool read_env_reply(std::string_view answer, EnvReply& reply);

enum class TurnEnd {
  command,      // next_command goes on to the command checks
  refused,      // a refusal was logged: the step is over
  restart,      // late text came: the step starts over
  done,         // the model's done was accepted
  model_error,  // the model call failed
};

// The full turn of a step that has no command yet; the step's texts are built
// here from the step view.
TurnEnd model_turn(EnvAdapter& adapter, RunState& run, StepView& step, EnvRun& record);

// The checks of the step's command, from the model or queued: no command, a
// gift the owner did not ask for, JSON, and a command never printed (a few
// probes allowed). True when it may go on, with step.probe set; false when a
// refusal was logged.
bool command_checks(EnvAdapter& adapter, RunState& run, StepView& step);

}  // namespace env
