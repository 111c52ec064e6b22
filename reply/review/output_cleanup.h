#pragma once
// Turning what a model wrote into a plain chat reply: reasoning blocks and
// wrapper tags out, the bot's own name out where the draft addresses the bot,
// leaked JSON objects out. Bytes in, bytes out; nothing fails.

#include <string>
#include <string_view>

namespace reply {

// Keeps only what follows the last "</think>" and the last "<|/thought|>", drops
// a leading "<think>" (its text stays), then unwraps <round>, <response>,
// <final> and <answer> blocks with text_between_tags. Tags are case-sensitive.
void strip_reasoning_tags(std::string& text);

// For one pair of non-empty tags: while the text holds the close tag, the text
// becomes what follows the first close tag (trimmed) or, when nothing follows,
// the block's content (trimmed); then a leading open tag is dropped.
void text_between_tags(std::string& text, std::string_view open_tag, std::string_view close_tag);

// Removes the bot's own name where the draft speaks to the bot: a leading
// "<name>, " and each ", <name>" that ends a word (not after "Nevo" or "Dax").
// Names compare ASCII case-insensitively; the result is trimmed. An empty name
// changes nothing.
void strip_self_voc(std::string& text, std::string_view name);

// Appends the text, trimmed, to `out` without the JSON objects that hold a key
// ("...":) outside ``` fences; an object with a key that never closes drops the
// rest of the text. `text` must not be a view into `out`.
void strip_json_leaks(std::string_view text, std::string& out);

}  // namespace reply
