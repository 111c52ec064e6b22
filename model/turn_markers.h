#pragma once
// Text from outside (chat lines, tool results, names, the persona's recalled
// facts) must never forge the structure of a raw prompt: the chat template's
// turn markers and special-token syntax in it are broken up by a blank after
// their first character before the text joins the prompt.

#include <string>
#include <string_view>

#include "model/prefix_slot.h"

namespace model {

// Appends the text to the slot's prompt with every marker of the slot's
// template broken up: the bracketed tokens ("<...>", "[...]") and the lines that
// are not plain words in its three turn pieces, the special-token brackets "<|"
// and "|>", and the placeholder markers. A marker that the join with the end of
// the prompt would complete is broken at the join.
void append_outside_text(PrefixSlot& slot, std::string_view text);

// Appends the text to out with the special-token brackets, the placeholder
// markers and the turn markers of the common templates (ChatML, Gemma and
// Llama-2 with its system block tags) broken up as append_outside_text breaks
// a template's own: for text rendered by the server into a template not known
// here (the system prompt, every chat-completions message).
void break_special_tokens(std::string_view text, std::string& out);

// Appends the text to out as the inside of a tool response block: the block's
// own tags ("<tool_response", "</tool_response") are broken up as well as the
// special-token brackets and the placeholder markers, so that a tool's result
// can neither close its block early nor open another.
void break_block_markers(std::string_view text, std::string& out);

}  // namespace model
