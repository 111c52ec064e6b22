#include "reply/turn_routing.h"

#include "env/tmap/chat_route.h"
#include "platform/utf8.h"

namespace reply {
namespace {

constexpr std::size_t kSpineCodeBytes = 700;

void add_spine_block(TurnState& turn) {
  if (turn.spine_trace.empty()) return;
  const int64_t micros = turn.spine.elapsed_ns / 1000;
  turn.user_text += "VORN 3D TMU SPINE: " + turn.spine_tag + " (" + std::to_string(micros) + " us)\n";
  turn.user_text += turn.spine_trace;
  if (turn.spine.matched && turn.spine.passed && !turn.spine_code.empty() && turn.intent_goal == "code_synth") {
    turn.user_text += "VORN VERIFIED ZORLAN REFERENCE:\n";
    turn.user_text += platform::utf8_head(turn.spine_code, kSpineCodeBytes);
    turn.user_text += '\n';
  }
  turn_log(turn, " [vorn3d spine] p0=(" + std::to_string(turn.spine.p0_face) + "," + std::to_string(turn.spine.p0_u) +
                     "," + std::to_string(turn.spine.p0_v) + ") matched=" + (turn.spine.matched ? "true" : "false") +
                     " us=" + std::to_string(micros));
}

}  // namespace

void route_turn(TurnState& turn) {
  env::tmap_route_chat(turn.tmap_dir, turn.bot_name, turn.routing_text, turn.in_game_session, turn.intent_goal,
                       turn.route_tool, turn.route_trace);
  if (!turn.route_trace.empty()) {
    turn.user_text += turn.route_trace;
    turn_log(turn, " [sphere think] goal=" + turn.intent_goal +
                       " route=" + (turn.route_tool.empty() ? std::string("direct") : turn.route_tool));
  }
  add_spine_block(turn);
  turn.context_lines = turn.transcript;

  turn.lead_text = turn.user_text;
  turn.user_text += turn.message_lines;
  turn_log(turn, " [prompt sys=" + std::to_string(turn.system_text.size()) +
                     " convo=" + std::to_string(turn.user_text.size()) + " chars]");
}

}  // namespace reply
