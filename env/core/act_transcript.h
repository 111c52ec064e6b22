#pragma once
// Readings of a run's transcript for the reply turn that ran the game: the
// commands it sent, the game's lines, and each different command with how
// often it went out. A transcript is lines ended by LF: a command line is
// "> " and the command as sent, every other non-empty line is the game's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// The byte that ends each item of a distinct-command list.
inline constexpr char kActItemEnd = '\x1F';

// Appends the commands of the first command lines, "; " between them, while
// `counter` (the caller starts it at 0) is below 7; each command appended
// adds 1 to it. An empty command still counts.
void act_sent_commands(std::string_view transcript, int64_t& counter, std::string& out);

// Appends every non-empty line that is not a command line, as it stands, each
// followed by LF.
void act_reply_lines(std::string_view transcript, std::string& out);

// Appends each command not yet listed (A-Z folded, equal lengths; an empty
// command never matches) and kActItemEnd, in order of first appearance, while
// the list is shorter than 377 bytes.
void act_distinct_commands(std::string_view transcript, std::string& list);

// Adds to `count` the command lines whose command equals, byte for byte, the
// list's bytes from item_start to item_end (start <= end <= list size).
void act_command_match(std::string_view transcript, std::string_view list, std::size_t item_start,
                       std::size_t item_end, int64_t& count);

}  // namespace env
