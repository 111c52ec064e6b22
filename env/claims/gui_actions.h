#pragma once
// The action language of a GUI run: the grammar the model is shown, the key
// names it may use and the test for a command written in it.

#include <cstdint>
#include <string_view>

namespace env {

// The only commands the model may send in a GUI run (186 bytes). Its first
// words are also the marker by which a printed text counts as a GUI session's.
inline constexpr std::string_view gui_actions_text =
    "GUI ACTIONS: look | click x y|center | rclick x y | dclick x y | key name | hold name ms | "
    "turn left|right|up|down | type text | scroll up|down n | bind name action | unbind name | binds";

// The Linux input key code of a key name (trimmed, A-Z folded): esc, the
// digits, the letters, backspace, tab, enter, ctrl, shift, space and the four
// arrows; -1 for every other name.
int64_t gui_key_code(std::string_view name);

// True when the trimmed text is a GUI action by its form: its first word (up to
// the first blank) is one of the verbs, A-Z folded, or the whole text is one
// known key name.
bool is_gui_action(std::string_view command);

}  // namespace env
