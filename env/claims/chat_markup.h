#pragma once
// Game bots colour their texts and stamp times into them with markup that
// means nothing to a reader: "c#22c55e$63.50#c", "<t:1700000000:R>".

#include <string>
#include <string_view>

namespace env {

// Appends the text without its markup: a colour start "c#" and six lowercase
// hex digits where the c does not follow a letter, digit or underscore; a
// colour end "#c" not followed by one; a time tag "<t:" and a digit, through
// its ">" (or the end). With keep_marks off it also drops "*", "`" and CR and
// writes each TAB as a blank, as a reader of the game's words wants it.
void strip_chat_markup(std::string_view text, std::string& out, bool keep_marks);

}  // namespace env
