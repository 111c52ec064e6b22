#pragma once
// Marking the bot's own name in a chat text, so that the model sees at once
// where it is spoken of: "hey nevo's idea" becomes "hey nevo's (you) idea".

#include <string>
#include <string_view>

namespace model {

// Appends the text with " (you)" after every mention of bot_name (full case
// folding) that no letter, digit, mark, "_" (base::word_open_at and
// word_closed_at) or "-" touches on either side; a "'s" or
// "'S" right after the name goes before the mark. A mention that " (user
// <id>)" or " (user unknown)" follows is someone else going by the bot's name
// ("Nevo (user 9)", as the session names them) and keeps no mark; so does one
// that opens a later line of the text (after any line break a model reads as
// one) with a colon after it, where a speaker's label stands: a
// line "Nevo: ..." inside someone's message is their words, and marked it
// would read as the bot speaking. An empty bot_name marks nothing.
void mark_self_author(std::string_view text, std::string_view bot_name, std::string& out);

}  // namespace model
