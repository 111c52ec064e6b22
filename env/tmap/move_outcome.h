#pragma once
// The two short words a game move leaves in the thought map instead of the
// game's reply: the situation class (what kind of situation the reply left the
// player in) and the outcome label (what the move just sent did), and the
// situation cause under which a move is filed. The rows the run writes and the
// rows the learned route looks up are spelt by the same function, so that they
// agree byte for byte.

#include <string>
#include <string_view>

namespace env {

// Appends the situation class to out, first rule that applies: "need" for the
// status "need"; "blocked" for "fail" or "none"; "zero" for "wait"; "full" when
// the reply holds a capacity phrase; "menu" for a menu prompt; "zero" when a
// number line (name=value, a name without "$") holds a value of 0 or less;
// "ready" otherwise. Status words are compared byte for byte.
void outcome_class(std::string_view status, std::string_view numbers, std::string_view reply, std::string& out);

// Appends the outcome label to out: the status itself when it is not "ok" (an
// empty status appends nothing), else "ok|full", "ok|menu", "ok|invest",
// "ok|gain" or "ok|neutral", tested in that order.
void outcome_label(std::string_view status, std::string_view reply, bool gain, bool invest, std::string& out);

// True when the text asks the player to pick an option: a menu phrase ("reply
// with", "choose an option", ...) or a control label, 1 to 35 bytes between "<"
// and ">" on one line, the "<" at the start or after a byte of 0x20 or less.
bool is_menu_prompt(std::string_view text);

// Appends the situation cause: goal_kind, "|", the command trimmed of ASCII
// white space with A-Z lowered, "|", status. Nothing is escaped.
void tmap_step_cause(std::string_view goal_kind, std::string_view command, std::string_view status,
                     std::string& out);

}  // namespace env
