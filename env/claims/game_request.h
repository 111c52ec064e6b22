#pragma once
// Does a chat message ask for a game, or for a move in one?

#include <string_view>

#include "env/base/chat_record.h"

namespace env {

// True when the text asks for the word as an action, not merely mentions it:
// the word (A-Z folded) after a non-word byte or the start, with no ending or
// one of s, es, ing, ed, its own last letter, or that letter and "ing"; and a
// word before it such as "keep", "go", "try" or "more", or a word after it
// such as "again", "times", "until", or a number that does not end the text.
// A line break stops the search for the word after, not for the word before.
bool asks_for_action_word(std::string_view text, std::string_view word);

// True when the message asks for a game: it uses a game word ("play", "game",
// "challenge", "duel", "wager", "gamble") as an action or as a whole word; or a
// listed account has spoken in the history and the message either names a
// listed account or asks for a known command: one that the listed accounts
// printed in the history or that the live catalogue holds, given with its
// sigils as a whole word, or, when it has at least 4 bytes without them, as an
// action word.
//
// `accounts`: the game accounts, one a line (the users list). `history`: the
// channel's records, every record a speaker, a colon and the text; the agent's
// own never count as a listed account's.
// `catalog`: the command catalogue of the game whose knowledge was loaded last
// (catalog.tsv rows: field 0 the command, field 3 "live" or "stale"); empty
// before any game's knowledge is loaded.
bool is_game_request(std::string_view accounts, const base::ChatRecords& history, std::string_view message,
                     std::string_view catalog = {});

}  // namespace env
