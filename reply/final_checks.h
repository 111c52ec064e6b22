#pragma once
// The last checks of a reply before the turn learns from it: the rule critic
// once more on the accepted draft, links the model was never shown taken out,
// an over-long comma list cut, then for every reply an echoed transcript line
// dropped, self-address stripped and a third-person draft written again.

#include <string>
#include <string_view>

#include "reply/llm_reply.h"
#include "reply/turn_state.h"

namespace reply {

inline constexpr std::string_view kEgressFallbackReply =
    "I couldn't verify that from a public source or live tool right now, and local host folders are sandboxed "
    "\xE2\x80\x94 I'd rather say that plainly than guess.";
inline constexpr std::string_view kListCutTail = " ... (say continue for the next batch)";

// The accepted draft into the outcome's reply. False when nothing is left of
// it; otherwise the reply is ready.
bool final_gate(TurnState& turn, ReplyOutcome& outcome);

// The clean-up every ready reply gets, whichever way it was decided.
void voice_cleanup(TurnState& turn, ReplyOutcome& outcome);

// A reply of 25 commas or more over 80 bytes that was cut off inside a list
// (it ends on a comma, or on a number of a long list that does not offer to
// go on) loses its broken last item and offers the next batch instead.
void cut_long_list(std::string& reply);

// A reply that opens with the speaker's own transcript line ("<speaker>: ...")
// keeps only what follows that line.
void drop_echoed_line(std::string& reply, std::string_view speaker);

}  // namespace reply
