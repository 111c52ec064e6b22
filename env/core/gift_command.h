#pragma once
// Giving the player's money or items away is the owner's decision alone. A run
// that someone else asked for refuses every command that gives, whatever
// proposed it (the model, its plan, the thought map, a learned prerequisite)
// and whatever the model said about it.

#include <string_view>

namespace env {

inline constexpr std::string_view kGiftRefusal = "(not sent: giving money or items away needs the owner to ask)";

// True when the command's first word after its sigils or the '<' of a control
// (the letters that follow them, A-Z folded) is give, gift, send, pay, transfer, donate, tip, trade, lend
// or share, or the command mentions someone: an '@' followed by a byte above
// the blank.
bool is_gift_command(std::string_view command);

}  // namespace env
