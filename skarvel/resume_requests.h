#pragma once
// The recent chat lines a reply turn outside a game session gets as its
// transcript: the speaker's own lines, lines that share a long word with the
// message or whose speaker it names, the newest lines, and of the bot's own
// lines the newest few. On a request to resume ("continue", "keep going",
// "go on") the bot's long lines show their ending, where the bot stopped.
//
// history: the channel's records, every record a speaker, ":", a blank and the
// text, oldest first; the agent's own known by their flag. users_text: the
// game accounts, one a line. Both functions must see the same history, users
// list and message, so that they number the eligible records alike.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/base/chat_record.h"

namespace skarvel {

// Adds to count the number of records that may appear in a transcript: all
// but those of a listed game account, bot commands that the message does not
// repeat, and lines of the bot (its own, or the personas "nevo" and "kestel")
// that reply_leak_check rejects.
void count_transcript_records(const base::ChatRecords& history, std::string_view users_text,
                              std::string_view message, int64_t& count);

// Appends the chosen eligible records to out, oldest first, each with its
// later lines behind one blank (base::append_prompt_line) and its own flag,
// and advances index (0 at the call) by the number of eligible records. count
// is what count_transcript_records gave. Kept: every record of the speaker;
// another person's record that shares a word of 5 or more bytes with the
// message, whose speaker (2 bytes or more) the message names as a word, or
// that is among the last 11 eligible; the bot's own records among the last 5
// eligible. With resume set, an own record of more than 450 bytes is written
// as its speaker, ": ..." and the last 375 bytes of its text.
void select_transcript_lines(const base::ChatRecords& history, std::string_view users_text,
                             std::string_view message, std::string_view speaker, int64_t& index, int64_t count,
                             bool resume, base::ChatRecords& out);

}  // namespace skarvel
