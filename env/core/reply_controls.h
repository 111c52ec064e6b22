#pragma once
// The game's pressable controls as a chat-channel run keeps them, and the test
// for an answer that has not said anything yet.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// A command of at least 3 bytes that opens with '<' and closes with '>': a
// press of a control the game printed as " <label>".
bool is_control_command(std::string_view command);

// The message id that carries the control the command names, or -1. The label
// is the command between its brackets, trimmed; a line of the store (label TAB
// message id TAB custom id TAB value) matches when its trimmed label equals it
// with A-Z folded. The last matching line wins (the newest reply), and only
// then are `custom_id` and `value` set (emptied first).
int64_t find_reply_control(std::string_view control_store, std::string_view command, std::string& custom_id,
                           std::string& value);

// True when the text is not empty and holds no word: no token (split at bytes
// up to 0x20) with two or more ASCII letters, digits or '_' and no '/'. Such
// an answer ("...", "?", a bare link) is likely to be followed by the real one.
bool reply_lacks_words(std::string_view text);

}  // namespace env
