#pragma once
// The recent chat lines a reply turn outside a game session gets as its
// transcript: the speaker's own lines, lines that share a long word with the
// message or whose speaker it names, the newest lines, and of the bot's own
// lines the newest few. On a request to resume ("continue", "keep going",
// "go on") the bot's long lines show their ending, where the bot stopped.
//
// history: records each followed by 0x1E, every record a speaker, ":", a
// blank and the text, oldest first. users_text: the game accounts, one a line.
// Both functions must see the same history, bot name, users list and message,
// so that they number the eligible records alike.

#include <cstdint>
#include <string>
#include <string_view>

namespace skarvel {

// Adds to count the number of records that may appear in a transcript: all
// but those of a listed game account, bot commands that the message does not
// repeat, and lines of the bot (bot_name, "nevo" or "kestel") that
// reply_leak_check rejects.
void count_transcript_records(std::string_view history, std::string_view bot_name, std::string_view users_text,
                              std::string_view message, int64_t& count);

// Appends the chosen eligible records to out, one a line (a record's later
// lines each behind one blank: base::append_prompt_line), oldest first, and
// advances index (0 at the call) by the number of eligible records. count is
// what count_transcript_records gave. Kept: every record of the speaker;
// another person's record that shares a word of 5 or more bytes with the
// message, whose speaker (2 bytes or more) the message names as a word, or
// that is among the last 11 eligible; the bot's records among the last 5
// eligible. With resume set, a bot line of more than 450 bytes is written as
// its speaker, ": ..." and the last 375 bytes of its text.
void select_transcript_lines(std::string_view history, std::string_view bot_name, std::string_view users_text,
                             std::string_view message, std::string_view speaker, int64_t& index, int64_t count,
                             bool resume, std::string& out);

}  // namespace skarvel
